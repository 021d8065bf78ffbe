// A program that asks THTTPGet to wait for a download where there is no UI thread to wait on: with no
// application object at all, or from a thread that is not the UI thread. The call must raise and start
// nothing, not spin. Prints "raised: MESSAGE" (exit 0) or "returned" (exit 1).
//   wait_without_application no-application|other-thread URL FILE

#include "download/HTTPGet.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    std::unique_ptr<QCoreApplication> app;
    const bool otherThread = std::strcmp(argv[1], "other-thread") == 0;
    if (otherThread)
        app = std::make_unique<QCoreApplication>(argc, argv);
    THTTPGet get(nullptr);
    get.URL = argv[2];
    get.FileName = argv[3];
    get.WaitThread = true;
    std::string raised;
    bool returned = false;
    auto download = [&] {
        try {
            get.DownloadToFile();
            returned = true;
        } catch (const Exception& e) {
            raised = e.Message();
        }
    };
    if (otherThread)
        std::thread(download).join();
    else
        download();
    if (returned) {
        std::printf("returned\n");
        return 1;
    }
    std::printf("raised: %s\n", raised.c_str());
    return get.Worker == nullptr ? 0 : 1;
}
