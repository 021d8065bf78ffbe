#pragma once
// The page control: pages with text tabs along the top edge.

#include "platform/widgets/TabSheet.h"
#include "platform/widgets/WinControl.h"

#include <vector>

// Pages with text tabs along the top edge; the active page is shown below them.
class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;

    int PageCount() const noexcept { return static_cast<int>(FPages.size()); }
    TTabSheet* Pages(int Index) const { return FPages.at(static_cast<size_t>(Index)); }
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* Page);

    // Where the pages go, in the control's client coordinates.
    QRect DisplayRect() const;

    // The tab bar's height goes with the rest of the layout.
    void ScaleBy(int M, int D) override;

protected:
    void BoundsChanged() override;
    void InsertControl(TControl* AControl) override;
    void RemoveControl(TControl* AControl) override;

private:
    friend class TTabSheet;
    void CaptionChanged(TTabSheet* Page);
    void PlacePages();
    void ShowActivePage();

    std::vector<TTabSheet*> FPages;
};
