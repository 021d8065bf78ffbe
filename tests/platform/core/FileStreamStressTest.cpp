// Thousands of output file streams given scripts of writes with random sizes and stalls, each file
// compared byte for byte with what its stream was given.
//   TV_STRESS_SEED=N   replays the scripts of seed N (printed by every run)
//   TV_STRESS_RUNS=N   runs N scripts instead of the default (3000; 300 in a sanitized build)

#include "platform/core/FileStream.h"
#include "platform/core/Sha256.h"
#include "platform/core/testing/FileStreamTesting.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TV_SANITIZED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

#ifdef TV_SANITIZED
constexpr int DefaultRuns = 300;
#else
constexpr int DefaultRuns = 3000;
#endif

// A folder of its own, in memory when the machine has /dev/shm: a Close there syncs nothing to a disk,
// so a few thousand of them cost no more than the writes.
class TempDir : public tvtest::TempDir {
public:
    TempDir()
        : tvtest::TempDir("tv-filestream-stress",
                          fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) {}
};
using tvtest::Difference;
using tvtest::ReadAll;

uint64_t FromEnvironment(const char* Name, uint64_t Otherwise) {
    const char* text = std::getenv(Name);
    return text && *text ? std::strtoull(text, nullptr, 10) : Otherwise;
}

// Settings for the streams made while it lives: a short stall time, and a writing thread held up on
// its way to every other stall (after it has let go of its own lock, where a piece handed over
// meanwhile could once be overtaken) for up to a stall time and a half, as the seed says.
class StallSettings {
public:
    StallSettings(std::chrono::microseconds Stall, uint64_t Seed) {
        FileStreamTesting::SetStallTime(std::chrono::duration_cast<std::chrono::milliseconds>(Stall));
        FileStreamTesting::SetBeforeStall([this, Stall, Seed] {
            const uint64_t n = (FStalls.fetch_add(1) + Seed) * 0x9E3779B97F4A7C15ull;
            if (n >> 63)
                std::this_thread::sleep_for(std::chrono::microseconds((n >> 20) % (Stall.count() * 3 / 2)));
        });
    }
    ~StallSettings() {
        FileStreamTesting::SetBeforeStall({});
        FileStreamTesting::SetStallTime(std::chrono::milliseconds(200));
    }
    StallSettings(const StallSettings&) = delete;
    StallSettings& operator=(const StallSettings&) = delete;
    uint64_t Stalls() const { return FStalls.load(); }

private:
    std::atomic<uint64_t> FStalls{0};
};

// Each run: one stream with a piece size of its own, given blocks of random sizes (mostly a network
// read's, sometimes several pieces long), direct Writes, and pauses shorter and longer than the stall
// time; closed, or just ended as a cancelled download's is. The file must hold exactly what was given.
TEST(FileStreamStress, ScriptedWritesWithStallsLandInOrder) {
    const uint64_t seed = FromEnvironment("TV_STRESS_SEED", std::random_device{}());
    const int runs = static_cast<int>(FromEnvironment("TV_STRESS_RUNS", DefaultRuns));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TV_STRESS_SEED replays it)");
    TempDir dir;
    constexpr auto Stall = std::chrono::microseconds(1000);
    StallSettings settings(Stall, seed);

    std::mt19937_64 random(seed);
    const auto below = [&random](size_t Bound) { return static_cast<size_t>(random() % Bound); };
    static constexpr size_t Pieces[] = {64, 1000, 4096, 32768};
    std::string bytes(4 * 65536, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    int mismatches = 0;
    int digestMismatches = 0; // a closed stream's digest is not that of its file
    std::string firstDigestMismatch;
    int failures = 0; // streams that reported a failure to store, on a disk that had the room
    uint64_t compared = 0;
    std::string firstMismatch;
    std::string firstFailure;
    const std::string name = dir / "scripted.bin";
    for (int run = 0; run < runs; ++run) {
        const size_t piece = Pieces[below(std::size(Pieces))];
        const std::string where = "run " + std::to_string(run) + ", pieces of " + std::to_string(piece);
        std::string given;
        // Every other stream takes a digest, seeded with bytes that come before its own, as a stream
        // that appends to a kept part does.
        const bool digest = below(2) == 0;
        const std::string before = digest ? bytes.substr(below(bytes.size()), below(200)) : std::string();
        std::string digestSeen;
        try {
            TFileStream f(name, piece);
            if (digest) {
                Sha256 prefix;
                prefix.Update(before.data(), before.size());
                f.DigestWith(std::move(prefix));
            }
            for (size_t steps = 1 + below(30); steps > 0; --steps) {
                const size_t kind = below(10);
                if (kind < 6) {
                    const size_t count = kind < 4 ? 1 + below(2 * 1025) : 1 + below(3 * piece);
                    const size_t from = below(bytes.size() - count);
                    f.WriteBuffer(bytes.data() + from, static_cast<int32_t>(count));
                    given.append(bytes, from, count);
                } else if (kind == 6) {
                    const size_t count = 1 + below(100);
                    const size_t from = below(bytes.size() - count);
                    if (f.Write(bytes.data() + from, static_cast<int32_t>(count)) !=
                        static_cast<int32_t>(count))
                        throw EWriteError("a direct Write stored short");
                    given.append(bytes, from, count);
                } else {
                    std::this_thread::sleep_for(Stall * static_cast<int>(below(8)) / 4);
                }
            }
            if (below(2) == 0 || digest) {
                f.Close();
                digestSeen = f.HexDigest();
            }
        } catch (const Exception& e) {
            if (failures++ == 0)
                firstFailure = where + ": " + e.Message();
            std::remove(name.c_str());
            continue;
        }
        const std::string seen = ReadAll(name);
        compared += seen.size();
        std::remove(name.c_str());
        if (seen != given && mismatches++ == 0)
            firstMismatch = where + ": " + Difference(seen, given);
        if (digest) {
            Sha256 expected;
            expected.Update(before.data(), before.size());
            expected.Update(seen.data(), seen.size());
            if (digestSeen != expected.HexDigest() && digestMismatches++ == 0)
                firstDigestMismatch = where + ": " + digestSeen + " for " + expected.HexDigest();
        }
    }
    std::printf("file stream stress: seed %llu, runs %d, mismatches %d, digest mismatches %d, failures %d "
                "(%llu bytes compared, %llu stalls)\n",
                static_cast<unsigned long long>(seed), runs, mismatches, digestMismatches, failures,
                static_cast<unsigned long long>(compared),
                static_cast<unsigned long long>(settings.Stalls()));
    EXPECT_EQ(failures, 0) << "first: " << firstFailure;
    EXPECT_EQ(mismatches, 0) << "first: " << firstMismatch;
    EXPECT_EQ(digestMismatches, 0) << "first: " << firstDigestMismatch;
}

} // namespace
