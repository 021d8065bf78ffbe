// The controls at the screen's scale: run once per scale factor and font density (each a test entry of
// its own, since Qt reads them when the application starts). The gauge's black frame is whole at any
// device pixel ratio; a layout scaled for the screen's density leaves the tab captions and the status
// texts room enough.

#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Gauges.h"
#include "tests/support/GuiTestSupport.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QTabBar>
#include <cmath>
#include <gtest/gtest.h>

namespace {

struct GaugeCase {
    const char* Name;
    int FormWidth;
    QRect Bounds; // in the panel, which is at the form's top left
};

class GaugeFrame : public ::testing::TestWithParam<GaugeCase> {};

// The first and last device pixel that lie wholly inside [From, To) logical pixels; a pixel that the
// gauge covers only in part may show it or what is behind it.
std::pair<int, int> DevicePixels(int From, int To, qreal Ratio) {
    return {static_cast<int>(std::ceil(From * Ratio)), static_cast<int>(std::floor(To * Ratio)) - 1};
}

TEST_P(GaugeFrame, IsWholeBlackAroundAWhiteInsideAtTheScreensPixelRatio) {
    const GaugeCase& c = GetParam();
    auto form = guitest::MakeForm(c.FormWidth, 60);
    auto* panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetAlign(alTop);
    panel->SetHeight(49);
    auto* gauge = new TGauge(form.get());
    gauge->SetParent(panel);
    gauge->SetBounds(c.Bounds.x(), c.Bounds.y(), c.Bounds.width(), c.Bounds.height());
    ASSERT_TRUE(guitest::ShowAndWait(form.get()));

    const qreal ratio = form->Window()->devicePixelRatioF();
    const QPoint at = gauge->Widget()->mapTo(form->Window(), QPoint(0, 0));
    const QImage image = form->Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto [left, right] = DevicePixels(at.x(), at.x() + c.Bounds.width(), ratio);
    const auto [top, bottom] = DevicePixels(at.y(), at.y() + c.Bounds.height(), ratio);
    ASSERT_LT(right, image.width());
    ASSERT_LT(bottom, image.height());
    const QColor black(Qt::black), white(Qt::white);
    auto at_ = [&](int X, int Y) { return image.pixelColor(X, Y); };
    for (int y = top; y <= bottom; ++y) {
        EXPECT_EQ(at_(left, y), black) << c.Name << " left edge, row " << y - top << " at " << ratio;
        EXPECT_EQ(at_(right, y), black) << c.Name << " right edge, row " << y - top << " at " << ratio;
    }
    for (int x = left; x <= right; ++x) {
        EXPECT_EQ(at_(x, top), black) << c.Name << " top edge, column " << x - left << " at " << ratio;
        EXPECT_EQ(at_(x, bottom), black) << c.Name << " bottom edge, column " << x - left << " at " << ratio;
    }
    // Inside the frame, away from the text in the middle: white, with no other colour between the two.
    const int band = static_cast<int>(std::ceil(ratio)) + 2;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const bool nearEdge = x - left < band || right - x < band || y - top < band || bottom - y < band;
            if (!nearEdge)
                continue;
            const QColor p = at_(x, y);
            EXPECT_TRUE(p == black || p == white) << c.Name << " pixel " << x - left << "," << y - top
                                                  << " is " << p.name().toStdString() << " at " << ratio;
        }
    const int middle = (top + bottom) / 2;
    EXPECT_EQ(at_(left + band, middle), white) << c.Name << " at " << ratio;
    EXPECT_EQ(at_(right - band, middle), white) << c.Name << " at " << ratio;
}

INSTANTIATE_TEST_SUITE_P(Places, GaugeFrame,
                         ::testing::Values(GaugeCase{"window", 1019, QRect(840, 8, 169, 33)},
                                           GaugeCase{"odd", 400, QRect(211, 7, 101, 21)}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The window's own layout: designed for 96 dots per inch and the window font, scaled for the screen.
TEST(DensityLayout, TheTabCaptionsAndTheStatusTextsHaveRoomAtTheScreensFontDensity) {
    auto form = guitest::MakeForm(1019, 300);
    form->Font().SetName("MS Sans Serif");
    form->Font().SetHeight(-11);
    TPageControl* pages = guitest::AddWindowPages(form.get());
    auto* bar = new TStatusBar(form.get());
    bar->SetParent(form.get());
    bar->SetHeight(19);
    const char* texts[] = {"Gotowy", "Nie pobieram żadnego pliku"};
    for (const char* text : texts) {
        TStatusPanel* panel = bar->Panels()->Add();
        panel->SetWidth(50);
        panel->SetText(text);
    }
    form->Loaded();
    ASSERT_TRUE(guitest::ShowAndWait(form.get()));
    const int dpi = ScreenPixelsPerInch();

    auto* tabs = pages->Widget()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    const QFontMetrics tabFont(tabs->font());
    for (int i = 0; i < tabs->count(); ++i) {
        // The caption, centred in its tab, lies within the part of the tab that the bar shows.
        const QRect tab = tabs->tabRect(i);
        const int captionTop = tab.top() + (tab.height() - tabFont.height()) / 2;
        EXPECT_GE(captionTop, 0) << "tab " << i << " at " << dpi << " dpi";
        EXPECT_LE(captionTop + tabFont.height(), tabs->height()) << "tab " << i << " at " << dpi << " dpi";
        EXPECT_GE(tab.width(), tabFont.horizontalAdvance(tabs->tabText(i))) << "tab " << i << " at " << dpi;
    }
    // The pages begin below the tabs.
    EXPECT_GE(pages->DisplayRect().top(), tabs->geometry().bottom()) << dpi << " dpi";

    const QFontMetrics statusFont(bar->Widget()->font());
    // The text's room in its part, as the bar draws it: inside the bevel, with a margin.
    const QRect room = bar->PanelRect(0).adjusted(2, 3, -3, -1);
    EXPECT_GE(room.width(), statusFont.horizontalAdvance(QString::fromUtf8(texts[0]))) << dpi << " dpi";
    EXPECT_GE(room.height(), statusFont.height()) << dpi << " dpi";
}

} // namespace
