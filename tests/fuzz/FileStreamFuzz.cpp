// libFuzzer target for the output file stream. The input is a script: which output (a file, a full
// device, a pipe that is read, a pipe whose reader is gone), the piece size and the time after which
// gathered bytes are written out, then steps: blocks given to WriteBuffer, direct Writes, waits past
// that time, exit flushes, a Close or the stream's end, and the writing thread's way to its stalls:
// held up there for a while, or held until the script has gone on for some steps. What reaches the
// output is checked against what the stream reported stored: in a file and a read pipe exactly that,
// on the way as FileStream.h promises (after a wait or an exit flush all of it, never more than
// 512 KiB behind), and a failure is never silent.

#include "platform/core/FileStream.h"
#include "platform/core/testing/FileStreamTesting.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds StallTimes[] = {
    std::chrono::milliseconds(5), std::chrono::milliseconds(1), std::chrono::milliseconds(2),
    std::chrono::milliseconds(20)};
constexpr uint64_t MostBehind = 512 * 1024;
// However the script goes on, a held writing thread goes on by itself after this: a WriteBuffer that
// waits for room in its queue, or a Drain, waits no longer than that.
constexpr auto MostHeld = std::chrono::milliseconds(50);

std::string FileName;

[[noreturn]] void Finding(const char* What, size_t Got, size_t Expected) {
    std::fprintf(stderr, "file stream fuzz: %s (got %zu bytes, expected %zu)\n", What, Got, Expected);
    std::abort();
}

// A finding for output that is not what was stored: where the two first differ.
[[noreturn]] void Differs(const char* What, const std::string& Got, const std::string& Expected) {
    size_t at = 0;
    while (at < Got.size() && at < Expected.size() && Got[at] == Expected[at])
        ++at;
    std::fprintf(stderr, "file stream fuzz: %s (got %zu bytes, expected %zu, first difference at %zu)\n",
                 What, Got.size(), Expected.size(), at);
    std::abort();
}

std::string ReadAll(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a pipe to its end on a thread of its own.
class PipeReader {
public:
    explicit PipeReader(int Handle) : FHandle(Handle), FThread([this] { Run(); }) {}
    ~PipeReader() { Join(); }
    const std::string& Join() {
        if (FThread.joinable())
            FThread.join();
        return FReceived;
    }

private:
    void Run() {
        char bytes[65536];
        for (ssize_t n; (n = ::read(FHandle, bytes, sizeof bytes)) != 0;)
            if (n > 0)
                FReceived.append(bytes, static_cast<size_t>(n));
        ::close(FHandle);
    }
    int FHandle;
    std::string FReceived;
    std::thread FThread;
};

class Script {
public:
    Script(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
    bool More() const { return FAt < FSize; }
    uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    size_t Count() { return static_cast<size_t>(Byte()) << 8 | Byte(); }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FAt = 0;
};

enum class Output { File, FullDevice, ReadPipe, BrokenPipe };

// Steers the writing threads on their way to each stall (after they have let go of their own lock,
// before they ask the stream for its gathered bytes): a delay there, or a hold that the script ends.
class StallSteering {
public:
    // On a writing thread, at each stall.
    void AtStall() {
        std::unique_lock lock(FLock);
        const auto delay = FDelay;
        if (FHoldNext) {
            FHoldNext = false;
            FHeld = true;
            FChanged.notify_all();
            FChanged.wait_for(lock, MostHeld, [this] { return FReleased; });
            FHeld = false;
        }
        lock.unlock();
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
    }
    void Delay(std::chrono::microseconds Time) {
        std::lock_guard lock(FLock);
        FDelay = Time;
    }
    // Holds the next stall; true once a writing thread is held there, false when none came within Limit.
    bool Hold(std::chrono::milliseconds Limit) {
        std::unique_lock lock(FLock);
        FHoldNext = true;
        FReleased = false;
        if (FChanged.wait_for(lock, Limit, [this] { return FHeld; }))
            return true;
        FHoldNext = false;
        return false;
    }
    void Release() {
        std::lock_guard lock(FLock);
        FHoldNext = false;
        FReleased = true;
        FChanged.notify_all();
    }
    // For the next input: no delay, nothing held.
    void Reset() {
        Release();
        Delay(std::chrono::microseconds(0));
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::chrono::microseconds FDelay{0};
    bool FHoldNext = false;
    bool FHeld = false;
    bool FReleased = true;
};

StallSteering Steering;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FileStreamTesting::SetBeforeStall([] { Steering.AtStall(); });
    std::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/tv-filestream-fuzz-XXXXXX";
    const int handle = ::mkstemp(pattern);
    if (handle < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    ::close(handle);
    FileName = pattern;
    std::atexit([] { ::unlink(FileName.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    Script script(Data, Size);
    const auto output = static_cast<Output>(script.Byte() % 4);
    static constexpr size_t Pieces[] = {0, 1, 7, 64, 4096, 65536, 256 * 1024, 1 << 20};
    const uint8_t sizes = script.Byte();
    const size_t piece = Pieces[sizes % std::size(Pieces)];
    const auto stallTime = StallTimes[(sizes >> 3) % std::size(StallTimes)];
    FileStreamTesting::SetStallTime(stallTime);
    Steering.Reset();
    const bool file = output == Output::File;
    const bool faulty = output == Output::FullDevice || output == Output::BrokenPipe;

    std::unique_ptr<TFileStream> stream;
    std::unique_ptr<PipeReader> reader;
    if (output == Output::File) {
        stream = std::make_unique<TFileStream>(FileName, piece);
    } else if (output == Output::FullDevice) {
        stream = std::make_unique<TFileStream>("/dev/full", piece);
    } else {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            std::abort();
        if (output == Output::ReadPipe)
            reader = std::make_unique<PipeReader>(pipe[0]);
        else
            ::close(pipe[0]);
        stream = std::make_unique<TFileStream>(pipe[1], "pipe", piece);
    }

    std::string stored;  // what the stream reported stored (or took to gather)
    bool failed = false; // a failure was reported; from then on what reaches the output is not checked
    bool closed = false;
    uint64_t total = 0;
    int waits = 0;
    int holds = 0;
    const auto next = [&](size_t Count) {
        std::string bytes(Count, '\0');
        for (size_t i = 0; i < Count; ++i)
            bytes[i] = static_cast<char>((total + i) * 131 % 251);
        total += Count;
        return bytes;
    };
    const auto fileHoldsAll = [&](const char* When) {
        if (!file || failed)
            return;
        std::string seen = ReadAll(FileName);
        for (int i = 0; i < 2000 && seen != stored; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            seen = ReadAll(FileName);
        }
        if (seen != stored)
            Differs(When, seen, stored);
    };

    while (script.More() && !closed && total < (8u << 20)) {
        const uint8_t step = script.Byte() % 9;
        // A held writing thread is let go before a step that waits for what it writes.
        if (step >= 3 && step <= 6)
            Steering.Release();
        switch (step) {
        case 0:
        case 1: { // a block to WriteBuffer, large or small
            const std::string bytes = next(script.Count() % 20000);
            try {
                stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
                if (!failed)
                    stored += bytes;
            } catch (const EWriteError&) {
                if (!faulty)
                    Finding("WriteBuffer failed on a sound output", 0, bytes.size());
                failed = true;
            }
            if (file && !failed) {
                struct stat st {};
                if (::stat(FileName.c_str(), &st) != 0 ||
                    stored.size() - static_cast<uint64_t>(st.st_size) > MostBehind)
                    Finding("the file trails too far", static_cast<size_t>(st.st_size), stored.size());
            }
            break;
        }
        case 2: { // a direct Write
            const std::string bytes = next(script.Count() % 5000);
            const int32_t n = stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
            if (n < 0 || static_cast<size_t>(n) > bytes.size())
                Finding("Write returned a count out of range", static_cast<size_t>(n), bytes.size());
            if (static_cast<size_t>(n) < bytes.size()) {
                if (!faulty && !bytes.empty())
                    Finding("Write stored short on a sound output", static_cast<size_t>(n), bytes.size());
                if (n > 0 && !failed)
                    stored.append(bytes, 0, static_cast<size_t>(n));
                failed = failed || !bytes.empty();
            } else if (!failed) {
                stored += bytes;
            }
            break;
        }
        case 3: // a wait past the stall time: everything given is in the file
            if (waits++ < 4) {
                std::this_thread::sleep_for(stallTime * 2);
                fileHoldsAll("after a stall the file is not what was stored");
            }
            break;
        case 4: // the exit flush: everything given is in the file at once
            FlushAllFileStreams();
            if (file && !failed) {
                const std::string seen = ReadAll(FileName);
                if (seen != stored)
                    Differs("the exit flush left bytes out", seen, stored);
            }
            break;
        case 5:
            try {
                stream->Close();
                if (faulty && !failed && !stored.empty())
                    Finding("Close reported no failure of a faulty output", 0, stored.size());
            } catch (const Exception&) {
                if (!faulty)
                    Finding("Close failed on a sound output", 0, stored.size());
                failed = true;
            }
            closed = true;
            break;
        case 6: // the end of the stream without Close
            closed = true;
            break;
        case 7: // from now on every stall is held up for a while on its way
            Steering.Delay(std::chrono::microseconds(script.Byte() * 20));
            break;
        case 8: // the next stall is held on its way until a step that waits, or for MostHeld
            if (holds++ < 4 && file && piece > 0)
                Steering.Hold(stallTime * 4 + std::chrono::milliseconds(20));
            break;
        }
    }
    Steering.Release();
    stream.reset();
    if (file && !failed) {
        const std::string seen = ReadAll(FileName);
        if (seen != stored)
            Differs("the file is not what was stored", seen, stored);
        struct stat st {};
        if (::stat(FileName.c_str(), &st) == 0 &&
            static_cast<uint64_t>(st.st_blocks) * 512 > st.st_size + (1u << 20))
            Finding("the file holds space past its end", static_cast<size_t>(st.st_blocks) * 512,
                    stored.size());
    }
    if (reader) {
        const std::string& received = reader->Join();
        if (!failed && received != stored)
            Differs("the pipe did not get what was stored", received, stored);
    }
    return 0;
}
