// The libcurl options of a request: what goes on the wire, the limits, and the callbacks.

#include "platform/core/InternetChecks.h"
#include "platform/core/InternetResponse.h"
#include "platform/core/InternetTransfer.h"
#include "platform/core/SysUtils.h"

namespace InternetImpl {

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

    url_ = "http://" + s.host + ":" + std::to_string(s.port) + RequestTarget(s.object);

    CURL* e = easy_.get();
    bool set = true;
    auto opt = [&](CURLoption o, auto v) { set = set && curl_easy_setopt(e, o, v) == CURLE_OK; };
    opt(CURLOPT_URL, url_.c_str());
    opt(CURLOPT_PATH_AS_IS, 1L);
    // Four times libcurl's default: a quarter of the receive calls, and still a piece that stays in cache.
    opt(CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    opt(CURLOPT_PROTOCOLS_STR, "http");
    opt(CURLOPT_REDIR_PROTOCOLS_STR, "http");
    opt(CURLOPT_FOLLOWLOCATION, 1L);
    opt(CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
    opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeoutMs));
    opt(CURLOPT_PREREQFUNCTION, &OnConnected);
    opt(CURLOPT_PREREQDATA, static_cast<void*>(this));
    // The body is framed here from the raw Content-Length, which libcurl would refuse when it is not
    // a plain number before anyone could see it.
    opt(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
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
