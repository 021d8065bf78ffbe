#pragma once
// The panel: a plain container with a bevelled edge.

#include "platform/widgets/WinControl.h"

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
    ~TPanel() override;

    TBevelCut BevelOuter() const noexcept { return FBevelOuter; }
    int BevelWidth() const noexcept { return FBevelWidth; }

private:
    TBevelCut FBevelOuter = bvRaised;
    int FBevelWidth = 1;
};
