// Runs before the test main creates the QApplication, as the web view needs. The view goes to no proxy
// whatever a test sets for the downloads, so that its own requests never reach a test's server.

#include "platform/media/WebView.h"

#include <cstdlib>

namespace {

[[maybe_unused]] const bool Prepared = [] {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-proxy-server", 1);
    PrepareWebViewPlatform();
    return true;
}();

} // namespace
