#pragma once
// Work that a module needs done before Qt's application object exists, such as the web view's engine
// settings. A module registers its hook from a static initializer in the file that defines what needs
// it, so the hook is linked in exactly when that is; the application object runs the hooks, in the
// order they were registered, just before it creates Qt's application object.

#include <vector>

using TStartupHook = void (*)();

// Returns true, so that a static initializer can hold the result. A hook registered twice runs once.
bool RegisterStartupHook(TStartupHook Hook);
const std::vector<TStartupHook>& StartupHooks();
void RunStartupHooks();
