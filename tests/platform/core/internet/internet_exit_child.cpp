// A program that downloads on a worker thread and returns from main as soon as the worker says it is
// done, while the worker is still releasing its handles: what a program using the download component
// does. Run by InternetExitTest; argv[1] is the port of a server on 127.0.0.1, argv[2] "init" makes
// main set the client up first, as the component's constructor does.

#include "platform/core/internet/Internet.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
    if (std::strcmp(argv[2], "init") == 0)
        InternetInitialize();
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> finished = done->get_future();
    std::thread worker([done, port] {
        TInternetHandle session(
            InternetOpenA("exit-test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        TInternetHandle connection(
            InternetConnectA(session.get(), "127.0.0.1", port, "", "", INTERNET_SERVICE_HTTP, 0, 0));
        const char* accept[] = {"Accept: */*", nullptr};
        TInternetHandle request(
            HttpOpenRequestA(connection.get(), "GET", "/file.bin", "HTTP/1.0", "", accept, 0, 0));
        bool ok = HttpSendRequestA(request.get(), "", 0, nullptr, 0);
        char buf[1025];
        uint32_t n = 0;
        size_t total = 0;
        while (ok && (ok = InternetReadFile(request.get(), buf, sizeof buf, &n)) && n > 0)
            total += n;
        done->set_value(ok && total > 0);
        // The handles go after the word is out, as a worker's locals do; give main time to be gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    worker.detach();
    return finished.get() ? 0 : 3;
}
