#pragma once
// A progress gauge: a horizontal bar over a white area with the percentage written across it.

#include "platform/widgets/Control.h"

class EGaugeError : public Exception {
public:
    using Exception::Exception;
};

class TGauge : public TControl {
public:
    explicit TGauge(TComponent* AOwner);
    ~TGauge() override;

    int MinValue() const noexcept { return FMinValue; }
    int MaxValue() const noexcept { return FMaxValue; }
    // The same value does nothing. Below the minimum it raises EGaugeError("Value must be between
    // <minimum + 1> and 2147483647"). Otherwise the maximum is stored, a progress above it is lowered to
    // it, and the gauge is repainted.
    void SetMaxValue(int Value);
    int Progress() const noexcept { return FProgress; }
    // Clamped into [minimum, maximum]; a change repaints, and raises the accessible value-changed event,
    // only when the whole percentage changes.
    void SetProgress(int Value);
    // (progress - minimum) * 100 / (maximum - minimum), truncated; 0 when maximum equals minimum.
    int PercentDone() const noexcept;

    // The bar's width in pixels for a given inside width: inside width * percentage / 100, at most
    // the inside width.
    static int BarWidth(int InsideWidth, int Percent) noexcept;

private:
    // Repaints, and tells assistive technology of the value that the gauge now shows.
    void Changed();

    int FMinValue = 0;
    int FMaxValue = 100;
    int FProgress = 0;
};
