// The window as a screen reader finds it, read in-process through Qt's accessibility interfaces from
// the application down: one window and no stray frame, and the gauge's value and every status text at
// each stage of a download, both when asked and in the events that announce them.

#include "platform/desktop/Translations.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLocale>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using guitest::AccessibleEventLog;
using guitest::LocaleWindowFixture;
using guitest::WindowFixture;

// The window's status texts, as a screen reader should hear them.
struct {
    const char *Ready, *Idle, *Downloading, *Succeeded, *Failed;
} constexpr Texts{"Gotowy", "Nie pobieram żadnego pliku", "Pobieranie pliku!",
                  "Pobieranie zakończone sukcesem!", "Pobieranie nie powiodło się!"};

// The first object below Root (depth first) with the role. The web page's own tree, which the web
// engine provides, is not searched.
QAccessibleInterface* Find(QAccessibleInterface* Root, QAccessible::Role Role) {
    if (Root == nullptr)
        return nullptr;
    if (Root->role() == Role)
        return Root;
    if (Root->object() != nullptr && Root->object()->inherits("QWebEngineView"))
        return nullptr;
    for (int i = 0; i < Root->childCount(); ++i)
        if (QAccessibleInterface* found = Find(Root->child(i), Role))
            return found;
    return nullptr;
}

// What a screen reader reads of the gauge and the status bar.
struct Reading {
    int Minimum = -1, Maximum = -1, Current = -1;
    std::string Percent;
    std::vector<std::string> Panels;
};

std::ostream& operator<<(std::ostream& Out, const Reading& R) {
    Out << R.Current << " of " << R.Minimum << ".." << R.Maximum << " \"" << R.Percent << "\" [";
    for (const std::string& p : R.Panels)
        Out << " \"" << p << "\"";
    return Out << " ]";
}

class WindowAccessibility : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
        Gauge = Find(app, QAccessible::ProgressBar);
        Bar = Find(app, QAccessible::StatusBar);
        ASSERT_NE(Gauge, nullptr);
        ASSERT_NE(Bar, nullptr);
        ASSERT_NE(Gauge->valueInterface(), nullptr);
    }

    Reading Read() const {
        Reading r;
        r.Minimum = Gauge->valueInterface()->minimumValue().toInt();
        r.Maximum = Gauge->valueInterface()->maximumValue().toInt();
        r.Current = Gauge->valueInterface()->currentValue().toInt();
        r.Percent = Gauge->text(QAccessible::Value).toStdString();
        for (int i = 0; i < Bar->childCount(); ++i)
            r.Panels.push_back(Bar->child(i)->text(QAccessible::Name).toStdString());
        return r;
    }

    QAccessibleInterface* Gauge = nullptr;
    QAccessibleInterface* Bar = nullptr;
};

TEST_F(WindowAccessibility, TheApplicationHoldsTheMainWindowAndNoOffscreenFrame) {
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(app, nullptr);
    // The web view renders in a hidden window of its own, which Qt would list beside the main one.
    bool offscreenWindow = false;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        offscreenWindow = offscreenWindow || w->title() == u"Offscreen";
    EXPECT_TRUE(offscreenWindow) << "the web view no longer makes the window this test is about";

    bool mainWindow = false;
    for (int i = 0; i < app->childCount(); ++i) {
        QAccessibleInterface* child = app->child(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_NE(child->text(QAccessible::Name), "Offscreen") << i;
        EXPECT_EQ(app->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), app) << i;
        mainWindow = mainWindow || child->object() == Form->Window();
    }
    EXPECT_TRUE(mainWindow);
}

TEST_F(WindowAccessibility, TheGaugeIsANamedProgressBarAndTheStatusBarReadsBothTextsAtStart) {
    EXPECT_EQ(Gauge->object(), Form->Gauge1->Widget());
    EXPECT_FALSE(Gauge->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(Bar->object(), Form->StatusBar1->Widget());
    const Reading r = Read();
    EXPECT_EQ(r.Minimum, 0);
    EXPECT_EQ(r.Maximum, 100);
    EXPECT_EQ(r.Current, 0);
    EXPECT_EQ(r.Percent, "0%");
    EXPECT_EQ(r.Panels, (std::vector<std::string>{Texts.Ready, Texts.Idle}));
    for (int i = 0; i < Bar->childCount(); ++i)
        EXPECT_EQ(Bar->child(i)->role(), QAccessible::StaticText) << i;
}

// --- Each stage of a download, as read and as announced ------------------------------------------------

struct Stage {
    const char* Status; // panel 1's new text, as announced
    int Current, Maximum;
    const char* Percent;
};

struct DownloadCase {
    const char* Name;
    tvtest::Script Reply;
    std::vector<Stage> Stages;
};

class DownloadAnnouncements : public WindowAccessibility,
                              public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadAnnouncements, EachNewStatusTextIsAnnouncedAndReadsWithTheGaugeOfThatMoment) {
    const DownloadCase& c = GetParam();
    StartServer();
    Server->enqueue(c.Reply);
    ClickRow(1);

    struct Announcement {
        std::string Status;
        Reading Read;
    };
    std::vector<Announcement> announced;
    std::vector<int> values;
    AccessibleEventLog log;
    log.OnEvent = [&](const guitest::AccessibleEvent& E, QAccessibleInterface* Object) {
        if (E.Type == QAccessible::NameChanged && Object != nullptr && Object->parent() == Bar)
            announced.push_back({E.Name.toStdString(), Read()});
        if (E.Type == QAccessible::ValueChanged && Object == Gauge) {
            values.push_back(E.Value.toInt());
            EXPECT_EQ(E.Text.toStdString(), Read().Percent) << "value " << E.Value.toInt();
        }
    };
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(c.Stages.back().Status)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());

    ASSERT_EQ(announced.size(), c.Stages.size());
    for (size_t i = 0; i < c.Stages.size(); ++i) {
        const Stage& s = c.Stages[i];
        const Reading& r = announced[i].Read;
        EXPECT_EQ(announced[i].Status, s.Status) << "stage " << i;
        EXPECT_EQ(r.Panels, (std::vector<std::string>{Texts.Ready, s.Status})) << "stage " << i << ": " << r;
        EXPECT_EQ(r.Current, s.Current) << "stage " << i << ": " << r;
        EXPECT_EQ(r.Maximum, s.Maximum) << "stage " << i << ": " << r;
        EXPECT_EQ(r.Minimum, 0) << "stage " << i << ": " << r;
        EXPECT_EQ(r.Percent, s.Percent) << "stage " << i << ": " << r;
    }
    // The gauge told every value it showed, ending with the last one.
    if (c.Stages.front().Maximum != 100) {
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), c.Stages.back().Current);
    } else {
        EXPECT_TRUE(values.empty());
    }
    EXPECT_EQ(Read().Panels, (std::vector<std::string>{Texts.Ready, c.Stages.back().Status}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadAnnouncements,
    ::testing::Values(
        DownloadCase{"success",
                     tvtest::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 2050\r\n\r\n",
                                    {std::string(1025, 'a'), std::string(1025, 'b')}, 200),
                     {{Texts.Downloading, 1025, 2050, "50%"}, {Texts.Succeeded, 2050, 2050, "100%"}}},
        DownloadCase{"short_body",
                     tvtest::Response("200 OK", {{"Content-Length", "1000"}}, std::string(999, 'c')),
                     {{Texts.Downloading, 999, 1000, "99%"}, {Texts.Failed, 999, 1000, "99%"}}},
        DownloadCase{"no_reply", tvtest::Script().close(), {{Texts.Failed, 0, 100, "0%"}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Names a person understands, in the user's language where the program has a translation for it.
struct NameCase {
    const char* Name;
    const char* Locale;
    const char *Gauge, *Bar, *List;
    const char* Application; // the application's description: a sentence, not the program's path
};

class AccessibleNames : public LocaleWindowFixture<NameCase> {};

TEST_P(AccessibleNames, TheGaugeTheStatusBarAndTheCatalogueAreNamedForPeople) {
    const NameCase& c = GetParam();
    const auto name = [](QWidget* W) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(W);
        return i != nullptr ? i->text(QAccessible::Name).toStdString() : std::string("(none)");
    };
    EXPECT_EQ(name(Form->Gauge1->Widget()), c.Gauge);
    EXPECT_EQ(name(Form->StatusBar1->Widget()), c.Bar);
    EXPECT_EQ(name(Form->down->Tree()), c.List);
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->text(QAccessible::Description).toStdString(), c.Application);
}

const NameCase NameCases[] = {
    {"english", "en_US", "Download progress", "Status bar", "File catalogue",
     "Downloads games from the Velquoria portal."},
    {"polish", "pl_PL", "Postęp pobierania", "Pasek stanu", "Katalog plików",
     "Pobiera gry z portalu Velquoria."},
    // No translation of the program's own: English, not the component names.
    {"german", "de_DE", "Download progress", "Status bar", "File catalogue",
     "Downloads games from the Velquoria portal."},
};

INSTANTIATE_TEST_SUITE_P(Locales, AccessibleNames, ::testing::ValuesIn(NameCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Switch access and voice control select a row through the list's accessible table; the row becomes the
// focused one, so that the button acts on it, while the pointer's hot tracking still only selects.
TEST_F(WindowFixture, ARowSelectedThroughAssistiveTechnologyBecomesTheFocusedRow) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Form->down->Tree());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    ASSERT_EQ(Form->down->ItemFocused(), nullptr);
    ASSERT_TRUE(list->tableInterface()->selectRow(1));
    EXPECT_EQ(Form->down->ItemFocused(), Form->down->Items()->Item(1));
    ASSERT_TRUE(list->tableInterface()->selectRow(0));
    EXPECT_EQ(Form->down->ItemFocused(), Form->down->Items()->Item(0));
    // The program's own selection leaves the focus mark where it is.
    Form->down->Items()->Item(1)->SetSelected(true);
    EXPECT_EQ(Form->down->ItemFocused(), Form->down->Items()->Item(0));
    ClickDownload();
    EXPECT_EQ(Form->pobieraj->FileName, "jazz2swf.zip");
}

// Entered with Tab the catalogue marks its first row, and a screen reader hears of that row after the
// list, so that it names the row; the chosen row stays in sight, in the inactive highlight, while
// another control has the focus.
TEST_F(WindowFixture, TheCatalogueEnteredWithTabNamesItsFirstRowAndKeepsItInSight) {
    QTreeWidget* tree = Form->down->Tree();
    Form->Button1->SetFocus();
    ASSERT_TRUE(
        tvtest::ProcessEventsUntil([&] { return Form->Button1->Focused(); }, std::chrono::seconds(5)));
    guitest::AccessibleEventLog log;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(tree->hasFocus());
    EXPECT_EQ(Form->down->ItemFocused(), Form->down->Items()->Item(0));
    ASSERT_TRUE(tvtest::ProcessEventsUntil(
        [&] {
            const auto focus = log.Of(QAccessible::Focus);
            return !focus.empty() && focus.back().Role != QAccessible::Tree;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(log.Of(QAccessible::Focus).back().Name.toStdString(), " Jazz JackRabbit 2");

    Form->Button1->SetFocus();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !tree->hasFocus(); }, std::chrono::seconds(5)));
    const QPoint probe = tree->visualRect(tree->model()->index(0, 3)).center();
    const QColor shown = guitest::Grab(tree->viewport()).pixelColor(probe);
    EXPECT_TRUE(guitest::Near(shown, tree->palette().color(QPalette::Inactive, QPalette::Highlight)))
        << shown.name().toStdString();
    EXPECT_FALSE(guitest::Near(shown, tree->palette().color(QPalette::Base))) << "the chosen row is not seen";
}

// Page tabs as a screen reader expects them: selectable, the current one selected, focused only while
// the tab bar has the focus, switched to by their action.
TEST_F(WindowFixture, PageTabsReportTheSelectedOneAndSwitchByTheirAction) {
    QTabBar* bar = Form->PageControl1->Widget()->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    ASSERT_EQ(list->childCount(), 3);
    ClickRow(1);
    ASSERT_FALSE(bar->hasFocus());
    const auto states = [&] {
        std::string s;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* tab = list->child(i);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_EQ(tab->parent(), list);
            EXPECT_EQ(list->indexOfChild(tab), i);
            EXPECT_TRUE(tab->state().selectable);
            s += tab->text(QAccessible::Name).toStdString() + (tab->state().selected ? "+" : "-") +
                 (tab->state().focused ? "F " : " ");
        }
        return s;
    };
    EXPECT_EQ(states(), "Velquoria- Downloader+ My Games- ");
    list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Form->PageControl1->ActivePage(), Form->TabSheet3);
    bar->setFocus();
    EXPECT_EQ(states(), "Velquoria- Downloader- My Games+F ");
    EXPECT_EQ(list->focusChild(), list->child(2));
}

} // namespace
