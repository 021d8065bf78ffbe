#include "platform/media/Sound.h"

#include "platform/media/BellSound.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace {

// One sound at a time, as with the system's own player; it also keeps SDL's start-up and shut-down,
// which are not thread-safe, on one thread at a time.
std::mutex PlayLock;

struct TSound {
    SDL_AudioSpec Format{};
    std::vector<Uint8> Bytes;
};

// SDL keeps per-thread state (its error text) for threads it did not start, such as the caller's.
class TThreadState {
public:
    TThreadState() = default;
    ~TThreadState() { SDL_TLSCleanup(); }
    TThreadState(const TThreadState&) = delete;
    TThreadState& operator=(const TThreadState&) = delete;
};

// Starting the audio subsystem on each call makes it pick up the driver the environment names now.
class TAudioSubsystem {
public:
    TAudioSubsystem() : FStarted(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
    ~TAudioSubsystem() {
        if (FStarted)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    TAudioSubsystem(const TAudioSubsystem&) = delete;
    TAudioSubsystem& operator=(const TAudioSubsystem&) = delete;
    bool Started() const { return FStarted; }

private:
    bool FStarted;
};

class TAudioDevice {
public:
    TAudioDevice(const SDL_AudioSpec& Wanted, SDL_AudioSpec& Obtained)
        : FId(SDL_OpenAudioDevice(nullptr, 0, &Wanted, &Obtained, 0)) {}
    ~TAudioDevice() {
        if (FId != 0)
            SDL_CloseAudioDevice(FId);
    }
    TAudioDevice(const TAudioDevice&) = delete;
    TAudioDevice& operator=(const TAudioDevice&) = delete;
    SDL_AudioDeviceID Id() const { return FId; }

private:
    SDL_AudioDeviceID FId;
};

bool LoadWav(const char* FileName, TSound& Sound) {
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(FileName, &Sound.Format, &data, &length) == nullptr)
        return false;
    Sound.Bytes.assign(data, data + length);
    SDL_FreeWAV(data);
    return true;
}

TSound DefaultBell() {
    const std::vector<int16_t> samples = BellSamples();
    TSound sound;
    sound.Format.freq = static_cast<int>(BellSampleRate);
    sound.Format.format = AUDIO_S16SYS;
    sound.Format.channels = 1;
    const auto* bytes = reinterpret_cast<const Uint8*>(samples.data());
    sound.Bytes.assign(bytes, bytes + samples.size() * sizeof(int16_t));
    return sound;
}

// The folder that holds the program file, with a trailing slash; empty when SDL cannot tell.
std::string ProgramFolder() {
    const std::unique_ptr<char, decltype(&SDL_free)> base(SDL_GetBasePath(), &SDL_free);
    return base != nullptr ? std::string(base.get()) : std::string();
}

Uint32 DurationMs(const SDL_AudioSpec& Format, size_t Bytes) {
    const size_t frame = SDL_AUDIO_BITSIZE(Format.format) / 8u * Format.channels;
    if (frame == 0 || Format.freq <= 0)
        return 0;
    return static_cast<Uint32>(Bytes / frame * 1000u / static_cast<size_t>(Format.freq));
}

bool Play(const TSound& Sound) {
    SDL_AudioSpec wanted = Sound.Format;
    wanted.samples = 1024; // about 46 ms at 22050 Hz: the sound ends close to when the call returns
    wanted.callback = nullptr;
    wanted.userdata = nullptr;
    SDL_AudioSpec obtained{};
    // The device is opened with the sound's own format; SDL converts for the hardware as it plays.
    const TAudioDevice device(wanted, obtained);
    if (device.Id() == 0)
        return false;
    if (SDL_QueueAudio(device.Id(), Sound.Bytes.data(), static_cast<Uint32>(Sound.Bytes.size())) != 0)
        return false;
    SDL_PauseAudioDevice(device.Id(), 0);

    // A device that stops taking data must not hold the caller for ever.
    const Uint64 deadline = SDL_GetTicks64() + DurationMs(Sound.Format, Sound.Bytes.size()) + 2000;
    while (SDL_GetQueuedAudioSize(device.Id()) > 0 && SDL_GetTicks64() < deadline)
        SDL_Delay(5);
    // The last piece taken from the queue is still in the device's buffer.
    SDL_Delay(
        static_cast<Uint32>(obtained.samples) * 1000u / static_cast<Uint32>(std::max(obtained.freq, 1)) + 10);
    return true;
}

} // namespace

bool PlaySoundA(const char* Sound, void* /*Module*/, uint32_t Flags) {
    if (Sound == nullptr || Flags != SND_FILENAME)
        return false;
    const std::lock_guard lock(PlayLock);
    SDL_SetMainReady();
    const TThreadState state;
    const TAudioSubsystem audio;
    if (!audio.Started())
        return false;
    TSound sound;
    if (!LoadWav(SoundFilePath(Sound, ProgramFolder()).c_str(), sound))
        sound = DefaultBell();
    return Play(sound);
}

std::string SoundFilePath(const std::string& Sound, const std::string& ProgramFolder) {
    if (Sound.empty() || Sound.find('/') != std::string::npos || ProgramFolder.empty())
        return Sound;
    std::error_code error;
    if (std::filesystem::exists(Sound, error))
        return Sound;
    const std::filesystem::path installed =
        std::filesystem::path(ProgramFolder) / TARVENOX_DATA_FROM_PROGRAM / Sound;
    if (std::filesystem::is_regular_file(installed, error))
        return installed.lexically_normal().string();
    return Sound;
}
