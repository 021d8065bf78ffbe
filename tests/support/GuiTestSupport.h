#pragma once
// What the window tests share: one application object for the whole test program, message boxes
// recorded instead of shown, and a few helpers for looking at what a widget draws.

#include "platform/widgets/Forms.h"

#include <QColor>
#include <QImage>
#include <QWidget>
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

// What the widget draws, at one image pixel per widget pixel.
QImage Grab(QWidget* Widget);
// Shows the window and waits (bounded) until it is exposed and active.
bool ShowAndWait(TForm* Form);

// Equal within Tolerance in each channel, for colours that styles blend a little.
bool Near(QColor A, QColor B, int Tolerance = 4);
// Roughly dark or light, for pixels that antialiased text may have tinted.
bool IsDark(QColor C);
bool IsLight(QColor C);

} // namespace guitest
