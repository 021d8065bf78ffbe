// The window from the keyboard: Tab through every control in the window's creation order, Enter or
// Space on "Pobierz!" to download, and the tabs switched by the desktop's keys.

#include "tests/app/WindowFixture.h"
#include "tests/support/GuiTestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using guitest::WindowFixture;

// Which of the window's controls holds the focus widget, by its field name.
std::string FocusedControl(const TForm1* Form) {
    // Qt reports the widget that takes the keys, and that may be a part inside a control, so the
    // result is found by searching for the control around it.
    const QWidget* focus = QApplication::focusWidget();
    // Without this check the calls below would dereference null, which Qt returns when no widget
    // of the application has the focus.
    if (focus == nullptr)
        return "(none)";
    // The first match wins, so order matters: a container placed ahead of a control inside it
    // would claim that control's focus.
    const std::pair<const char*, TControl*> controls[] = {
        {"WebBrowser1", Form->WebBrowser1}, {"down", Form->down},
        {"Button1", Form->Button1},         {"PageControl1", Form->PageControl1},
        {"StatusBar1", Form->StatusBar1},   {"Panel1", Form->Panel1},
    };
    // The ancestor test covers inner widgets: with the focus on the tab bar inside PageControl1,
    // the answer is still "PageControl1".
    for (const auto& [name, control] : controls)
        if (control->Widget() == focus || control->Widget()->isAncestorOf(focus))
            return name;
    // A widget outside all six controls is given by its class name, so a failed comparison shows
    // where the focus went.
    return focus->metaObject()->className();
}

// The length of Sequence also sets how many keys are pressed.
struct TabCase {
    const char* Name;
    int Page;                          // the page in front
    Qt::KeyboardModifiers Modifiers;   // Tab, or Shift+Tab backwards
    std::vector<std::string> Sequence; // the focus, from the tabs, after each key
};

class TabOrder : public WindowFixture, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabOrder, TabVisitsTheShownControlsInCreationOrderAndComesRound) {
    const TabCase& c = GetParam();
    // The page comes to the front first, because Tab passes over controls on hidden pages.
    Form->PageControl1->SetActivePage(Form->PageControl1->Pages(c.Page));
    Form->PageControl1->SetFocus();
    // Each Sequence counts from the tabs, so a wrong start ends the test here.
    ASSERT_EQ(FocusedControl(Form), "PageControl1");
    std::vector<std::string> visited;
    for (size_t i = 0; i < c.Sequence.size(); ++i) {
        // Qt delivers Shift+Tab as Key_Backtab, not as Key_Tab with Shift; the modifier is still
        // sent along.
        const Qt::Key key = (c.Modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab;
        // The focus widget is read anew for each key, since the key before it moved the focus.
        QTest::keyClick(QApplication::focusWidget(), key, c.Modifiers);
        visited.push_back(FocusedControl(Form));
    }
    // For "downloader" four Tabs give down, Button1, PageControl1, down: the third returns to the
    // start and the fourth shows the round beginning again.
    EXPECT_EQ(visited, c.Sequence);
}

// "my_games" expects PageControl1 after a Tab because FocusedControl has no entry for that page's
// own widgets and names the container.
INSTANTIATE_TEST_SUITE_P(
    Pages, TabOrder,
    ::testing::Values(
        TabCase{"downloader", 1, Qt::NoModifier, {"down", "Button1", "PageControl1", "down"}},
        TabCase{"downloader_backwards", 1, Qt::ShiftModifier, {"Button1", "down", "PageControl1", "Button1"}},
        // Inside the web view Tab goes on through the page's own links first, so only the way in is fixed.
        TabCase{"velquoria", 0, Qt::NoModifier, {"WebBrowser1"}},
        TabCase{"velquoria_backwards", 0, Qt::ShiftModifier, {"WebBrowser1"}},
        TabCase{"my_games", 2, Qt::NoModifier, {"PageControl1"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct PressCase {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool OnButton; // the focus on "Pobierz!", or on the catalogue
    bool Downloads;
};

class KeyPress : public WindowFixture, public ::testing::WithParamInterface<PressCase> {};

TEST_P(KeyPress, EnterOrSpaceOnTheFocusedButtonDownloadsTheFocusedRow) {
    const PressCase& c = GetParam();
    StartServer();
    // The reply is queued before the key press, so it is ready when the download asks for it.
    Server->enqueue(tvtest::Ok("plik testowy"));
    ClickRow(1);
    // The focus is set after the row is clicked, so the click cannot take it away from the control
    // under test.
    if (c.OnButton)
        Form->Button1->SetFocus();
    else
        Form->down->SetFocus();
    ASSERT_EQ(FocusedControl(Form), c.OnButton ? "Button1" : "down");
    QTest::keyClick(QApplication::focusWidget(), c.Key, c.Modifiers);
    if (c.Downloads) {
        ASSERT_TRUE(WaitForStatus("Pobieranie zakończone sukcesem!")) << "status: " << Status(1);
        // The file is read only after both waits, not while the download may still be at work.
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(FileContents("test.txt"), "plik testowy");
    } else {
        EXPECT_EQ(Form->pobieraj->Worker, nullptr);
        EXPECT_TRUE(Form->pobieraj->URL.empty());
        EXPECT_EQ(Status(1), "Nie pobieram żadnego pliku");
    }
}

// Key_Return and Key_Enter are separate keys in Qt, main block and keypad, so handling one does
// not cover the other.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPress,
    ::testing::Values(PressCase{"return", Qt::Key_Return, Qt::NoModifier, true, true},
                      PressCase{"keypad_enter", Qt::Key_Enter, Qt::KeypadModifier, true, true},
                      PressCase{"space", Qt::Key_Space, Qt::NoModifier, true, true},
                      // Enter on the catalogue's focused row downloads it as the button does.
                      PressCase{"return_on_the_list", Qt::Key_Return, Qt::NoModifier, false, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(WindowFixture, TheDesktopsKeysSwitchTheTabsFromTheCatalogue) {
    struct Step {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Caption;
    };
    // Each step starts from the page the last one left: from Downloader to My Games, round the end
    // to Velquoria, back round to My Games, then Downloader and My Games. Reordering or dropping a
    // step changes the captions after it.
    const Step steps[] = {
        {"ctrl_tab", Qt::Key_Tab, Qt::ControlModifier, "My Games"},
        {"ctrl_tab_round", Qt::Key_Tab, Qt::ControlModifier, "Velquoria"},
        {"ctrl_shift_tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "My Games"},
        {"ctrl_pgup", Qt::Key_PageUp, Qt::ControlModifier, "Downloader"},
        {"ctrl_pgdn", Qt::Key_PageDown, Qt::ControlModifier, "My Games"},
    };
    Form->down->SetFocus();
    for (const Step& s : steps) {
        // A switch hides the page that held the focus, so the receiver is looked up again at each
        // step.
        QTest::keyClick(QApplication::focusWidget(), s.Key, s.Modifiers);
        ASSERT_NE(Form->PageControl1->ActivePage(), nullptr) << s.Name;
        EXPECT_EQ(Form->PageControl1->ActivePage()->Caption(), s.Caption) << s.Name;
    }
}

TEST_F(WindowFixture, TheDesktopsKeysSwitchTheTabsFromTheWebViewToo) {
    Form->PageControl1->SetActivePage(Form->PageControl1->Pages(0));
    // The web view handles keys of its own, so the shortcut is tried from inside it as well.
    Form->WebBrowser1->SetFocus();
    ASSERT_EQ(FocusedControl(Form), "WebBrowser1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_NE(Form->PageControl1->ActivePage(), nullptr);
    EXPECT_EQ(Form->PageControl1->ActivePage()->Caption(), "Downloader");
    // The page with the web view is now hidden, and the focus must have moved to the page control
    // rather than stay behind.
    EXPECT_EQ(FocusedControl(Form), "PageControl1");
}

} // namespace
