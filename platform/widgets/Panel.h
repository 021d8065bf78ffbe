#pragma once
// The panel: a plain container with a bevelled edge and an optional centred caption.

#include "platform/widgets/WinControl.h"

#include <string>

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
    ~TPanel() override;

    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& Value);
    TBevelCut BevelOuter() const noexcept { return FBevelOuter; }
    void SetBevelOuter(TBevelCut Value);
    int BevelWidth() const noexcept { return FBevelWidth; }
    void SetBevelWidth(int Value);

private:
    std::string FCaption;
    TBevelCut FBevelOuter = bvRaised;
    int FBevelWidth = 1;
};
