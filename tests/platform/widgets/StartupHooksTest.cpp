// The start-up hooks that modules register for the application object to run before Qt starts.

#include "platform/widgets/StartupHooks.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string& Ran() {
    static std::string ran;
    return ran;
}
void HookA() {
    Ran() += "a";
}
void HookB() {
    Ran() += "b";
}

TEST(StartupHooks, RunInRegistrationOrderAndEachOnceHoweverOftenRegistered) {
    Ran().clear();
    EXPECT_TRUE(RegisterStartupHook(HookB));
    EXPECT_TRUE(RegisterStartupHook(HookA));
    EXPECT_TRUE(RegisterStartupHook(HookB));
    EXPECT_TRUE(RegisterStartupHook(nullptr));
    RunStartupHooks();
    EXPECT_EQ(Ran(), "ba");
}

} // namespace
