#include "platform/core/internet/InternetResponse.h"

#include "platform/core/SysUtils.h"
#include "platform/core/internet/InternetChecks.h"

namespace InternetImpl {

namespace {

bool IsAlpha(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

} // namespace

bool IsStatusLine(std::string_view Line) {
    return Line.size() >= 5 && SameText(Line.substr(0, 5), "HTTP/");
}

std::string ReasonPhrase(std::string_view StatusLine) {
    const size_t sp = StatusLine.find(' ');
    if (sp == std::string_view::npos || StatusLine.size() <= sp + 5)
        return {};
    return std::string(StatusLine.substr(sp + 5));
}

namespace {

// The scheme of an absolute Location; empty for a relative one.
std::string_view SchemeOf(std::string_view Location) {
    size_t i = 0;
    while (i < Location.size() &&
           (IsAlpha(Location[i]) || (i > 0 && (IsDigit(Location[i]) || Location[i] == '+' ||
                                               Location[i] == '-' || Location[i] == '.'))))
        ++i;
    if (i == 0 || i >= Location.size() || Location[i] != ':')
        return {};
    return Location.substr(0, i);
}

bool IsRedirect(int Status, const std::optional<std::string>& Location) {
    return Status / 100 == 3 && Location && !Location->empty();
}

} // namespace

bool IsFollowedRedirect(int Status, const std::optional<std::string>& Location, int Followed, bool Secure) {
    if (!IsRedirect(Status, Location) || Followed >= MaxRedirects || IsDowngrade(Status, Location, Secure))
        return false;
    const std::string_view scheme = SchemeOf(*Location);
    return scheme.empty() || SameText(scheme, "http") || SameText(scheme, "https");
}

bool IsDowngrade(int Status, const std::optional<std::string>& Location, bool Secure) {
    return Secure && IsRedirect(Status, Location) && SameText(SchemeOf(*Location), "http");
}

std::optional<uint64_t> ParseDecimal(std::string_view S) {
    if (S.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char c : S) {
        if (!IsDigit(c))
            return std::nullopt;
        const auto d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

BodyLength BodyLengthOf(const std::vector<std::string>& Values, std::string_view Verb, int Status) {
    BodyLength out;
    std::vector<std::string_view> items;
    for (const std::string& value : Values) {
        std::string_view rest = value;
        for (;;) {
            const size_t comma = rest.find(',');
            items.push_back(TrimBlanks(rest.substr(0, comma)));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (Values.size() == 1 && items.size() == 1) {
        out.text = Values.front();
    } else if (!items.empty()) {
        const std::optional<uint64_t> first = ParseDecimal(items.front());
        for (std::string_view item : items) {
            const bool same = first ? ParseDecimal(item) == first : item == items.front();
            out.conflict = out.conflict || !same;
        }
        if (out.conflict)
            return out;
        out.text = std::string(items.front());
    }
    out.none = Verb == "HEAD" || Status == 204 || Status == 304;
    if (out.none)
        out.limit = 0;
    else if (out.text)
        out.limit = ParseDecimal(*out.text);
    return out;
}

} // namespace InternetImpl
