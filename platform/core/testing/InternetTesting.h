#pragma once
// For tests only (the tv_internet_testing library): a look inside a request of the internet client.

#include "platform/core/internet/Internet.h"

#include <cstddef>

struct InternetRequestStats {
    size_t bufferHighWater = 0; // most body bytes held at once in the request's own buffer
    size_t pauses = 0;          // times the receiving thread waited because that buffer was full
};

// False (ERROR_INVALID_HANDLE) when Request is not an open request handle.
bool InternetTestingRequestStats(HINTERNET Request, InternetRequestStats& Stats);
