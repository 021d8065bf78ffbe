#include "platform/media/MMSystem.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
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

// A struck bell: a few inharmonic partials dying away, with a short attack so that it does not click.
TSound DefaultBell() {
    constexpr int Rate = 22050;
    constexpr double Seconds = 0.45;
    constexpr double Base = 1046.5; // C6
    struct Partial {
        double Ratio, Level, Decay;
    };
    constexpr Partial Partials[] = {
        {1.0, 0.60, 7.0}, {2.76, 0.25, 11.0}, {5.40, 0.12, 16.0}, {0.5, 0.10, 5.0}};

    const int count = static_cast<int>(Rate * Seconds);
    std::vector<Sint16> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / Rate;
        double v = 0;
        for (const Partial& p : Partials)
            v += p.Level * std::exp(-p.Decay * t) * std::sin(2 * std::numbers::pi * Base * p.Ratio * t);
        v *= std::min(1.0, t / 0.004);
        samples[static_cast<size_t>(i)] = static_cast<Sint16>(std::lround(std::clamp(v, -1.0, 1.0) * 26000));
    }

    TSound sound;
    sound.Format.freq = Rate;
    sound.Format.format = AUDIO_S16SYS;
    sound.Format.channels = 1;
    const auto* bytes = reinterpret_cast<const Uint8*>(samples.data());
    sound.Bytes.assign(bytes, bytes + samples.size() * sizeof(Sint16));
    return sound;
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
    if (!LoadWav(Sound, sound))
        sound = DefaultBell();
    return Play(sound);
}
