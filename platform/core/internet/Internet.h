#pragma once
// The internet client: sessions, connections and HTTP requests, with a body read in pieces of at most
// the size the caller asks for. Built on libcurl; nothing of it shows through this face.
//
// What a request does on the wire:
// - HTTP/1.0 to the port given to InternetConnectA (0: 80, or 443 for a secure request); the server
//   name is used as the host name and nothing else (a name holding ':', '@', '/' or the like is one
//   that cannot be resolved; an IPv6 address goes in brackets, "[::1]");
// - with INTERNET_FLAG_SECURE, over TLS: the server's certificate and its host name are always
//   verified, against the system's CA bundle, or the one the environment names as curl's own tool
//   takes it (CURL_CA_BUNDLE, else SSL_CERT_DIR, else SSL_CERT_FILE); a refused certificate fails the
//   send before a byte of the request goes out, with libcurl's words for it in
//   InternetGetLastResponseInfoA;
// - the system's proxy settings as libcurl reads them: http_proxy for http, https_proxy for https
//   (through a CONNECT tunnel), all_proxy for both, no_proxy for neither; an https:// proxy's
//   certificate and host name are verified as the server's are, against the same CA bundle;
// - the agent as User-Agent (none when the agent is null), the accept entries as one Accept header,
//   the referrer, credentials as Basic authentication (never sent to another host after a redirect);
// - redirects followed, at most 10, to http or https from http and to https only from https: a
//   redirect from https to http fails the send (ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR); a Location of
//   any other scheme is not followed, and the redirect is the answer; only http and https are ever
//   spoken;
// - a connect time-out, and a stall limit of 60 seconds: the response's head must be in within that
//   time of the request going out (in all, however slowly its lines come), and after it the
//   transfer fails when no body byte arrives for that long (the time since the last byte, or since
//   the end of the head, checked about once a second; a transfer paused for a slow reader, or held
//   back by its speed limit, does not count); both can be changed for the process with
//   InternetSetOptionA on a null handle;
// - a receive speed limit when one is set (INTERNET_OPTION_MAX_RECV_SPEED): the body is taken in
//   pieces of about a sixteenth of a second's bytes (at least 1 KiB), each held until its time at the
//   limit is up, so that no second carries much more than the limit;
// - a fragment ("#...") of the object name is not sent;
// - once sent, a thread of the request's own receives the body ahead of the reads, at most 1 MiB of
//   it, pausing the transfer while that much waits to be read;
// - the body is what comes until the connection's end, bytes past the Content-Length included; only
//   a server that keeps the connection open once the advertised length is in ends it sooner, when
//   nothing more comes for a second. After HEAD, 204 or 304 there is no body, whatever follows.
// A response whose Content-Length values differ is not one (a repeated, equal value is one length).
// A header value holding CR or LF is refused. A null, closed or wrong handle makes a call fail.

#include <cstdint>
#include <memory>

using HINTERNET = void*;

constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr uint16_t INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr uint16_t INTERNET_DEFAULT_HTTPS_PORT = 443;
constexpr uint32_t INTERNET_SERVICE_HTTP = 3;
constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000u; // https: TLS with a verified certificate

constexpr uint32_t HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr uint32_t HTTP_QUERY_STATUS_CODE = 19;
constexpr uint32_t HTTP_QUERY_STATUS_TEXT = 20;
constexpr uint32_t HTTP_QUERY_CUSTOM = 65535; // the header named in the buffer

constexpr uint32_t INTERNET_OPTION_CONNECT_TIMEOUT = 2; // milliseconds, uint32_t
constexpr uint32_t INTERNET_OPTION_RECEIVE_TIMEOUT = 6; // milliseconds without a byte, uint32_t
// This client's own, numbered past WinInet's: the most body bytes a second a request receives, uint64_t,
// at most INT64_MAX; 0, the default, is no limit. Set on a session or a connection, it is taken by the
// handles opened from it afterwards; on a request, until it is sent (after:
// ERROR_INTERNET_INCORRECT_HANDLE_STATE).
constexpr uint32_t INTERNET_OPTION_MAX_RECV_SPEED = 1001;

// Error codes left by a failing call (InternetGetLastError).
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr uint32_t ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr uint32_t ERROR_INTERNET_OPERATION_CANCELLED = 12017; // the handle was closed during the call
constexpr uint32_t ERROR_INTERNET_INCORRECT_HANDLE_STATE =
    12019; // e.g. a second send, a read before the send
constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr uint32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr uint32_t ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037; // expired, or not valid yet
constexpr uint32_t ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;   // made out for another host name
constexpr uint32_t ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR = 12040;
constexpr uint32_t ERROR_INTERNET_INVALID_CA = 12045; // from an issuer the CA bundle does not hold
constexpr uint32_t ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr uint32_t ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr uint32_t ERROR_INTERNET_INVALID_HEADER = 12153; // a header value holding CR or LF
constexpr uint32_t ERROR_HTTP_HEADER_TOO_LONG = 12160;    // a response header line past the limit below
constexpr uint32_t ERROR_INTERNET_PROXY_SERVER_UNREACHABLE = 12165; // the proxy opened no tunnel
constexpr uint32_t ERROR_INTERNET_SECURE_FAILURE = 12175;           // any other failure of TLS
// The longest response header line the client takes, in bytes.
constexpr uint32_t INTERNET_MAX_HEADER_LINE = 100 * 1024;

// Sets up the library for the process, once; later calls do nothing (safe from any thread). Call it
// on the main thread before a worker thread first uses the client: the set-up is then made there,
// and the end of the process waits (briefly) for a finished worker to release its handles before
// the library's own state is torn down. The other calls set it up themselves if it was not.
void InternetInitialize();

// A session. Agent may be null (no User-Agent). AccessType 0 is the system's proxy settings.
HINTERNET InternetOpenA(const char* Agent, uint32_t AccessType, const char* ProxyName,
                        const char* ProxyBypass, uint32_t Flags);
// A connection to ServerName:ServerPort. Nothing goes on the wire yet.
HINTERNET InternetConnectA(HINTERNET Session, const char* ServerName, uint16_t ServerPort,
                           const char* UserName, const char* Password, uint32_t Service, uint32_t Flags,
                           uintptr_t Context);
// A request. AcceptTypes is a null-ended list; its entries go as one Accept header (an entry that
// already reads "Accept: ..." gives its value). Flags may hold INTERNET_FLAG_RELOAD and
// INTERNET_FLAG_SECURE (https).
HINTERNET HttpOpenRequestA(HINTERNET Connection, const char* Verb, const char* ObjectName,
                           const char* Version, const char* Referrer, const char** AcceptTypes,
                           uint32_t Flags, uintptr_t Context);
// Sends the request with extra header lines (CRLF-separated, HeadersLength bytes) and an optional
// body, and waits for the headers of the final response. False when none came.
bool HttpSendRequestA(HINTERNET Request, const char* Headers, uint32_t HeadersLength, const void* Optional,
                      uint32_t OptionalLength);
// HTTP_QUERY_CONTENT_LENGTH: the raw text of the final response's Content-Length header;
// HTTP_QUERY_STATUS_CODE: its status code as text; HTTP_QUERY_STATUS_TEXT: its reason phrase as sent
// (possibly empty); HTTP_QUERY_CUSTOM: the value (blanks trimmed) of the first header of the final
// response whose name, without case, is the zero-terminated text Buffer holds on the call.
// The text is zero-terminated in Buffer and
// *BufferLength is set to its length without the zero. False when there is no such header or no
// response (ERROR_HTTP_HEADER_NOT_FOUND), or when it does not fit (ERROR_INSUFFICIENT_BUFFER,
// *BufferLength then holds the size needed). Index may be null; only index 0 is kept, and a
// successful query moves *Index on to 1.
bool HttpQueryInfoA(HINTERNET Request, uint32_t InfoLevel, void* Buffer, uint32_t* BufferLength,
                    uint32_t* Index);
// Reads ToRead bytes of the body, fewer only at its end. True with *Read = 0 at the end; false when the
// transfer fails: ERROR_INTERNET_CONNECTION_RESET for a connection reset or a read error, and for a
// malformed chunk; ERROR_INTERNET_CONNECTION_ABORTED for a body cut short (shorter than its
// Content-Length, or ended inside a chunk); ERROR_INTERNET_TIMEOUT for the stall limit. Without a
// Content-Length only a clean close ends the body (which may then be empty): a reset, even right
// after the head, fails it. The bytes received before a failure are read first, and the failure is
// then reported on every later read. Bytes past the Content-Length are delivered, not failed: whether
// the body has its length is the caller's rule.
bool InternetReadFile(HINTERNET Request, void* Buffer, uint32_t ToRead, uint32_t* Read);
bool InternetCloseHandle(HINTERNET Handle);
// With a null handle, changes the process's defaults for handles opened afterwards (the time-outs);
// INTERNET_OPTION_MAX_RECV_SPEED is set on a handle of its own. An option the handle does not take
// fails with ERROR_INTERNET_INVALID_OPTION, a buffer of the wrong size with ERROR_INVALID_PARAMETER.
bool InternetSetOptionA(HINTERNET Handle, uint32_t Option, const void* Buffer, uint32_t BufferLength);
// The error code of this thread's last failing call.
uint32_t InternetGetLastError() noexcept;
// What this thread's last failing call has to say beyond its error code: libcurl's words for a send
// that failed in TLS or at a proxy, the Location of a refused redirect; empty for most failures.
// A send that could not reach the proxy (ERROR_INTERNET_CANNOT_CONNECT; ERROR_INTERNET_NAME_NOT_RESOLVED
// for its name; ERROR_INTERNET_TIMEOUT when the connection to it, or its tunnel, was not made in
// time) names it: "proxy HOST:PORT"; the same codes with no text are the server's own. A proxy's certificate
// refused: the certificate's code, with "proxy HOST:PORT: " before libcurl's words. *Error gets the code it
// goes with, Buffer the text, zero-terminated, and *BufferLength its length without the zero; when it does
// not fit, false with ERROR_INSUFFICIENT_BUFFER and *BufferLength the size needed.
bool InternetGetLastResponseInfoA(uint32_t* Error, char* Buffer, uint32_t* BufferLength);

struct InternetHandleCloser {
    void operator()(HINTERNET Handle) const noexcept { InternetCloseHandle(Handle); }
};
// Owns a handle and closes it when it goes.
using TInternetHandle = std::unique_ptr<void, InternetHandleCloser>;
