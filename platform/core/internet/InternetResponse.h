#pragma once
// The rules the internet client applies to a response head: the status line's reason phrase, which
// response is the final one, and the body length the Content-Length values give. Plain functions of
// text, so they can be checked without a connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace InternetImpl {

constexpr int MaxRedirects = 10;

bool IsStatusLine(std::string_view Line);
// The reason phrase as sent (possibly empty) of a status line "HTTP/x.y NNN reason".
std::string ReasonPhrase(std::string_view StatusLine);
// Whether libcurl goes on to fetch Location after a response with Status, having followed Followed
// redirects, to a response that came over https (Secure) or http: a 3xx with a relative, http or
// https Location, up to the redirect limit, but never from https to http.
bool IsFollowedRedirect(int Status, const std::optional<std::string>& Location, int Followed, bool Secure);
// Whether the response is a redirect from https to http, which is refused rather than followed.
bool IsDowngrade(int Status, const std::optional<std::string>& Location, bool Secure);
std::optional<uint64_t> ParseDecimal(std::string_view S);

// The length a response's Content-Length header values give.
struct BodyLength {
    std::optional<std::string> text; // the value as queried; none without the header
    std::optional<uint64_t> limit;   // set: the body is this long (what follows it is still read)
    bool none = false;               // no body at all, whatever follows the head (limit 0)
    bool conflict = false;           // values that differ: the response's framing is broken
};
// Values: each Content-Length header's value, blanks trimmed, in order. One value is taken as it
// stands (a value that is not a number gives no limit); several, in repeated headers or in one
// comma-separated list, are one length when they are all equal and a conflict otherwise. Verb and
// Status say whether the response has a body at all: none after HEAD, 204 or 304.
BodyLength BodyLengthOf(const std::vector<std::string>& Values, std::string_view Verb, int Status);

} // namespace InternetImpl
