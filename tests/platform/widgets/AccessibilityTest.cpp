// The painted controls to assistive technology, read in-process through Qt's accessibility interfaces:
// the gauge as a progress bar with its value, the status bar with one text per panel, and the events
// that let a screen reader follow them.

#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Gauges.h"
#include "tests/support/GuiTestSupport.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using guitest::AccessibleEventLog;

// One interface is queried before the changes below and read after each of them, so it must look
// at the gauge afresh and not hold what it saw when it was made.
TEST(GaugeAccessibility, IsAProgressBarNamedLikeItsControlWithItsRangeValueAndPercentage) {
    auto form = guitest::MakeForm(400, 100);
    auto* gauge = new TGauge(form.get());
    gauge->Name = "Gauge1";
    gauge->SetParent(form.get());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(gauge->Widget());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::ProgressBar);
    EXPECT_EQ(a->text(QAccessible::Name), "Gauge1");
    // A name set on the widget wins over the control's own Name, which serves until then.
    gauge->Widget()->setAccessibleName(QStringLiteral("Postęp"));
    EXPECT_EQ(a->text(QAccessible::Name), "Postęp");

    QAccessibleValueInterface* value = a->valueInterface();
    ASSERT_NE(value, nullptr);
    struct Row {
        const char* Name;
        int Maximum, Progress;
        const char* Text;
    };
    // Percentages are cut off, not rounded: 2 of 3 is 66.67 and reads 66%, and 1999999999 of
    // 2000000000 still reads 99%, as 100% is kept for a finished gauge. In that row progress times
    // 100 does not fit in 32 bits. A maximum of 0 must read 0% without a division by it.
    const Row rows[] = {
        {"start", 100, 0, "0%"},      {"truncated", 3, 2, "66%"}, {"large", 2000000000, 1999999999, "99%"},
        {"done", 2050, 2050, "100%"}, {"empty", 0, 0, "0%"},
    };
    for (const Row& r : rows) {
        // The maximum goes first because progress is clamped to it: after the row with maximum 3,
        // a progress of 1999999999 set first would be cut to 3.
        gauge->SetMaxValue(r.Maximum);
        gauge->SetProgress(r.Progress);
        EXPECT_EQ(value->minimumValue().toInt(), 0) << r.Name;
        EXPECT_EQ(value->maximumValue().toInt(), r.Maximum) << r.Name;
        EXPECT_EQ(value->currentValue().toInt(), r.Progress) << r.Name;
        EXPECT_EQ(a->text(QAccessible::Value), r.Text) << r.Name;
    }
    // The value is the download's: a screen reader cannot set it.
    value->setCurrentValue(5);
    EXPECT_EQ(gauge->Progress(), 0);
}

// The steps run on one gauge and each starts from the state the one before left, so adding,
// removing or moving a step changes what the later ones expect.
TEST(GaugeAccessibility, TellsEachNewPercentageWithTheValueAndStaysQuietOtherwise) {
    enum Op { SetMax, SetProgress };
    struct Step {
        const char* Name;
        Op What;
        int Value;
        bool Told; // a value-changed event, carrying the gauge's progress
    };
    // From 0 of 100: progress 1 makes 1%, and the maximum 1000 turns that into 0%. Progress 9 is
    // 0.9%, still 0%, and 10 makes 1%. 5000 is clamped to 1000, which is 100%. The last step
    // lowers the maximum to 500 and takes the progress down with it; an event is expected there
    // although the percentage is 100 before and after.
    const Step steps[] = {
        {"same_progress", SetProgress, 0, false},
        {"first_percent", SetProgress, 1, true},
        {"same_maximum", SetMax, 100, false},
        {"new_maximum", SetMax, 1000, true},
        {"still_zero_percent", SetProgress, 9, false},
        {"next_percent", SetProgress, 10, true},
        {"clamped_to_maximum", SetProgress, 5000, true},
        {"progress_lowered_with_maximum", SetMax, 500, true},
    };
    auto form = guitest::MakeForm(400, 100);
    auto* gauge = new TGauge(form.get());
    gauge->SetParent(form.get());
    AccessibleEventLog log;
    for (const Step& s : steps) {
        // Emptied before the step, so the count below is that of this step alone.
        log.Clear();
        if (s.What == SetMax)
            gauge->SetMaxValue(s.Value);
        else
            gauge->SetProgress(s.Value);
        const auto told = log.Of(QAccessible::ValueChanged);
        // Exactly one event, so a step told twice fails too. It is an ASSERT because told[0] is
        // read next.
        ASSERT_EQ(told.size(), s.Told ? 1u : 0u) << s.Name;
        if (s.Told) {
            EXPECT_EQ(told[0].Role, QAccessible::ProgressBar) << s.Name;
            // Compared with the progress the gauge ended up with, not with the step's argument:
            // the clamped step asks for 5000 and must tell 1000.
            EXPECT_EQ(told[0].Value.toInt(), gauge->Progress()) << s.Name;
            EXPECT_EQ(told[0].Text, QString::asprintf("%d%%", gauge->PercentDone())) << s.Name;
        }
    }
}

TEST(StatusBarAccessibility, IsAStatusBarWithOneReadableTextPerPanelInItsPart) {
    auto form = guitest::MakeForm(400, 100);
    auto* bar = new TStatusBar(form.get());
    bar->Name = "StatusBar1";
    bar->SetParent(form.get());
    bar->Panels()->Add()->SetText("Gotowy");
    // Only the first width matters here, as the last panel runs to the bar's right edge: the parts
    // are 0 to 50 and 50 to 400.
    bar->Panels()->Items(0)->SetWidth(50);
    bar->Panels()->Add()->SetText("Nie pobieram żadnego pliku");
    // Shown before anything is read, since the loop checks places on the screen and that no panel
    // is reported invisible.
    ASSERT_TRUE(guitest::ShowAndWait(form.get()));

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bar->Widget());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StatusBar);
    EXPECT_EQ(a->text(QAccessible::Name), "StatusBar1");
    ASSERT_EQ(a->childCount(), 2);
    const char* texts[] = {"Gotowy", "Nie pobieram żadnego pliku"};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* panel = a->child(i);
        ASSERT_NE(panel, nullptr) << i;
        EXPECT_TRUE(panel->isValid()) << i;
        EXPECT_EQ(panel->role(), QAccessible::StaticText) << i;
        EXPECT_EQ(panel->text(QAccessible::Name), QString::fromUtf8(texts[i])) << i;
        // The tree has to agree in both directions: the child leads back to the very interface it
        // came from, and that one finds it again at the same index.
        EXPECT_EQ(panel->parent(), a) << i;
        EXPECT_EQ(a->indexOfChild(panel), i) << i;
        const QRect part = bar->PanelRect(i);
        // PanelRect counts from the bar's own corner, while accessible rectangles are in screen
        // coordinates. Only the corner is mapped; the size stays as it is.
        EXPECT_EQ(panel->rect(), QRect(bar->Widget()->mapToGlobal(part.topLeft()), part.size())) << i;
        EXPECT_EQ(a->childAt(panel->rect().center().x(), panel->rect().center().y()), panel) << i;
        EXPECT_FALSE(panel->state().invisible) << i;
    }
    // One past the last panel gives null, not a stale or repeated child.
    EXPECT_EQ(a->child(2), nullptr);
}

TEST(StatusBarAccessibility, ANewPanelTextIsToldAsTheNameOfThatPanelAndTheSameTextIsNot) {
    auto form = guitest::MakeForm(400, 100);
    auto* bar = new TStatusBar(form.get());
    bar->SetParent(form.get());
    bar->Panels()->Add()->SetText("Gotowy");
    TStatusPanel* second = bar->Panels()->Add();
    second->SetText("Nie pobieram żadnego pliku");
    struct Step {
        const char* Name;
        TStatusPanel* Panel;
        const char* Text;
        bool Told;
    };
    // The first step repeats the text set above and must stay quiet. The last one turns to the
    // other panel, so an event has to come from whichever panel changed, not just from the last
    // one.
    const Step steps[] = {
        {"same_text", second, "Nie pobieram żadnego pliku", false},
        {"downloading", second, "Pobieranie pliku!", true},
        {"succeeded", second, "Pobieranie zakończone sukcesem!", true},
        {"first_panel", bar->Panels()->Items(0), "Zajęty", true},
    };
    // Made once the starting texts are in place; what is logged comes from the steps.
    AccessibleEventLog log;
    for (const Step& s : steps) {
        log.Clear();
        s.Panel->SetText(s.Text);
        const auto told = log.Of(QAccessible::NameChanged);
        ASSERT_EQ(told.size(), s.Told ? 1u : 0u) << s.Name;
        if (s.Told) {
            EXPECT_EQ(told[0].Role, QAccessible::StaticText) << s.Name;
            EXPECT_EQ(told[0].Name, QString::fromUtf8(s.Text)) << s.Name;
        }
    }
}

TEST(StatusBarAccessibility, APanelOutlivingItsBarsWidgetReadsNothing) {
    auto form = guitest::MakeForm(400, 100);
    auto* bar = new TStatusBar(form.get());
    bar->SetParent(form.get());
    bar->Panels()->Add()->SetText("Gotowy");
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(bar->Widget())->child(0);
    ASSERT_NE(panel, nullptr);
    // The id is taken while the panel still exists. After the delete the pointer must not be
    // touched, but an id can still be looked up, and gives null once its interface is gone.
    const QAccessible::Id id = QAccessible::uniqueId(panel);
    delete bar;
    // The bar's interface went with its widget, and took its panels' interfaces with it.
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

} // namespace

namespace {

// A page whose tab is not the current one is put away: a screen reader finds nothing on it (a web
// document there would claim the focus), and its parts come back with its tab.
TEST(PageAccessibility, APutAwayPageHasNoPartsAndGetsThemBackWithItsTab) {
    auto form = guitest::MakeForm(400, 300);
    TPageControl* pages = guitest::AddWindowPages(form.get());
    std::vector<QWidget*> parts;
    for (int i = 0; i < pages->PageCount(); ++i)
        parts.push_back(new QWidget(pages->Pages(i)->Widget()));
    // Writes one entry per page: its number of parts, then + if the page and its part find each
    // other, else -. With one widget on each page, "1+ 0- 0- " means that the first page shows its
    // part and the other two are empty.
    const auto reading = [&] {
        std::string s;
        for (int i = 0; i < pages->PageCount(); ++i) {
            QAccessibleInterface* page = QAccessible::queryAccessibleInterface(pages->Pages(i)->Widget());
            QAccessibleInterface* part = QAccessible::queryAccessibleInterface(parts[size_t(i)]);
            s += std::to_string(page->childCount());
            s += page->child(0) == part && page->indexOfChild(part) == 0 ? "+ " : "- ";
        }
        return s;
    };
    EXPECT_EQ(reading(), "1+ 0- 0- ");
    pages->SetActivePage(pages->Pages(1));
    EXPECT_EQ(reading(), "0- 1+ 0- ");
    // Back to the first tab with the same widgets as before: a part hidden from the reader must
    // not be lost for good.
    pages->SetActivePage(pages->Pages(0));
    EXPECT_EQ(reading(), "1+ 0- 0- ");
}

} // namespace
