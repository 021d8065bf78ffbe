// Writes bell.wav, the sound played after a finished download: the program's bell as 22050 Hz 16-bit
// mono PCM.
//   make_bell OUTPUT.wav

#include "platform/media/BellSound.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void PutLE(std::string& Out, uint32_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i)
        Out += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const std::vector<int16_t> samples = BellSamples();
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);

    std::string wav = "RIFF";
    PutLE(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    PutLE(wav, 16, 4);                 // fmt chunk size
    PutLE(wav, 1, 2);                  // PCM
    PutLE(wav, 1, 2);                  // mono
    PutLE(wav, BellSampleRate, 4);     // frames per second
    PutLE(wav, BellSampleRate * 2, 4); // bytes per second
    PutLE(wav, 2, 2);                  // bytes per frame
    PutLE(wav, 16, 2);                 // bits per sample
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
