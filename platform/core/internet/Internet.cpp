#include "platform/core/internet/Internet.h"

#include "platform/core/SysUtils.h"
#include "platform/core/internet/InternetChecks.h"
#include "platform/core/internet/InternetRegistry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using namespace InternetImpl;

namespace {

HINTERNET FailNull(uint32_t Code) {
    Fail(Code);
    return nullptr;
}

std::atomic<uint32_t> DefaultConnectTimeoutMs{30000};
std::atomic<uint32_t> DefaultReceiveTimeoutMs{60000};

// INTERNET_OPTION_MAX_RECV_SPEED on the handle it names.
bool SetMaxRecvSpeed(HINTERNET Handle, const void* Buffer, uint32_t BufferLength) {
    if (!Handle)
        return Fail(ERROR_INTERNET_INVALID_OPTION);
    const std::shared_ptr<Object> o = Handles().find(Handle);
    if (!o)
        return Fail(ERROR_INVALID_HANDLE);
    uint64_t rate = 0;
    if (!Buffer || BufferLength != sizeof rate)
        return Fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&rate, Buffer, sizeof rate);
    if (rate > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) // libcurl's curl_off_t
        return Fail(ERROR_INVALID_PARAMETER);
    switch (o->kind) {
    case Kind::Session:
        static_cast<InternetImpl::Session&>(*o).maxRecvSpeed = rate;
        return true;
    case Kind::Connection:
        static_cast<InternetImpl::Connection&>(*o).maxRecvSpeed = rate;
        return true;
    case Kind::Request:
        break;
    }
    auto& r = static_cast<InternetImpl::Request&>(*o);
    std::lock_guard lock(r.callMutex);
    if (r.phase != InternetImpl::Request::Phase::Opened)
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    r.transfer.setMaxRecvSpeed(rate);
    return true;
}

// Registered after libcurl's set-up, so it runs before the exit handlers that set-up registered
// (its TLS library's among them) tear their state down.
void WaitForTransfersAtExit() {
    WaitForNoTransfers(std::chrono::seconds(1));
}

} // namespace

void InternetInitialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        std::atexit(WaitForTransfersAtExit);
    });
}

HINTERNET InternetOpenA(const char* Agent, uint32_t AccessType, const char* ProxyName,
                        const char* ProxyBypass, uint32_t Flags) {
    // Every access type goes through the system's proxy settings.
    (void)AccessType;
    (void)ProxyName;
    (void)ProxyBypass;
    (void)Flags;
    if (Agent && HasCrOrLf(Agent))
        return FailNull(ERROR_INTERNET_INVALID_HEADER);
    InternetInitialize();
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
    auto s = Find<InternetImpl::Session>(Session, Kind::Session);
    if (!s)
        return FailNull(ERROR_INVALID_HANDLE);
    if (Service != INTERNET_SERVICE_HTTP)
        return FailNull(ERROR_INVALID_PARAMETER);
    if (UserName && HasCrOrLf(UserName))
        return FailNull(ERROR_INTERNET_INVALID_HEADER);
    auto c = std::make_shared<InternetImpl::Connection>();
    c->agent = s->agent;
    c->host = ServerName ? ServerName : ""; // checked when the request is sent
    c->port = ServerPort;                   // 0: the default of the request's scheme
    c->user = UserName ? UserName : "";
    c->password = Password ? Password : "";
    c->maxRecvSpeed = s->maxRecvSpeed.load();
    return Handles().add(std::move(c));
}

HINTERNET HttpOpenRequestA(HINTERNET Connection, const char* Verb, const char* ObjectName,
                           const char* Version, const char* Referrer, const char** AcceptTypes,
                           uint32_t Flags, uintptr_t Context) {
    // Always HTTP/1.0: the body framing relies on the server closing or on Content-Length.
    (void)Version;
    (void)Context;
    auto c = Find<InternetImpl::Connection>(Connection, Kind::Connection);
    if (!c)
        return FailNull(ERROR_INVALID_HANDLE);
    TransferSettings s;
    s.verb = Verb && *Verb ? Verb : "GET";
    if (!IsToken(s.verb))
        return FailNull(ERROR_INVALID_PARAMETER);
    if (Referrer && HasCrOrLf(Referrer))
        return FailNull(ERROR_INTERNET_INVALID_HEADER);
    if (!JoinAcceptTypes(AcceptTypes, s.accept))
        return FailNull(ERROR_INTERNET_INVALID_HEADER);
    s.agent = c->agent;
    s.host = c->host;
    s.secure = (Flags & INTERNET_FLAG_SECURE) != 0;
    s.port = c->port ? c->port : s.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    s.user = c->user;
    s.password = c->password;
    s.object = ObjectName ? ObjectName : "";
    s.referrer = Referrer ? Referrer : "";
    s.reload = (Flags & INTERNET_FLAG_RELOAD) != 0;
    s.connectTimeoutMs = DefaultConnectTimeoutMs.load();
    s.receiveTimeoutMs = DefaultReceiveTimeoutMs.load();
    s.maxRecvSpeed = c->maxRecvSpeed.load();

    InternetInitialize();
    auto r = std::make_shared<InternetImpl::Request>(std::move(s));
    if (!r->transfer.usable())
        return FailNull(ERROR_NOT_ENOUGH_MEMORY);
    return Handles().add(std::move(r));
}

bool HttpSendRequestA(HINTERNET Request, const char* Headers, uint32_t HeadersLength, const void* Optional,
                      uint32_t OptionalLength) {
    auto r = Find<InternetImpl::Request>(Request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(r->callMutex);
    using Phase = InternetImpl::Request::Phase;
    if (r->phase != Phase::Opened)
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if ((!Optional && OptionalLength > 0) || (!Headers && HeadersLength > 0 && HeadersLength != UINT32_MAX))
        return Fail(ERROR_INVALID_PARAMETER);

    std::vector<std::string> extra;
    if (Headers) {
        const size_t len = HeadersLength == UINT32_MAX ? std::strlen(Headers) : HeadersLength;
        if (!SplitHeaderLines(std::string_view(Headers, len), extra))
            return Fail(ERROR_INTERNET_INVALID_HEADER);
    }
    std::string body;
    if (OptionalLength > 0)
        body.assign(static_cast<const char*>(Optional), OptionalLength);
    if (const uint32_t error = r->transfer.send(extra, std::move(body))) {
        r->phase = Phase::SendFailed;
        r->sendError = error;
        return Fail(error, r->transfer.failureText());
    }
    r->phase = Phase::Sent;
    return true;
}

bool HttpQueryInfoA(HINTERNET Request, uint32_t InfoLevel, void* Buffer, uint32_t* BufferLength,
                    uint32_t* Index) {
    auto r = Find<InternetImpl::Request>(Request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!BufferLength)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(r->callMutex);
    if (InfoLevel != HTTP_QUERY_CONTENT_LENGTH && InfoLevel != HTTP_QUERY_STATUS_CODE &&
        InfoLevel != HTTP_QUERY_STATUS_TEXT && InfoLevel != HTTP_QUERY_CUSTOM)
        return Fail(ERROR_INVALID_PARAMETER);
    // The name asked for, read before the buffer is overwritten.
    std::string name;
    if (InfoLevel == HTTP_QUERY_CUSTOM) {
        if (!Buffer)
            return Fail(ERROR_INVALID_PARAMETER);
        const char* text = static_cast<const char*>(Buffer);
        name.assign(text, strnlen(text, *BufferLength));
        if (name.empty() || name.size() == *BufferLength)
            return Fail(ERROR_INVALID_PARAMETER);
    }
    if (r->phase != InternetImpl::Request::Phase::Sent || (Index && *Index != 0))
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);

    const ResponseHead& head = r->transfer.head();
    std::string text;
    if (InfoLevel == HTTP_QUERY_STATUS_CODE) {
        text = std::to_string(head.status);
    } else if (InfoLevel == HTTP_QUERY_STATUS_TEXT) {
        text = head.reason;
    } else if (InfoLevel == HTTP_QUERY_CUSTOM) {
        const auto field = std::find_if(head.fields.begin(), head.fields.end(),
                                        [&](const auto& f) { return SameText(f.first, name); });
        if (field == head.fields.end())
            return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
        text = field->second;
    } else {
        if (!head.contentLength)
            return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
        text = *head.contentLength;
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
    auto r = Find<InternetImpl::Request>(Request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!Read || (!Buffer && ToRead > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    *Read = 0;
    std::lock_guard lock(r->callMutex);
    using Phase = InternetImpl::Request::Phase;
    switch (r->phase) {
    case Phase::Opened:
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    case Phase::SendFailed:
        return Fail(r->sendError);
    case Phase::Sent:
        break;
    }
    uint32_t got = 0;
    if (const uint32_t error = r->transfer.read(static_cast<char*>(Buffer), ToRead, got))
        return Fail(error);
    *Read = got;
    return true;
}

bool InternetCloseHandle(HINTERNET Handle) {
    std::shared_ptr<Object> o = Handles().remove(Handle);
    if (!o)
        return Fail(ERROR_INVALID_HANDLE);
    // A call still running on another thread holds its own reference; tell it to give up.
    o->closed();
    return true;
}

bool InternetSetOptionA(HINTERNET Handle, uint32_t Option, const void* Buffer, uint32_t BufferLength) {
    if (Option == INTERNET_OPTION_MAX_RECV_SPEED)
        return SetMaxRecvSpeed(Handle, Buffer, BufferLength);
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
        DefaultReceiveTimeoutMs = std::max<uint32_t>(ms, 1);
    return true;
}

uint32_t InternetGetLastError() noexcept {
    return LastError();
}

bool InternetGetLastResponseInfoA(uint32_t* Error, char* Buffer, uint32_t* BufferLength) {
    if (!Error || !BufferLength)
        return FailLeavingInfo(ERROR_INVALID_PARAMETER);
    const std::string& text = LastInfoText();
    if (!Buffer || *BufferLength < text.size() + 1) {
        *BufferLength = static_cast<uint32_t>(text.size() + 1);
        return FailLeavingInfo(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(Buffer, text.c_str(), text.size() + 1);
    *Error = LastInfoError();
    *BufferLength = static_cast<uint32_t>(text.size());
    return true;
}
