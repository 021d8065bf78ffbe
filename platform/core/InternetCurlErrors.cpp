#include "platform/core/InternetCurlErrors.h"

#include "platform/core/Internet.h"

namespace InternetImpl {

static_assert(INTERNET_MAX_HEADER_LINE == CURL_MAX_HTTP_HEADER);

uint32_t SendError(CURLcode Code) {
    switch (Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // HTTP/0.9, or a Location of another scheme
    case CURLE_GOT_NOTHING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_URL_MALFORMAT:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_OUT_OF_MEMORY:
        // libcurl reports a response header line that does not fit its header buffer
        // (CURL_MAX_HTTP_HEADER) this way, with no message; a real shortage is far rarer.
        return ERROR_HTTP_HEADER_TOO_LONG;
    default:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

uint32_t ReadError(CURLcode Code) {
    switch (Code) {
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_RECV_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

} // namespace InternetImpl
