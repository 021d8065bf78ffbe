#pragma once
// The internet client's error codes for libcurl's results.

#include <cstdint>
#include <curl/curl.h>

namespace InternetImpl {

// For a transfer that ended before the final response's head came. VerifyResult: libcurl's
// CURLINFO_SSL_VERIFYRESULT; ConnectCode: the status of a proxy's answer to CONNECT (0: none came).
uint32_t SendError(CURLcode Code, long VerifyResult, long ConnectCode);
// For a transfer that ended while the body was being read.
uint32_t ReadError(CURLcode Code);

} // namespace InternetImpl
