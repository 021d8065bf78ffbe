// The component's speed limit, MaxBytesPerSecond, against the scripted server on port 80 of a private
// loopback: how long a download takes under it and how many bytes any one second carries, from the
// progress events as a handler sees them; the whole file compared with what the server sent.

#include "download/HTTPGet.h"
#include "tests/support/Files.h"
#include "tests/support/RateMeter.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using tvtest::ReadFile;

// The file's byte at Offset: no run of it repeats at a short period, so a piece out of place shows.
char FileByte(uint64_t Offset) {
    return static_cast<char>((Offset * 2654435761u) >> 11);
}

std::string FileOf(uint64_t Size) {
    std::string bytes(Size, '\0');
    for (uint64_t i = 0; i < Size; ++i)
        bytes[i] = FileByte(i);
    return bytes;
}

tvtest::Resource ResourceOf(uint64_t Size) {
    tvtest::Resource r;
    r.size = Size;
    r.fill = [](uint64_t Offset, char* Bytes, size_t Count) {
        for (size_t i = 0; i < Count; ++i)
            Bytes[i] = FileByte(Offset + i);
    };
    return r;
}

struct Outcome : TObject {
    tvtest::RateMeter meter;
    int done = 0, errors = 0;
    std::string error;
    void Progress(TObject*, int64_t, int64_t Readed) { meter.Count(Readed); }
    void DoneFile(TObject*, std::string, int64_t) { ++done; }
    void Error(TObject* Sender) {
        ++errors;
        error = static_cast<THTTPGet*>(Sender)->ErrorText();
    }
};

struct Row {
    const char* name;
    uint64_t size;
    int64_t limit; // MaxBytesPerSecond
    // The first answer's connection closes after this many bytes, and the download goes on in one more
    // attempt; 0: one answer, whole.
    uint64_t brokenAfter = 0;
};

void PrintTo(const Row& R, std::ostream* Os) {
    *Os << R.name; // a row prints as its name in failure messages
}

class SpeedLimit : public ::testing::TestWithParam<Row> {};

constexpr uint64_t KiB = 1024, MiB = 1024 * KiB;

// Downloads the row's file under its limit; the figures are measured from the start of the download. A
// download broken off and gone on with is held to the limit in each attempt.
TEST_P(SpeedLimit, HoldsTheDownloadToItsRate) {
    const Row& row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tvtest::TestHttpServer server(80);
    tvtest::Resource resource = ResourceOf(row.size);
    resource.etag = "\"v1\""; // so that a next attempt asks for the rest only
    if (row.brokenAfter != 0) {
        tvtest::Resource broken = resource;
        broken.closeAfter = row.brokenAfter;
        server.enqueue(tvtest::Serve(broken));
    }
    server.enqueue(tvtest::Serve(resource));
    Outcome outcome;
    THTTPGet get(nullptr);
    get.URL = "http://127.0.0.1/game.zip";
    get.FileName = dir.filePath("game.zip").toStdString();
    get.MaxBytesPerSecond = row.limit;
    get.Retries = row.brokenAfter != 0 ? 1 : 0;
    get.OnProgress64 = TOnProgress64Event(&outcome, &Outcome::Progress);
    get.OnDoneFile64 = TOnDoneFile64Event(&outcome, &Outcome::DoneFile);
    get.OnError = TNotifyEvent(&outcome, &Outcome::Error);

    outcome.meter.Restart();
    get.DownloadToFile();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return outcome.done + outcome.errors > 0; }, 30s))
        << "no end after " << outcome.meter.Figures();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }));
    ASSERT_EQ(outcome.done, 1) << outcome.error;
    EXPECT_TRUE(ReadFile(get.FileName) == FileOf(row.size)) << "the file is not what the server sent";
    if (row.brokenAfter != 0) {
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[1].find("\r\nRange: bytes=" + std::to_string(row.brokenAfter) + "-\r\n"),
                  std::string::npos)
            << requests[1];
    }

    const double seconds = outcome.meter.Seconds();
    std::printf("%s: %s\n", row.name, outcome.meter.Figures().c_str());
    if (row.limit <= 0) {
        // At full speed over loopback, far above any limit the other rows set.
        EXPECT_LT(seconds, 2.0) << outcome.meter.Figures();
        return;
    }
    const double expected = static_cast<double>(row.size) / static_cast<double>(row.limit);
    EXPECT_GE(seconds, 0.9 * expected) << outcome.meter.Figures();
    // A next attempt comes after a wait of its own, of about a second.
    EXPECT_LE(seconds, 1.1 * expected + (row.brokenAfter != 0 ? 1.2 : 0.0)) << outcome.meter.Figures();
    const int64_t most = outcome.meter.MostInASecond(2);
    std::printf("%s: the most in one second after the first two: %lld bytes, %.3f of the limit\n", row.name,
                static_cast<long long>(most), static_cast<double>(most) / static_cast<double>(row.limit));
    EXPECT_LE(static_cast<double>(most), 1.2 * static_cast<double>(row.limit)) << outcome.meter.Figures();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpeedLimit,
    ::testing::Values(Row{"eight_MiB_at_two_MiB_a_second", 8 * MiB, int64_t{2 * MiB}},
                      Row{"quarter_MiB_at_64_KiB_a_second", 256 * KiB, int64_t{64 * KiB}},
                      Row{"broken_and_gone_on_with_at_two_MiB_a_second", 8 * MiB, int64_t{2 * MiB}, 3 * MiB},
                      Row{"zero_is_no_limit", 8 * MiB, 0}, Row{"below_zero_is_no_limit", 8 * MiB, -1}),
    [](const ::testing::TestParamInfo<Row>& Info) { return std::string(Info.param.name); });

} // namespace
