// Speed limits as a command line writes them: what curl's --limit-rate takes, and nothing else.

#include "platform/core/RateText.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

struct Row {
    const char* text;
    TRateText::TFault fault;
    int64_t bytesPerSecond; // when NoFault
};

constexpr int64_t Ki = int64_t{1} << 10, Mi = int64_t{1} << 20, Gi = int64_t{1} << 30;

const Row Rows[] = {
    {"0", TRateText::NoFault, 0},
    {"1", TRateText::NoFault, 1},
    {"1000", TRateText::NoFault, 1000},
    {"010", TRateText::NoFault, 10}, // decimal, as curl reads it
    {"0k", TRateText::NoFault, 0},
    {"1k", TRateText::NoFault, Ki},
    {"1K", TRateText::NoFault, Ki},
    {"500k", TRateText::NoFault, 500 * Ki},
    {"2m", TRateText::NoFault, 2 * Mi},
    {"2M", TRateText::NoFault, 2 * Mi},
    {"3g", TRateText::NoFault, 3 * Gi},
    {"3G", TRateText::NoFault, 3 * Gi},
    {"7b", TRateText::NoFault, 7},
    {"7B", TRateText::NoFault, 7},
    // The ends of an int64_t.
    {"9223372036854775807", TRateText::NoFault, INT64_MAX},
    {"9223372036854775808", TRateText::TooLarge, 0},
    {"99999999999999999999999", TRateText::TooLarge, 0},
    {"9007199254740991k", TRateText::NoFault, 9007199254740991 * Ki},
    {"9007199254740992k", TRateText::TooLarge, 0},
    {"8796093022207M", TRateText::NoFault, 8796093022207 * Mi},
    {"8796093022208M", TRateText::TooLarge, 0},
    {"8589934591G", TRateText::NoFault, 8589934591 * Gi},
    {"8589934592G", TRateText::TooLarge, 0},
    // Not rates: curl 7.88 refuses them too.
    {"", TRateText::NotARate, 0},
    {"k", TRateText::NotARate, 0},
    {"1.5M", TRateText::NotARate, 0},
    {"1.5", TRateText::NotARate, 0},
    {".5M", TRateText::NotARate, 0},
    {"1.k", TRateText::NotARate, 0},
    {"1e3", TRateText::NotARate, 0},
    {"0x10", TRateText::NotARate, 0},
    {"-1", TRateText::NotARate, 0},
    {"1T", TRateText::NotARate, 0},
    {"1t", TRateText::NotARate, 0},
    {"1P", TRateText::NotARate, 0},
    {"2MB", TRateText::NotARate, 0},
    {"2kb", TRateText::NotARate, 0},
    {"2Mi", TRateText::NotARate, 0},
    {"5 ", TRateText::NotARate, 0},
    {"5 k", TRateText::NotARate, 0},
    {"2M2", TRateText::NotARate, 0},
    {"99999999999999999999999x", TRateText::NotARate, 0}, // not written as a rate at all
    // Blanks and a sign before the number, which curl's own parser lets through, are no rates here.
    {" 5", TRateText::NotARate, 0},
    {"+5", TRateText::NotARate, 0},
};

TEST(RateText, Table) {
    for (const Row& row : Rows) {
        const TRateText rate = ReadRateText(row.text);
        EXPECT_EQ(rate.Fault, row.fault) << "'" << row.text << "'";
        if (row.fault == TRateText::NoFault) {
            EXPECT_EQ(rate.BytesPerSecond, row.bytesPerSecond) << "'" << row.text << "'";
        }
    }
}

// A text with a zero byte inside is read to its end, not to the zero.
TEST(RateText, ReadsTheWholeText) {
    EXPECT_EQ(ReadRateText(std::string("2\0M", 3)).Fault, TRateText::NotARate);
    EXPECT_EQ(ReadRateText(std::string_view("2M", 1)).BytesPerSecond, 2);
}

} // namespace
