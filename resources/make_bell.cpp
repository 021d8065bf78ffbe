// Writes bell.wav, the sound played after a finished download: a struck bell of about 0.8 s,
// as 22050 Hz 16-bit mono PCM.
//   make_bell OUTPUT.wav

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Rate = 22050;
constexpr double Seconds = 0.8;

void PutLE(std::string& Out, uint32_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i)
        Out += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

std::vector<int16_t> Bell() {
    // Partials of a small bell: inharmonic, the higher ones dying away sooner.
    struct Partial {
        double Ratio, Level, Decay;
    };
    constexpr double Base = 880.0;
    constexpr Partial Partials[] = {
        {0.50, 0.12, 3.0}, {1.00, 0.50, 4.5},  {1.19, 0.12, 6.0},  {2.00, 0.22, 7.0},
        {2.76, 0.14, 9.0}, {5.40, 0.07, 14.0}, {8.93, 0.03, 20.0},
    };
    const auto count = static_cast<size_t>(Rate * Seconds);
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / Rate;
        double v = 0;
        for (const Partial& p : Partials)
            v += p.Level * std::exp(-p.Decay * t) * std::sin(2 * std::numbers::pi * Base * p.Ratio * t);
        // a soft strike and a clean end, so that neither clicks
        v *= std::min(1.0, t / 0.003) * std::min(1.0, (Seconds - t) / 0.03);
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 30000));
    }
    return samples;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const std::vector<int16_t> samples = Bell();
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);

    std::string wav = "RIFF";
    PutLE(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    PutLE(wav, 16, 4);       // fmt chunk size
    PutLE(wav, 1, 2);        // PCM
    PutLE(wav, 1, 2);        // mono
    PutLE(wav, Rate, 4);     // frames per second
    PutLE(wav, Rate * 2, 4); // bytes per second
    PutLE(wav, 2, 2);        // bytes per frame
    PutLE(wav, 16, 2);       // bits per sample
    wav += "data";
    PutLE(wav, dataBytes, 4);
    for (int16_t s : samples)
        PutLE(wav, static_cast<uint16_t>(s), 2);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
