// The portal page at the desktop's scale: with a logical density above 96 dots per inch (the fraction
// of the scale that Qt does not draw in device pixels), the page is zoomed to it, so that it reads at
// the size the rest of the window has.

#include "platform/media/WebView.h"
#include "tests/support/Wait.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(WebZoom, ThePageIsZoomedToTheLogicalDensity) {
    const qreal density = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    if (!qEnvironmentVariableIsEmpty("TV_EXPECT_DPI")) {
        ASSERT_EQ(density, qEnvironmentVariableIntValue("TV_EXPECT_DPI")) << "the screen's density";
    }
    TWebView view;
    view.resize(800, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 20000));
    bool loaded = false;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool Ok) { loaded = Ok; });
    view.setHtml("<!DOCTYPE html><html><body>Velquoria</body></html>");
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return loaded; }, 30s)) << "the page did not load";
    int width = -1;
    view.page()->runJavaScript("window.innerWidth", [&](const QVariant& Value) { width = Value.toInt(); });
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return width >= 0; }, 30s));
    // The page's CSS pixels are the view's divided by the zoom.
    EXPECT_NEAR(width, 800 * 96.0 / density, 2) << "at " << density << " dpi";
}

} // namespace
