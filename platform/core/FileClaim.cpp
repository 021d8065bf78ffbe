/*
 * Keeps a registry of live claims under one lock, so that an exit can unlink the files of claims
 * whose destructors will not run.
 */
#include "platform/core/FileClaim.h"

#include <mutex>
#include <set>
#include <unistd.h>

namespace {

std::mutex& ClaimsLock() {
    static std::mutex lock;
    return lock;
}
std::set<TFileClaim*>& Claims() {
    static std::set<TFileClaim*> claims;
    return claims;
}

} // namespace

TFileClaim::TFileClaim(std::string FileName) : FFileName(std::move(FileName)) {
    std::lock_guard lock(ClaimsLock());
    Claims().insert(this);
}

TFileClaim::~TFileClaim() {
    std::lock_guard lock(ClaimsLock());
    Claims().erase(this);
    if (FClaimed)
        ::unlink(FFileName.c_str());
}

void TFileClaim::Keep() noexcept {
    std::lock_guard lock(ClaimsLock());
    FClaimed = false;
}

void RemoveFileClaims() noexcept {
    std::lock_guard lock(ClaimsLock());
    for (TFileClaim* claim : Claims()) {
        if (claim->FClaimed)
            ::unlink(claim->FFileName.c_str());
        // Cleared so that a destructor running later does not unlink a file made since under the
        // same name.
        claim->FClaimed = false;
    }
}
