/*
 * Keeps a gauge's numbers and draws them. The setters store a value and call Repaint; the face's
 * paintEvent then reads the state back through PercentDone and turns it into pixels with BarWidth.
 * The face holds a plain pointer to its gauge, so the gauge must outlive it.
 */
#include "platform/widgets/Gauges.h"

#include "platform/widgets/RasterIsland.h"

#include <QPainter>
#include <algorithm>
#include <limits>

namespace {

// The white area inside a black frame, the black bar from the left, and the percentage in the middle
// in inverse colours: black over the empty part, white over the bar.
class GaugeWidget final : public QWidget {
public:
    explicit GaugeWidget(const TGauge* Gauge) : FGauge(Gauge) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect outer = rect();
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, hence
        // the -1.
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
        // The text is drawn twice in the same place with clips that don't overlap, so a digit
        // crossed by the bar's end changes colour there. With a widget 100 wide at 50%, the inside
        // is 98 and the bar 49: white text shows in x 1 to 49, black in 50 to 98.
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

private:
    const TGauge* FGauge;
};

// The face repaints in a window of its own (see RasterIsland); the request is still counted.
void Repaint(TGauge& Gauge) {
    if (auto* island = dynamic_cast<RasterIsland*>(Gauge.Widget()))
        island->UpdateFace([&Gauge] { Gauge.Invalidate(); });
    else
        Gauge.Invalidate();
}

} // namespace

TGauge::TGauge(TComponent* AOwner) : TControl(AOwner) {
    SetBounds(0, 0, 100, 100);
    SetWidget(new RasterIsland(new GaugeWidget(this)));
}

TGauge::~TGauge() {
    // The face goes while the fields it paints from still exist.
    DestroyWidget();
}

void TGauge::SetMaxValue(int Value) {
    if (Value == FMaxValue)
        return;
    if (Value < FMinValue)
        throw EGaugeError(
            Format("Value must be between %d and %d", FMinValue + 1, std::numeric_limits<int>::max()));
    FMaxValue = Value;
    // Lowering the maximum from 100 to 50 with a progress of 80 leaves 50, which shows as 100%.
    if (FProgress > FMaxValue)
        FProgress = FMaxValue;
    Repaint(*this);
}

void TGauge::SetProgress(int Value) {
    // std::clamp needs minimum <= maximum, which the check in SetMaxValue keeps true.
    const int clamped = std::clamp(Value, FMinValue, FMaxValue);
    if (clamped == FProgress)
        return;
    // Taken before the store, for comparison. With a maximum of 1000, going from 500 to 504 stays
    // at 50% and is stored without a repaint.
    const int before = PercentDone();
    FProgress = clamped;
    if (PercentDone() != before)
        Repaint(*this);
}

int TGauge::PercentDone() const noexcept {
    if (FMaxValue == FMinValue)
        return 0;
    // In double, because progress * 100 can overflow an int. Truncation keeps 100% for the maximum
    // itself: 199 of 200 gives 99.
    const double percent =
        (static_cast<double>(FProgress) - FMinValue) * 100.0 / (static_cast<double>(FMaxValue) - FMinValue);
    return static_cast<int>(percent);
}

int TGauge::BarWidth(int InsideWidth, int Percent) noexcept {
    if (InsideWidth <= 0 || Percent <= 0)
        return 0;
    // Multiplied in 64 bits before dividing: 98 pixels at 33% give 3234 / 100 = 32.
    const long long width = static_cast<long long>(InsideWidth) * Percent / 100;
    return static_cast<int>(std::min<long long>(width, InsideWidth));
}
