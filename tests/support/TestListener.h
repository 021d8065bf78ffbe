#pragma once
// The listening side that the loopback test servers share: a socket listening on a numeric address,
// a thread that accepts its connections in order and gives each a thread of its own, and a stop that
// every one of those threads can wait on. The waits and sends here end as soon as the stop comes.

#include "platform/core/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tvtest {

enum class Wait { Ready, Stopped, TimedOut };

// Waits until Fd is ready for Events, StopFd turns readable, or TimeoutMs passes (-1: no limit).
Wait WaitFor(int Fd, short Events, int StopFd, int TimeoutMs = -1);
// Sends all of Data on the non-blocking Fd, waiting for room as it needs; false when a send fails or
// the stop comes first.
bool SendAll(int Fd, const char* Data, std::size_t Size, int StopFd);

class TestListener {
public:
    // Called on the accepting thread for each connection, in the order they come: what it returns runs
    // on the connection's own thread. The connection is non-blocking.
    using Accept = std::function<std::function<void()>(UniqueFd Connection)>;

    // Listens on Address:Port (Port 0: any free port). Owner names the server in the errors it raises
    // (std::runtime_error) when it cannot listen.
    TestListener(const std::string& Owner, const std::string& Address, uint16_t Port);
    // Stops, if started and not yet stopped.
    ~TestListener();
    TestListener(const TestListener&) = delete;
    TestListener& operator=(const TestListener&) = delete;

    uint16_t port() const;
    // Turns readable, for good, once the listener stops.
    int stopFd() const;
    // Accepts from now on, until stopped; once only.
    void start(Accept OnAccept);
    // Tells every thread to stop, and joins the accepting thread and every connection's thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tvtest
