// The Chromium flags prepared for the web view: the environment's proxy in Chromium's terms, the
// caller's own choices left alone, and no background traffic.

#include "platform/media/WebView.h"

#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> Words(const std::string& Text) {
    std::vector<std::string> words;
    std::istringstream in(Text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

int CountWordsStartingWith(const std::string& Flags, const std::string& Prefix) {
    int n = 0;
    for (const std::string& w : Words(Flags))
        n += w.starts_with(Prefix) ? 1 : 0;
    return n;
}

struct Row {
    const char* Name;
    const char* Existing;
    const char* HttpProxy;
    const char* NoProxy;
    std::vector<std::string> Present; // whole flags that must be there
    std::vector<std::string> Absent;  // flag prefixes that must not
};

TEST(WebViewFlagsTest, TheEnvironmentsProxyIsPassedOnUnlessTheCallerChoseOne) {
    const Row rows[] = {
        {"no proxy",
         "",
         nullptr,
         nullptr,
         {},
         {"--proxy-server", "--no-proxy-server", "--proxy-bypass-list"}},
        {"empty proxy", "", "", "localhost", {}, {"--proxy-server", "--proxy-bypass-list"}},
        {"plain",
         "",
         "http://127.0.0.1:18080",
         nullptr,
         {"--proxy-server=http://127.0.0.1:18080"},
         {"--proxy-bypass-list"}},
        {"credentials and path",
         "",
         "http://user:secret@proxy.lan:3128/",
         nullptr,
         {"--proxy-server=http://proxy.lan:3128"},
         {}},
        {"no scheme", "", "127.0.0.1:3128", nullptr, {"--proxy-server=http://127.0.0.1:3128"}, {}},
        {"no port: curl's 1080",
         "",
         "http://proxy.lan",
         nullptr,
         {"--proxy-server=http://proxy.lan:1080"},
         {}},
        {"IPv6", "", "http://[::1]:3128", nullptr, {"--proxy-server=http://[::1]:3128"}, {}},
        {"socks5h", "", "socks5h://127.0.0.1:1080", nullptr, {"--proxy-server=socks5://127.0.0.1:1080"}, {}},
        {"unusable scheme", "", "ftp://proxy.lan:21", nullptr, {}, {"--proxy-server"}},
        {"no host", "", "http://", nullptr, {}, {"--proxy-server"}},
        {"bypass list",
         "",
         "http://p.lan:1",
         " localhost, .example.com,,10.0.0.0/8, 127.0.0.1",
         {"--proxy-server=http://p.lan:1",
          "--proxy-bypass-list=localhost;*.localhost;example.com;*.example.com;10.0.0.0/8;127.0.0.1"},
         {}},
        {"bypass everything", "", "http://p.lan:1", "*", {"--no-proxy-server"}, {"--proxy-server"}},
        {"caller's proxy wins",
         "--proxy-server=socks5://127.0.0.2:1080",
         "http://127.0.0.1:3128",
         "x.org",
         {"--proxy-server=socks5://127.0.0.2:1080"},
         {"--proxy-bypass-list"}},
        {"caller's no-proxy wins",
         "--no-proxy-server",
         "http://127.0.0.1:3128",
         nullptr,
         {"--no-proxy-server"},
         {"--proxy-server"}},
        {"caller's bypass list wins",
         "--proxy-bypass-list=a.org",
         "http://127.0.0.1:3128",
         nullptr,
         {"--proxy-bypass-list=a.org"},
         {"--proxy-server"}},
    };
    for (const Row& row : rows) {
        const std::string flags = WebViewChromiumFlags(row.Existing, row.HttpProxy, row.NoProxy);
        for (const std::string& flag : row.Present) {
            int count = 0;
            for (const std::string& w : Words(flags))
                count += w == flag ? 1 : 0;
            EXPECT_EQ(count, 1) << row.Name << ": " << flag << " in: " << flags;
        }
        for (const std::string& prefix : row.Absent)
            EXPECT_EQ(CountWordsStartingWith(flags, prefix), 0)
                << row.Name << ": " << prefix << " in: " << flags;
        // Of the proxy settings there is only ever one of each.
        for (const char* prefix : {"--proxy-server", "--no-proxy-server", "--proxy-bypass-list"})
            EXPECT_LE(CountWordsStartingWith(flags, prefix), 1) << row.Name << ": " << flags;
    }
}

TEST(WebViewFlagsTest, CallersFlagsAreKeptAndQuietFlagsAddedOnce) {
    const std::string existing = "--lang=pl --disable-background-networking";
    const std::string flags = WebViewChromiumFlags(existing, nullptr, nullptr);
    EXPECT_TRUE(flags.starts_with(existing + " ")) << flags;
    for (const char* quiet : {"--disable-background-networking", "--disable-component-update"})
        EXPECT_EQ(CountWordsStartingWith(flags, quiet), 1) << quiet << " in: " << flags;
}

// What PrepareWebViewPlatform found and left, before the application object was created.
struct Prepared {
    std::string Flags;
    std::string Sandbox; // "unset" when the variable is not set
    bool SharedContexts;
};
const Prepared Before = [] {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--lang=pl", 1);
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    setenv("http_proxy", "http://127.0.0.1:3128", 1);
    unsetenv("no_proxy");
    setenv("NO_PROXY", "velquoria.example", 1);
    PrepareWebViewPlatform();
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const char* sandbox = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    return Prepared{flags ? flags : "", sandbox ? sandbox : "unset",
                    QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)};
}();

TEST(WebViewFlagsTest, PreparingThePlatformSetsChromiumsEnvironment) {
    EXPECT_TRUE(Before.Flags.starts_with("--lang=pl ")) << Before.Flags;
    EXPECT_EQ(CountWordsStartingWith(Before.Flags, "--proxy-server=http://127.0.0.1:3128"), 1)
        << Before.Flags;
    EXPECT_EQ(
        CountWordsStartingWith(Before.Flags, "--proxy-bypass-list=velquoria.example;*.velquoria.example"), 1)
        << Before.Flags;
    EXPECT_EQ(Before.Sandbox, geteuid() == 0 ? "1" : "unset");
    EXPECT_TRUE(Before.SharedContexts);
}

} // namespace
