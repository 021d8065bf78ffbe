/*
 * Copies a request's buffer high-water mark and pause count into Stats while holding its
 * callMutex; a handle that is no open request fails and leaves Stats untouched.
 */
#include "platform/core/testing/InternetTesting.h"

#include "platform/core/internet/InternetRegistry.h"

#include <mutex>

bool InternetTestingRequestStats(HINTERNET Request, InternetRequestStats& Stats) {
    auto r = InternetImpl::Find<InternetImpl::Request>(Request, InternetImpl::Kind::Request);
    if (!r)
        return InternetImpl::Fail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(r->callMutex);
    const InternetImpl::TransferStats s = r->transfer.stats();
    Stats.bufferHighWater = s.bufferHighWater;
    Stats.pauses = s.pauses;
    return true;
}
