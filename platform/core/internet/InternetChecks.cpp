#include "platform/core/internet/InternetChecks.h"

#include "platform/core/SysUtils.h"

#include <algorithm>
#include <cstring>

namespace InternetImpl {

namespace {

bool IsAlnum(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
}

bool StartsWithNoCase(std::string_view S, std::string_view Prefix) {
    return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

} // namespace

bool HasCrOrLf(std::string_view S) {
    return S.find_first_of("\r\n") != std::string_view::npos;
}

// Anything that could make the URL mean another host, port or user (':', '@', '/', '%' ...) makes a
// name that cannot be resolved; an IPv6 address in brackets is taken, without a zone ("%eth0").
bool IsPlainHostName(std::string_view Host) {
    if (Host.size() > 2 && Host.front() == '[' && Host.back() == ']') {
        const std::string_view address = Host.substr(1, Host.size() - 2);
        return std::count(address.begin(), address.end(), ':') >= 2 &&
               std::all_of(address.begin(), address.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                          c == ':' || c == '.';
               });
    }
    if (Host.empty())
        return false;
    return std::all_of(Host.begin(), Host.end(),
                       [](char c) { return IsAlnum(c) || c == '-' || c == '.' || c == '_'; });
}

bool IsToken(std::string_view S) {
    if (S.empty())
        return false;
    return std::all_of(S.begin(), S.end(),
                       [](char c) { return IsAlnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr; });
}

bool JoinAcceptTypes(const char** AcceptTypes, std::string& Joined) {
    Joined.clear();
    for (const char** entry = AcceptTypes; entry && *entry; ++entry) {
        std::string_view v(*entry);
        if (HasCrOrLf(v))
            return false;
        if (StartsWithNoCase(v, "Accept:"))
            v.remove_prefix(7);
        v = TrimBlanks(v);
        if (v.empty())
            continue;
        if (!Joined.empty())
            Joined += ", ";
        Joined += v;
    }
    return true;
}

bool SplitHeaderLines(std::string_view Text, std::vector<std::string>& Lines) {
    while (!Text.empty()) {
        const size_t end = Text.find("\r\n");
        const std::string_view line = Text.substr(0, end);
        Text = end == std::string_view::npos ? std::string_view() : Text.substr(end + 2);
        if (line.empty())
            continue;
        if (HasCrOrLf(line))
            return false;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsToken(TrimBlanks(line.substr(0, colon))))
            return false;
        Lines.emplace_back(line);
    }
    return true;
}

// Written here rather than with curl_url: its encoding would also encode '%', '?', '=' and '&' in a
// path (so an encoded object or a query would change its meaning), writes lower-case hex and leaves
// '"', '<', '>' and the like raw.
std::string RequestTarget(std::string_view Object) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    Object = Object.substr(0, Object.find('#')); // a fragment is the client's own, never sent
    std::string out;
    out.reserve(Object.size() + 1);
    if (Object.empty() || Object.front() != '/')
        out += '/';
    for (char ch : Object) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", ch) != nullptr) {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace InternetImpl
