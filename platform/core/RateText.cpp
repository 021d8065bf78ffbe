/*
 * Splits the text at its first non-digit, reads the digits, then scales them by the unit, testing
 * against the int64_t limit before each step so that no multiplication overflows.
 */
#include "platform/core/RateText.h"

#include <limits>

namespace {

// What one letter after the number multiplies it by; 0 for a letter that is no unit.
int64_t Unit(char Letter) {
    switch (Letter) {
    case 'b':
    case 'B':
        return 1;
    case 'k':
    case 'K':
        return int64_t{1} << 10;
    case 'm':
    case 'M':
        return int64_t{1} << 20;
    case 'g':
    case 'G':
        return int64_t{1} << 30;
    default:
        return 0;
    }
}

} // namespace

TRateText ReadRateText(std::string_view Text) {
    TRateText rate;
    const size_t digits = Text.find_first_not_of("0123456789");
    const std::string_view number = Text.substr(0, digits);
    const std::string_view letters =
        digits == std::string_view::npos ? std::string_view() : Text.substr(digits);
    // Two or more letters give 0, as an unknown letter does, and the fault stays NotARate.
    const int64_t unit = letters.empty() ? 1 : letters.size() == 1 ? Unit(letters.front()) : 0;
    if (number.empty() || unit == 0)
        return rate;
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (const char c : number) {
        const int digit = c - '0';
        // With 922337203685477580 read so far, a 7 still fits and an 8 is refused.
        if (value > (most - digit) / 10) {
            rate.Fault = TRateText::TooLarge;
            return rate;
        }
        value = value * 10 + digit;
    }
    // For g the quotient is 8589934591, so "8589934591g" passes and "8589934592g" is TooLarge.
    if (value > most / unit) {
        rate.Fault = TRateText::TooLarge;
        return rate;
    }
    rate.Fault = TRateText::NoFault;
    rate.BytesPerSecond = value * unit;
    return rate;
}
