#include "platform/widgets/GaugeWidget.h"

#include "platform/widgets/Gauge.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

TGaugeWidget::TGaugeWidget(const TGauge* Gauge) : FGauge(Gauge) {}

void TGaugeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The frame, the inside and the bar are laid out in device pixels: at a scale factor that is not
    // whole, logical one-pixel lines would fall between device pixels and partly vanish. The frame is
    // one device pixel per whole step of the scale; towards the right and the bottom it also takes
    // the device pixel that the widget covers only in part.
    const qreal ratio = devicePixelRatioF();
    const int frame = std::max(1, static_cast<int>(ratio));
    const int deviceWidth = static_cast<int>(std::ceil(width() * ratio));
    const int deviceHeight = static_cast<int>(std::ceil(height() * ratio));
    const int fullWidth = static_cast<int>(std::floor(width() * ratio));
    const int fullHeight = static_cast<int>(std::floor(height() * ratio));
    const QRect inside(frame, frame, std::max(0, fullWidth - 2 * frame), std::max(0, fullHeight - 2 * frame));
    const int percent = FGauge->PercentDone();
    const int bar = TGauge::BarWidth(inside.width(), percent);
    const QRect barRect(inside.left(), inside.top(), bar, inside.height());

    const QTransform logical = p.transform();
    p.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio) * logical);
    p.fillRect(QRect(0, 0, deviceWidth, deviceHeight), Qt::black);
    p.fillRect(inside, Qt::white);
    if (bar >= 1)
        p.fillRect(barRect, Qt::black);
    const QRect rest = inside.adjusted(bar, 0, 0, 0);

    // The percentage in the window font, in inverse colours: black over the empty part, white over the bar.
    const QString text = QString::asprintf("%d%%", percent);
    p.setFont(font());
    p.setClipRect(rest);
    p.setTransform(logical);
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, text);
    if (bar >= 1) {
        p.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio) * logical);
        p.setClipRect(barRect);
        p.setTransform(logical);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text);
    }
    // The keyboard's place: a dotted line just inside the frame while the gauge has the focus.
    const QWidget* shown = parentWidget();
    if (shown != nullptr && shown->hasFocus()) {
        p.setClipping(false);
        QPen dots(Qt::gray, 1, Qt::DotLine);
        dots.setCosmetic(true);
        p.setPen(dots);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}
