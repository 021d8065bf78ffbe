#include "platform/core/Internet.h"

#include "platform/core/InternetTesting.h"
#include "platform/core/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

thread_local uint32_t LastError = 0;

bool Fail(uint32_t Code) {
    LastError = Code;
    return false;
}

HINTERNET FailNull(uint32_t Code) {
    LastError = Code;
    return nullptr;
}

constexpr int MaxRedirects = 10;

std::atomic<uint32_t> DefaultConnectTimeoutMs{30000};
std::atomic<uint32_t> DefaultReceiveTimeoutS{60};

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- text helpers ----

bool HasCrOrLf(std::string_view S) {
    return S.find_first_of("\r\n") != std::string_view::npos;
}

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

std::string_view TrimBlanks(std::string_view S) {
    while (!S.empty() && IsBlank(S.front()))
        S.remove_prefix(1);
    while (!S.empty() && IsBlank(S.back()))
        S.remove_suffix(1);
    return S;
}

bool StartsWithNoCase(std::string_view S, std::string_view Prefix) {
    return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

// The host name is used as it is: anything that could make the URL mean another host, port or
// user (':', '@', '/', '[', '%' ...) makes a name that cannot be resolved.
bool IsPlainHostName(std::string_view Host) {
    if (Host.empty())
        return false;
    return std::all_of(Host.begin(), Host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_';
    });
}

bool IsToken(std::string_view S) {
    if (S.empty())
        return false;
    return std::all_of(S.begin(), S.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    });
}

// The object goes on the request line as given, except for bytes a request target may not hold raw;
// '%' and '?' stay, so an object that is already encoded or carries a query keeps its meaning.
std::string EncodeObject(std::string_view Object) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Object.size() + 1);
    if (Object.empty() || Object.front() != '/')
        out += '/';
    for (char ch : Object) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}#", ch) != nullptr) {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Whether a Location is one libcurl goes on to fetch: relative, or absolute with the http scheme.
bool IsHttpLocation(std::string_view Location) {
    size_t i = 0;
    while (i < Location.size() &&
           ((Location[i] >= 'a' && Location[i] <= 'z') || (Location[i] >= 'A' && Location[i] <= 'Z') ||
            (i > 0 && ((Location[i] >= '0' && Location[i] <= '9') || Location[i] == '+' ||
                       Location[i] == '-' || Location[i] == '.'))))
        ++i;
    if (i == 0 || i >= Location.size() || Location[i] != ':')
        return true;
    return SameText(Location.substr(0, i), "http");
}

std::optional<uint64_t> ParseDecimal(std::string_view S) {
    if (S.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char c : S) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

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
        return ERROR_NOT_ENOUGH_MEMORY;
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

// ---- handles ----

enum class Kind { Session, Connection, Request };

struct Object {
    explicit Object(Kind K) : kind(K) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const Kind kind;
    // Set when the handle is closed while a call on it may still be running on another thread.
    std::atomic<bool> closed{false};
    virtual void wake() {}
};

struct Session final : Object {
    Session() : Object(Kind::Session) {}
    std::optional<std::string> agent;
};

struct Connection final : Object {
    Connection() : Object(Kind::Connection) {}
    std::optional<std::string> agent;
    std::string host;
    uint16_t port = INTERNET_DEFAULT_HTTP_PORT;
    std::string user;
    std::string password;
};

struct CurlEasyDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* h) const noexcept { curl_multi_cleanup(h); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

struct Request final : Object {
    Request() : Object(Kind::Request) {}
    ~Request() override {
        if (attached)
            curl_multi_remove_handle(multi.get(), easy.get());
    }

    void wake() override { curl_multi_wakeup(multi.get()); }

    // Serialises calls on this request made from different threads.
    std::mutex callMutex;

    // Copies of everything the transfer needs.
    std::optional<std::string> agent;
    std::string host;
    uint16_t port = INTERNET_DEFAULT_HTTP_PORT;
    std::string user;
    std::string password;
    std::string verb;
    std::string object;
    std::string referrer;
    std::string accept; // joined value; empty: no Accept header at all
    bool reload = false;
    uint32_t connectTimeoutMs = 30000;
    uint32_t receiveTimeoutS = 60;

    std::string url;
    std::string body;
    // Destroyed after the easy handle that points into them (members go in reverse order).
    std::unique_ptr<curl_slist, CurlSlistDeleter> headerList;
    // Both made before the handle is handed out and never replaced, so a close on another thread
    // may wake the multi handle without a lock.
    std::unique_ptr<CURLM, CurlMultiDeleter> multi{curl_multi_init()};
    std::unique_ptr<CURL, CurlEasyDeleter> easy{curl_easy_init()};
    bool attached = false;

    enum class Phase { Opened, SendFailed, Receiving, Ended, ReadFailed };
    Phase phase = Phase::Opened;
    uint32_t error = 0;

    // The header block being received; reset at every status line.
    bool inBlock = false;
    int blockStatus = 0;
    std::string blockReason;
    std::optional<std::string> blockContentLength;
    std::optional<std::string> blockLocation;
    int redirectsFollowed = 0;

    // The final response.
    bool finalSeen = false;
    int status = 0;
    std::string reason; // the status line's reason phrase, as sent
    std::optional<std::string> contentLength;
    std::optional<uint64_t> bodyLimit; // set: exactly this many body bytes

    // Body bytes received and not yet read: buffer[readPos, buffer.size()).
    std::vector<char> buffer;
    size_t readPos = 0;
    uint64_t received = 0;
    size_t readWorth = 1; // the last ToRead: the buffer takes no new piece while it holds this much
    bool paused = false;

    bool transferDone = false;
    CURLcode result = CURLE_OK;

    InternetRequestStats stats;

    size_t available() const { return buffer.size() - readPos; }
};

class Registry {
public:
    HINTERNET add(std::shared_ptr<Object> O) {
        std::lock_guard lock(mutex_);
        // Handle values are never reused, so a stale handle cannot reach a newer object.
        nextId_ += 16;
        HINTERNET h = reinterpret_cast<HINTERNET>(nextId_);
        objects_.emplace(h, std::move(O));
        return h;
    }
    std::shared_ptr<Object> find(HINTERNET H) const {
        if (!H)
            return nullptr;
        std::lock_guard lock(mutex_);
        auto it = objects_.find(H);
        return it == objects_.end() ? nullptr : it->second;
    }
    std::shared_ptr<Object> remove(HINTERNET H) {
        if (!H)
            return nullptr;
        std::lock_guard lock(mutex_);
        auto it = objects_.find(H);
        if (it == objects_.end())
            return nullptr;
        std::shared_ptr<Object> o = std::move(it->second);
        objects_.erase(it);
        return o;
    }

private:
    mutable std::mutex mutex_;
    uintptr_t nextId_ = 0x10000;
    std::unordered_map<HINTERNET, std::shared_ptr<Object>> objects_;
};

Registry& Handles() {
    // Never destroyed: a worker may still close its handles while the process exits.
    static Registry& r = *new Registry;
    return r;
}

template <class T> std::shared_ptr<T> Find(HINTERNET H, Kind K) {
    std::shared_ptr<Object> o = Handles().find(H);
    if (!o || o->kind != K)
        return nullptr;
    return std::static_pointer_cast<T>(std::move(o));
}

// ---- libcurl callbacks ----

size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
    auto& r = *static_cast<Request*>(User);
    const size_t len = Size * Count;
    std::string_view line(Data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);

    if (StartsWithNoCase(line, "HTTP/")) {
        // A response after the one taken as final: libcurl followed a redirect we thought it would
        // not. Its bytes must not pass for the body we announced, so end the transfer.
        if (r.finalSeen)
            return 0;
        r.inBlock = true;
        r.blockStatus = 0;
        r.blockReason.clear();
        r.blockContentLength.reset();
        r.blockLocation.reset();
        const size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            const std::string_view code = line.substr(sp + 1, 3);
            if (code.size() == 3 &&
                std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
                r.blockStatus = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
            if (line.size() > sp + 5)
                r.blockReason = std::string(line.substr(sp + 5));
        }
        return len;
    }
    if (!r.inBlock)
        return len;
    if (line.empty()) {
        r.inBlock = false;
        const int cls = r.blockStatus / 100;
        if (cls == 1)
            return len;
        // libcurl goes on to the Location itself (and sends us nothing of this response's body), but
        // only for an http one and only up to the redirect limit; past it, this response is the answer.
        if (cls == 3 && r.blockLocation && !r.blockLocation->empty() && IsHttpLocation(*r.blockLocation) &&
            r.redirectsFollowed < MaxRedirects) {
            ++r.redirectsFollowed;
            return len;
        }
        r.finalSeen = true;
        r.status = r.blockStatus;
        r.reason = r.blockReason;
        r.contentLength = r.blockContentLength;
        const bool bodiless = r.verb == "HEAD" || r.status == 204 || r.status == 304;
        if (bodiless)
            r.bodyLimit = 0;
        else if (r.contentLength)
            r.bodyLimit = ParseDecimal(*r.contentLength);
        return len;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return len;
    // Names are taken as libcurl takes them: no blanks before the colon.
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (SameText(name, "Content-Length"))
        r.blockContentLength = std::string(value); // the last one counts
    else if (SameText(name, "Location") && !r.blockLocation)
        r.blockLocation = std::string(value); // libcurl takes the first
    return len;
}

size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
    auto& r = *static_cast<Request*>(User);
    const size_t len = Size * Count;
    if (!r.finalSeen)
        return len;
    size_t take = len;
    if (r.bodyLimit) {
        const uint64_t left = *r.bodyLimit - r.received;
        if (left == 0)
            return len; // past the advertised length: not part of the body
        take = static_cast<size_t>(std::min<uint64_t>(left, len));
    }
    if (r.available() >= r.readWorth) {
        // libcurl keeps this piece and offers it again once we unpause.
        r.paused = true;
        ++r.stats.pauses;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (r.readPos > 0 && r.readPos >= r.available()) {
        // Move the small unread rest to the front: costs no more than what was read since.
        std::copy(r.buffer.begin() + static_cast<std::ptrdiff_t>(r.readPos), r.buffer.end(),
                  r.buffer.begin());
        r.buffer.resize(r.available());
        r.readPos = 0;
    }
    r.buffer.insert(r.buffer.end(), Data, Data + take);
    r.received += take;
    r.stats.bufferHighWater = std::max(r.stats.bufferHighWater, r.available());
    return len;
}

// ---- driving the transfer ----

// One round of libcurl's work; when Wait, first waits (bounded) for the socket or a timer.
void Drive(Request& r, bool Wait) {
    if (Wait)
        curl_multi_poll(r.multi.get(), nullptr, 0, 1000, nullptr);
    int running = 0;
    if (curl_multi_perform(r.multi.get(), &running) != CURLM_OK) {
        r.transferDone = true;
        r.result = CURLE_FAILED_INIT;
        return;
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(r.multi.get(), &left)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == r.easy.get()) {
            r.transferDone = true;
            r.result = m->data.result;
        }
    }
}

bool Unpause(Request& r) {
    r.paused = false;
    if (curl_easy_pause(r.easy.get(), CURLPAUSE_CONT) != CURLE_OK) {
        r.transferDone = true;
        r.result = CURLE_RECV_ERROR;
        return false;
    }
    return true;
}

bool SetUp(Request& r, const std::vector<std::string>& ExtraHeaders) {
    CURL* e = r.easy.get();
    CURLM* m = r.multi.get();

    auto add = [&](const std::string& line) {
        curl_slist* head = curl_slist_append(r.headerList.get(), line.c_str());
        if (!head)
            return false; // the list is left as it was
        if (!r.headerList)
            r.headerList.reset(head);
        return true;
    };
    bool ok = add(r.accept.empty() ? "Accept:" : "Accept: " + r.accept);
    // Through a proxy libcurl would ask to keep the connection; with the body framed here, an
    // ignored redirect body on a kept connection would then only end with the proxy's time-out.
    ok = ok && add("Proxy-Connection:");
    if (r.reload)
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
    const bool post = r.verb == "POST";
    if (post || !r.body.empty()) {
        ok = ok && add("Expect:");
        if (!haveContentType)
            ok = ok && add("Content-Type:"); // no form type unless the caller gave one
    }
    if (!ok)
        return false;

    r.url = "http://" + r.host + ":" + std::to_string(r.port) + EncodeObject(r.object);

    bool set = true;
    auto opt = [&](CURLoption o, auto v) { set = set && curl_easy_setopt(e, o, v) == CURLE_OK; };
    opt(CURLOPT_URL, r.url.c_str());
    opt(CURLOPT_PATH_AS_IS, 1L);
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    opt(CURLOPT_PROTOCOLS_STR, "http");
    opt(CURLOPT_REDIR_PROTOCOLS_STR, "http");
    opt(CURLOPT_FOLLOWLOCATION, 1L);
    opt(CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
    opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeoutMs));
    opt(CURLOPT_LOW_SPEED_LIMIT, 1L);
    opt(CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.receiveTimeoutS));
    // The body is framed here from the raw Content-Length, which libcurl would refuse when it is not
    // a plain number before anyone could see it.
    opt(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    opt(CURLOPT_HEADERFUNCTION, &OnHeader);
    opt(CURLOPT_HEADERDATA, static_cast<void*>(&r));
    opt(CURLOPT_WRITEFUNCTION, &OnBody);
    opt(CURLOPT_WRITEDATA, static_cast<void*>(&r));
    opt(CURLOPT_HTTPHEADER, r.headerList.get());
    if (r.agent && !r.agent->empty())
        opt(CURLOPT_USERAGENT, r.agent->c_str());
    if (!r.referrer.empty())
        opt(CURLOPT_REFERER, r.referrer.c_str());
    if (!r.user.empty() || !r.password.empty()) {
        opt(CURLOPT_USERNAME, r.user.c_str());
        opt(CURLOPT_PASSWORD, r.password.c_str());
        opt(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (post || !r.body.empty()) {
        opt(CURLOPT_POST, 1L);
        opt(CURLOPT_POSTFIELDS, r.body.data());
        opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    if (r.verb == "HEAD")
        opt(CURLOPT_NOBODY, 1L);
    else if (r.verb != "GET" && r.verb != "POST")
        opt(CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    if (!set)
        return false;

    r.buffer.reserve(32 * 1024);
    if (curl_multi_add_handle(m, e) != CURLM_OK)
        return false;
    r.attached = true;
    return true;
}

// Splits CRLF-separated header lines; false when one holds a lone CR or LF or is not "Name: value".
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

} // namespace

HINTERNET InternetOpenA(const char* Agent, uint32_t AccessType, const char* ProxyName,
                        const char* ProxyBypass, uint32_t Flags) {
    // Every access type goes through the system's proxy settings.
    (void)AccessType;
    (void)ProxyName;
    (void)ProxyBypass;
    (void)Flags;
    if (Agent && HasCrOrLf(Agent))
        return FailNull(ERROR_INTERNET_INVALID_HEADER);
    InitCurlOnce();
    auto s = std::make_shared<Session>();
    if (Agent)
        s->agent = Agent;
    return Handles().add(std::move(s));
}

HINTERNET InternetConnectA(HINTERNET Session, const char* ServerName, uint16_t ServerPort,
                           const char* UserName, const char* Password, uint32_t Service, uint32_t Flags,
                           uintptr_t Context) {
    (void)Flags;
    (void)Context;
    auto s = Find<::Session>(Session, Kind::Session);
    if (!s)
        return FailNull(ERROR_INVALID_HANDLE);
    if (Service != INTERNET_SERVICE_HTTP)
        return FailNull(ERROR_INVALID_PARAMETER);
    if (UserName && HasCrOrLf(UserName))
        return FailNull(ERROR_INTERNET_INVALID_HEADER);
    auto c = std::make_shared<Connection>();
    c->agent = s->agent;
    c->host = ServerName ? ServerName : ""; // checked when the request is sent
    c->port = ServerPort ? ServerPort : INTERNET_DEFAULT_HTTP_PORT;
    c->user = UserName ? UserName : "";
    c->password = Password ? Password : "";
    return Handles().add(std::move(c));
}

HINTERNET HttpOpenRequestA(HINTERNET Connection, const char* Verb, const char* ObjectName,
                           const char* Version, const char* Referrer, const char** AcceptTypes,
                           uint32_t Flags, uintptr_t Context) {
    // Always HTTP/1.0: the body framing relies on the server closing or on Content-Length.
    (void)Version;
    (void)Context;
    auto c = Find<::Connection>(Connection, Kind::Connection);
    if (!c)
        return FailNull(ERROR_INVALID_HANDLE);
    const std::string verb = Verb && *Verb ? Verb : "GET";
    if (!IsToken(verb))
        return FailNull(ERROR_INVALID_PARAMETER);
    if (Referrer && HasCrOrLf(Referrer))
        return FailNull(ERROR_INTERNET_INVALID_HEADER);

    std::string accept;
    for (const char** entry = AcceptTypes; entry && *entry; ++entry) {
        std::string_view v(*entry);
        if (HasCrOrLf(v))
            return FailNull(ERROR_INTERNET_INVALID_HEADER);
        if (StartsWithNoCase(v, "Accept:"))
            v.remove_prefix(7);
        v = TrimBlanks(v);
        if (v.empty())
            continue;
        if (!accept.empty())
            accept += ", ";
        accept += v;
    }

    InitCurlOnce();
    auto r = std::make_shared<Request>();
    if (!r->multi || !r->easy)
        return FailNull(ERROR_NOT_ENOUGH_MEMORY);
    r->agent = c->agent;
    r->host = c->host;
    r->port = c->port;
    r->user = c->user;
    r->password = c->password;
    r->verb = verb;
    r->object = ObjectName ? ObjectName : "";
    r->referrer = Referrer ? Referrer : "";
    r->accept = std::move(accept);
    r->reload = (Flags & INTERNET_FLAG_RELOAD) != 0;
    r->connectTimeoutMs = DefaultConnectTimeoutMs.load();
    r->receiveTimeoutS = DefaultReceiveTimeoutS.load();
    return Handles().add(std::move(r));
}

bool HttpSendRequestA(HINTERNET Request, const char* Headers, uint32_t HeadersLength, const void* Optional,
                      uint32_t OptionalLength) {
    auto r = Find<::Request>(Request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(r->callMutex);
    if (r->phase != ::Request::Phase::Opened)
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if ((!Optional && OptionalLength > 0) || (!Headers && HeadersLength > 0 && HeadersLength != UINT32_MAX))
        return Fail(ERROR_INVALID_PARAMETER);

    std::vector<std::string> extra;
    if (Headers) {
        const size_t len = HeadersLength == UINT32_MAX ? std::strlen(Headers) : HeadersLength;
        if (!SplitHeaderLines(std::string_view(Headers, len), extra))
            return Fail(ERROR_INTERNET_INVALID_HEADER);
    }
    if (OptionalLength > 0)
        r->body.assign(static_cast<const char*>(Optional), OptionalLength);

    auto fail = [&](uint32_t code) {
        r->phase = ::Request::Phase::SendFailed;
        r->error = code;
        return Fail(code);
    };
    if (!IsPlainHostName(r->host))
        return fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    if (!SetUp(*r, extra))
        return fail(ERROR_NOT_ENOUGH_MEMORY);

    Drive(*r, false);
    while (!r->finalSeen && !r->transferDone) {
        if (r->closed)
            return fail(ERROR_INTERNET_OPERATION_CANCELLED);
        Drive(*r, true);
    }
    if (!r->finalSeen)
        return fail(r->result == CURLE_OK ? ERROR_HTTP_INVALID_SERVER_RESPONSE : SendError(r->result));
    r->phase = ::Request::Phase::Receiving;
    return true;
}

bool HttpQueryInfoA(HINTERNET Request, uint32_t InfoLevel, void* Buffer, uint32_t* BufferLength,
                    uint32_t* Index) {
    auto r = Find<::Request>(Request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!BufferLength)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(r->callMutex);
    if (InfoLevel != HTTP_QUERY_CONTENT_LENGTH && InfoLevel != HTTP_QUERY_STATUS_CODE &&
        InfoLevel != HTTP_QUERY_STATUS_TEXT)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!r->finalSeen || (Index && *Index != 0))
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);

    std::string text;
    if (InfoLevel == HTTP_QUERY_STATUS_CODE) {
        text = std::to_string(r->status);
    } else if (InfoLevel == HTTP_QUERY_STATUS_TEXT) {
        text = r->reason;
    } else {
        if (!r->contentLength)
            return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
        text = *r->contentLength;
    }
    if (!Buffer || *BufferLength < text.size() + 1) {
        *BufferLength = static_cast<uint32_t>(text.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(Buffer, text.c_str(), text.size() + 1);
    *BufferLength = static_cast<uint32_t>(text.size());
    if (Index)
        *Index = 1; // the next one, which is never there
    return true;
}

bool InternetReadFile(HINTERNET Request, void* Buffer, uint32_t ToRead, uint32_t* Read) {
    auto r = Find<::Request>(Request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!Read || (!Buffer && ToRead > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    *Read = 0;
    std::lock_guard lock(r->callMutex);
    using Phase = ::Request::Phase;
    switch (r->phase) {
    case Phase::Opened:
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    case Phase::SendFailed:
    case Phase::ReadFailed:
        return Fail(r->error);
    case Phase::Ended:
        return true;
    case Phase::Receiving:
        break;
    }
    if (ToRead == 0)
        return true;

    auto* out = static_cast<char*>(Buffer);
    uint32_t got = 0;
    r->readWorth = ToRead;
    for (;;) {
        if (const size_t avail = r->available()) {
            const size_t n = std::min<size_t>(avail, ToRead - got);
            std::memcpy(out + got, r->buffer.data() + r->readPos, n);
            got += static_cast<uint32_t>(n);
            r->readPos += n;
            if (r->readPos == r->buffer.size()) {
                r->buffer.clear();
                r->readPos = 0;
            }
        }
        if (r->paused && r->available() < r->readWorth) {
            Unpause(*r);
            continue;
        }
        if (got == ToRead)
            break;
        if (r->available() > 0)
            continue;
        if (r->bodyLimit && r->received == *r->bodyLimit) {
            r->phase = Phase::Ended;
            break;
        }
        if (r->transferDone) {
            if (r->result == CURLE_OK && !r->bodyLimit) {
                r->phase = Phase::Ended;
                break;
            }
            // Short of the advertised length, or broken off: fail once the bytes in hand are out.
            r->phase = Phase::ReadFailed;
            r->error = r->result == CURLE_OK ? ERROR_INTERNET_CONNECTION_ABORTED : ReadError(r->result);
            if (got > 0)
                break;
            return Fail(r->error);
        }
        if (r->closed) {
            r->phase = Phase::ReadFailed;
            r->error = ERROR_INTERNET_OPERATION_CANCELLED;
            if (got > 0)
                break;
            return Fail(r->error);
        }
        const size_t before = r->available();
        Drive(*r, false);
        if (r->available() == before && !r->transferDone && !r->paused)
            Drive(*r, true);
    }
    *Read = got;
    return true;
}

bool InternetCloseHandle(HINTERNET Handle) {
    std::shared_ptr<Object> o = Handles().remove(Handle);
    if (!o)
        return Fail(ERROR_INVALID_HANDLE);
    // A call still running on another thread holds its own reference; tell it to give up.
    o->closed = true;
    o->wake();
    return true;
}

bool InternetSetOptionA(HINTERNET Handle, uint32_t Option, const void* Buffer, uint32_t BufferLength) {
    if (Handle)
        return Fail(Handles().find(Handle) ? ERROR_INTERNET_INVALID_OPTION : ERROR_INVALID_HANDLE);
    if (Option != INTERNET_OPTION_CONNECT_TIMEOUT && Option != INTERNET_OPTION_RECEIVE_TIMEOUT)
        return Fail(ERROR_INTERNET_INVALID_OPTION);
    if (!Buffer || BufferLength != sizeof(uint32_t))
        return Fail(ERROR_INVALID_PARAMETER);
    uint32_t ms = 0;
    std::memcpy(&ms, Buffer, sizeof ms);
    if (Option == INTERNET_OPTION_CONNECT_TIMEOUT)
        DefaultConnectTimeoutMs = std::max<uint32_t>(ms, 1);
    else
        DefaultReceiveTimeoutS = std::max<uint32_t>(static_cast<uint32_t>((uint64_t{ms} + 999) / 1000), 1);
    return true;
}

uint32_t InternetGetLastError() noexcept {
    return LastError;
}

bool InternetTestingRequestStats(HINTERNET Request, InternetRequestStats& Stats) {
    auto r = Find<::Request>(Request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(r->callMutex);
    Stats = r->stats;
    return true;
}
