// The gauge's island: its repaints stay in its own window, and a grab still shows what it draws.

#include "platform/widgets/RasterIsland.h"

#include "platform/widgets/Form.h"
#include "platform/widgets/Gauge.h"
#include "platform/widgets/Panel.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Counts the paint events of watched widgets to show that a gauge's progress repaints only its own
// face. The filter passes each event on to the base class, so the widgets still paint as usual.
// The test lets the paints from showing the form settle, clears both counters, then moves the
// progress and waits for the face each time. The surroundings must still stand at zero before the
// final grab checks the picture.
class PaintCounter : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint)
            ++Count;
        return QObject::eventFilter(Watched, Event);
    }
};

// Paints itself whole, so that a repaint of it repaints nothing beneath it.
class Sentinel : public QWidget {
public:
    explicit Sentinel(QWidget* Parent) : QWidget(Parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    int Count = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::gray);
        ++Count;
    }
};

// Asks for a repaint of Widget and waits until it has been painted: its window has painted by then
// everything that was due in it, as one window's repaints are painted together.
bool RepaintedThrough(Sentinel& Widget) {
    const int before = Widget.Count;
    Widget.update();
    return tvtest::ProcessEventsUntil([&] { return Widget.Count > before; }, 5s);
}

TEST(RasterIsland, GaugeRepaintsInItsOwnWindowWithoutRepaintingTheWindowAroundIt) {
    TForm form(nullptr);
    form.SetBorderStyle(bsSingle);
    form.SetClientWidth(300);
    form.SetClientHeight(100);
    TPanel* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 300, 60);
    TGauge* gauge = new TGauge(&form);
    gauge->SetParent(panel);
    gauge->SetBounds(100, 8, 169, 33);
    // Below the panel, in the window around the gauge.
    auto* sentinel = new Sentinel(form.Window()->centralWidget());
    sentinel->setGeometry(0, 70, 20, 20);
    ASSERT_TRUE(guitest::ShowAndWait(&form));
    auto* island = dynamic_cast<RasterIsland*>(gauge->Widget());
    ASSERT_NE(island, nullptr);

    PaintCounter around, face;
    panel->Widget()->installEventFilter(&around);
    form.Window()->centralWidget()->installEventFilter(&around);
    island->installEventFilter(&around);
    island->Face()->installEventFilter(&face);
    // What the showing left to paint is painted, in the gauge's window and in the one around it.
    gauge->SetProgress(5);
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return face.Count > 0; }, 5s));
    ASSERT_TRUE(RepaintedThrough(*sentinel));
    around.Count = face.Count = 0;

    for (int percent : {10, 50, 90}) {
        SCOPED_TRACE(percent);
        const int before = face.Count;
        gauge->SetProgress(percent);
        EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return face.Count > before; }, 5s))
            << "the gauge was not repainted";
    }
    // A repaint the gauge caused around it would be painted with the sentinel's.
    ASSERT_TRUE(RepaintedThrough(*sentinel));
    EXPECT_EQ(around.Count, 0) << "the gauge's repaints repainted the window around it";

    // A grab of the window around it still shows the gauge as it stands: the bar ends at 90 %.
    const QImage image = guitest::Grab(panel->Widget());
    const int bar = TGauge::BarWidth(167, 90);
    EXPECT_EQ(image.pixelColor(100 + bar, 8 + 3), QColor(Qt::black)) << "last bar column";
    EXPECT_EQ(image.pixelColor(100 + 1 + bar, 8 + 3), QColor(Qt::white)) << "first empty column";
}

} // namespace
