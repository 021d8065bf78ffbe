/*
 * Runs the text helpers through tables of input and expected result, naming the row in each
 * failure. One table of integer texts serves both the 32-bit and the 64-bit conversion, so a row
 * added there has to hold for both. The remaining tests cover formatting, system error texts and
 * the escaping of control bytes.
 */
#include "platform/core/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The text is a std::string because one row holds a NUL inside it. The value counts just for valid
// rows; rejected ones are checked against the caller's untouched variable instead.
struct IntCase {
    const char* name;
    std::string text;
    bool valid;
    int32_t value;
};

// Spaces may lead but not follow, and a tab is refused. Hexadecimal takes up to eight significant
// digits as a 32-bit pattern, so $FFFFFFFF is -1, and negating $80000000 gives INT32_MIN again.
// The literal with the NUL is split because \0 followed directly by 2 would be read as one octal
// escape.
const IntCase kIntCases[] = {
    {"empty", "", false, 0},
    {"blank", " ", false, 0},
    {"plain", "12", true, 12},
    {"leading space", " 12", true, 12},
    {"several leading spaces", "   12", true, 12},
    {"trailing space", "12 ", false, 0},
    {"leading tab", "\t12", false, 0},
    {"plus", "+7", true, 7},
    {"minus zero", "-0", true, 0},
    {"leading zeros", "000123", true, 123},
    {"max", "2147483647", true, 2147483647},
    {"max + 1", "2147483648", false, 0},
    {"min", "-2147483648", true, INT32_MIN},
    {"min - 1", "-2147483649", false, 0},
    {"far too big", "99999999999999999999", false, 0},
    {"dollar max", "$7FFFFFFF", true, 2147483647},
    {"dollar all ones", "$FFFFFFFF", true, -1},
    {"0x pattern of min", "0x80000000", true, INT32_MIN},
    {"0X upper", "0X1F", true, 31},
    {"x lower digits", "x1f", true, 31},
    {"X prefix", "X10", true, 16},
    {"negated hex", "-$1", true, -1},
    {"negated pattern of min", "-$80000000", true, INT32_MIN},
    {"plus hex", "+$ff", true, 255},
    {"space then hex", "  $10", true, 16},
    {"lone dollar", "$", false, 0},
    {"lone 0x", "0x", false, 0},
    {"lone sign", "-", false, 0},
    {"sign and space", "- 1", false, 0},
    {"sign after prefix", "$-1", false, 0},
    {"exponent", "1e3", false, 0},
    {"nine digits, leading zero", "$000000001", true, 1},
    {"eight zeros", "$00000000", true, 0},
    {"nine significant digits", "$123456789", false, 0},
    {"not hex", "$1G", false, 0},
    {"double sign", "--1", false, 0},
    {"mixed signs", "+-1", false, 0},
    {"trailing letters", "12abc", false, 0},
    {"hex digits after decimal", "12ab", false, 0},
    {"arabic-indic three", "\xD9\xA3", false, 0},
    {"embedded nul",
     std::string("1\0"
                 "2",
                 3),
     false, 0},
    {"decimal point", "1.0", false, 0},
};

TEST(SysUtils, TryStrToIntTable) {
    for (const IntCase& c : kIntCases) {
        // No row expects 12345, so finding it afterwards shows that a rejected text left the
        // variable alone.
        int32_t value = 12345;
        const bool valid = TryStrToInt(c.text, value);
        EXPECT_EQ(valid, c.valid) << "row: " << c.name;
        if (c.valid)
            EXPECT_EQ(value, c.value) << "row: " << c.name;
        else
            EXPECT_EQ(value, 12345) << "row: " << c.name << " (value changed on rejection)";

        if (c.valid) {
            EXPECT_EQ(StrToInt(c.text), c.value) << "row: " << c.name;
        } else {
            // The raising variant has to refuse the same rows, quoting the text in full, with its
            // blanks and even the embedded NUL.
            try {
                StrToInt(c.text);
                ADD_FAILURE() << "row: " << c.name << ": no EConvertError";
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.Message(), "'" + c.text + "' is not a valid integer value") << "row: " << c.name;
            }
        }
    }
}

// The 64-bit conversion takes every text the 32-bit one takes, to the same value (hexadecimal is the
// 32-bit pattern in both), and widens only the decimal range.
TEST(SysUtils, TryStrToInt64Table) {
    for (const IntCase& c : kIntCases) {
        // The names are compared as std::string, since comparing the pointers would compare
        // addresses. Renaming either row in the table would bring it back into this loop, where
        // its expected rejection is wrong for 64 bits.
        if (std::string(c.name) == "max + 1" || std::string(c.name) == "min - 1")
            continue; // inside the wider range: rows of their own below
        int64_t value = 12345;
        EXPECT_EQ(TryStrToInt64(c.text, value), c.valid) << "row: " << c.name;
        // Widening keeps the sign: the row for $FFFFFFFF expects -1 here too, not 4294967295.
        EXPECT_EQ(value, c.valid ? int64_t{c.value} : 12345) << "row: " << c.name;
    }
    // Decimal limits move out to 64 bits, while hexadecimal keeps its eight digits: $100000000
    // would fit an int64_t and is still refused.
    struct Row {
        const char* name;
        std::string text;
        bool valid;
        int64_t value;
    } rows[] = {
        {"past 2^31 - 1", "2147483648", true, 2147483648},
        {"3 GB", "3000000000", true, 3000000000},
        {"past 2^32", "4294967296", true, 4294967296},
        {"below -2^31", "-2147483649", true, -2147483649},
        {"max", "9223372036854775807", true, INT64_MAX},
        {"max + 1", "9223372036854775808", false, 0},
        {"min", "-9223372036854775808", true, INT64_MIN},
        {"min - 1", "-9223372036854775809", false, 0},
        {"far too big", "99999999999999999999", false, 0},
        {"leading spaces and a sign", "  +3000000000", true, 3000000000},
        {"trailing letters", "3000000000x", false, 0},
        {"hex stays the 32-bit pattern", "$FFFFFFFF", true, -1},
        {"nine hex digits", "$100000000", false, 0},
    };
    for (const Row& r : rows) {
        int64_t value = 12345;
        EXPECT_EQ(TryStrToInt64(r.text, value), r.valid) << "row: " << r.name;
        EXPECT_EQ(value, r.valid ? r.value : 12345) << "row: " << r.name;
    }
}

TEST(SysUtils, FormatShortAndLong) {
    EXPECT_EQ(Format("%s=%d", "a", 5), "a=5");
    EXPECT_EQ(Format("%s", ""), "");
    // Longer than any fixed first buffer.
    const std::string big(5000, 'x');
    EXPECT_EQ(Format("<%s>", big.c_str()), "<" + big + ">");
}

TEST(SysUtils, SysErrorMessageIsTheSystemText) {
    EXPECT_EQ(SysErrorMessage(ENOENT), std::strerror(ENOENT));
    // An error number the system does not know must still give some text to show.
    EXPECT_FALSE(SysErrorMessage(123456).empty());
}

// Carriage return, line feed and tab get their short escapes; other bytes below 0x20, and 0x7F,
// become \x with two upper-case digits, so the bell turns into \x07. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 whole. The NUL row passes its length, as the text would otherwise
// end at the first letter.
TEST(SysUtils, EscapeControlBytesTable) {
    struct Row {
        const char* name;
        std::string text, escaped;
    } rows[] = {
        {"plain text stays", "HTTP 404 Not Found", "HTTP 404 Not Found"},
        {"empty", "", ""},
        {"line breaks and tab", "a\rb\nc\td", "a\\rb\\nc\\td"},
        {"a forged line", "Not\rdone t.bin 5", "Not\\rdone t.bin 5"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"escape and bell", "\x1b[2J\a", "\\x1B[2J\\x07"},
        {"last control byte", "\x1f", "\\x1F"},
        {"delete", "\x7f", "\\x7F"},
        {"space and tilde stay", " ~", " ~"},
        {"backslash stays", "C:\\dir", "C:\\dir"},
        {"UTF-8 stays", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
        {"bytes above 0x7f stay", "\x80\xff", "\x80\xff"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(EscapeControlBytes(r.text), r.escaped) << "row: " << r.name;
}

} // namespace
