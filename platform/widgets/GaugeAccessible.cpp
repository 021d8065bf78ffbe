#include "platform/widgets/GaugeAccessible.h"

#include "platform/widgets/Gauge.h"
#include "platform/widgets/GaugeWidget.h"

#include <QAccessible>
#include <mutex>

namespace {

QAccessibleInterface* GaugeFactory(const QString& ClassName, QObject* Object) {
    if (ClassName == QLatin1String(TGaugeWidget::staticMetaObject.className()))
        if (auto* widget = qobject_cast<TGaugeWidget*>(Object))
            return new TGaugeAccessible(widget);
    return nullptr;
}

} // namespace

TGaugeAccessible::TGaugeAccessible(TGaugeWidget* Widget)
    : QAccessibleWidget(Widget, QAccessible::ProgressBar) {}

const TGaugeWidget* TGaugeAccessible::Gauge() const {
    return static_cast<const TGaugeWidget*>(widget());
}

QString TGaugeAccessible::text(QAccessible::Text Kind) const {
    switch (Kind) {
    case QAccessible::Name:
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        return QString::fromStdString(Gauge()->Gauge()->Name);
    case QAccessible::Value:
        return QString::asprintf("%d%%", Gauge()->Gauge()->PercentDone());
    default:
        return QAccessibleWidget::text(Kind);
    }
}

void* TGaugeAccessible::interface_cast(QAccessible::InterfaceType Type) {
    if (Type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(Type);
}

QVariant TGaugeAccessible::currentValue() const {
    return Gauge()->Gauge()->Progress();
}

void TGaugeAccessible::setCurrentValue(const QVariant&) {}

QVariant TGaugeAccessible::maximumValue() const {
    return Gauge()->Gauge()->MaxValue();
}

QVariant TGaugeAccessible::minimumValue() const {
    return Gauge()->Gauge()->MinValue();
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
