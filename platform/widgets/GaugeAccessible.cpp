/*
 * Presents a gauge to Qt's accessibility layer as a progress bar. Install registers GaugeFactory,
 * which Qt then asks for an interface when a widget needs one; the factory builds a
 * TGaugeAccessible for an island whose face is a gauge. Queries read the control at the moment
 * they are made, so nothing is cached here. ValueChanged works the other way and pushes an event
 * out to Qt.
 */
#include "platform/widgets/GaugeAccessible.h"

#include "platform/widgets/Gauge.h"
#include "platform/widgets/GaugeWidget.h"
#include "platform/widgets/RasterIsland.h"

#include <QAccessible>
#include <mutex>

namespace {

// Qt offers an object's class names one by one up its inheritance chain, so the name test picks
// the level at which to answer. Qt owns the interface that is returned.
QAccessibleInterface* GaugeFactory(const QString& ClassName, QObject* Object) {
    // The gauge's widget in the window is the island that shows its face.
    if (ClassName == QLatin1String(RasterIsland::staticMetaObject.className()))
        if (auto* island = qobject_cast<RasterIsland*>(Object))
            if (auto* face = qobject_cast<TGaugeWidget*>(island->Face()))
                return new TGaugeAccessible(island, face->Gauge());
    // Null lets Qt go on to its other factories.
    return nullptr;
}

} // namespace

TGaugeAccessible::TGaugeAccessible(QWidget* Widget, const TGauge* Gauge)
    : QAccessibleWidget(Widget, QAccessible::ProgressBar), FGauge(Gauge) {}

QString TGaugeAccessible::text(QAccessible::Text Kind) const {
    switch (Kind) {
    case QAccessible::Name:
        // A name set on the widget wins over the control's component name.
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        return QString::fromStdString(Gauge()->Name);
    case QAccessible::Value:
        return QString::asprintf("%d%%", Gauge()->PercentDone());
    default:
        return QAccessibleWidget::text(Kind);
    }
}

void* TGaugeAccessible::interface_cast(QAccessible::InterfaceType Type) {
    // The interface travels as void*, so the cast to the value base must happen here: with two
    // base classes its address differs from this.
    if (Type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(Type);
}

QVariant TGaugeAccessible::currentValue() const {
    // The raw progress, to match the minimum and maximum: 50 in a range of 0 to 200 reads as 50
    // here, but as "25%" in text().
    return Gauge()->Progress();
}

void TGaugeAccessible::setCurrentValue(const QVariant&) {}

QVariant TGaugeAccessible::maximumValue() const {
    return Gauge()->MaxValue();
}

QVariant TGaugeAccessible::minimumValue() const {
    return Gauge()->MinValue();
}

QVariant TGaugeAccessible::minimumStepSize() const {
    return 1;
}

void TGaugeAccessible::Install() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(GaugeFactory); });
}

void TGaugeAccessible::ValueChanged(QWidget* Widget, int Value) {
    if (Widget == nullptr)
        return;
    QAccessibleValueChangeEvent event(Widget, Value);
    QAccessible::updateAccessibility(&event);
}
