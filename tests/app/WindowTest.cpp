// The main window as it opens: its settings, its component tree and what it shows before anything is
// downloaded.

#include "platform/media/WebView.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/GuiTestSupport.h"

#include <QDir>
#include <QFontInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using guitest::WindowFixture;

TEST_F(WindowFixture, WindowIsFixedSizedAtItsDesignedPlaceWithoutMaximise) {
    QMainWindow* window = Form->Window();
    EXPECT_EQ(window->windowTitle(), "Tarvenox");
    // At its designed place where it fits the screen's available area (the test runs on a large and on
    // a 1366 x 768 screen); else moved up and left just enough, so that the status bar stays in sight.
    const QRect available = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // The intersection equals the whole rectangle only when the frame fits at its designed place.
    // On a 1366 x 768 screen it does not: 115 + 662 is already 777, before the menu bar is added.
    if (QRect(QPoint(197, 115), frame.size()).intersected(available) ==
        QRect(QPoint(197, 115), frame.size())) {
        EXPECT_EQ(window->pos(), QPoint(197, 115));
    } else {
        EXPECT_TRUE(available.contains(frame))
            << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_EQ(frame.bottom(), available.bottom()) << "moved up more than it needed";
        // Even the small screen has room across, since 197 + 1019 is 1216, so only the vertical
        // position may change there.
        EXPECT_EQ(window->pos().x(), 197) << "moved left though it fits across";
    }
    // The client area lies below the menu bar.
    EXPECT_EQ(window->centralWidget()->geometry(), QRect(0, window->menuBar()->height(), 1019, 662));
    EXPECT_GT(window->menuBar()->height(), 0);
    // Equal minimum and maximum sizes are what fix the window's size: Qt clamps the resize request
    // further down to them.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->size(), QSize(1019, 662 + window->menuBar()->height()));

    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);

    // A resize request changes nothing.
    window->resize(1200, 900);
    EXPECT_EQ(window->centralWidget()->size(), QSize(1019, 662));

    // The button-face colour shows where nothing covers the window.
    const QImage panel = guitest::Grab(Form->Panel1->Widget());
    // The point must be bare panel: the panel is 1019 x 49 and the gauge starts at x 840, so (400,
    // 24) lies at half height, well to the left of it.
    EXPECT_EQ(panel.pixelColor(400, 24), window->centralWidget()->palette().color(QPalette::Button));
}

TEST_F(WindowFixture, ComponentsAreCreatedInTheDescriptionsOrder) {
    const std::vector<std::string> order = {"Panel1",      "Gauge1",      "PageControl1", "TabSheet1",
                                            "WebBrowser1", "TabSheet2",   "down",         "Panel2",
                                            "Button1",     "TabSheet3",   "StatusBar1",   "MainMenu1",
                                            "Tarvenox1",   "XPManifest1", "pobieraj",     "ImageList1"};
    // The count is asserted first, so that the loop below asks for no component beyond the last
    // one, and so that an extra component fails the test too.
    ASSERT_EQ(Form->ComponentCount(), static_cast<int>(order.size()));
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(Form->Components(static_cast<int>(i))->Name, order[i]) << "component " << i;
    // The component is named pobieraj, so finding it by capitals shows that the lookup ignores
    // case.
    EXPECT_EQ(Form->FindComponent("POBIERAJ"), Form->pobieraj);
}

TEST_F(WindowFixture, ControlsHaveTheirDescribedPlaces) {
    struct Row {
        const char* Name;
        TControl* Control;
        TWinControl* Parent;
        QRect Bounds;
    };
    // Bounds are relative to the parent and have to add up: 49 + 594 + 19 fills the form's height
    // of 662, and on the second tab 49 + 517 fills the page's 566. A change to one height needs a
    // matching change in its neighbours.
    const Row rows[] = {
        {"Panel1", Form->Panel1, Form, QRect(0, 0, 1019, 49)},
        {"Gauge1", Form->Gauge1, Form->Panel1, QRect(840, 8, 169, 33)},
        {"PageControl1", Form->PageControl1, Form, QRect(0, 49, 1019, 594)},
        {"WebBrowser1", Form->WebBrowser1, Form->TabSheet1, QRect(0, 0, 1011, 566)},
        {"Panel2", Form->Panel2, Form->TabSheet2, QRect(0, 0, 1011, 49)},
        {"Button1", Form->Button1, Form->Panel2, QRect(8, 8, 105, 33)},
        {"down", Form->down, Form->TabSheet2, QRect(0, 49, 1011, 517)},
        {"StatusBar1", Form->StatusBar1, Form, QRect(0, 643, 1019, 19)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.Control->Parent(), row.Parent) << row.Name;
        EXPECT_EQ(row.Control->BoundsRect(), row.Bounds) << row.Name;
        // The component's own bounds and the Qt widget's geometry are compared separately, since a
        // layout step could move the widget while the component still reports the old numbers.
        EXPECT_EQ(row.Control->Widget()->geometry(), row.Bounds) << row.Name;
    }
    EXPECT_EQ(Form->TabSheet2->Widget()->size(), QSize(1011, 566));
}

TEST_F(WindowFixture, TabsMenuAndFontsAreAsDescribed) {
    ASSERT_EQ(Form->PageControl1->PageCount(), 3);
    const char* captions[] = {"Velquoria", "Downloader", "My Games"};
    auto* tabs = Form->PageControl1->Widget()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Form->PageControl1->Pages(i)->Caption(), captions[i]);
        // The caption is read from the tab sheet and again from Qt's tab bar, so a caption that is
        // stored but never shown fails here.
        EXPECT_EQ(tabs->tabText(i), captions[i]);
        EXPECT_TRUE(tabs->tabIcon(i).isNull());
    }
    EXPECT_EQ(Form->TabSheet3->ControlCount(), 0);

    const QList<QAction*> entries = Form->Window()->menuBar()->actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text(), "Tarvenox");
    EXPECT_EQ(entries[0]->menu(), nullptr);
    // An entry without a submenu can still be triggered. SetUp cleared the recorded boxes, so one
    // found afterwards came from opening the window or from this entry.
    entries[0]->trigger();
    EXPECT_TRUE(guitest::Boxes().empty());

    struct FontRow {
        const char* Name;
        QWidget* Widget;
        int PixelSize;
    };
    const FontRow fonts[] = {{"window", Form->Window()->centralWidget(), 11},
                             {"Button1", Form->Button1->Widget(), 16},
                             {"down", Form->down->Widget(), 13},
                             {"Gauge1", Form->Gauge1->Widget(), 11}};
    // QFontInfo describes the font Qt really uses after matching, while QFont would just repeat
    // the request. The checks therefore depend on the fonts installed where the test runs.
    for (const FontRow& f : fonts)
        EXPECT_EQ(QFontInfo(f.Widget->font()).pixelSize(), f.PixelSize) << f.Name;
    // Arial is met by its metric twin, and so is the window font.
    EXPECT_EQ(QFontInfo(Form->Button1->Widget()->font()).family(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(Form->Window()->centralWidget()->font()).family(), "Liberation Sans");
    EXPECT_EQ(Form->Button1->Font().Charset(), EASTEUROPE_CHARSET);
    EXPECT_EQ(Form->down->Font().Charset(), EASTEUROPE_CHARSET);
}

TEST_F(WindowFixture, TabGoesFromTheCatalogueToTheButton) {
    Form->down->SetFocus();
    // Without the focus on the catalogue first, the Tab key would prove nothing about the order,
    // so the test stops here if it is not there.
    ASSERT_TRUE(Form->down->Focused());
    QTest::keyClick(Form->down->Widget(), Qt::Key_Tab);
    // The button lies above the catalogue on the page, but the focus has to reach it after the
    // catalogue, so the order does not follow the positions from top to bottom.
    EXPECT_TRUE(Form->Button1->Focused());
    // Taking the focus gave no row the focus mark.
    EXPECT_EQ(Form->down->ItemFocused(), nullptr);
}

TEST_F(WindowFixture, DownloadComponentHasItsStoredSettings) {
    const THTTPGet* p = Form->pobieraj;
    EXPECT_EQ(p->AcceptTypes, "*/*");
    EXPECT_EQ(p->Agent, "Brixwell HTTPGet");
    EXPECT_FALSE(p->BinaryData);
    EXPECT_FALSE(p->UseCache);
    EXPECT_FALSE(p->WaitThread);
    // The loop takes pointers to the members, so the strings themselves are checked and not
    // copies. A failure does not say which of the six was filled.
    for (const std::string* text :
         {&p->URL, &p->FileName, &p->UserName, &p->Password, &p->PostQuery, &p->Referer})
        EXPECT_TRUE(text->empty());
    EXPECT_TRUE(p->Resume);
    // Progress has two events and the form handles just the 64-bit one; a handler on both would be
    // told of the same progress twice if both were raised.
    EXPECT_FALSE(p->OnProgress.Assigned());
    EXPECT_TRUE(p->OnProgress64.Assigned());
    EXPECT_TRUE(p->OnDoneFile.Assigned());
    EXPECT_TRUE(p->OnError.Assigned());
    EXPECT_FALSE(p->OnDoneString.Assigned());
    // Data is the object the handler is bound to, so this ties the event to this very form and not
    // merely to some handler.
    EXPECT_EQ(p->OnProgress64.Data(), Form);
    // A null Worker is also what WaitIdle waits for, so a fresh window already counts as idle.
    EXPECT_EQ(p->Worker, nullptr);
}

TEST_F(WindowFixture, OpensOnTheDownloaderWithTheCatalogueAndNothingDownloading) {
    EXPECT_EQ(Form->PageControl1->ActivePage(), Form->TabSheet2);
    EXPECT_TRUE(Form->down->Widget()->isVisible());
    // The browser sits on the first tab sheet, which is hidden while the second is active, so its
    // address is checked below without it ever being shown.
    EXPECT_FALSE(Form->WebBrowser1->Widget()->isVisible());
    // The portal was asked for all the same.
    EXPECT_EQ(Form->WebBrowser1->View()->RequestedUrl(),
              QUrl(QStringLiteral("http://" TARVENOX_PORTAL_HOST "/")));

    EXPECT_EQ(Form->Gauge1->MinValue(), 0);
    EXPECT_EQ(Form->Gauge1->MaxValue(), 100);
    EXPECT_EQ(Form->Gauge1->Progress(), 0);
    EXPECT_EQ(Form->Gauge1->PercentDone(), 0);
    EXPECT_EQ(Status(0), "Gotowy");
    EXPECT_EQ(Status(1), "Nie pobieram żadnego pliku");
    EXPECT_EQ(Form->StatusBar1->PanelRect(0), QRect(0, 0, 50, 19));
    // The second panel takes what the first leaves of the bar's width: 1019 - 50 is 969.
    EXPECT_EQ(Form->StatusBar1->PanelRect(1), QRect(50, 0, 969, 19));
    EXPECT_FALSE(Form->StatusBar1->SizeGrip());
    EXPECT_TRUE(guitest::Boxes().empty());

    struct RowTexts {
        const char* Caption;
        const char* Size;
        const char* Author;
    };
    const RowTexts rows[] = {{" Jazz JackRabbit 2", "10,5 MB", "Epic MegaGames"},
                             {":: PLIK TESTOWY ::", "0.1 KB", "Ostraveline"}};
    // Both the count here and the sub-item count in the loop are asserted, because the lines after
    // them index into those lists.
    ASSERT_EQ(Form->down->Items()->Count(), 2);
    QTreeWidget* tree = Form->down->Tree();
    for (int i = 0; i < 2; ++i) {
        TListItem* item = Form->down->Items()->Item(i);
        EXPECT_EQ(item->Caption(), rows[i].Caption) << "row " << i;
        ASSERT_EQ(item->SubItems()->Count(), 2) << "row " << i;
        EXPECT_EQ(item->SubItems()->Strings(0), rows[i].Size) << "row " << i;
        EXPECT_EQ(item->SubItems()->Strings(1), rows[i].Author) << "row " << i;
        // The caption fills column 0 and the two sub-items fill columns 1 and 2, so the fourth
        // column, headed Informacje, has to stay blank.
        EXPECT_EQ(tree->topLevelItem(i)->text(3), "") << "row " << i;
        EXPECT_EQ(item->ImageIndex(), 0) << "row " << i;
        EXPECT_FALSE(tree->topLevelItem(i)->icon(0).isNull()) << "row " << i;
        // Image index 0 is a real image, the first in the list, and it belongs to the caption's
        // column alone.
        EXPECT_TRUE(tree->topLevelItem(i)->icon(1).isNull()) << "row " << i;
    }
    // No row has the focus mark until the user picks one, which is why the download tests call
    // ClickRow before ClickDownload.
    EXPECT_EQ(Form->down->ItemFocused(), nullptr);
    EXPECT_EQ(Form->down->Selected(), nullptr);

    const char* headers[] = {"Nazwa gry", "Rozmiar", "Autor", "Informacje"};
    const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter};
    const int client = Form->down->ClientWidth();
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(tree->headerItem()->text(c), headers[c]);
        // The alignment is tested with a mask, as the value may carry vertical flags as well and
        // would then not equal the horizontal one.
        EXPECT_TRUE(tree->topLevelItem(0)->textAlignment(c) & alignments[c]) << "column " << c;
        // The columns share the width equally and the first takes the remainder, so they fill it
        // exactly. A client width of 1007 gives 251 each with 3 over: 254 + 3 x 251 is 1007.
        EXPECT_EQ(tree->header()->sectionSize(c), client / 4 + (c == 0 ? client % 4 : 0)) << "column " << c;
    }
    EXPECT_FALSE(tree->header()->sectionsClickable());
    // Rows have to keep the catalogue's order, since ClickRow and the checks above address them by
    // index.
    EXPECT_FALSE(tree->isSortingEnabled());
}

TEST_F(WindowFixture, SavesAScreenshotAtStart) {
    const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
    // mkpath also succeeds when the folder is already there, so repeated runs pass. The path
    // should be absolute: SetUp has moved the current directory to a temporary one, which is
    // removed with the fixture.
    ASSERT_TRUE(QDir().mkpath(dir));
    const QImage image = guitest::Grab(Form->Window());
    // The picture must cover the whole window, menu bar included, and not just the 1019 x 662
    // client area.
    EXPECT_EQ(image.size(), Form->Window()->size());
    EXPECT_TRUE(image.save(dir + "/window-at-start.png"));
}

} // namespace
