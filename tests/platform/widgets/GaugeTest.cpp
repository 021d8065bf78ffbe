// The gauge: how it takes its maximum and progress, when it asks for a repaint, and what it draws.

#include "platform/widgets/Forms.h"
#include "platform/widgets/Gauges.h"
#include "tests/support/GuiTestSupport.h"

#include <QFontMetrics>
#include <QStyle>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

// Checks a gauge at three levels: its numbers, its refusal of a bad maximum, and the pixels it
// draws. The first test runs one gauge through a table of setter calls, so each row starts from
// the state the row before it left and the order of rows matters. The drawing test runs once per
// percentage: it first confirms that the percentage and the bar width match the case, then uses
// that width to work out which columns to sample and which text colour to look for.
constexpr int Max = std::numeric_limits<int>::max();

TEST(Gauge, FollowsItsRulesForMaximumAndProgressAndRepaintsOnlyOnAWholePercentStep) {
    enum Op { SetMax, SetProgress };
    struct Step {
        Op What;
        int Value;
        int Maximum, Progress, Percent;
        int Repaints; // requests this step adds
    };
    // Percentages drop fractions: 1 of 1000 gives 0 and 2 of 3 gives 66. The rows near Max also
    // pin the arithmetic, because progress times 100 would not fit in a 32-bit int there.
    const Step steps[] = {
        {SetProgress, 0, 100, 0, 0, 0},          // the same value
        {SetProgress, -5, 100, 0, 0, 0},         // clamped to the minimum, which it already has
        {SetProgress, 1, 100, 1, 1, 1},          //
        {SetMax, 100, 100, 1, 1, 0},             // the same maximum
        {SetMax, 1000, 1000, 1, 0, 1},           // a new maximum always repaints
        {SetProgress, 9, 1000, 9, 0, 0},         // stored, still 0 %
        {SetProgress, 10, 1000, 10, 1, 1},       //
        {SetProgress, 5000, 1000, 1000, 100, 1}, // clamped to the maximum
        {SetMax, 500, 500, 500, 100, 1},         // the progress comes down with it
        {SetMax, 0, 0, 0, 0, 1},                 // maximum = minimum: 0 %
        {SetProgress, 3, 0, 0, 0, 0},            //
        {SetMax, 3, 3, 0, 0, 1},                 //
        {SetProgress, 2, 3, 2, 66, 1},           // truncated, not rounded
        {SetMax, Max, Max, 2, 0, 1},             //
        {SetProgress, Max - 1, Max, Max - 1, 99, 1},
        {SetProgress, Max, Max, Max, 100, 1},
    };
    TGauge gauge(nullptr);
    int step = 0;
    for (const Step& s : steps) {
        // The counter only grows, so each step is judged by the difference, whatever the gauge had
        // counted before it.
        const int before = gauge.RepaintRequests();
        if (s.What == SetMax)
            gauge.SetMaxValue(s.Value);
        else
            gauge.SetProgress(s.Value);
        EXPECT_EQ(gauge.MaxValue(), s.Maximum) << "step " << step;
        EXPECT_EQ(gauge.Progress(), s.Progress) << "step " << step;
        EXPECT_EQ(gauge.PercentDone(), s.Percent) << "step " << step;
        EXPECT_EQ(gauge.RepaintRequests() - before, s.Repaints) << "step " << step;
        ++step;
    }
}

TEST(Gauge, RefusesAMaximumBelowTheMinimumAndKeepsItsState) {
    TGauge gauge(nullptr);
    // A progress other than the initial 0 makes a lost or reset value show up in the checks at the
    // end.
    gauge.SetProgress(40);
    const int repaints = gauge.RepaintRequests();
    try {
        gauge.SetMaxValue(-1);
        // FAIL leaves the test at once, so the state checks below run only after an exception was
        // caught.
        FAIL() << "no error";
    } catch (const Exception& e) {
        // Catching the base class lets a wrong derived type fail here as an expectation, with the
        // message still compared.
        EXPECT_NE(dynamic_cast<const EGaugeError*>(&e), nullptr);
        EXPECT_EQ(e.Message(), "Value must be between 1 and 2147483647");
    }
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 40);
    EXPECT_EQ(gauge.RepaintRequests(), repaints);
}

// The window's gauge, 169 x 33: a one-pixel frame around an inside 167 pixels wide.
struct DrawCase {
    int Percent;
    // Filled columns out of the 167 inside the frame, fraction dropped: 50 % of 167 is 83.5, so
    // 83.
    int Bar;
};

class GaugeDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(GaugeDrawing, DrawsTheBarInWholePercentStepsAndTheTextInInverseColours) {
    const DrawCase& c = GetParam();
    TForm form(nullptr);
    form.SetBorderStyle(bsSingle);
    form.SetClientWidth(200);
    form.SetClientHeight(60);
    TGauge* gauge = new TGauge(&form);
    gauge->SetParent(&form);
    gauge->SetBounds(10, 10, 169, 33);
    // Progress just below the next step draws the same bar as the step itself.
    gauge->SetMaxValue(10000);
    // With a maximum of 10000 one percent is 100 units, so the 50 % case sets 5099. At 100 %
    // nothing is added, as the progress is already at the maximum.
    gauge->SetProgress(c.Percent * 100 + (c.Percent < 100 ? 99 : 0));
    ASSERT_EQ(gauge->PercentDone(), c.Percent);
    ASSERT_EQ(TGauge::BarWidth(167, c.Percent), c.Bar);
    ASSERT_TRUE(guitest::ShowAndWait(&form));

    const QImage image = guitest::Grab(gauge->Widget());
    // Every coordinate below assumes one image pixel per gauge pixel, so another size ends the
    // test here.
    ASSERT_EQ(image.size(), QSize(169, 33));
    for (const QPoint frame : {QPoint(0, 0), QPoint(168, 32), QPoint(0, 16), QPoint(84, 0), QPoint(84, 32)})
        EXPECT_EQ(image.pixelColor(frame), QColor(Qt::black)) << "frame at " << frame.x() << "," << frame.y();
    // Row 3 lies above the text.
    if (c.Bar > 0) {
        // Column 0 is the frame and the bar starts at column 1, so a bar of 83 ends at column 83
        // and column 84 is the first empty one.
        EXPECT_EQ(image.pixelColor(c.Bar, 3), QColor(Qt::black)) << "last bar column";
    }
    // A full bar has no empty column: 1 + 167 is 168, the right frame.
    if (c.Bar < 167) {
        EXPECT_EQ(image.pixelColor(1 + c.Bar, 3), QColor(Qt::white)) << "first empty column";
    }

    const QString text = QString::asprintf("%d%%", c.Percent);
    const QFontMetrics metrics(gauge->Widget()->font());
    const QRect textRect =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                            QSize(metrics.horizontalAdvance(text), metrics.height()), image.rect());
    int lightOverBar = 0, darkOverEmpty = 0;
    for (int y = textRect.top(); y <= textRect.bottom(); ++y)
        for (int x = textRect.left(); x <= textRect.right(); ++x) {
            // The same column arithmetic as above, with the frame column 0 left out of the bar.
            const bool overBar = x >= 1 && x < 1 + c.Bar;
            if (overBar && guitest::IsLight(image.pixelColor(x, y)))
                ++lightOverBar;
            if (!overBar && guitest::IsDark(image.pixelColor(x, y)))
                ++darkOverEmpty;
        }
    const int textCentre = textRect.center().x();
    // Both hold when the bar's end falls within the text, as at 50 %, where the first empty column
    // is 84, the middle of the gauge. At 0 % only the second can hold, at 100 % only the first.
    const bool textOverBar = 1 + c.Bar > textRect.left(), textOverEmpty = 1 + c.Bar <= textRect.right();
    EXPECT_EQ(lightOverBar > 0, textOverBar) << "white text over the bar, text centred at " << textCentre;
    EXPECT_EQ(darkOverEmpty > 0, textOverEmpty) << "black text over the empty part";
}

INSTANTIATE_TEST_SUITE_P(Percentages, GaugeDrawing,
                         ::testing::Values(DrawCase{0, 0}, DrawCase{1, 1}, DrawCase{50, 83},
                                           DrawCase{99, 165}, DrawCase{100, 167}),
                         [](const auto& Info) { return "percent_" + std::to_string(Info.param.Percent); });

} // namespace
