#include "platform/widgets/PageControl.h"

#include "platform/widgets/TabBarAccessible.h"

#include <QApplication>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <algorithm>
#include <utility>

namespace {

// Tabs along the top, the pages below them inside the tab frame. The page control places the pages.
class PageControlWidget final : public QWidget {
public:
    // At the density the layouts were designed for; scaled with the layout, so that the tab
    // captions fit the window font of another density.
    static constexpr int DesignTabBarHeight = 22;
    // The tab frame begins this much above the tab bar's bottom edge.
    static constexpr int FrameOverlap = 2;

    PageControlWidget() : FTabs(new QTabBar(this)) {
        FTabs->setProperty("tvPageTabs", true);
        FTabs->setDrawBase(false);
        FTabs->setExpanding(false);
        FTabs->setUsesScrollButtons(true);
        setFocusProxy(FTabs);
        // The desktop's keys for the next and the previous page, wherever the focus is in the control.
        const std::pair<QKeySequence, int> keys[] = {
            {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
            {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
            {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
        };
        for (const auto& [sequence, step] : keys)
            new QShortcut(
                sequence, this, [this, s = step] { Step(s); }, Qt::WidgetWithChildrenShortcut);
    }

    QTabBar* Tabs() const { return FTabs; }

    int TabBarHeight() const noexcept { return FTabBarHeight; }
    void SetTabBarHeight(int Value) {
        FTabBarHeight = Value;
        FTabs->setGeometry(0, 0, width(), FTabBarHeight);
        update();
    }

    QRect DisplayRect() const {
        return QRect(4, FrameTop() + 4, std::max(0, width() - 8), std::max(0, height() - FrameTop() - 8));
    }

protected:
    void resizeEvent(QResizeEvent*) override { FTabs->setGeometry(0, 0, width(), FTabBarHeight); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionTabWidgetFrame frame;
        frame.initFrom(this);
        frame.rect = QRect(0, FrameTop(), width(), height() - FrameTop());
        frame.shape = QTabBar::RoundedNorth;
        frame.tabBarSize = FTabs->sizeHint();
        frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p, this);
    }

private:
    // To the next page (1) or the previous one (-1), round from the last to the first and back.
    void Step(int Direction) {
        const int count = FTabs->count();
        if (count > 0)
            FTabs->setCurrentIndex((FTabs->currentIndex() + Direction + count) % count);
    }

    int FrameTop() const noexcept { return FTabBarHeight - FrameOverlap; }

    QTabBar* FTabs;
    int FTabBarHeight = DesignTabBarHeight;
};

PageControlWidget* PageWidget(const TPageControl* C) {
    return static_cast<PageControlWidget*>(C->Widget());
}

} // namespace

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
    TTabBarAccessible::Install();
    SetBounds(0, 0, 289, 193);
    auto* widget = new PageControlWidget();
    QObject::connect(widget->Tabs(), &QTabBar::currentChanged, widget, [this] { ShowActivePage(); });
    SetWidget(widget);
    WatchClientWidget();
}

TPageControl::~TPageControl() {
    // The pages' widgets go with ours; the pages themselves stay, without a page control.
    FPages.clear();
    DestroyWidget();
}

void TPageControl::BoundsChanged() {
    TWinControl::BoundsChanged();
    PlacePages();
}

void TPageControl::PlacePages() {
    const QRect display = DisplayRect();
    for (TTabSheet* page : FPages)
        PlaceControl(page, display);
}

void TPageControl::ShowActivePage() {
    const TTabSheet* active = ActivePage();
    // The focus does not go down with a page that is put away: it stays on the tabs.
    const QWidget* focus = QApplication::focusWidget();
    for (TTabSheet* page : FPages)
        if (page != active && page->Widget() != nullptr && focus != nullptr &&
            page->Widget()->isAncestorOf(focus))
            PageWidget(this)->Tabs()->setFocus(Qt::TabFocusReason);
    for (TTabSheet* page : FPages)
        if (page->Widget() != nullptr)
            page->Widget()->setVisible(page == active);
}

void TPageControl::InsertControl(TControl* AControl) {
    TWinControl::InsertControl(AControl);
    auto* page = dynamic_cast<TTabSheet*>(AControl);
    if (page == nullptr || PageWidget(this) == nullptr)
        return;
    FPages.push_back(page);
    PageWidget(this)->Tabs()->addTab(QString::fromStdString(page->Caption()));
    PlacePages();
    ShowActivePage();
}

void TPageControl::RemoveControl(TControl* AControl) {
    const auto it = std::find(FPages.begin(), FPages.end(), AControl);
    if (it != FPages.end()) {
        const int index = static_cast<int>(it - FPages.begin());
        FPages.erase(it);
        if (PageWidget(this) != nullptr)
            PageWidget(this)->Tabs()->removeTab(index);
    }
    TWinControl::RemoveControl(AControl);
}

TTabSheet* TPageControl::ActivePage() const {
    if (PageWidget(this) == nullptr)
        return nullptr;
    const int index = PageWidget(this)->Tabs()->currentIndex();
    return index >= 0 && index < PageCount() ? Pages(index) : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* Page) {
    const auto it = std::find(FPages.begin(), FPages.end(), Page);
    if (it == FPages.end() || PageWidget(this) == nullptr)
        return;
    PageWidget(this)->Tabs()->setCurrentIndex(static_cast<int>(it - FPages.begin()));
}

QRect TPageControl::DisplayRect() const {
    return PageWidget(this) != nullptr ? PageWidget(this)->DisplayRect() : QRect();
}

void TPageControl::CaptionChanged(TTabSheet* Page) {
    const int index = Page->PageIndex();
    if (index >= 0 && PageWidget(this) != nullptr)
        PageWidget(this)->Tabs()->setTabText(index, QString::fromStdString(Page->Caption()));
}

void TPageControl::ScaleBy(int M, int D) {
    if (PageWidget(this) != nullptr)
        PageWidget(this)->SetTabBarHeight(MulDiv(PageWidget(this)->TabBarHeight(), M, D));
    TWinControl::ScaleBy(M, D);
    PlacePages();
}
