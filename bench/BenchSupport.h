#pragma once
// What the benchmarks share: the process's own CPU, the median of a row's rounds, and the actions a
// child peer (curl, sha256sum...) is started with.

#include <algorithm>
#include <cmath>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <vector>

namespace bench {

inline double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User and system time of this process so far, every thread's.
inline double CpuOfSelf() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

inline double Median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The actions a child is started with, freed when this goes.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&FActions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &FActions; }

private:
    posix_spawn_file_actions_t FActions;
};

} // namespace bench
