// The gauge under the user's own pointer and keyboard on an X display, where its face is a native
// window of its own: the tooltip shows on hovering, and the context menu opens on a right click, on
// Shift+F10 and on the Menu key. Pointer and keys come through XTest (xdotool), as from a mouse and a
// keyboard; run on a virtual display by x11_test.sh, skipped elsewhere.

#include "platform/widgets/Form.h"
#include "platform/widgets/Gauge.h"
#include "platform/widgets/Panel.h"
#include "platform/widgets/RasterIsland.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr char Tip[] = "12.0 KB of 40.0 KB, 8.0 KB/s, 0:04 left";

bool Xdotool(const QStringList& Arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), Arguments) == 0;
}

// The whole screen, tooltips and menus included, where the test run keeps its screenshots.
void Screenshot(const char* Name) {
    const QByteArray dir = qgetenv("TV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(Name) + QStringLiteral(".png")));
}

QMenu* OpenMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

struct MenuCase {
    const char* Name;
    bool FromKeyboard; // the gauge has the keyboard focus first
    QStringList Xdotool;
};

class GaugePointer : public ::testing::TestWithParam<MenuCase> {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display; x11_test.sh runs it on one";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBorderStyle(bsSingle);
        Form->SetClientWidth(400);
        Form->SetClientHeight(200);
        auto* panel = new TPanel(Form.get());
        panel->SetParent(Form.get());
        panel->SetBounds(0, 0, 400, 60);
        Gauge = new TGauge(Form.get());
        Gauge->SetParent(panel);
        Gauge->SetBounds(200, 8, 169, 33);
        Gauge->SetProgress(30);
        QWidget* widget = Gauge->Widget();
        widget->setToolTip(QString::fromLatin1(Tip));
        Cancel = new QAction(QStringLiteral("Cancel download"), widget);
        QObject::connect(Cancel, &QAction::triggered, widget, [this] { ++Cancelled; });
        widget->addAction(Cancel);
        widget->setContextMenuPolicy(Qt::ActionsContextMenu);
        ASSERT_TRUE(guitest::ShowAndWait(Form.get()));
        Form->Window()->activateWindow();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return Form->Window()->isActiveWindow(); }, 10s));
        ASSERT_NE(qobject_cast<RasterIsland*>(widget), nullptr);
    }
    void TearDown() override {
        if (QMenu* menu = OpenMenu())
            menu->close();
        QToolTip::hideText();
        Form.reset();
    }

    // Puts the pointer on the middle of the gauge, as a mouse moved there would.
    bool PointAtGauge() {
        const QPoint centre = Gauge->Widget()->mapToGlobal(Gauge->Widget()->rect().center());
        return Xdotool({"mousemove", QString::number(centre.x() - 5), QString::number(centre.y())}) &&
               Xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())});
    }

    std::unique_ptr<TForm> Form;
    TGauge* Gauge = nullptr;
    QAction* Cancel = nullptr;
    int Cancelled = 0;
};

TEST_F(GaugePointer, HoveringTheGaugeShowsItsTooltip) {
    ASSERT_TRUE(PointAtGauge());
    ASSERT_TRUE(tvtest::ProcessEventsUntil([] { return QToolTip::isVisible(); }, 10s))
        << "no tooltip under the pointer";
    EXPECT_EQ(QToolTip::text().toStdString(), Tip);
    Screenshot("gauge-tooltip");
}

TEST_P(GaugePointer, TheContextMenuOpensAndItsItemCancels) {
    const MenuCase& c = GetParam();
    ASSERT_TRUE(PointAtGauge());
    if (c.FromKeyboard) {
        Gauge->Widget()->setFocusPolicy(Qt::TabFocus);
        Gauge->Widget()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return Gauge->Widget()->hasFocus(); }, 5s));
    }
    // The menu runs a loop of its own until it closes: what is done in it is done from a timer.
    struct {
        bool Opened = false, Clicked = false;
        QList<QAction*> Actions;
        QElapsedTimer Since;
    } seen;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMenu* menu = OpenMenu();
        if (menu == nullptr || !menu->isVisible() || seen.Clicked)
            return;
        if (!seen.Opened) {
            seen.Opened = true;
            seen.Actions = menu->actions();
            seen.Since.start();
            Screenshot((std::string("gauge-menu-") + c.Name).c_str());
        }
        // The item, clicked with the pointer once it is under it.
        const QPoint item = menu->mapToGlobal(menu->actionGeometry(Cancel).center());
        if (menu->activeAction() != Cancel) {
            Xdotool({"mousemove", QString::number(item.x()), QString::number(item.y())});
            if (seen.Since.elapsed() > 10'000)
                menu->close();
            return;
        }
        seen.Clicked = true;
        Xdotool({"click", "1"});
    });
    watch.start();
    ASSERT_TRUE(Xdotool(c.Xdotool));
    EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return Cancelled == 1 && OpenMenu() == nullptr; }, 20s))
        << (seen.Opened ? "the menu's item did nothing" : "no context menu");
    ASSERT_TRUE(seen.Opened);
    ASSERT_EQ(seen.Actions.size(), 1);
    EXPECT_EQ(seen.Actions[0], Cancel);
}

INSTANTIATE_TEST_SUITE_P(Ways, GaugePointer,
                         ::testing::Values(MenuCase{"right_click", false, {"click", "3"}},
                                           MenuCase{"shift_f10", true, {"key", "shift+F10"}},
                                           MenuCase{"menu_key", true, {"key", "Menu"}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
