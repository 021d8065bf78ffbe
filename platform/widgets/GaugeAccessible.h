#pragma once
// The gauge to assistive technology: a progress bar named like its control, with the gauge's minimum,
// maximum and progress as its value and the percentage it shows as its text.

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class TGauge;

class TGaugeAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // Widget is the gauge's widget in the window (its island); Gauge the control it shows.
    TGaugeAccessible(QWidget* Widget, const TGauge* Gauge);

    QString text(QAccessible::Text Kind) const override;
    void* interface_cast(QAccessible::InterfaceType Type) override;

    QVariant currentValue() const override;
    // The value is the download's, not the user's: setting it does nothing.
    void setCurrentValue(const QVariant& Value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;
    // A progress bar has no parts of its own: the face and its window inside the island are not shown.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // Gives gauges this interface; called by every gauge, takes effect once.
    static void Install();
    // Tells assistive technology that the gauge on Widget shows a new value.
    static void ValueChanged(QWidget* Widget, int Value);

private:
    const TGauge* Gauge() const { return FGauge; }

    const TGauge* FGauge;
};
