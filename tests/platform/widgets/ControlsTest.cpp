// The toolkit around the window: docking, the status bar's parts, scaling to the screen's density,
// and the application object (its title, its icon, its error box, forms that cannot be made).

#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"
#include "tests/support/GuiTestSupport.h"

#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using guitest::MakeForm;

TEST(Docking, StacksTopAndBottomControlsInCreationOrderAndGivesTheClientTheRest) {
    auto form = MakeForm(300, 200);
    // Each panel starts as a square at (5, 5) and is docked afterwards. Docking replaces what the
    // side dictates and keeps the rest: the height at the top or bottom, the width at the left,
    // and everything for alNone.
    auto dock = [&](TAlign Align, int Size) {
        auto* panel = new TPanel(form.get());
        panel->SetParent(form.get());
        panel->SetBounds(5, 5, Size, Size);
        panel->SetAlign(Align);
        return panel;
    };
    TPanel* top1 = dock(alTop, 30);
    TPanel* client = dock(alClient, 10);
    TPanel* bottom = dock(alBottom, 19);
    TPanel* top2 = dock(alTop, 20);
    TPanel* left = dock(alLeft, 40);
    TPanel* free = dock(alNone, 17);
    // The tops take 30 + 20 = 50 and the bottom starts at 200 - 19 = 181, which leaves 131 in
    // height. The left panel takes 40 of that band's width and the client the other 260. The
    // client was made second and still gets only what the later panels leave.
    EXPECT_EQ(top1->BoundsRect(), QRect(0, 0, 300, 30));
    EXPECT_EQ(top2->BoundsRect(), QRect(0, 30, 300, 20));
    EXPECT_EQ(bottom->BoundsRect(), QRect(0, 181, 300, 19));
    EXPECT_EQ(left->BoundsRect(), QRect(0, 50, 40, 131));
    EXPECT_EQ(client->BoundsRect(), QRect(40, 50, 260, 131));
    EXPECT_EQ(free->BoundsRect(), QRect(5, 5, 17, 17));

    // A docked control that changes its height moves the others.
    top1->SetHeight(40);
    // Ten pixels more at the top push the second panel from 30 to 40 and the client from 50 to 60,
    // and the client's height pays for it: 131 - 10 = 121.
    EXPECT_EQ(top2->BoundsRect(), QRect(0, 40, 300, 20));
    EXPECT_EQ(client->BoundsRect(), QRect(40, 60, 260, 121));
    // The 20 pixels gained in width go to the client, as the left panel keeps its 40.
    form->SetClientWidth(320);
    EXPECT_EQ(client->BoundsRect(), QRect(40, 60, 280, 121));
    // The control's own bounds and the geometry of its Qt widget must not drift apart.
    EXPECT_EQ(client->Widget()->geometry(), client->BoundsRect());
}

TEST(StatusBar, PartsEndAtRunningSumsOfThePanelWidthsAndTheLastReachesTheRightEdge) {
    struct Case {
        const char* Name;
        std::vector<int> Widths;
        std::vector<QRect> Parts;
    };
    // The last panel's width is not used: in "three" the 999 gives way to 400 - 70 = 330. In
    // "too_wide" the sums are 350 and 450, so the last part starts 50 past the bar's edge and gets
    // the width 0, not -50.
    const Case cases[] = {
        {"window", {50, 50}, {QRect(0, 0, 50, 19), QRect(50, 0, 350, 19)}},
        {"three", {30, 40, 999}, {QRect(0, 0, 30, 19), QRect(30, 0, 40, 19), QRect(70, 0, 330, 19)}},
        {"one", {10}, {QRect(0, 0, 400, 19)}},
        // A part that ends past the bar still ends where its sum says.
        {"too_wide", {350, 100, 5}, {QRect(0, 0, 350, 19), QRect(350, 0, 100, 19), QRect(450, 0, 0, 19)}},
    };
    for (const Case& c : cases) {
        auto form = MakeForm(400, 100);
        auto* bar = new TStatusBar(form.get());
        bar->SetParent(form.get());
        for (int w : c.Widths)
            bar->Panels()->Add()->SetWidth(w);
        // The bar docks itself at the bottom, 19 high: 100 - 19 = 81. The heights in the table
        // rest on this.
        ASSERT_EQ(bar->BoundsRect(), QRect(0, 81, 400, 19)) << c.Name;
        for (size_t i = 0; i < c.Parts.size(); ++i)
            EXPECT_EQ(bar->PanelRect(static_cast<int>(i)), c.Parts[i]) << c.Name << " part " << i;
    }
}

TEST(StatusBar, DrawsLeftAlignedTextAndRepaintsOnlyForANewText) {
    auto form = MakeForm(400, 100);
    auto* bar = new TStatusBar(form.get());
    bar->SetParent(form.get());
    bar->Panels()->Add()->SetWidth(50);
    TStatusPanel* second = bar->Panels()->Add();
    second->SetText("Nie pobieram żadnego pliku");
    ASSERT_TRUE(guitest::ShowAndWait(form.get()));

    // Counted from here, after showing, because building and showing the form may ask for repaints
    // of their own.
    const int repaints = bar->RepaintRequests();
    second->SetText("Nie pobieram żadnego pliku");
    EXPECT_EQ(bar->RepaintRequests(), repaints);
    second->SetText("Pobieranie pliku!");
    EXPECT_EQ(bar->RepaintRequests(), repaints + 1);

    // The text starts at the part's left edge, not in its middle.
    const QImage image = guitest::Grab(bar->Widget());
    int firstDark = -1;
    // Looks column by column from just right of the first part, which is 50 wide, in rows that
    // keep clear of the bar's upper and lower edges. The break leaves only the inner loop; the
    // outer one stops on firstDark. If nothing dark is found it stays -1 and the next check fails.
    for (int x = 51; x < 400 && firstDark < 0; ++x)
        for (int y = 4; y < 17; ++y)
            if (guitest::IsDark(image.pixelColor(x, y))) {
                firstDark = x;
                break;
            }
    // The part is 350 wide, so centred text of this length would start far to the right of 60.
    EXPECT_GE(firstDark, 52);
    EXPECT_LT(firstDark, 60);
}

TEST(Scaling, ScalesTheLayoutByTheRatioOfTheNewTextHeightAndLeavesItAt96Dpi) {
    struct Case {
        int Dpi;
        int FormFont, ClientWidth, PanelHeight, ButtonFont;
        QRect Button;
    };
    // At 192 dpi the text height goes from 13 to 26 and sizes double. At 120 dpi the ratio is 16 /
    // 13, rounded to the nearest pixel: 200 becomes 246.2, so 246, where a plain 120 / 96 would
    // give 250; the button's height 33 becomes 40.6, so 41.
    const Case cases[] = {
        {96, -11, 200, 49, -16, QRect(8, 8, 105, 33)},
        {192, -22, 400, 98, -32, QRect(16, 16, 210, 66)},
        // 13 * 120 / 96 = 16.25: the text height becomes 16, the ratio 16 / 13.
        {120, -14, 246, 60, -20, QRect(10, 10, 129, 41)},
    };
    for (const Case& c : cases) {
        // A new form for each case, so that the expected sizes are counted from the same layout
        // and not from one already scaled.
        auto form = MakeForm(200, 100);
        auto* panel = new TPanel(form.get());
        panel->SetParent(form.get());
        panel->SetHeight(49);
        panel->SetAlign(alTop);
        auto* button = new TButton(form.get());
        button->SetParent(panel);
        button->SetBounds(8, 8, 105, 33);
        // The button has a font height of its own, unlike the form's -11, so scaling has to reach
        // fonts set on single controls too.
        button->Font().SetHeight(-16);
        form->ScaleForDensity(c.Dpi);
        EXPECT_EQ(form->Font().Height(), c.FormFont) << c.Dpi;
        EXPECT_EQ(form->ClientWidth(), c.ClientWidth) << c.Dpi;
        EXPECT_EQ(form->Window()->centralWidget()->width(), c.ClientWidth) << c.Dpi;
        EXPECT_EQ(panel->Height(), c.PanelHeight) << c.Dpi;
        EXPECT_EQ(button->BoundsRect(), c.Button) << c.Dpi;
        EXPECT_EQ(button->Font().Height(), c.ButtonFont) << c.Dpi;
        EXPECT_EQ(form->PixelsPerInch, c.Dpi);
    }
}

TEST(Application, TitleIsTheProgramFilesNameWithoutFolderOrExtensionInLowerCaseAfterTheFirstLetter) {
    struct Case {
        const char* Path;
        const char* Title;
    };
    // The folder ends at the last slash, so its dots do not count. The name ends at its first dot:
    // prog.tar.gz gives prog, and .hidden gives nothing. The first letter keeps its case, so
    // tarvenox is not capitalised, while the capitals after it are lowered, also behind an
    // accented one.
    const Case cases[] = {{"/usr/local/bin/tarvenox", "tarvenox"},
                          {"tarvenox", "tarvenox"},
                          {"/opt/TarVenox.bin", "Tarvenox"},
                          {"./TARVENOX", "Tarvenox"},
                          {"/dir.with.dots/prog.tar.gz", "prog"},
                          {"/x/ÉCRAN.exe", "Écran"},
                          {"/x/.hidden", ""},
                          {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationTitle(c.Path), c.Title) << c.Path;

    EXPECT_EQ(Application->Title(), "tarvenox");
    EXPECT_EQ(QCoreApplication::applicationName(), "tarvenox");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "tarvenox");
    // The program icon, one 32 x 32 image.
    EXPECT_TRUE(QApplication::windowIcon().availableSizes().contains(QSize(32, 32)));
}

// Qt does not support exceptions passing through its event dispatch, so they have to be caught
// between the handler and Qt.
TEST(Application, AnExceptionFromAnEventHandlerShowsTheErrorBoxAndEverythingGoesOn) {
    // The recorded boxes are shared by the tests of this program; emptied here, so that the
    // indexes below start with this test's own.
    guitest::ClearBoxes();
    auto form = MakeForm(300, 100);
    auto* failing = new TButton(form.get());
    failing->SetParent(form.get());
    failing->OnClick = TNotifyEvent::FromFunction([](TObject*) { throw EInvalidOperation("No can do"); });
    auto* working = new TButton(form.get());
    working->SetParent(form.get());
    working->SetLeft(100);
    int clicks = 0;
    working->OnClick = TNotifyEvent::FromFunction([&](TObject*) { ++clicks; });
    auto* menu = new TMainMenu(form.get());
    auto* item = new TMenuItem(form.get());
    item->SetCaption("Menu");
    // A standard exception this time, and from a menu item: neither the toolkit's own exception
    // class nor a button is needed to get the box.
    item->OnClick = TNotifyEvent::FromFunction([](TObject*) { throw std::runtime_error("from the menu"); });
    menu->Items()->Add(item);
    form->SetMenu(menu);
    ASSERT_TRUE(guitest::ShowAndWait(form.get()));

    QTest::mouseClick(failing->Button(), Qt::LeftButton);
    // Clicked a second time, because a handler that has thrown once must stay connected and show
    // its box again.
    QTest::mouseClick(failing->Button(), Qt::LeftButton);
    QTest::mouseClick(working->Button(), Qt::LeftButton);
    form->Window()->menuBar()->actions().at(0)->trigger();
    // Two boxes from the failing button and one from the menu; the working button between them
    // adds none.
    ASSERT_EQ(guitest::Boxes().size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(guitest::Boxes()[i].Kind, TMessageBoxKind::Error);
        EXPECT_EQ(guitest::Boxes()[i].Title, "tarvenox");
        EXPECT_EQ(guitest::Boxes()[i].Text, "No can do");
    }
    EXPECT_EQ(guitest::Boxes()[2].Text, "from the menu");
    EXPECT_EQ(clicks, 1);
}

// Throws with the TForm part already built and a panel made. C++ then runs the destructor of TForm
// but not that of this class, so the panel can only be released through its owner.
class FormThatCannotBeMade : public TForm {
public:
    explicit FormThatCannotBeMade(TComponent* Owner) : TForm(Owner) {
        new TPanel(this);
        throw EInvalidOperation("Cannot create the window");
    }
};

// The constructor only stores the handler and finishes normally, so the exception comes later,
// from a form that is complete.
class FormWithFailingCreate : public TForm {
public:
    explicit FormWithFailingCreate(TComponent* Owner) : TForm(Owner) {
        OnCreate = TNotifyEvent::FromFunction([this](TObject*) {
            // Counted before the throw, so that a failing run is counted as well.
            ++CreateRuns;
            throw EInvalidOperation("create failed");
        });
    }
    int CreateRuns = 0;
};

TEST(Application, AFormThatCannotBeMadeLeavesItsErrorToTheCallerAndNothingBehind) {
    // Compared as a difference, since the application may own other components already.
    const int components = Application->ComponentCount();
    FormThatCannotBeMade* broken = nullptr;
    EXPECT_THROW(Application->CreateForm(broken), EInvalidOperation);
    // The caller's pointer is not set to an object that the failed constructor has destroyed.
    EXPECT_EQ(broken, nullptr);
    EXPECT_EQ(Application->ComponentCount(), components);
    // The application object is shared, so this also relies on earlier tests having left no main
    // form.
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(Application, AFailingCreateHandlerShowsTheErrorBoxAndTheFormIsMadeAllTheSame) {
    guitest::ClearBoxes();
    FormWithFailingCreate* form = nullptr;
    Application->CreateForm(form);
    // The form is usable despite the error, which is shown and not thrown to the caller. This is
    // the opposite of a failing constructor, where there is no form to keep.
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->CreateRuns, 1);
    EXPECT_EQ(Application->MainForm(), form);
    ASSERT_EQ(guitest::Boxes().size(), 1u);
    EXPECT_EQ(guitest::Boxes()[0].Text, "create failed");
    // Deleted by the test and not left to the application: the main form must be forgotten with
    // it, or Application would keep a pointer to a dead form for the next test.
    delete form;
    EXPECT_EQ(Application->MainForm(), nullptr);
}

} // namespace

namespace {

// A window of 1023 x 685 (the main window with its frame) at its designed place, on screens of a few
// sizes; the available area may leave out a panel at the top or the left.
struct FitRow {
    const char* Name;
    QPoint Wanted;
    QRect Available;
    // Like Wanted, the window's top left corner in coordinates of the whole desktop, not counted
    // from Available.
    QPoint Shown;
};

// On 1366 x 768 the right edge, 197 + 1023 = 1220, fits, but the bottom, 115 + 685 = 800, does
// not, so the top becomes 768 - 685 = 83. The panel row gives the same, as 30 + 738 is 768 again.
// At a width of 1024 the left becomes 1024 - 1023 = 1. An edge that just touches the limit still
// fits.
const FitRow FitRows[] = {
    {"fits", {197, 115}, {0, 0, 1920, 1080}, {197, 115}},
    {"fits_exactly", {197, 115}, {0, 0, 197 + 1023, 115 + 685}, {197, 115}},
    {"one_pixel_too_low", {197, 115}, {0, 0, 1920, 115 + 684}, {197, 114}},
    {"1366x768", {197, 115}, {0, 0, 1366, 768}, {197, 83}},
    {"1366x768_with_a_top_panel", {197, 115}, {0, 30, 1366, 738}, {197, 83}},
    {"1024x768", {197, 115}, {0, 0, 1024, 768}, {1, 83}},
    {"smaller_than_the_window", {197, 115}, {0, 24, 800, 576}, {0, 24}},
    {"above_the_area", {197, 5}, {0, 24, 1920, 1056}, {197, 24}},
    {"on_a_second_screen", {2117, 115}, {1920, 0, 1920, 1080}, {2117, 115}},
};

// The area's top left corner has the last word: on 800 x 576 the sums would give -223 and -85, and
// the window goes to (0, 24) instead, so its upper left part stays within reach. By the same rule
// a place above the area is moved down.
TEST(FitOnScreen, KeepsThePlaceWhereTheWindowFitsElseMovesItUpAndLeftJustEnough) {
    for (const FitRow& row : FitRows)
        EXPECT_EQ(FitOnScreen(row.Wanted, QSize(1023, 685), row.Available), row.Shown) << row.Name;
}

} // namespace
