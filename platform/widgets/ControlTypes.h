#pragma once
// What every control shares: its alignment, the colours it is painted in, the error of a misuse, and
// the rounding that layout scaling needs.

#include "platform/core/SysUtils.h"

#include <QColor>
#include <QPalette>
#include <Qt>

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Qt's alignment for a text aligned so, centred vertically.
Qt::Alignment ToQtAlignment(TAlignment A);

// System colours are looked up in the palette when used; the others are fixed.
enum TColor { clBtnFace, clWindow, clWindowText, clBlack, clWhite };
QColor ToQColor(TColor Color, const QPalette& Palette);

// Multiplies and divides with rounding to the nearest, as layout scaling needs.
int MulDiv(int Number, int Numerator, int Denominator);
