#include "platform/core/internet/InternetCurlErrors.h"

#include "platform/core/internet/Internet.h"

namespace InternetImpl {

static_assert(INTERNET_MAX_HEADER_LINE == CURL_MAX_HTTP_HEADER);

namespace {

// OpenSSL's verification results (X509_V_ERR_*), which libcurl's OpenSSL flavour reports as they are.
constexpr long CertNotYetValid = 9, CertHasExpired = 10;
constexpr long IssuerUnknown[] = {
    2,  // unable to get issuer certificate
    18, // depth zero self-signed certificate
    19, // self-signed certificate in the chain
    20, // unable to get the local issuer certificate
    21, // unable to verify the first certificate
    24, // invalid CA certificate
    27, // certificate not trusted
    28, // certificate rejected
};
// libcurl checks the host name itself once the chain has passed; the result then stays at its start.
constexpr long NotVerifiedYet = 1;

uint32_t CertificateError(long VerifyResult) {
    if (VerifyResult == CertNotYetValid || VerifyResult == CertHasExpired)
        return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    for (long issuer : IssuerUnknown)
        if (VerifyResult == issuer)
            return ERROR_INTERNET_INVALID_CA;
    if (VerifyResult == 0 || VerifyResult == NotVerifiedYet)
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    return ERROR_INTERNET_SECURE_FAILURE;
}

} // namespace

uint32_t SendError(CURLcode Code, long VerifyResult, long ConnectCode) {
    if (ConnectCode != 0 && ConnectCode / 100 != 2)
        return ERROR_INTERNET_PROXY_SERVER_UNREACHABLE;
    switch (Code) {
    case CURLE_PEER_FAILED_VERIFICATION:
        return CertificateError(VerifyResult);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return ERROR_INTERNET_SECURE_FAILURE;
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
