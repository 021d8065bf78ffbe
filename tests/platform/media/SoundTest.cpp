// PlaySoundA through SDL's "disk" audio driver, which writes what it plays to a file at the pace of a
// real device: the sound is played whole before the call returns, a file that cannot be played gives
// the default sound, the bell, and without an audio device nothing plays. Where a bare name is looked
// for, in the current directory and then in an installed program's data folder.

#include "platform/media/BellSound.h"
#include "platform/media/MMSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rate = 22050;

// Sets an environment variable for the life of the object.
class TEnvVar {
public:
    explicit TEnvVar(const char* Name) : FName(Name) {
        if (const char* old = std::getenv(Name))
            FOld = old;
    }
    ~TEnvVar() {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }
    TEnvVar(const TEnvVar&) = delete;
    TEnvVar& operator=(const TEnvVar&) = delete;
    void Set(const std::string& Value) { setenv(FName, Value.c_str(), 1); }
    void Unset() { unsetenv(FName); }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

// 16-bit mono samples at 22050 Hz: a rising ramp, nothing like a bell.
QByteArray Ramp(double Seconds) {
    QByteArray bytes;
    const int count = static_cast<int>(Rate * Seconds);
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<uint16_t>((i % 200) * 100 - 10000);
        bytes.append(static_cast<char>(v & 0xFF));
        bytes.append(static_cast<char>(v >> 8));
    }
    return bytes;
}

QByteArray Wav(const QByteArray& Samples) {
    auto le = [](uint32_t v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        return b;
    };
    const auto size = static_cast<uint32_t>(Samples.size());
    return "RIFF" + le(36 + size, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(Rate, 4) +
           le(Rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(size, 4) + Samples;
}

bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        FOldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(Dir.path()));
        ASSERT_TRUE(WriteFile("short.wav", Wav(ShortSamples)));
        Delay.Unset(); // the driver's own pacing: one buffer's time per buffer
    }
    void TearDown() override { QDir::setCurrent(FOldDir); }

    void UseDiskDriver() {
        QFile::remove(Output());
        Driver.Set("disk");
        DiskFile.Set(Output().toStdString());
    }
    QString Output() const { return Dir.filePath("played.raw"); }
    QByteArray Played() const {
        QFile f(Output());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir Dir;
    const QByteArray ShortSamples = Ramp(0.3);
    TEnvVar Driver{"SDL_AUDIODRIVER"};
    TEnvVar DiskFile{"SDL_DISKAUDIOFILE"};
    TEnvVar Delay{"SDL_DISKAUDIODELAY"};

private:
    QString FOldDir;
};

TEST_F(SoundTest, ABareNameFromTheCurrentDirectoryPlaysWholeBeforeTheCallReturns) {
    UseDiskDriver();
    const auto start = Clock::now();
    ASSERT_TRUE(PlaySoundA("short.wav", nullptr, SND_FILENAME));
    const auto elapsed = Clock::now() - start;

    // 0.3 s of sound; the slack covers the clocks' granularity, not a sound cut short.
    EXPECT_GE(elapsed, std::chrono::milliseconds(280))
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    // The device may play a little silence before the sound starts; the sound itself comes whole.
    const QByteArray played = Played();
    ASSERT_GE(played.size(), ShortSamples.size()) << "the sound was cut short";
    EXPECT_NE(played.indexOf(ShortSamples), -1) << "the file's sound did not play whole";
}

TEST_F(SoundTest, AFileThatCannotBePlayedGivesTheDefaultSound) {
    ASSERT_TRUE(QDir().mkdir("folder.wav"));
    ASSERT_TRUE(WriteFile("text.wav", "not a sound"));
    ASSERT_TRUE(WriteFile("empty.wav", ""));
    ASSERT_TRUE(WriteFile("header-only.wav", Wav({}).left(20)));
    struct Row {
        const char* Name;
        const char* Sound;
    };
    const Row rows[] = {
        {"missing", "nothing-here.wav"},
        {"missing folder", "no/such/dir/bell.wav"},
        {"a folder", "folder.wav"},
        {"not a wav", "text.wav"},
        {"empty file", "empty.wav"},
        {"cut-off header", "header-only.wav"},
        {"empty name", ""},
    };
    for (const Row& row : rows) {
        UseDiskDriver();
        EXPECT_TRUE(PlaySoundA(row.Sound, nullptr, SND_FILENAME)) << row.Name;
        const QByteArray played = Played();
        // The default bell lasts well over a quarter of a second (16-bit mono at 22050 Hz) and is not silent.
        EXPECT_GE(played.size(), Rate / 2) << row.Name;
        EXPECT_NE(played.count('\0'), played.size()) << row.Name << ": only silence";
    }
}

TEST_F(SoundTest, TheDefaultSoundIsTheBellThatTheBuildWritesToBellWav) {
    UseDiskDriver();
    ASSERT_TRUE(PlaySoundA("nothing-here.wav", nullptr, SND_FILENAME));
    const std::vector<int16_t> bell = BellSamples();
    QByteArray samples;
    for (const int16_t v : bell) {
        const auto u = static_cast<uint16_t>(v);
        samples.append(static_cast<char>(u & 0xFF));
        samples.append(static_cast<char>(u >> 8));
    }
    EXPECT_NE(Played().indexOf(samples), -1) << "the default sound is not the bell";
}

TEST_F(SoundTest, ABareNameIsLookedForInTheCurrentDirectoryThenInTheProgramsDataFolder) {
    // An installed program: P/bin/tarvenox and its data in P/share/tarvenox.
    ASSERT_TRUE(QDir().mkpath("P/bin"));
    ASSERT_TRUE(QDir().mkpath("P/share/tarvenox"));
    ASSERT_TRUE(QDir().mkpath("work"));
    ASSERT_TRUE(QDir().mkpath("here"));
    ASSERT_TRUE(WriteFile("P/share/tarvenox/bell.wav", Wav(ShortSamples)));
    ASSERT_TRUE(WriteFile("here/bell.wav", Wav(ShortSamples)));
    ASSERT_TRUE(QDir().mkpath("P/share/tarvenox/folder.wav"));
    const std::string program = Dir.filePath("P/bin/").toStdString();
    const std::string installed = Dir.filePath("P/share/tarvenox/bell.wav").toStdString();
    struct Row {
        const char* Name;
        const char* CurrentDir;
        const char* Sound;
        std::string ProgramFolder;
        std::string Expected;
    };
    const Row rows[] = {
        {"only in the data folder", "work", "bell.wav", program, installed},
        {"in the current directory first", "here", "bell.wav", program, "bell.wav"},
        {"program folder without a trailing slash", "work", "bell.wav", Dir.filePath("P/bin").toStdString(),
         installed},
        {"in neither: the name as it is, for the default sound", "work", "other.wav", program, "other.wav"},
        {"a folder in the data folder is no sound", "work", "folder.wav", program, "folder.wav"},
        {"a relative path is not a bare name", "work", "./bell.wav", program, "./bell.wav"},
        {"a path into a folder is not a bare name", "work", "sub/bell.wav", program, "sub/bell.wav"},
        {"an absolute path", "work", "/no/such/bell.wav", program, "/no/such/bell.wav"},
        {"no program folder known", "work", "bell.wav", "", "bell.wav"},
        {"an empty name", "work", "", program, ""},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(QDir::setCurrent(Dir.filePath(row.CurrentDir))) << row.Name;
        EXPECT_EQ(SoundFilePath(row.Sound, row.ProgramFolder), row.Expected) << row.Name;
    }
}

TEST_F(SoundTest, WithoutAnAudioDeviceNothingPlaysUntilThereIsOne) {
    struct Row {
        const char* Name;
        const char* Driver; // nullptr: the disk driver
        bool Plays;
    };
    // Each call looks for the device anew: a device that comes back is used again.
    const Row rows[] = {
        {"unknown driver", "nonexistent", false},
        {"device back", nullptr, true},
        {"unknown driver again", "nonexistent", false},
    };
    for (const Row& row : rows) {
        UseDiskDriver();
        if (row.Driver)
            Driver.Set(row.Driver);
        EXPECT_EQ(PlaySoundA("short.wav", nullptr, SND_FILENAME), row.Plays) << row.Name;
        EXPECT_EQ(QFile::exists(Output()), row.Plays) << row.Name;
    }
}

TEST_F(SoundTest, OnlyTheSynchronousFileNameCallIsSupported) {
    constexpr uint32_t Async = 0x1, NoDefault = 0x2, Loop = 0x8;
    struct Row {
        const char* Name;
        const char* Sound;
        uint32_t Flags;
    };
    const Row rows[] = {
        {"no sound", nullptr, SND_FILENAME},
        {"no flags", "short.wav", 0},
        {"asynchronous", "short.wav", SND_FILENAME | Async},
        {"no default", "short.wav", SND_FILENAME | NoDefault},
        {"loop", "short.wav", SND_FILENAME | Loop | Async},
    };
    for (const Row& row : rows) {
        UseDiskDriver();
        EXPECT_FALSE(PlaySoundA(row.Sound, nullptr, row.Flags)) << row.Name;
        EXPECT_FALSE(QFile::exists(Output())) << row.Name << ": something played";
    }
}

TEST_F(SoundTest, CallsFromTwoThreadsBothPlay) {
    UseDiskDriver();
    bool played[2] = {false, false};
    {
        std::jthread a([&] { played[0] = PlaySoundA("short.wav", nullptr, SND_FILENAME); });
        std::jthread b([&] { played[1] = PlaySoundA("short.wav", nullptr, SND_FILENAME); });
    }
    EXPECT_TRUE(played[0]);
    EXPECT_TRUE(played[1]);
}

} // namespace
