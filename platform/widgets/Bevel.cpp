/*
 * Draws Width nested rectangles in two palette colours, ring i inset by i pixels; a Width of 0
 * draws nothing.
 */
#include "platform/widgets/Bevel.h"

#include <QPainter>

void PaintBevel(QPainter& Painter, const QRect& Rect, const QPalette& Palette, bool Raised, int Width) {
    const QColor topLeft = Palette.color(Raised ? QPalette::Light : QPalette::Dark);
    const QColor bottomRight = Palette.color(Raised ? QPalette::Dark : QPalette::Light);
    for (int i = 0; i < Width; ++i) {
        const QRect r = Rect.adjusted(i, i, -i, -i);
        Painter.setPen(topLeft);
        Painter.drawLine(r.topLeft(), r.topRight());
        Painter.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn second, so this colour takes the corner pixels at bottom left and top right.
        Painter.setPen(bottomRight);
        Painter.drawLine(r.bottomLeft(), r.bottomRight());
        Painter.drawLine(r.topRight(), r.bottomRight());
    }
}
