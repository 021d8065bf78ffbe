// Prints how fast the internet client hands a body out in 1025-byte reads, with an optional busy wait
// after each read standing in for the worker's hand-over and write. Run by hand, not a test:
//   internet_read_probe HOST PORT OBJECT [WORK_NS_PER_READ] [ROUNDS]

#include "platform/core/internet/Internet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BusyFor(std::chrono::nanoseconds Ns) {
    const auto end = std::chrono::steady_clock::now() + Ns;
    while (std::chrono::steady_clock::now() < end) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HOST PORT OBJECT [WORK_NS_PER_READ] [ROUNDS]\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<uint16_t>(std::atoi(argv[2]));
    const std::chrono::nanoseconds work(argc > 4 ? std::atoll(argv[4]) : 0);
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    InternetInitialize();
    std::vector<double> rates;
    for (int round = 0; round < rounds; ++round) {
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        TInternetHandle session(InternetOpenA("probe", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        TInternetHandle connection(
            InternetConnectA(session.get(), argv[1], port, "", "", INTERNET_SERVICE_HTTP, 0, 0));
        TInternetHandle request(
            HttpOpenRequestA(connection.get(), "GET", argv[3], "HTTP/1.0", "", nullptr, 0, 0));
        if (!HttpSendRequestA(request.get(), "", 0, nullptr, 0)) {
            std::fprintf(stderr, "send failed: %u\n", InternetGetLastError());
            return 1;
        }
        char buf[1025];
        uint32_t n = 0;
        uint64_t total = 0;
        while (InternetReadFile(request.get(), buf, sizeof buf, &n) && n > 0) {
            total += n;
            if (work.count() > 0)
                BusyFor(work);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        const double mib = static_cast<double>(total) / (1024.0 * 1024.0);
        rates.push_back(mib / s);
        std::printf("round %d: %.1f MiB in %.3f s = %.0f MiB/s, CPU %.3f s (%.2f s per GiB)\n", round, mib, s,
                    mib / s, cpu, cpu / mib * 1024.0);
    }
    std::sort(rates.begin(), rates.end());
    std::printf("median %.0f MiB/s\n", rates[rates.size() / 2]);
    return 0;
}
