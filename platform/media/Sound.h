#pragma once
// Sound output: a sound file played by name.

#include <cstdint>
#include <string>

constexpr uint32_t SND_FILENAME = 0x20000;

// Plays the sound file Sound (a WAV file) and returns when it has finished playing. A bare name is
// looked up as SoundFilePath says. A missing or unreadable file plays our default sound, the bell, in
// its place. Returns false at once, playing nothing, when there is no audio device. Only Flags ==
// SND_FILENAME is supported (other flags return false); Module is not used.
bool PlaySoundA(const char* Sound, void* Module, uint32_t Flags);

// Where a sound named Sound is read from: a bare name from the current directory when a file of that
// name is there, else from the program's data folder (the installed share/tarvenox beside the
// program's bin folder, given as ProgramFolder) when it is there. Any other name, and a bare name
// found in neither place, is returned as it is.
std::string SoundFilePath(const std::string& Sound, const std::string& ProgramFolder);
