#pragma once
// The gauge to assistive technology: a progress bar named like its control, with the gauge's minimum,
// maximum and progress as its value and the percentage it shows as its text.

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class TGaugeWidget;

class TGaugeAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TGaugeAccessible(TGaugeWidget* Widget);

    QString text(QAccessible::Text Kind) const override;
    void* interface_cast(QAccessible::InterfaceType Type) override;

    QVariant currentValue() const override;
    // The value is the download's, not the user's: setting it does nothing.
    void setCurrentValue(const QVariant& Value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    // Gives gauges this interface; called by every gauge, takes effect once.
    static void Install();
    // Tells assistive technology that the gauge on Widget shows a new value.
    static void ValueChanged(QWidget* Widget, int Value);

private:
    const TGaugeWidget* Gauge() const;
};
