// The libcurl options of a request: what goes on the wire, the limits, and the callbacks.

#include "platform/core/SysUtils.h"
#include "platform/core/internet/InternetChecks.h"
#include "platform/core/internet/InternetResponse.h"
#include "platform/core/internet/InternetTransfer.h"

#include <algorithm>
#include <cstdlib>

namespace InternetImpl {

namespace {

// libcurl's smallest receive buffer; it takes no smaller size.
constexpr uint64_t SmallestReceiveBuffer = 1024;

// A CA bundle the environment names, as curl's own tool reads it: CURL_CA_BUNDLE, else SSL_CERT_DIR
// (a folder), else SSL_CERT_FILE; none: libcurl's built-in paths, the system's bundle. An empty
// value counts as none.
struct CaFromEnvironment {
    CURLoption option = CURLOPT_CAINFO;
    std::string path;
};

CaFromEnvironment CaBundleFromEnvironment() {
    const auto value = [](const char* Name) {
        const char* v = std::getenv(Name);
        return std::string(v ? v : "");
    };
    if (std::string path = value("CURL_CA_BUNDLE"); !path.empty())
        return {CURLOPT_CAINFO, path};
    if (std::string path = value("SSL_CERT_DIR"); !path.empty())
        return {CURLOPT_CAPATH, path};
    return {CURLOPT_CAINFO, value("SSL_CERT_FILE")};
}

} // namespace

bool Transfer::setUp(const std::vector<std::string>& ExtraHeaders) {
    const TransferSettings& s = settings_;
    auto add = [&](const std::string& line) {
        curl_slist* head = curl_slist_append(headerList_.get(), line.c_str());
        if (!head)
            return false; // the list is left as it was
        if (!headerList_)
            headerList_.reset(head);
        return true;
    };
    bool ok = add(s.accept.empty() ? "Accept:" : "Accept: " + s.accept);
    // Through a proxy libcurl would ask to keep the connection; with the body framed here, an
    // ignored redirect body on a kept connection would then only end with the proxy's time-out.
    ok = ok && add("Proxy-Connection:");
    if (s.reload)
        ok = ok && add("Pragma: no-cache");
    bool haveContentType = false;
    for (const std::string& h : ExtraHeaders) {
        const size_t colon = h.find(':');
        const std::string_view name = TrimBlanks(std::string_view(h).substr(0, colon));
        haveContentType = haveContentType || SameText(name, "Content-Type");
        // libcurl reads "Name:" as "remove this header"; "Name;" is how it sends an empty one.
        if (TrimBlanks(std::string_view(h).substr(colon + 1)).empty())
            ok = ok && add(std::string(name) + ";");
        else
            ok = ok && add(h);
    }
    const bool post = s.verb == "POST";
    if (post || !body_.empty()) {
        ok = ok && add("Expect:");
        if (!haveContentType)
            ok = ok && add("Content-Type:"); // no form type unless the caller gave one
    }
    if (!ok)
        return false;

    url_ =
        (s.secure ? "https://" : "http://") + s.host + ":" + std::to_string(s.port) + RequestTarget(s.object);

    CURL* e = easy_.get();
    bool set = true;
    auto opt = [&](CURLoption o, auto v) { set = set && curl_easy_setopt(e, o, v) == CURLE_OK; };
    opt(CURLOPT_URL, url_.c_str());
    opt(CURLOPT_PATH_AS_IS, 1L);
    // Four times libcurl's default: a quarter of the receive calls, and still a piece that stays in cache.
    // Under a speed limit libcurl takes what one call can and then waits until the average is back
    // under the limit: a piece of about a sixteenth of a second's bytes keeps the flow even (below
    // 16 KiB a second, libcurl's smallest buffer of 1 KiB: a longer wait after each).
    long bufferSize = ReceiveBufferSize;
    if (s.maxRecvSpeed > 0) {
        bufferSize = static_cast<long>(std::clamp<uint64_t>(s.maxRecvSpeed / 16, SmallestReceiveBuffer,
                                                            static_cast<uint64_t>(ReceiveBufferSize)));
        opt(CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(s.maxRecvSpeed));
    }
    opt(CURLOPT_BUFFERSIZE, bufferSize);
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    opt(CURLOPT_ERRORBUFFER, errorBuffer_);
    opt(CURLOPT_PROTOCOLS_STR, "http,https");
    // From https only https; header() refuses such a redirect first, with a reason of its own.
    opt(CURLOPT_REDIR_PROTOCOLS_STR, s.secure ? "https" : "http,https");
    // Set even for http, which may be redirected to https. Nothing turns verification off.
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    opt(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    // An https:// proxy's certificate is checked against the same CAs as the server's.
    if (const CaFromEnvironment ca = CaBundleFromEnvironment(); !ca.path.empty()) {
        opt(ca.option, ca.path.c_str()); // libcurl keeps a copy
        opt(ca.option == CURLOPT_CAPATH ? CURLOPT_PROXY_CAPATH : CURLOPT_PROXY_CAINFO, ca.path.c_str());
    }
    opt(CURLOPT_FOLLOWLOCATION, 1L);
    opt(CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
    opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeoutMs));
    opt(CURLOPT_PREREQFUNCTION, &OnConnected);
    opt(CURLOPT_PREREQDATA, static_cast<void*>(this));
    // The body is framed here from the raw Content-Length, which libcurl would refuse when it is not
    // a plain number before anyone could see it.
    opt(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    // A proxy's answer to CONNECT would otherwise reach header() as if it were the response.
    opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    opt(CURLOPT_HEADERFUNCTION, &OnHeader);
    opt(CURLOPT_HEADERDATA, static_cast<void*>(this));
    opt(CURLOPT_WRITEFUNCTION, &OnBody);
    opt(CURLOPT_WRITEDATA, static_cast<void*>(this));
    opt(CURLOPT_HTTPHEADER, headerList_.get());
    if (s.agent && !s.agent->empty())
        opt(CURLOPT_USERAGENT, s.agent->c_str());
    if (!s.referrer.empty())
        opt(CURLOPT_REFERER, s.referrer.c_str());
    if (!s.user.empty() || !s.password.empty()) {
        opt(CURLOPT_USERNAME, s.user.c_str());
        opt(CURLOPT_PASSWORD, s.password.c_str());
        opt(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (post || !body_.empty()) {
        opt(CURLOPT_POST, 1L);
        opt(CURLOPT_POSTFIELDS, body_.data());
        opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    }
    if (s.verb == "HEAD")
        opt(CURLOPT_NOBODY, 1L);
    else if (s.verb != "GET" && s.verb != "POST")
        opt(CURLOPT_CUSTOMREQUEST, s.verb.c_str());
    if (!set)
        return false;

    if (curl_multi_add_handle(multi_.get(), e) != CURLM_OK)
        return false;
    attached_ = true;
    return true;
}

} // namespace InternetImpl
