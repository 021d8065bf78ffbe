// The program's window brings the web view's platform preparation along as a start-up hook: linked as
// the program links it, with nothing here naming the web view, the hook is there and does its work.

#include "app/Unit1.h"
#include "platform/widgets/StartupHooks.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// What the program's entry does with the window, so that the linker takes what the program takes.
[[maybe_unused]] TForm1* (*const MakeWindow)(TComponent*) = [](TComponent* Owner) {
    return new TForm1(Owner);
};

TEST(Startup, TheWindowsWebViewRegistersItsPlatformPreparation) {
    ASSERT_FALSE(StartupHooks().empty());
    unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    RunStartupHooks();
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    ASSERT_NE(flags, nullptr);
    EXPECT_NE(std::string(flags).find("--disable-background-networking"), std::string::npos) << flags;
}

} // namespace
