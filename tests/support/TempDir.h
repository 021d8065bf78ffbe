#pragma once
// A folder of a test's own, removed with all it holds when the test is done with it; reading a file back
// whole, and saying where what it holds parts from what was given.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace tvtest {

class TempDir {
public:
    // A new folder PREFIX-XXXXXX in Base; throws when none can be made.
    explicit TempDir(const std::string& Prefix,
                     const std::filesystem::path& Base = std::filesystem::temp_directory_path()) {
        std::string pattern = (Base / (Prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        FPath = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }
    const std::filesystem::path& Path() const noexcept { return FPath; }

private:
    std::filesystem::path FPath;
};

// A file's whole content; empty when it cannot be read.
inline std::string ReadAll(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where Seen first differs from Given, and how long each is.
inline std::string Difference(const std::string& Seen, const std::string& Given) {
    size_t at = 0;
    while (at < Seen.size() && at < Given.size() && Seen[at] == Given[at])
        ++at;
    return std::to_string(Seen.size()) + " bytes for " + std::to_string(Given.size()) +
           " given, first difference at " + std::to_string(at);
}

} // namespace tvtest
