#pragma once
// The bevelled edge of panels and status bar parts: light above and left, dark below and right when
// raised, the other way round when lowered; Width rings inward from the rectangle's edge.

#include <QPalette>
#include <QRect>

class QPainter;

void PaintBevel(QPainter& Painter, const QRect& Rect, const QPalette& Palette, bool Raised, int Width = 1);
