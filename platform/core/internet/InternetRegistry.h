#pragma once
// The table from handle values to the objects behind them.

#include "platform/core/internet/Internet.h"
#include "platform/core/internet/InternetHandles.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace InternetImpl {

class Registry {
public:
    HINTERNET add(std::shared_ptr<Object> O);
    std::shared_ptr<Object> find(HINTERNET H) const;
    // Takes the object out; a call still running on it keeps its own reference.
    std::shared_ptr<Object> remove(HINTERNET H);

private:
    mutable std::mutex mutex_;
    uintptr_t nextId_ = 0x10000;
    std::unordered_map<HINTERNET, std::shared_ptr<Object>> objects_;
};

Registry& Handles();

// Leaves Code as this thread's last error (InternetGetLastError), with Text as what it has to say
// beyond the code (InternetGetLastResponseInfoA), and gives false.
bool Fail(uint32_t Code, std::string_view Text = {});
// The same for a failure of InternetGetLastResponseInfoA itself, which leaves what it reports alone.
bool FailLeavingInfo(uint32_t Code);
uint32_t LastError() noexcept;
// The code and the text of the last Fail.
uint32_t LastInfoError() noexcept;
const std::string& LastInfoText() noexcept;

template <class T> std::shared_ptr<T> Find(HINTERNET H, Kind K) {
    std::shared_ptr<Object> o = Handles().find(H);
    if (!o || o->kind != K)
        return nullptr;
    return std::static_pointer_cast<T>(std::move(o));
}

} // namespace InternetImpl
