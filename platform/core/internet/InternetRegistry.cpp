#include "platform/core/internet/InternetRegistry.h"

namespace InternetImpl {

namespace {

thread_local uint32_t ThreadLastError = 0;
// What the last failure that went with a call's own work had to say, and its code.
thread_local uint32_t ThreadInfoError = 0;
thread_local std::string ThreadInfoText;

} // namespace

HINTERNET Registry::add(std::shared_ptr<Object> O) {
    std::lock_guard lock(mutex_);
    // Handle values are never reused, so a stale handle cannot reach a newer object.
    nextId_ += 16;
    HINTERNET h = reinterpret_cast<HINTERNET>(nextId_);
    objects_.emplace(h, std::move(O));
    return h;
}

std::shared_ptr<Object> Registry::find(HINTERNET H) const {
    if (!H)
        return nullptr;
    std::lock_guard lock(mutex_);
    auto it = objects_.find(H);
    return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<Object> Registry::remove(HINTERNET H) {
    if (!H)
        return nullptr;
    std::lock_guard lock(mutex_);
    auto it = objects_.find(H);
    if (it == objects_.end())
        return nullptr;
    std::shared_ptr<Object> o = std::move(it->second);
    objects_.erase(it);
    return o;
}

Registry& Handles() {
    // Never destroyed: a worker may still close its handles while the process exits.
    static Registry& r = *new Registry;
    return r;
}

bool Fail(uint32_t Code, std::string_view Text) {
    ThreadLastError = Code;
    ThreadInfoError = Code;
    ThreadInfoText.assign(Text);
    return false;
}

bool FailLeavingInfo(uint32_t Code) {
    ThreadLastError = Code;
    return false;
}

uint32_t LastError() noexcept {
    return ThreadLastError;
}

uint32_t LastInfoError() noexcept {
    return ThreadInfoError;
}

const std::string& LastInfoText() noexcept {
    return ThreadInfoText;
}

} // namespace InternetImpl
