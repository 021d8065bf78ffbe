#pragma once
// A scriptable HTTP server on loopback for tests. Each connection is served by a script: a list of
// actions done in order after the request has been read (send bytes, pause, stall until the server
// stops, close, reset). It records every request it received, raw, for the test to check.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tvtest {

// A file the server answers for as one that takes ranges does: 200 with the whole file; for
// "Range: bytes=K-" (or K-L) 206 with "Content-Range: bytes K-L/size", unless an If-Range names
// neither the ETag nor the Last-Modified (then 200); 416 with "Content-Range: bytes */size" for a start
// at or past the end. The bytes are made as they are sent, so a file may be larger than memory.
struct Resource {
    uint64_t size = 0;
    // Count bytes of the file from Offset; none: 'a' + Offset % 26.
    std::function<void(uint64_t Offset, char* Bytes, size_t Count)> fill;
    std::string etag, lastModified; // sent when not empty
    bool ranges = true;             // false: a Range is ignored (always 200, no Accept-Ranges)
    // The connection is closed after this many body bytes of an answer.
    uint64_t closeAfter = UINT64_MAX;
};

struct Action {
    enum class Kind {
        Send,  // send Bytes
        Sleep, // wait Ms milliseconds
        Stall, // send nothing more and keep the connection open until the server is destroyed
        Close, // close the connection normally (also done after the last action)
        Reset, // abort the connection (RST)
        Serve, // answer the request for Resource by its Range and If-Range
    };
    Kind kind = Kind::Send;
    std::string bytes;
    int ms = 0;
    std::shared_ptr<const Resource> resource = {};
};

struct Script {
    std::vector<Action> actions;
    // false: answer without waiting for the request (or never read it)
    bool readRequest = true;

    Script& send(std::string b);
    Script& sleep(int ms);
    Script& stall();
    Script& close();
    Script& reset();
    Script& serve(Resource r);
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// "HTTP/1.0 <status>\r\n<headers>\r\n" + body, in one piece. Status is the whole status text, e.g. "200 OK".
Script Response(const std::string& status, const Headers& headers, const std::string& body);
// A 200 response with a correct Content-Length.
Script Ok(const std::string& body);
// A 200 response without Content-Length, closed after the body.
Script OkWithoutLength(const std::string& body);
// A response whose body is sent in the given pieces, with PauseMs between them.
Script Pieces(const std::string& head, const std::vector<std::string>& bodyPieces, int pauseMs = 0);
// Accepts the connection, reads the request and never answers.
Script NoAnswer();
// Answers the request for R (see Resource).
Script Serve(Resource r);

class TestHttpServer {
public:
    // Listens on Address:Port (Port 0: any free port) and serves until destroyed.
    explicit TestHttpServer(uint16_t port = 80, const std::string& address = "127.0.0.1");
    ~TestHttpServer(); // stops: ends stalls, closes every connection, joins its threads
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t port() const;
    // The script of the next connection; when none is queued the default is used.
    void enqueue(Script s);
    void setDefault(Script s); // initially: a 404 response with a correct Content-Length

    // Raw bytes received per connection, in order of arrival: the request head and any body read
    // (a body is read when the request has a Content-Length). A connection that ends before its
    // request is complete leaves what came; one whose script does not read the request leaves none.
    std::vector<std::string> requests() const;
    size_t connectionCount() const;
    bool waitForRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tvtest
