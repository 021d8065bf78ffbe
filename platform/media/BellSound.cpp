#include "platform/media/BellSound.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

std::vector<int16_t> BellSamples() {
    constexpr double Seconds = 0.8;
    constexpr double Base = 880.0;
    // Partials of a small bell: inharmonic, the higher ones dying away sooner.
    struct Partial {
        double Ratio, Level, Decay;
    };
    constexpr Partial Partials[] = {
        {0.50, 0.12, 3.0}, {1.00, 0.50, 4.5},  {1.19, 0.12, 6.0},  {2.00, 0.22, 7.0},
        {2.76, 0.14, 9.0}, {5.40, 0.07, 14.0}, {8.93, 0.03, 20.0},
    };
    const auto count = static_cast<size_t>(BellSampleRate * Seconds);
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / BellSampleRate;
        double v = 0;
        for (const Partial& p : Partials)
            v += p.Level * std::exp(-p.Decay * t) * std::sin(2 * std::numbers::pi * Base * p.Ratio * t);
        // a soft strike and a clean end, so that neither clicks
        v *= std::min(1.0, t / 0.003) * std::min(1.0, (Seconds - t) / 0.03);
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 30000));
    }
    return samples;
}
