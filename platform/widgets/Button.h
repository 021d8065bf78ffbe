#pragma once
// The push button: a click, or Space or Enter while it has the focus, raises OnClick.

#include "platform/widgets/WinControl.h"

#include <string>

class QPushButton;

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;

    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& Value);

    // What a click does: raises OnClick.
    void Click();

    TNotifyEvent OnClick;

    QPushButton* Button() const;

private:
    std::string FCaption;
};
