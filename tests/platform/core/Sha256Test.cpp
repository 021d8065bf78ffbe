// The running SHA-256 against the published test vectors and against sha256sum on a file.

#include "platform/core/Sha256.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

struct Vector {
    std::string input;
    std::string digest;
};

class Sha256Vectors : public testing::TestWithParam<Vector> {};

// FIPS 180-2's examples, the empty string and a million 'a'.
INSTANTIATE_TEST_SUITE_P(
    Published, Sha256Vectors,
    testing::Values(Vector{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                    Vector{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                    Vector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                           "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                    Vector{std::string(1000000, 'a'),
                           "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

TEST_P(Sha256Vectors, WholeAndInUnevenSteps) {
    const Vector& v = GetParam();
    Sha256 whole;
    whole.Update(v.input.data(), v.input.size());
    EXPECT_EQ(whole.HexDigest(), v.digest);

    // The same bytes given in steps of 1, 2, 3, ... bytes; a look at the digest on the way leaves the
    // running state as it was.
    Sha256 steps;
    std::size_t at = 0;
    for (std::size_t step = 1; at < v.input.size(); ++step) {
        const std::size_t n = std::min(step, v.input.size() - at);
        steps.Update(v.input.data() + at, n);
        at += n;
        if (step % 7 == 0)
            (void)steps.HexDigest();
    }
    EXPECT_EQ(steps.HexDigest(), v.digest);
    steps.Reset();
    EXPECT_EQ(steps.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

std::string Output(const std::string& Command) {
    std::string out;
    if (FILE* pipe = ::popen(Command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST(Sha256File, AgreesWithSha256sumWholeAndForAPrefix) {
    char name[] = "/tmp/tv-sha256-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(7);
    for (char& c : bytes)
        c = static_cast<char>(random());
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    int error = -1;
    const std::string whole = Sha256::OfFile(name, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(whole, Output(std::string("sha256sum ") + name).substr(0, 64));

    const std::string prefix = Sha256::OfFile(name, error, 1000001);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(prefix, Output(std::string("head -c 1000001 ") + name + " | sha256sum").substr(0, 64));

    // Asked for more than the file holds, or a file that is not there: no digest, and why.
    EXPECT_EQ(Sha256::OfFile(name, error, bytes.size() + 1), "");
    EXPECT_EQ(error, ENODATA);
    ::unlink(name);
    EXPECT_EQ(Sha256::OfFile(name, error), "");
    EXPECT_EQ(error, ENOENT);
}

} // namespace
