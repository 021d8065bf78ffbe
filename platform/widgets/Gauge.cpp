#include "platform/widgets/Gauge.h"

#include "platform/widgets/GaugeAccessible.h"
#include "platform/widgets/GaugeWidget.h"
#include "platform/widgets/RasterIsland.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QShortcut>
#include <algorithm>
#include <limits>

TGauge::TGauge(TComponent* AOwner) : TControl(AOwner) {
    TGaugeAccessible::Install();
    SetBounds(0, 0, 100, 100);
    // The face repaints in a window of its own, so that a repaint never flushes the window around it.
    auto* island = new RasterIsland(new TGaugeWidget(this));
    SetWidget(island);
    // Given the focus (a focus policy other than none), its context menu is the keyboard's too: the
    // Menu key opens it as Qt has it, Shift+F10 as the desktop has it.
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), island);
    menuKey->setContext(Qt::WidgetShortcut);
    QObject::connect(menuKey, &QShortcut::activated, island, [island] {
        const QPoint at = island->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, island->mapToGlobal(at));
        QCoreApplication::sendEvent(island, &event);
    });
}

TGauge::~TGauge() {
    DestroyWidget();
}

void TGauge::SetMaxValue(int Value) {
    if (Value == FMaxValue)
        return;
    if (Value < FMinValue)
        throw EGaugeError(
            Format("Value must be between %d and %d", FMinValue + 1, std::numeric_limits<int>::max()));
    FMaxValue = Value;
    if (FProgress > FMaxValue)
        FProgress = FMaxValue;
    Changed();
}

void TGauge::SetProgress(int Value) {
    const int clamped = std::clamp(Value, FMinValue, FMaxValue);
    if (clamped == FProgress)
        return;
    const int before = PercentDone();
    FProgress = clamped;
    if (PercentDone() != before)
        Changed();
}

int TGauge::PercentDone() const noexcept {
    if (FMaxValue == FMinValue)
        return 0;
    const double percent =
        (static_cast<double>(FProgress) - FMinValue) * 100.0 / (static_cast<double>(FMaxValue) - FMinValue);
    return static_cast<int>(percent);
}

int TGauge::BarWidth(int InsideWidth, int Percent) noexcept {
    if (InsideWidth <= 0 || Percent <= 0)
        return 0;
    const long long width = static_cast<long long>(InsideWidth) * Percent / 100;
    return static_cast<int>(std::min<long long>(width, InsideWidth));
}

void TGauge::Changed() {
    // The request is still counted as the control's own; the island keeps it from the window around.
    if (auto* island = qobject_cast<RasterIsland*>(Widget()))
        island->UpdateFace([this] { Invalidate(); });
    else
        Invalidate();
    TGaugeAccessible::ValueChanged(Widget(), FProgress);
}
