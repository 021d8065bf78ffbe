#include "platform/core/internet/InternetProxy.h"

#include "platform/core/SysUtils.h"
#include "platform/core/internet/InternetChecks.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <optional>

namespace InternetImpl {

namespace {

// A variable's value; nullopt when it is not set at all (set and empty is a value).
std::optional<std::string> Variable(const std::string& Name) {
    const char* v = std::getenv(Name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
}

std::string Lower(std::string_view S) {
    std::string out(S);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string Upper(std::string_view S) {
    std::string out(S);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view WithoutBrackets(std::string_view Host) {
    if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']')
        return Host.substr(1, Host.size() - 2);
    return Host;
}

// An address in network order, 4 or 16 bytes; empty when Text is no address.
std::string AddressBytes(const std::string& Text, int Family) {
    unsigned char bytes[16] = {};
    if (inet_pton(Family, Text.c_str(), bytes) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(bytes), Family == AF_INET ? 4 : 16);
}

// Whether the first Bits bits of two addresses of one family agree.
bool SamePrefix(const std::string& A, const std::string& B, unsigned long Bits) {
    if (A.size() != B.size() || Bits > A.size() * 8)
        return false;
    const size_t whole = Bits / 8;
    if (std::memcmp(A.data(), B.data(), whole) != 0)
        return false;
    const unsigned rest = Bits % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xFFu << (8 - rest));
    return (static_cast<unsigned char>(A[whole]) & mask) == (static_cast<unsigned char>(B[whole]) & mask);
}

bool EntryNamesAddress(std::string_view Entry, const std::string& Address, int Family) {
    const size_t slash = Entry.find('/');
    const std::string net = AddressBytes(std::string(WithoutBrackets(Entry.substr(0, slash))), Family);
    if (net.empty())
        return false;
    if (slash == std::string_view::npos)
        return net == Address;
    const std::string bits(Entry.substr(slash + 1));
    if (bits.empty() || bits.find_first_not_of("0123456789") != std::string::npos || bits.size() > 3)
        return false;
    return SamePrefix(net, Address, std::strtoul(bits.c_str(), nullptr, 10));
}

bool EntryNamesHost(std::string_view Entry, std::string_view Name) {
    if (!Entry.empty() && Entry.front() == '.')
        Entry.remove_prefix(1);
    if (Entry.empty() || Entry.size() > Name.size())
        return false;
    if (Entry.size() == Name.size())
        return SameText(Entry, Name);
    return Name[Name.size() - Entry.size() - 1] == '.' &&
           SameText(Name.substr(Name.size() - Entry.size()), Entry);
}

struct UrlDeleter {
    void operator()(CURLU* U) const noexcept { curl_url_cleanup(U); }
};

std::string Part(CURLU* U, CURLUPart What) {
    char* text = nullptr;
    if (curl_url_get(U, What, &text, 0) != CURLUE_OK || !text)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// "host:port" of a proxy as the environment gives it ("http://user:pw@host:port/", "host:port", ...).
std::string ProxyAddress(const std::string& Value) {
    const std::string url = Value.find("://") == std::string::npos ? "http://" + Value : Value;
    const std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return Value;
    const std::string host = Part(u.get(), CURLUPART_HOST);
    std::string port = Part(u.get(), CURLUPART_PORT);
    if (port.empty())
        port = SameText(Part(u.get(), CURLUPART_SCHEME), "https") ? "443" : "1080";
    return host.empty() ? Value : host + ":" + port;
}

} // namespace

bool NoProxyNames(std::string_view NoProxy, std::string_view Host) {
    if (NoProxy == "*")
        return true;
    std::string_view name = WithoutBrackets(Host);
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    const std::string nameText(name);
    const std::string v4 = AddressBytes(nameText, AF_INET);
    const std::string v6 = v4.empty() ? AddressBytes(nameText, AF_INET6) : std::string();
    size_t at = 0;
    while (at < NoProxy.size()) {
        const size_t end = NoProxy.find_first_of(", ", at);
        const std::string_view entry = NoProxy.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? NoProxy.size() : end + 1;
        if (entry.empty())
            continue;
        const bool named = !v4.empty()   ? EntryNamesAddress(entry, v4, AF_INET)
                           : !v6.empty() ? EntryNamesAddress(entry, v6, AF_INET6)
                                         : EntryNamesHost(entry, name);
        if (named)
            return true;
    }
    return false;
}

std::string ProxyFromEnvironment(std::string_view Scheme, std::string_view Host) {
    const std::optional<std::string> noProxy =
        Variable("no_proxy") ? Variable("no_proxy") : Variable("NO_PROXY");
    if (noProxy && NoProxyNames(*noProxy, Host))
        return {};
    const std::string own = Lower(Scheme) + "_proxy";
    std::optional<std::string> proxy = Variable(own);
    // Never HTTP_PROXY: a CGI program's environment gets it from a request header.
    if (!proxy && own != "http_proxy")
        proxy = Variable(Upper(own));
    if (!proxy)
        proxy = Variable("all_proxy");
    if (!proxy)
        proxy = Variable("ALL_PROXY");
    if (!proxy || proxy->empty())
        return {};
    return ProxyAddress(*proxy);
}

std::string ProxyForUrl(const std::string& Url) {
    const std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, Url.c_str(), 0) != CURLUE_OK)
        return {};
    const std::string host = Part(u.get(), CURLUPART_HOST);
    return host.empty() ? std::string() : ProxyFromEnvironment(Part(u.get(), CURLUPART_SCHEME), host);
}

} // namespace InternetImpl
