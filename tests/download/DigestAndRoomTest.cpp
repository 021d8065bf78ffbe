// The component against a scripted server on port 80 of a private loopback: files checked against the
// SHA-256 the server publishes or the caller expects, and bodies weighed against the free space of a
// small disk of the test's own before they are written.

#include "download/HTTPGet.h"
#include "download/Retry.h"
#include "tests/support/Files.h"
#include "tests/support/LoopDisk.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using tvtest::Headers;
using tvtest::Script;

namespace {

using tvtest::Body;
using tvtest::ReadFile;
using tvtest::WriteFile;

constexpr uint64_t MiB = 1024 * 1024;

bool Exists(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
}

QByteArray Sha256Of(const std::string& Bytes) {
    return QCryptographicHash::hash(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())),
                                    QCryptographicHash::Sha256);
}
std::string HexSha256(const std::string& Bytes) {
    return Sha256Of(Bytes).toHex().toStdString();
}
std::string Base64Sha256(const std::string& Bytes) {
    return Sha256Of(Bytes).toBase64().toStdString();
}
std::string ReprDigest(const std::string& Bytes) {
    return "sha-512=:" +
           QCryptographicHash::hash(QByteArray::fromStdString(Bytes), QCryptographicHash::Sha512)
               .toBase64()
               .toStdString() +
           ":, sha-256=:" + Base64Sha256(Bytes) + ":";
}
std::string Rfc3230Digest(const std::string& Bytes) {
    return "MD5=" +
           QCryptographicHash::hash(QByteArray::fromStdString(Bytes), QCryptographicHash::Md5)
               .toBase64()
               .toStdString() +
           ", SHA-256=" + Base64Sha256(Bytes);
}

struct Events : TObject {
    int done = 0, errors = 0;
    void HandleDoneFile(TObject*, std::string, int32_t) { ++done; }
    void HandleError(TObject*) { ++errors; }
    bool Finished() const { return done + errors > 0; }
};

class Component : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("out.bin").toStdString();
        get.OnDoneFile = TOnDoneFileEvent(&events, &Events::HandleDoneFile);
        get.OnError = TNotifyEvent(&events, &Events::HandleError);
        get.URL = "http://127.0.0.1/file";
        get.FileName = target;
    }

    // Starts a download and waits for its completion event.
    void Run(std::chrono::milliseconds Limit = 20s) {
        events = {};
        get.DownloadToFile();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return events.Finished(); }, Limit))
            << "no completion event";
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }));
    }

    std::string Part() const { return THTTPGetThread::PartFileName(target); }
    std::string Record() const { return TOutputFile::RecordName(target); }

    QTemporaryDir dir;
    std::string target;
    tvtest::TestHttpServer server{80};
    Events events;
    THTTPGet get{nullptr};
};

// --- Published digests ----------------------------------------------------------------------------

constexpr size_t BodySize = 300 * 1024;
constexpr size_t KeptSize = 100 * 1024;
const std::string Earlier = "the game as it was before";

struct DigestRow {
    const char* Name;
    bool Resumed;           // the body goes on from a part kept by a broken download
    std::string ReprDigest; // the headers of the answer that brings the body; empty: not sent
    std::string Digest;
    std::string Expected; // the caller's ExpectedSha256
    // A mismatch: the digest it names as the one wanted, and where that came from ("" the caller's).
    // Neither: the download succeeds.
    std::optional<std::string> WantedSha, Source;
};

std::ostream& operator<<(std::ostream& Out, const DigestRow& Row) {
    return Out << Row.Name;
}

const std::string File = Body(BodySize);
const std::string Other = Body(BodySize + 1).substr(1);
const std::string Right = HexSha256(File);
const std::string Wrong = HexSha256(Other);

std::string Upper(std::string S) {
    for (char& c : S)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return S;
}

// A Repr-Digest longer than most headers: many algorithms unknown here before sha-256.
std::string LongReprDigest(const std::string& Bytes) {
    std::string value;
    for (int i = 0; i < 40; ++i)
        value += "x-unknown-" + std::to_string(i) + "=:" + Base64Sha256(std::to_string(i)) + ":, ";
    return value + ReprDigest(Bytes);
}

std::vector<DigestRow> DigestRows() {
    return {
        {"long_repr_digest_differs", false, LongReprDigest(Other), "", "", Wrong, "Repr-Digest"},
        {"long_repr_digest_matches", false, LongReprDigest(File), "", "", std::nullopt, std::nullopt},
        {"repr_digest_matches", false, ReprDigest(File), "", "", std::nullopt, std::nullopt},
        {"repr_digest_differs", false, ReprDigest(Other), "", "", Wrong, "Repr-Digest"},
        {"digest_matches", false, "", Rfc3230Digest(File), "", std::nullopt, std::nullopt},
        {"digest_differs", false, "", Rfc3230Digest(Other), "", Wrong, "Digest"},
        {"both_repr_digest_wins", false, ReprDigest(File), Rfc3230Digest(Other), "", std::nullopt,
         std::nullopt},
        {"both_repr_digest_wins_over_a_right_digest", false, ReprDigest(Other), Rfc3230Digest(File), "",
         Wrong, "Repr-Digest"},
        {"caller_expects_it", false, "", "", Upper(Right), std::nullopt, std::nullopt},
        {"caller_expects_another", false, "", "", Wrong, Wrong, ""},
        {"caller_and_server_agree", false, ReprDigest(File), "", Right, std::nullopt, std::nullopt},
        {"caller_right_server_wrong", false, ReprDigest(Other), "", Right, Wrong, "Repr-Digest"},
        {"server_right_caller_wrong", false, ReprDigest(File), "", Wrong, Wrong, ""},
        {"resumed_whole_file_digest_matches", true, ReprDigest(File), "", "", std::nullopt, std::nullopt},
        {"resumed_whole_file_digest_differs", true, ReprDigest(Other), "", "", Wrong, "Repr-Digest"},
        // What Digest names on a partial answer is not agreed on: it is not taken.
        {"resumed_digest_header_is_not_taken", true, "", Rfc3230Digest(Other), "", std::nullopt,
         std::nullopt},
        {"resumed_caller_expects_another", true, "", "", Wrong, Wrong, ""},
    };
}

class PublishedDigests : public Component, public ::testing::WithParamInterface<DigestRow> {};

TEST_P(PublishedDigests, TheFileIsPutInPlaceOnlyWhenItIsTheOneItsDigestSays) {
    const DigestRow& row = GetParam();
    WriteFile(target, Earlier);
    get.Resume = true;
    Headers headers;
    if (!row.ReprDigest.empty())
        headers.emplace_back("Repr-Digest", row.ReprDigest);
    if (!row.Digest.empty())
        headers.emplace_back("Digest", row.Digest);
    headers.emplace_back("ETag", "\"v1\"");
    if (row.Resumed) {
        // A download broken after KeptSize bytes keeps them.
        server.enqueue(tvtest::Response("200 OK",
                                        {{"Content-Length", std::to_string(BodySize)}, {"ETag", "\"v1\""}},
                                        File.substr(0, KeptSize)));
        Run();
        ASSERT_EQ(events.errors, 1);
        ASSERT_TRUE(get.Failure().Kept) << get.ErrorText();
        ASSERT_EQ(ReadFile(Part()), File.substr(0, KeptSize));
        headers.emplace_back("Content-Range", "bytes " + std::to_string(KeptSize) + "-" +
                                                  std::to_string(BodySize - 1) + "/" +
                                                  std::to_string(BodySize));
        headers.emplace_back("Content-Length", std::to_string(BodySize - KeptSize));
        server.enqueue(tvtest::Response("206 Partial Content", headers, File.substr(KeptSize)));
    } else {
        headers.emplace_back("Content-Length", std::to_string(BodySize));
        server.enqueue(tvtest::Response("200 OK", headers, File));
    }
    get.ExpectedSha256 = row.Expected;
    Run();
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), row.Resumed ? 2u : 1u);
    if (row.Resumed) {
        EXPECT_NE(requests.back().find("Range: bytes=" + std::to_string(KeptSize) + "-"), std::string::npos)
            << requests.back();
    }
    if (!row.WantedSha) {
        ASSERT_EQ(events.done, 1) << get.ErrorText();
        EXPECT_TRUE(ReadFile(target) == File) << "the file is not what the server sent";
        EXPECT_EQ(get.Sha256(), Right);
    } else {
        ASSERT_EQ(events.errors, 1);
        const TTransferFailure& f = get.Failure();
        EXPECT_EQ(f.Kind, TFailureKind::DigestMismatch) << get.ErrorText();
        EXPECT_EQ(f.GotSha256, Right);
        EXPECT_EQ(f.ExpectedSha256, *row.WantedSha);
        EXPECT_EQ(f.Detail, *row.Source);
        EXPECT_FALSE(f.Kept);
        const std::string text = get.ErrorText();
        EXPECT_NE(text.find(Right), std::string::npos) << text;
        EXPECT_NE(text.find(*row.WantedSha), std::string::npos) << text;
        EXPECT_EQ(ReadFile(target), Earlier) << "the earlier file was touched";
        EXPECT_TRUE(get.Sha256().empty());
    }
    EXPECT_FALSE(Exists(Part())) << "the part is left";
    EXPECT_FALSE(Exists(Record())) << "the resume record is left";
}

INSTANTIATE_TEST_SUITE_P(Rows, PublishedDigests, ::testing::ValuesIn(DigestRows()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A digest the next download can go on from: after a mismatch it starts over and asks for no range.
TEST_F(Component, AfterAMismatchTheNextDownloadStartsOver) {
    get.Resume = true;
    server.enqueue(tvtest::Response("200 OK",
                                    {{"Content-Length", std::to_string(BodySize)}, {"ETag", "\"v1\""}},
                                    File.substr(0, KeptSize)));
    Run();
    ASSERT_TRUE(get.Failure().Kept) << get.ErrorText();
    server.enqueue(tvtest::Response(
        "206 Partial Content",
        {{"Content-Range", "bytes " + std::to_string(KeptSize) + "-" + std::to_string(BodySize - 1) + "/" +
                               std::to_string(BodySize)},
         {"Content-Length", std::to_string(BodySize - KeptSize)},
         {"ETag", "\"v1\""},
         {"Repr-Digest", ReprDigest(Other)}},
        File.substr(KeptSize)));
    Run();
    ASSERT_EQ(get.Failure().Kind, TFailureKind::DigestMismatch) << get.ErrorText();
    server.enqueue(tvtest::Response(
        "200 OK",
        {{"Content-Length", std::to_string(BodySize)}, {"ETag", "\"v1\""}, {"Repr-Digest", ReprDigest(File)}},
        File));
    Run();
    ASSERT_EQ(events.done, 1) << get.ErrorText();
    EXPECT_TRUE(ReadFile(target) == File);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].find("Range:"), std::string::npos) << requests[2];
}

// The waits between attempts end at once while it lives.
struct InstantRetries {
    InstantRetries() {
        RetryTesting::SetWaitHook([](std::chrono::milliseconds) { return true; });
    }
    ~InstantRetries() { RetryTesting::SetWaitHook(nullptr); }
};

// A body broken off and taken up again by another attempt is checked whole, against the digest its
// partial answer gives of the whole file; a mismatch is not tried again.
class RetriedBody : public Component, public ::testing::WithParamInterface<bool> {};

TEST_P(RetriedBody, IsCheckedWholeAgainstThePartialAnswersDigest) {
    const bool matches = GetParam();
    const InstantRetries instant;
    WriteFile(target, Earlier);
    get.Retries = 3;
    server.enqueue(tvtest::Response(
        "200 OK",
        {{"Content-Length", std::to_string(BodySize)}, {"ETag", "\"v1\""}, {"Repr-Digest", ReprDigest(File)}},
        File.substr(0, KeptSize)));
    server.enqueue(tvtest::Response(
        "206 Partial Content",
        {{"Content-Range", "bytes " + std::to_string(KeptSize) + "-" + std::to_string(BodySize - 1) + "/" +
                               std::to_string(BodySize)},
         {"Content-Length", std::to_string(BodySize - KeptSize)},
         {"ETag", "\"v1\""},
         {"Repr-Digest", ReprDigest(matches ? File : Other)}},
        File.substr(KeptSize)));
    Run();
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << get.ErrorText();
    EXPECT_NE(requests[1].find("Range: bytes=" + std::to_string(KeptSize) + "-"), std::string::npos)
        << requests[1];
    if (matches) {
        ASSERT_EQ(events.done, 1) << get.ErrorText();
        EXPECT_TRUE(ReadFile(target) == File) << "the file is not what the server sent";
    } else {
        ASSERT_EQ(events.errors, 1);
        EXPECT_EQ(get.Failure().Kind, TFailureKind::DigestMismatch) << get.ErrorText();
        EXPECT_EQ(get.Failure().GotSha256, Right);
        EXPECT_EQ(get.Failure().ExpectedSha256, Wrong);
        EXPECT_EQ(ReadFile(target), Earlier);
    }
    EXPECT_FALSE(Exists(Part()));
    EXPECT_FALSE(Exists(Record()));
}

INSTANTIATE_TEST_SUITE_P(Rows, RetriedBody, ::testing::Values(true, false),
                         [](const auto& Info) { return std::string(Info.param ? "matches" : "differs"); });

TEST_F(Component, AnExpectedSha256ThatIsNoneFailsBeforeAnythingIsWritten) {
    WriteFile(target, Earlier);
    server.enqueue(tvtest::Response("200 OK", {{"Content-Length", std::to_string(BodySize)}}, File));
    get.ExpectedSha256 = Right.substr(2) + "zz";
    Run();
    ASSERT_EQ(events.errors, 1);
    EXPECT_EQ(get.Failure().Kind, TFailureKind::InvalidExpectedSha256) << get.ErrorText();
    EXPECT_EQ(get.Failure().Detail, get.ExpectedSha256);
    EXPECT_EQ(ReadFile(target), Earlier);
    EXPECT_FALSE(Exists(Part()));
}

// --- Room checked first ---------------------------------------------------------------------------

// Takes Bytes of the disk's space in a file of its own, so that Free() falls by as much.
void TakeSpace(const std::string& Path, uint64_t Bytes) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fallocate(fd, 0, 0, static_cast<off_t>(Bytes)), 0) << std::strerror(errno);
    ::fsync(fd);
    ::close(fd);
}

class RoomCheckedFirst : public Component {
protected:
    // A disk of Size bytes, the download's target on it; false (the test skipped) when there is none.
    bool MakeDisk(uint64_t Size) {
        std::string why;
        disk = tvtest::LoopDisk::Make(Size, why);
        if (!disk) {
            std::printf("RoomCheckedFirst: skipped, no loop-mounted ext4 to be had: %s\n", why.c_str());
            return false;
        }
        target = *disk / "game.bin";
        get.FileName = target;
        return true;
    }
    // Leaves Bytes free on the disk, exactly.
    void LeaveFree(uint64_t Bytes) {
        const uint64_t free = disk->Free();
        ASSERT_GT(free, Bytes);
        TakeSpace(*disk / "filler", free - Bytes);
        // Metadata for the filler may take a block or two more: given back from its end.
        for (int i = 0; i < 16 && disk->Free() < Bytes; ++i) {
            struct stat st {};
            ASSERT_EQ(::stat((*disk / "filler").c_str(), &st), 0);
            ASSERT_EQ(::truncate((*disk / "filler").c_str(), st.st_size - 4096), 0);
            ::sync();
        }
        ASSERT_EQ(disk->Free(), Bytes);
    }

    // A first download of Served broken off after Kept bytes, kept with its record for the next.
    void KeepPart(tvtest::Resource Served, uint64_t Kept) {
        Served.closeAfter = Kept;
        server.enqueue(tvtest::Serve(Served));
        get.Resume = true;
        Run(60s);
        ASSERT_EQ(events.errors, 1);
        ASSERT_TRUE(get.Failure().Kept) << get.ErrorText();
        ASSERT_EQ(get.Failure().Got, static_cast<int64_t>(Kept));
    }

    std::unique_ptr<tvtest::LoopDisk> disk;
};

TEST_F(RoomCheckedFirst, ABodyThatCannotFitFailsBeforeAByteIsWritten) {
    if (!MakeDisk(64 * MiB))
        GTEST_SKIP();
    LeaveFree(20 * MiB);
    const uint64_t size = 20 * MiB + 1;
    server.enqueue(tvtest::Serve({size, nullptr, "\"v1\"", ""}));
    get.Resume = true;
    // A disk without the room is not tried again.
    const InstantRetries instant;
    get.Retries = 3;
    Run();
    ASSERT_EQ(events.errors, 1);
    const TTransferFailure& f = get.Failure();
    EXPECT_EQ(f.Kind, TFailureKind::NotEnoughRoom) << get.ErrorText();
    EXPECT_EQ(f.Expected, static_cast<int64_t>(size));
    EXPECT_EQ(f.Got, static_cast<int64_t>(20 * MiB));
    EXPECT_EQ(f.Path, Part());
    EXPECT_FALSE(f.Kept);
    EXPECT_EQ(get.ErrorText(), "not enough room for " + Part() + ": " + std::to_string(size) +
                                   " bytes to come, " + std::to_string(20 * MiB) + " free");
    EXPECT_EQ(server.requests().size(), 1u) << "the request was not sent";
    EXPECT_FALSE(Exists(Part())) << "the part is left";
    EXPECT_FALSE(Exists(Record())) << "a resume record is left";
    EXPECT_FALSE(Exists(target));
    ::sync();
    EXPECT_EQ(disk->Free(), 20 * MiB) << "something was written";
}

TEST_F(RoomCheckedFirst, AFileThatFitsExactlyIsDownloaded) {
    if (!MakeDisk(64 * MiB))
        GTEST_SKIP();
    LeaveFree(24 * MiB);
    const uint64_t size = 24 * MiB;
    server.enqueue(tvtest::Serve({size, nullptr, "\"v1\"", ""}));
    Run(60s);
    ASSERT_EQ(events.done, 1) << get.ErrorText();
    EXPECT_TRUE(ReadFile(target) == Body(size)) << "the file is not what the server sent";
}

// Only what is still to come is weighed: 30 MiB of an 80 MiB file go on 40 MiB free, the 50 MiB kept
// lying on the disk already.
TEST_F(RoomCheckedFirst, AResumedBodyNeedsRoomOnlyForTheRest) {
    if (!MakeDisk(160 * MiB))
        GTEST_SKIP();
    const uint64_t size = 80 * MiB, kept = 50 * MiB;
    const tvtest::Resource file{size, nullptr, "\"v1\"", ""};
    ASSERT_NO_FATAL_FAILURE(KeepPart(file, kept));
    LeaveFree(40 * MiB);
    server.enqueue(tvtest::Serve(file));
    Run(60s);
    ASSERT_EQ(events.done, 1) << get.ErrorText();
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("Range: bytes=" + std::to_string(kept) + "-"), std::string::npos)
        << requests[1];
    EXPECT_TRUE(ReadFile(target) == Body(size)) << "the file is not what the server sent";
}

// The kept part of a body that cannot fit stays, with its record, for a download once there is room.
TEST_F(RoomCheckedFirst, AResumedBodyThatCannotFitKeepsItsPart) {
    if (!MakeDisk(160 * MiB))
        GTEST_SKIP();
    const uint64_t size = 80 * MiB, kept = 50 * MiB;
    const tvtest::Resource file{size, nullptr, "\"v1\"", ""};
    ASSERT_NO_FATAL_FAILURE(KeepPart(file, kept));
    const std::string record = ReadFile(Record());
    LeaveFree(20 * MiB);
    server.enqueue(tvtest::Serve(file));
    Run(60s);
    ASSERT_EQ(events.errors, 1);
    const TTransferFailure& f = get.Failure();
    EXPECT_EQ(f.Kind, TFailureKind::NotEnoughRoom) << get.ErrorText();
    EXPECT_EQ(f.Expected, static_cast<int64_t>(size - kept));
    EXPECT_EQ(f.Got, static_cast<int64_t>(20 * MiB));
    EXPECT_TRUE(f.Kept);
    EXPECT_EQ(ReadFile(Record()), record) << "the record changed";
    EXPECT_TRUE(ReadFile(Part()) == Body(kept)) << "the kept part changed";
    // Once there is room, it goes on from the part.
    ASSERT_EQ(::unlink((*disk / "filler").c_str()), 0);
    server.enqueue(tvtest::Serve(file));
    Run(60s);
    ASSERT_EQ(events.done, 1) << get.ErrorText();
    EXPECT_NE(server.requests().back().find("Range: bytes=" + std::to_string(kept) + "-"), std::string::npos);
    EXPECT_TRUE(ReadFile(target) == Body(size)) << "the file is not what the server sent";
}

// A part that starts over gives back what it held: a stale 30 MiB part and 10 MiB free take 36 MiB.
TEST_F(RoomCheckedFirst, APartThatStartsOverCountsWhatItGivesBack) {
    if (!MakeDisk(64 * MiB))
        GTEST_SKIP();
    TakeSpace(Part(), 30 * MiB);
    LeaveFree(10 * MiB);
    const uint64_t size = 36 * MiB;
    server.enqueue(tvtest::Serve({size, nullptr, "\"v1\"", ""}));
    Run(60s);
    ASSERT_EQ(events.done, 1) << get.ErrorText();
    EXPECT_EQ(server.requests().back().find("Range:"), std::string::npos);
    EXPECT_TRUE(ReadFile(target) == Body(size)) << "the file is not what the server sent";
}

// Without a length nothing is weighed: the disk fills, and the write says so.
TEST_F(RoomCheckedFirst, WithoutALengthTheWriteFindsTheDiskFull) {
    if (!MakeDisk(64 * MiB))
        GTEST_SKIP();
    LeaveFree(4 * MiB);
    server.enqueue(tvtest::OkWithoutLength(Body(6 * MiB)));
    Run(60s);
    ASSERT_EQ(events.errors, 1);
    EXPECT_EQ(get.Failure().Kind, TFailureKind::DiskFull) << get.ErrorText();
    EXPECT_FALSE(Exists(target));
}

} // namespace
