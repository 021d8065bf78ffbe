#pragma once
// What the window tests share: one application object for the whole test program, message boxes
// recorded instead of shown, and a few helpers for looking at what a widget draws.

#include "platform/widgets/Forms.h"
#include "platform/widgets/PageControl.h"

#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

struct MessageBox {
    TMessageBoxKind Kind;
    std::string Title;
    std::string Text;
};

// The boxes the application would have shown since the last ClearBoxes.
const std::vector<MessageBox>& Boxes();
void ClearBoxes();

// A fixed-size form with the client area's size, not shown.
std::unique_ptr<TForm> MakeForm(int ClientWidth, int ClientHeight);

// A page control filling Form's client area, with the window's three pages ("Velquoria", "Downloader",
// "My Games"), owned by Form.
TPageControl* AddWindowPages(TForm* Form);

// What the widget draws, at one image pixel per widget pixel.
QImage Grab(QWidget* Widget);
// Shows the window and waits (bounded) until it is exposed and active.
bool ShowAndWait(TForm* Form);

// Equal within Tolerance in each channel, for colours that styles blend a little.
bool Near(QColor A, QColor B, int Tolerance = 4);
// Roughly dark or light, for pixels that antialiased text may have tinted.
bool IsDark(QColor C);
bool IsLight(QColor C);

// An accessibility event as assistive technology gets it: what happened, to what kind of object, and
// what that object read at that moment (a value change also carries the new value).
struct AccessibleEvent {
    QAccessible::Event Type;
    QAccessible::Role Role;
    QString Name;
    QString Text;
    QVariant Value;
};

// While it lives, Qt's accessibility events come here instead of to the platform, are recorded, and
// are handed to OnEvent on the spot.
class AccessibleEventLog {
public:
    AccessibleEventLog();
    ~AccessibleEventLog();
    AccessibleEventLog(const AccessibleEventLog&) = delete;
    AccessibleEventLog& operator=(const AccessibleEventLog&) = delete;

    const std::vector<AccessibleEvent>& Events() const noexcept { return FEvents; }
    // The recorded events of one type.
    std::vector<AccessibleEvent> Of(QAccessible::Event Type) const;
    void Clear() { FEvents.clear(); }

    std::function<void(const AccessibleEvent&, QAccessibleInterface* Object)> OnEvent;

private:
    static void Handle(QAccessibleEvent* Event);
    std::vector<AccessibleEvent> FEvents;
    bool FWasActive = false;
};

} // namespace guitest
