#pragma once
// The program's bell: a small struck bell of 0.8 s as 16-bit mono samples. The build writes it to
// bell.wav, and the sound player falls back on it when a sound file cannot be played.

#include <cstdint>
#include <vector>

constexpr uint32_t BellSampleRate = 22050;

std::vector<int16_t> BellSamples();
