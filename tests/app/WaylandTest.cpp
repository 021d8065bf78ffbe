// The main window on the window system the program is started on: run by wayland_test.sh on X11,
// where it leaves the X server's picture of the window, and under a headless Wayland compositor
// (weston), where the window must show whole as on X11, at once, and its gauge repaint; ctest also runs
// it offscreen.

#include "app/Unit1.h"
#include "platform/widgets/RasterIsland.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>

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

// The compositor's picture of its whole screen (weston-screenshooter, which weston --debug allows).
QImage CompositorPicture() {
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(20000) || shooter.exitCode() != 0)
        return {};
    const QStringList taken = QDir(folder.path()).entryList({QStringLiteral("*.png")});
    return taken.isEmpty() ? QImage()
                           : QImage(folder.filePath(taken.first())).convertToFormat(QImage::Format_RGB32);
}

// The share of Window's pixels that differ by more than a little from Picture's at Place.
double Differing(const QImage& Picture, const QImage& Window, QPoint Place) {
    qint64 differing = 0;
    for (int y = 0; y < Window.height(); ++y)
        for (int x = 0; x < Window.width(); ++x) {
            const QPoint at = Place + QPoint(x, y);
            if (!Picture.rect().contains(at)) {
                ++differing;
                continue;
            }
            const QRgb a = Picture.pixel(at), b = Window.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 16 || std::abs(qGreen(a) - qGreen(b)) > 16 ||
                std::abs(qBlue(a) - qBlue(b)) > 16)
                ++differing;
        }
    return double(differing) / (qint64(Window.width()) * Window.height());
}

// Where Window shows in Picture, and the share of its pixels that differ there: it is looked for near
// the box of what is not Background (the compositor may draw a shadow or the pointer beside it).
std::pair<QPoint, double> Find(const QImage& Picture, const QImage& Window, QRgb Background) {
    QRect box;
    for (int y = 0; y < Picture.height(); ++y)
        for (int x = 0; x < Picture.width(); ++x)
            if ((Picture.pixel(x, y) & 0xFFFFFF) != (Background & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    if (box.isEmpty())
        return {{}, 1};
    std::pair<QPoint, double> best{box.topLeft(), 2};
    // A coarse look over every place first, then the whole window at the best few.
    const QImage small = Window.copy(0, 0, std::min(Window.width(), 64), std::min(Window.height(), 64));
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -12; dx <= 12; ++dx) {
            const QPoint place = box.topLeft() + QPoint(dx, dy);
            if (Differing(Picture, small, place) < 0.05) {
                const double whole = Differing(Picture, Window, place);
                if (whole < best.second)
                    best = {place, whole};
            }
        }
    if (best.second > 1)
        best.second = Differing(Picture, Window, box.topLeft());
    return best;
}

// The share of pixels in which A and B differ by more than a little; 1 when their sizes differ.
double Differing(const QImage& A, const QImage& B) {
    return A.size() != B.size() ? 1 : Differing(A, B, QPoint());
}

// On X11 (TV_WINDOW_PICTURE set): leaves the X server's picture of the shown window there. Under
// Wayland (TV_X11_PICTURE set): the compositor shows the whole window as X11 does, with nothing else
// having been asked of the window first (an accessibility query once made it draw whole).
TEST(WindowSystem, TheWholeWindowShowsAtOnceAsOnX11) {
    const QString record = qEnvironmentVariable("TV_WINDOW_PICTURE");
    const QString compare = qEnvironmentVariable("TV_X11_PICTURE");
    if (record.isEmpty() && compare.isEmpty())
        GTEST_SKIP() << "run by wayland_test.sh";
    guitest::ClearBoxes();
    TForm1* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window(), 20000)) << "the window was never shown";
    QMainWindow* window = form->Window();
    if (!record.isEmpty()) {
        // The X server's picture, once the window has painted.
        QImage picture;
        const bool painted = tvtest::ProcessEventsUntil(
            [&] {
                picture = window->screen()
                              ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
                return !picture.isNull() &&
                       Differing(picture, guitest::Grab(window).convertToFormat(QImage::Format_RGB32)) < 0.01;
            },
            20s);
        EXPECT_TRUE(painted) << "the X server's picture is not the window's";
        EXPECT_TRUE(picture.save(record));
        delete form;
        return;
    }
    const QImage x11(compare);
    ASSERT_FALSE(x11.isNull()) << compare.toStdString();
    const QRgb background = 0xFF000000 | qEnvironmentVariable("TV_BACKGROUND").toUInt(nullptr, 16);
    QImage shown;
    double differing = 1;
    QPoint place;
    const QImage expected = x11.convertToFormat(QImage::Format_RGB32);
    // The first frames may take a moment; a window that shows a part of itself never gets closer.
    tvtest::ProcessEventsUntil(
        [&] {
            const QImage picture = CompositorPicture();
            if (picture.isNull())
                return false;
            std::tie(place, differing) = Find(picture, expected, background);
            shown = picture.copy(QRect(place, expected.size()));
            return differing < 0.01;
        },
        20s);
    const QString screens = qEnvironmentVariable("TV_SCREENSHOT_DIR");
    if (!screens.isEmpty()) {
        x11.save(screens + "/window-x11.png");
        shown.save(screens + "/window-wayland.png");
    }
    EXPECT_LT(differing, 0.01) << "the compositor's picture differs from X11's in " << differing * 100
                               << " % of its pixels";
    delete form;
}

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
