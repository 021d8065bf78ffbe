#pragma once
// Which proxy a request goes through. libcurl picks it from the environment itself; this reads the
// same variables by libcurl's rules, only to name the proxy when a send fails there.

#include <string>
#include <string_view>

namespace InternetImpl {

// The proxy for a request to Host (a name, an IPv4 address or a bracketed IPv6 one) over Scheme
// ("http" or "https"), as libcurl takes it from the environment: <scheme>_proxy (lower case; for
// https also HTTPS_PROXY), else all_proxy or ALL_PROXY, unless no_proxy (or NO_PROXY) names the host,
// one of its parent domains or a network holding its address, or is "*". An empty variable means
// none. The proxy as "host:port", its port the one given or libcurl's default (443 for an https://
// proxy, else 1080), without any credentials; empty when the request goes straight to the server.
std::string ProxyFromEnvironment(std::string_view Scheme, std::string_view Host);
// The same for a request to the absolute Url; empty too when it is not one.
std::string ProxyForUrl(const std::string& Url);

// Whether the no_proxy list NoProxy names Host, by libcurl's rules: entries separated by commas or
// spaces; "*" as the whole list names every host; a name entry (a leading '.' ignored) names that host and
// every host under it, without case; an address entry names that address, or with "/bits" that network.
bool NoProxyNames(std::string_view NoProxy, std::string_view Host);

} // namespace InternetImpl
