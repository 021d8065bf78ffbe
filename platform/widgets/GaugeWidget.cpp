#include "platform/widgets/GaugeWidget.h"

#include "platform/widgets/Gauge.h"

#include <QPainter>

TGaugeWidget::TGaugeWidget(const TGauge* Gauge) : FGauge(Gauge) {}

void TGaugeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outer = rect();
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(outer.adjusted(0, 0, -1, -1));
    const QRect inside = outer.adjusted(1, 1, -1, -1);
    p.fillRect(inside, Qt::white);
    const int percent = FGauge->PercentDone();
    const int bar = TGauge::BarWidth(inside.width(), percent);
    const QRect barRect(inside.left(), inside.top(), bar, inside.height());
    if (bar >= 1)
        p.fillRect(barRect, Qt::black);

    const QString text = QString::asprintf("%d%%", percent);
    p.setFont(font());
    p.save();
    p.setClipRect(inside.adjusted(bar, 0, 0, 0));
    p.setPen(Qt::black);
    p.drawText(outer, Qt::AlignCenter, text);
    p.restore();
    if (bar >= 1) {
        p.setClipRect(barRect);
        p.setPen(Qt::white);
        p.drawText(outer, Qt::AlignCenter, text);
    }
}
