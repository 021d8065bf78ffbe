#pragma once
// A speed limit as written on a command line, the way curl's --limit-rate takes it: a whole number of
// bytes a second, optionally followed by one letter, k or K (times 1024), m or M (1024²), g or G (1024³),
// or b or B (bytes, the same as none). Nothing else is a rate: no sign, no blanks, no fraction ("1.5M"),
// no second letter ("2MB"), no larger unit ("1T"). 0 is no limit.

#include <cstdint>
#include <string_view>

struct TRateText {
    enum TFault {
        NoFault,
        NotARate, // not written as above
        TooLarge, // past what an int64_t holds
    };
    TFault Fault = NotARate;
    int64_t BytesPerSecond = 0; // when NoFault
};

TRateText ReadRateText(std::string_view Text);
