// The main window on the window system the program is started on: run by wayland_test.sh under a
// headless Wayland compositor (weston), where the window must show and its gauge repaint; ctest also runs
// it offscreen.

#include "app/Unit1.h"
#include "platform/widgets/RasterIsland.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class PaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(Watched, Event);
    }
};

TEST(WindowSystem, TheWindowShowsAndItsGaugeRepaintsOnEachNewPercentage) {
    if (const char* expected = std::getenv("TV_EXPECT_PLATFORM")) {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), expected);
    }
    // The test support's application object, with message boxes recorded.
    guitest::ClearBoxes();
    TForm1* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window(), 20000)) << "the window was never shown";
    auto* island = qobject_cast<RasterIsland*>(form->Gauge1->Widget());
    ASSERT_NE(island, nullptr);
    PaintCounter counter;
    island->Face()->installEventFilter(&counter);

    form->Gauge1->SetMaxValue(1000);
    for (const int progress : {250, 500, 1000}) {
        const int before = counter.Paints;
        form->Gauge1->SetProgress(progress);
        EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return counter.Paints > before; }, 10s))
            << "no repaint at " << progress;
        EXPECT_EQ(form->Gauge1->PercentDone(), progress / 10);
    }
    island->Face()->removeEventFilter(&counter);
    EXPECT_TRUE(guitest::Boxes().empty());
    delete form;
}

} // namespace
