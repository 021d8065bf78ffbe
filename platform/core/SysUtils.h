#pragma once
// Exceptions with a message, and the text helpers the rest of the program uses.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The message of an exception caught as a pointer: its what(), or "Unknown exception".
std::string ExceptionMessage(std::exception_ptr E);

// S with the letters A to Z folded to lower case; every other byte stays as it is.
std::string LowerCase(std::string S);
// Whether A and B are equal when the letters A to Z are taken without case.
bool SameText(std::string_view A, std::string_view B) noexcept;
// S without the spaces and tabs at its ends (the blanks around an HTTP header value).
std::string_view TrimBlanks(std::string_view S) noexcept;

// S with its control bytes written out, so that a text from elsewhere shown in a message cannot break
// or overwrite the line it is on: CR, LF and tab as \r, \n and \t, the other bytes below 0x20 and 0x7f
// as \xHH (two upper-case hex digits). Every other byte, a backslash and UTF-8 among them, stays as it is.
std::string EscapeControlBytes(std::string_view S);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system's text for an errno value; safe to call from any thread.
std::string SysErrorMessage(int ErrorCode);

// The integer conversion of a text, as a 32-bit signed value:
// leading spaces skipped, one optional '+' or '-', then decimal digits, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X" (at most eight significant digits, taken as the 32-bit pattern).
// Anything else - an empty or blank text, any other character, trailing spaces, a decimal value
// outside the 32-bit signed range - is rejected.
bool TryStrToInt(const std::string& S, int32_t& Value) noexcept;
// As TryStrToInt, with the decimal range widened to 64 bits (a body length); a hexadecimal text is
// still the 32-bit pattern ("$FFFFFFFF" is -1).
bool TryStrToInt64(const std::string& S, int64_t& Value) noexcept;
// As TryStrToInt, raising EConvertError("'S' is not a valid integer value") on a rejected text.
int32_t StrToInt(const std::string& S);
