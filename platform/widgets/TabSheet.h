#pragma once
// A page of a page control.

#include "platform/widgets/WinControl.h"

#include <string>

class TPageControl;

// One page of a page control. Its parent must be a page control, which places it and shows it when its
// tab is chosen.
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;

    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& Value);

    TPageControl* PageControl() const;
    void SetPageControl(TPageControl* Value);
    // The page's position among its page control's pages; -1 without one.
    int PageIndex() const;

private:
    std::string FCaption;
};
