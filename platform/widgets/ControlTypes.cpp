/*
 * Maps the toolkit's text alignments and colours to Qt's and does the rounded integer scaling for
 * layout.
 */
#include "platform/widgets/ControlTypes.h"

#include <cmath>

Qt::Alignment ToQtAlignment(TAlignment A) {
    switch (A) {
    case taLeftJustify:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case taRightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QColor ToQColor(TColor Color, const QPalette& Palette) {
    switch (Color) {
    case clBtnFace:
        return Palette.color(QPalette::Button);
    case clWindow:
        return Palette.color(QPalette::Base);
    case clWindowText:
        return Palette.color(QPalette::WindowText);
    case clBlack:
        return Qt::black;
    case clWhite:
        return Qt::white;
    }
    return Qt::black;
}

int MulDiv(int Number, int Numerator, int Denominator) {
    if (Denominator == 0)
        return -1;
    // The product is formed in double, so it can't overflow int before the division. Halves round
    // away from zero: 7 * 3 / 2 is 10.5 and gives 11, and -7 gives -11.
    return static_cast<int>(std::lround(static_cast<double>(Number) * Numerator / Denominator));
}
