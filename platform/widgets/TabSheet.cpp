#include "platform/widgets/TabSheet.h"

#include "platform/widgets/PageControl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <mutex>

namespace {

// A page to assistive technology: while its tab is not the current one the page is put away and has no
// parts. Otherwise a screen reader would still find what is on it, and the web engine's document on a
// put-away page reports itself focused, as it does whenever nothing inside it has the focus.
class PageAccessible final : public QAccessibleWidget {
public:
    explicit PageAccessible(QWidget* Page) : QAccessibleWidget(Page, QAccessible::Client) {}

    int childCount() const override { return PutAway() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int Index) const override {
        return PutAway() ? nullptr : QAccessibleWidget::child(Index);
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        return PutAway() ? -1 : QAccessibleWidget::indexOfChild(Child);
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        return PutAway() ? nullptr : QAccessibleWidget::childAt(X, Y);
    }
    QAccessibleInterface* focusChild() const override {
        return PutAway() ? nullptr : QAccessibleWidget::focusChild();
    }

private:
    // The page control hides every page but the current one.
    bool PutAway() const { return widget()->isHidden(); }
};

constexpr const char* PageProperty = "tvTabSheet";

QAccessibleInterface* PageFactory(const QString& ClassName, QObject* Object) {
    if (ClassName == QLatin1String("QWidget") && Object->property(PageProperty).toBool())
        if (auto* page = qobject_cast<QWidget*>(Object))
            return new PageAccessible(page);
    return nullptr;
}

} // namespace

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(PageFactory); });
    auto* page = new QWidget();
    page->setProperty(PageProperty, true);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Button);
    SetWidget(page);
    WatchClientWidget();
}

TTabSheet::~TTabSheet() {
    DestroyWidget();
}

void TTabSheet::SetCaption(const std::string& Value) {
    if (Value == FCaption)
        return;
    FCaption = Value;
    if (TPageControl* control = PageControl())
        control->CaptionChanged(this);
}

TPageControl* TTabSheet::PageControl() const {
    return dynamic_cast<TPageControl*>(Parent());
}

void TTabSheet::SetPageControl(TPageControl* Value) {
    SetParent(Value);
}

int TTabSheet::PageIndex() const {
    const TPageControl* control = PageControl();
    if (control == nullptr)
        return -1;
    for (int i = 0; i < control->PageCount(); ++i)
        if (control->Pages(i) == this)
            return i;
    return -1;
}
