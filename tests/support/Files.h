#pragma once
// Whole files for tests to compare with what a server sent, and the bytes the test server's resources
// are made of.

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace tvtest {

// The whole content of Path; empty when it cannot be read.
inline std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& Path, const std::string& Data) {
    std::ofstream(Path, std::ios::binary) << Data;
}

// N bytes as a Resource without a fill of its own is made of: 'a' + offset % 26.
inline std::string Body(size_t N) {
    std::string s(N, '\0');
    for (size_t i = 0; i < N; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

} // namespace tvtest
