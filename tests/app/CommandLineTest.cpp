// What is left of the command line once the application object has taken its own options: the
// program accepts nothing of its own, and leaves what follows --webEngineArgs to the web engine.

#include "platform/desktop/CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Row {
    const char* Name;
    std::vector<std::string> Arguments; // after the program's name
    bool Accepted;
};

const Row Rows[] = {
    {"nothing", {}, true},
    {"the web engine's own", {"--webEngineArgs", "--disable-gpu", "--remote-debugging-port=9222"}, true},
    {"even a help request, after the separator", {"--webEngineArgs", "--help"}, true},
    {"an unknown option", {"--bogus"}, false},
    {"an unknown option before the separator", {"--bogus", "--webEngineArgs", "--disable-gpu"}, false},
    {"a file to open", {"file.zip"}, false},
};

TEST(CommandLine, WhatIsLeftForTheProgramIsRefusedExceptTheWebEnginesPart) {
    for (const Row& row : Rows) {
        std::vector<std::string> words{"tarvenox"};
        words.insert(words.end(), row.Arguments.begin(), row.Arguments.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        EXPECT_EQ(CommandLineAccepted(static_cast<int>(words.size()), argv.data()), row.Accepted) << row.Name;
    }
}

} // namespace
