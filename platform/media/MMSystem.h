#pragma once
// Sound output: a sound file played by name.

#include <cstdint>

constexpr uint32_t SND_FILENAME = 0x20000;

// Plays the sound file Sound (a WAV file; a bare name is looked up in the current directory) and returns
// when it has finished playing. A missing or unreadable file plays our default sound, a short bell, in
// its place. Returns false at once, playing nothing, when there is no audio device. Only Flags ==
// SND_FILENAME is supported (other flags return false); Module is not used.
bool PlaySoundA(const char* Sound, void* Module, uint32_t Flags);
