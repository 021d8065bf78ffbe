#pragma once
// What a gauge draws: the white area inside a black frame, the black bar from the left, and the
// percentage in the middle in inverse colours, black over the empty part and white over the bar.

#include <QWidget>

class TGauge;

class TGaugeWidget final : public QWidget {
    Q_OBJECT

public:
    explicit TGaugeWidget(const TGauge* Gauge);

    const TGauge* Gauge() const noexcept { return FGauge; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    const TGauge* FGauge;
};
