#include "platform/widgets/StartupHooks.h"

#include <algorithm>

namespace {

// Built on first use, since registrations come from other files' static initializers.
std::vector<TStartupHook>& Hooks() {
    static std::vector<TStartupHook> hooks;
    return hooks;
}

} // namespace

bool RegisterStartupHook(TStartupHook Hook) {
    if (Hook != nullptr && std::find(Hooks().begin(), Hooks().end(), Hook) == Hooks().end())
        Hooks().push_back(Hook);
    return true;
}

const std::vector<TStartupHook>& StartupHooks() {
    return Hooks();
}

void RunStartupHooks() {
    for (TStartupHook hook : Hooks())
        hook();
}
