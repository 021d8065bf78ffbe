/*
 * Formats, parses and cleans up text for other code, keeping no state between calls. Letter case
 * and digits are judged by ASCII ranges, so the locale has no say in them. Both integer widths go
 * through one conversion template, which reports a rejected text by returning false; StrToInt
 * turns that into an exception. EscapeControlBytes builds its hexadecimal escapes with Format,
 * which itself raises Exception when the formatting fails.
 */
#include "platform/core/SysUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs a copy made beforehand; every way
    // out must end both lists.
    va_copy(again, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        throw Exception(std::string("Invalid format string: ") + format);
    }
    // The count leaves out the terminating zero: 255 characters still fit in the 256 bytes, while
    // 256 take the second pass.
    if (static_cast<size_t>(needed) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<size_t>(needed));
    }
    std::vector<char> big(static_cast<size_t>(needed) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    return std::string(big.data(), static_cast<size_t>(needed));
}

std::string SysErrorMessage(int ErrorCode) {
    char buffer[256];
    // The GNU strerror_r returns either the buffer or a static text.
    return strerror_r(ErrorCode, buffer, sizeof buffer);
}

namespace {

int HexDigit(unsigned char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

namespace {

// The conversion both widths share: the same text rules, with the decimal range of Min..Max. A
// hexadecimal text is always the 32-bit pattern, sign and all, whatever the width asked for.
template <class Int> bool ConvertInteger(const std::string& S, Int& Value) noexcept {
    const size_t n = S.size();
    size_t i = 0;
    while (i < n && S[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (S[i] == '+' || S[i] == '-')) {
        negative = S[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (S[i] == '$' || S[i] == 'x' || S[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or a prefix with nothing after it, such as "-" or "0x", is no number. Value is left
    // untouched on every rejection.
    if (i == n)
        return false;

    if (hex) {
        uint32_t pattern = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int digit = HexDigit(static_cast<unsigned char>(S[i]));
            if (digit < 0)
                return false;
            // Leading zeros don't count towards the eight digits: "$0000000001" is 1, while
            // "$100000000" has nine significant digits and is rejected.
            if (significant == 0 && digit == 0)
                continue;
            if (++significant > 8)
                return false;
            pattern = (pattern << 4) | static_cast<uint32_t>(digit);
        }
        // Unsigned arithmetic wraps; the conversion to int32_t is modular in C++20.
        Value = static_cast<int32_t>(negative ? 0u - pattern : pattern);
        return true;
    }

    // The magnitude of the smallest value, one past the largest.
    constexpr uint64_t magnitudeOfMin = static_cast<uint64_t>(std::numeric_limits<Int>::max()) + 1;
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(S[i]);
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = c - '0';
        // Tested before multiplying, so magnitude never passes magnitudeOfMin. For 32 bits that is
        // 2147483648: after 214748364 an 8 is accepted and a 9 rejected.
        if (magnitude > (magnitudeOfMin - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // The loop lets this one value through for the negative side: "-2147483648" is a 32-bit value,
    // "2147483648" is not.
    if (!negative && magnitude == magnitudeOfMin)
        return false;
    // Both are modular: 0 - magnitudeOfMin is the pattern of the smallest value.
    Value = static_cast<Int>(negative ? 0u - magnitude : magnitude);
    return true;
}

} // namespace

bool TryStrToInt(const std::string& S, int32_t& Value) noexcept {
    return ConvertInteger(S, Value);
}

bool TryStrToInt64(const std::string& S, int64_t& Value) noexcept {
    return ConvertInteger(S, Value);
}

int32_t StrToInt(const std::string& S) {
    int32_t value = 0;
    if (!TryStrToInt(S, value))
        throw EConvertError("'" + S + "' is not a valid integer value");
    return value;
}

std::string ExceptionMessage(std::exception_ptr E) {
    try {
        // Rethrowing is how the type behind the pointer is reached. E must not be null, since
        // rethrowing a null pointer is undefined.
        std::rethrow_exception(E);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

namespace {
char LowerAscii(char C) noexcept {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}
} // namespace

std::string LowerCase(std::string S) {
    for (char& c : S)
        c = LowerAscii(c);
    return S;
}

// The result points into the caller's characters and is valid only as long as they are.
std::string_view TrimBlanks(std::string_view S) noexcept {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!S.empty() && blank(S.front()))
        S.remove_prefix(1);
    while (!S.empty() && blank(S.back()))
        S.remove_suffix(1);
    return S;
}

bool SameText(std::string_view A, std::string_view B) noexcept {
    // Equal lengths also keep B[i] in range below.
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (LowerAscii(A[i]) != LowerAscii(B[i]))
            return false;
    return true;
}

std::string EscapeControlBytes(std::string_view S) {
    std::string out;
    out.reserve(S.size());
    for (const char c : S) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // byte in the test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Byte 0x1B, for example, becomes the four characters \x1B.
            out += Format("\\x%02X", byte);
        }
    }
    return out;
}
