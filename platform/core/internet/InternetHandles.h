#pragma once
// The objects behind the internet client's handles: a session, a connection and a request, each
// holding copies of what the next one needs, so closing a parent leaves its children working.

#include "platform/core/internet/InternetTransfer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace InternetImpl {

enum class Kind { Session, Connection, Request };

struct Object {
    explicit Object(Kind K) : kind(K) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const Kind kind;
    // The handle has been closed: a call on it still running on another thread gives up.
    virtual void closed() {}
};

struct Session final : Object {
    Session() : Object(Kind::Session) {}
    std::optional<std::string> agent;
    std::atomic<uint64_t> maxRecvSpeed{0}; // for the connections opened afterwards
};

struct Connection final : Object {
    Connection() : Object(Kind::Connection) {}
    std::optional<std::string> agent;
    std::string host;
    uint16_t port = 0; // the default of the request's scheme
    std::string user;
    std::string password;
    std::atomic<uint64_t> maxRecvSpeed{0}; // for the requests opened afterwards
};

struct Request final : Object {
    explicit Request(TransferSettings Settings) : Object(Kind::Request), transfer(std::move(Settings)) {}
    void closed() override { transfer.cancel(); }

    // Serialises calls on this request made from different threads.
    std::mutex callMutex;
    enum class Phase { Opened, SendFailed, Sent };
    Phase phase = Phase::Opened;
    uint32_t sendError = 0;
    Transfer transfer;
};

} // namespace InternetImpl
