/*
 * Keeps a control's stored bounds, font, visibility and parent in step with the one QWidget it
 * wraps. Values are stored first and passed on only if a widget is there, so a control can be set
 * up before its widget exists; SetWidget then replays bounds and font. Changes that matter to
 * docking go on to the parent's AlignControls, which places the control through SetAlignedBounds.
 */
#include "platform/widgets/Control.h"

#include "platform/widgets/WinControl.h"

#include <algorithm>

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
    FFont.OnChange = [this] {
        FParentFont = false;
        ApplyFont();
    };
}

TControl::~TControl() {
    // With the widget gone first, RemoveControl finds Widget() null and only has to drop the list
    // entry and realign the siblings.
    DestroyWidget();
    if (FParent != nullptr)
        FParent->RemoveControl(this);
}

void TControl::SetWidget(QWidget* AWidget) {
    FWidget = AWidget;
    if (FWidget != nullptr) {
        ApplyBounds();
        ApplyFont();
    }
}

void TControl::DestroyWidget() noexcept {
    delete FWidget.data();
    FWidget = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent)
        return;
    if (FParent != nullptr)
        FParent->RemoveControl(this);
    FParent = AParent;
    if (FParent != nullptr)
        FParent->InsertControl(this);
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign)
        return;
    // Stored before the parent is asked, because AlignControls reads Align() from each child.
    FAlign = Value;
    if (FParent != nullptr)
        FParent->AlignControls();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const QRect r(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
    if (r == FBounds)
        return;
    FBounds = r;
    ApplyBounds();
    BoundsChanged();
    if (FParent != nullptr && FAlign != alNone)
        FParent->AlignControls();
}

void TControl::SetAlignedBounds(const QRect& R) {
    if (R == FBounds)
        return;
    FBounds = R;
    ApplyBounds();
    BoundsChanged();
}

void TControl::ApplyBounds() {
    if (FWidget != nullptr)
        FWidget->setGeometry(FBounds);
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible)
        return;
    FVisible = Value;
    // A widget without a parent would become a window of its own; it shows once it has a place.
    if (FWidget != nullptr && FParent != nullptr)
        FWidget->setVisible(Value);
    if (FParent != nullptr && FAlign != alNone)
        FParent->AlignControls();
}

void TControl::ApplyFont() {
    if (FWidget == nullptr)
        return;
    if (FParentFont) {
        FWidget->setFont(QFont());
        return;
    }
    // Reached only once the control has a font of its own; the OnChange hook clears FParentFont
    // before calling here.
    FFont.ApplyTo(*FWidget);
}

void TControl::Invalidate() {
    ++FRepaintRequests;
    if (FWidget != nullptr)
        FWidget->update();
}

void TControl::ScaleBy(int M, int D) {
    if (!FParentFont) {
        FFont.SetHeight(MulDiv(FFont.Height(), M, D));
    }
    SetBounds(MulDiv(Left(), M, D), MulDiv(Top(), M, D), MulDiv(Width(), M, D), MulDiv(Height(), M, D));
}
