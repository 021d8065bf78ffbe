#include "platform/widgets/TabSheet.h"

#include "platform/widgets/PageControl.h"

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
    auto* page = new QWidget();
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
