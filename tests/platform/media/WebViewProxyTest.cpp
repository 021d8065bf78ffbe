// The web view asks for pages through the proxy that the environment names, as the program's
// downloads do. In a private network: the proxy's port is fixed and the portal's name leads nowhere else.

#include "platform/media/WebView.h"
#include "tests/platform/media/PageServer.h"
#include "tests/support/Wait.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr uint16_t ProxyPort = 3128;

const bool PlatformPrepared = [] {
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    // the trailing slash as people write it
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(ProxyPort) + "/").c_str(), 1);
    PrepareWebViewPlatform();
    return true;
}();

TEST(WebViewProxyTest, PagesAreAskedForThroughTheEnvironmentsProxy) {
    ASSERT_TRUE(PlatformPrepared);
    tvtest::TPageServer proxy(ProxyPort);
    proxy.Route("http://www.velquoria.example/", "text/html",
                "<!DOCTYPE html><html><head><title>Through the proxy</title></head></html>");
    TWebView view;
    view.resize(320, 240);
    view.show();

    view.Navigate(u"http://www.velquoria.example/");
    EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return view.title() == "Through the proxy"; }, 30s))
        << "title: " << view.title().toStdString();
    ASSERT_FALSE(proxy.RequestLines().isEmpty());
    EXPECT_TRUE(proxy.RequestLines().first().startsWith("GET http://www.velquoria.example/ HTTP/1."))
        << proxy.RequestLines().first().toStdString();
}

} // namespace
