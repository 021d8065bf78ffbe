// The main window on the window system the program is started on: run by wayland_test.sh on X11,
// where it leaves the X server's picture of the window, and under a headless Wayland compositor
// (weston), where the window must show every pixel as on X11, at once and with its title bar, and its
// gauge repaint; ctest also runs it offscreen.

#include "app/Unit1.h"
#include "platform/widgets/RasterIsland.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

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

// The number of Window's pixels that are not exactly Picture's at Place (one outside Picture is not),
// counted up to Enough.
qint64 DifferingPixels(const QImage& Picture, const QImage& Window, QPoint Place,
                       qint64 Enough = std::numeric_limits<qint64>::max()) {
    qint64 differing = 0;
    for (int y = 0; y < Window.height() && differing < Enough; ++y) {
        const int at = Place.y() + y;
        if (at < 0 || at >= Picture.height()) {
            differing += Window.width();
            continue;
        }
        const auto* shown = reinterpret_cast<const QRgb*>(Picture.constScanLine(at));
        const auto* own = reinterpret_cast<const QRgb*>(Window.constScanLine(y));
        for (int x = 0; x < Window.width(); ++x) {
            const int across = Place.x() + x;
            if (across < 0 || across >= Picture.width() || (shown[across] & 0xFFFFFF) != (own[x] & 0xFFFFFF))
                ++differing;
        }
    }
    return differing;
}

// The box of what is not Background in Picture: the window as the compositor shows it, with the frame
// it has there.
QRect Shown(const QImage& Picture, QRgb Background) {
    QRect box;
    for (int y = 0; y < Picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(Picture.constScanLine(y));
        int left = -1, right = -1;
        for (int x = 0; x < Picture.width(); ++x)
            if ((row[x] & 0xFFFFFF) != (Background & 0xFFFFFF)) {
                if (left < 0)
                    left = x;
                right = x;
            }
        if (left >= 0)
            box |= QRect(left, y, right - left + 1, 1);
    }
    return box;
}

struct TPlace {
    QPoint At;
    qint64 Differing = std::numeric_limits<qint64>::max();
};

// Where the window's own picture shows in Picture: the place with the fewest pixels that differ from it,
// looked for in Box, the window as shown with its frame, and a little beyond (where a window drawn too
// far up or aside would be). None where Box is no window's (the compositor's fade-in at its start): a
// patch from the middle of the window is looked for first, and the whole only where it shows best.
TPlace Locate(const QImage& Picture, const QImage& Window, const QRect& Box) {
    TPlace best;
    constexpr int Beyond = 8;
    constexpr int Frame = 80;
    if (Box.isEmpty() || Box.width() > Window.width() + Frame || Box.height() > Window.height() + Frame)
        return best;
    const QRect middle =
        QRect(Window.width() / 2 - 32, Window.height() / 2 - 32, 64, 64).intersected(Window.rect());
    const QImage patch = Window.copy(middle);
    qint64 fewest = std::numeric_limits<qint64>::max();
    std::vector<QPoint> likely;
    for (int y = Box.top() - Beyond; y <= Box.bottom() + 1 - Window.height() + Beyond; ++y)
        for (int x = Box.left() - Beyond; x <= Box.right() + 1 - Window.width() + Beyond; ++x) {
            const qint64 differing =
                DifferingPixels(Picture, patch, QPoint(x, y) + middle.topLeft(),
                                fewest < std::numeric_limits<qint64>::max() ? fewest + 1 : fewest);
            if (differing < fewest) {
                fewest = differing;
                likely.clear();
            }
            if (differing == fewest)
                likely.emplace_back(x, y);
        }
    for (const QPoint at : likely) {
        const qint64 differing = DifferingPixels(Picture, Window, at, best.Differing);
        if (differing < best.Differing)
            best = {at, differing};
    }
    return best;
}

// The number of different colours in Rows of Picture.
qsizetype Colours(const QImage& Picture, const QRect& Rows) {
    QSet<QRgb> colours;
    for (int y = Rows.top(); y <= Rows.bottom(); ++y)
        for (int x = Rows.left(); x <= Rows.right(); ++x)
            colours.insert(Picture.pixel(x, y) & 0xFFFFFF);
    return colours.size();
}

// On X11 (TV_WINDOW_PICTURE set): leaves the X server's picture of the shown window there. Under
// Wayland (TV_X11_PICTURE set): the compositor shows every pixel of the window as X11 does, with its
// title bar drawn above it, from its first frames on and with nothing else asked of the window first
// (an accessibility query once made it draw whole).
TEST(WindowSystem, TheWholeWindowShowsAtOnceAsOnX11) {
    const QString record = qEnvironmentVariable("TV_WINDOW_PICTURE");
    const QString compare = qEnvironmentVariable("TV_X11_PICTURE");
    if (record.isEmpty() && compare.isEmpty())
        GTEST_SKIP() << "run by wayland_test.sh";
    guitest::ClearBoxes();
    // Every widget's paints.
    PaintCounter paints;
    qApp->installEventFilter(&paints);
    TForm1* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window(), 20000)) << "the window was never shown";
    QMainWindow* window = form->Window();
    if (!record.isEmpty()) {
        // The X server's picture, once the window has painted all of it.
        QImage picture;
        qint64 differing = -1;
        const bool painted = tvtest::ProcessEventsUntil(
            [&] {
                picture = window->screen()
                              ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
                const QImage own = guitest::Grab(window);
                differing = picture.size() == own.size() ? DifferingPixels(picture, own, QPoint()) : -1;
                return differing == 0;
            },
            20s);
        EXPECT_TRUE(painted) << "the X server's picture is not the window's: " << differing
                             << " pixels differ";
        EXPECT_TRUE(picture.save(record));
        qApp->removeEventFilter(&paints);
        delete form;
        return;
    }
    const QImage x11(compare);
    ASSERT_FALSE(x11.isNull()) << compare.toStdString();
    const QImage expected = x11.convertToFormat(QImage::Format_RGB32);
    const QRgb background = 0xFF000000 | qEnvironmentVariable("TV_BACKGROUND").toUInt(nullptr, 16);
    // The compositor's pictures until one shows the whole window, or until what it shows has settled
    // without: a window there, the same in every picture for two seconds, with no paint in the program
    // meanwhile. (The web view's page reaches the screen without a paint event, and on a busy machine
    // it may come a while after the rest: two pictures alike in a row are not yet settled.)
    QImage picture, previous;
    int paintsBefore = -1, paintsBeforePrevious = -2;
    QRect box;
    TPlace place;
    QElapsedTimer unchanged;
    tvtest::ProcessEventsUntil(
        [&] {
            previous = picture;
            paintsBeforePrevious = paintsBefore;
            paintsBefore = paints.Paints;
            picture = CompositorPicture();
            if (picture.isNull())
                return false;
            box = Shown(picture, background);
            place = Locate(picture, expected, box);
            if (box.isEmpty() || picture != previous || paintsBefore != paintsBeforePrevious)
                unchanged.start();
            return place.Differing == 0;
        },
        [&] { return unchanged.isValid() && unchanged.hasExpired(2000); }, 20s);
    qApp->removeEventFilter(&paints);
    ASSERT_FALSE(picture.isNull()) << "weston-screenshooter took no picture";
    const QString screens = qEnvironmentVariable("TV_SCREENSHOT_DIR");
    if (!screens.isEmpty()) {
        x11.save(screens + "/window-x11.png");
        picture.copy(QRect(place.At, expected.size())).save(screens + "/window-wayland.png");
        picture.copy(box).save(screens + "/window-wayland-framed.png");
    }
    ASSERT_NE(place.Differing, std::numeric_limits<qint64>::max())
        << "nothing in the compositor's picture is the window's size: a box of " << box.width() << " x "
        << box.height() << " shows";
    const double share = double(place.Differing) / (qint64(expected.width()) * expected.height());
    EXPECT_EQ(place.Differing, 0) << "at its best place (" << place.At.x() << ", " << place.At.y()
                                  << ") in the shown box of " << box.width() << " x " << box.height()
                                  << ", the compositor's picture differs from X11's in " << place.Differing
                                  << " pixels (" << share * 100 << " %)";
    // The title bar, which the program draws itself here: rows above the content that are the window's
    // (not the background showing through), with more on them than one plain fill.
    const int titleRows = place.At.y() - box.top();
    EXPECT_GE(titleRows, 20) << "the window shows no title bar above its content";
    const QRect title(place.At.x(), box.top(), expected.width(), std::max(titleRows, 0));
    int bareRows = 0;
    for (int y = title.top(); y <= title.bottom(); ++y) {
        int bare = 0;
        for (int x = title.left(); x <= title.right(); ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) == (background & 0xFFFFFF))
                ++bare;
        if (bare * 20 > title.width())
            ++bareRows;
    }
    EXPECT_EQ(bareRows, 0) << "in " << bareRows << " of the title bar's " << titleRows
                           << " rows the background shows through";
    if (titleRows > 0) {
        EXPECT_GT(Colours(picture, title), 2) << "the title bar is one plain fill";
    }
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
