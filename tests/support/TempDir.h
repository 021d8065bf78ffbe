#pragma once
// A folder of a test's own, removed with all it holds when the test is done with it; and reading a file
// back whole.

#include <cerrno>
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

} // namespace tvtest
