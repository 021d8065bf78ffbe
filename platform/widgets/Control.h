#pragma once
// Controls in the manner of the window toolkit, on Qt Widgets. A control is a component that wraps one
// QWidget. Its position and size are pixels in its parent's client area; docked controls (Align) are
// placed by their parent, which stacks top and bottom ones along its edges in creation order and gives
// the client-docked one what is left.

#include "platform/core/Classes.h"
#include "platform/widgets/ControlTypes.h"
#include "platform/widgets/Font.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const noexcept { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    TAlign Align() const noexcept { return FAlign; }
    void SetAlign(TAlign Value);

    int Left() const noexcept { return FBounds.x(); }
    int Top() const noexcept { return FBounds.y(); }
    int Width() const noexcept { return FBounds.width(); }
    int Height() const noexcept { return FBounds.height(); }
    void SetLeft(int Value) { SetBounds(Value, Top(), Width(), Height()); }
    void SetTop(int Value) { SetBounds(Left(), Value, Width(), Height()); }
    void SetWidth(int Value) { SetBounds(Left(), Top(), Value, Height()); }
    void SetHeight(int Value) { SetBounds(Left(), Top(), Width(), Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    QRect BoundsRect() const noexcept { return FBounds; }

    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool Value);

    // Setting any part of the font makes it the control's own (ParentFont false).
    TFont& Font() noexcept { return FFont; }
    const TFont& Font() const noexcept { return FFont; }
    bool ParentFont() const noexcept { return FParentFont; }

    // Asks for a repaint; counted, so that tests can see how often a control asks.
    void Invalidate();
    int RepaintRequests() const noexcept { return FRepaintRequests; }

    // Multiplies position, size and the control's own font by M / D.
    virtual void ScaleBy(int M, int D);

    QWidget* Widget() const noexcept { return FWidget.data(); }

protected:
    // Takes ownership of the control's widget; the control deletes it with itself, and copes with Qt
    // deleting it first (with a parent widget).
    void SetWidget(QWidget* AWidget);
    // Derived destructors call this first, so that no widget event reaches a half-destroyed control.
    void DestroyWidget() noexcept;
    // Places the widget at the bounds; a form places its window instead.
    virtual void ApplyBounds();
    // After the bounds have changed, by the control's own settings or by its parent's alignment. Qt
    // defers resize events for hidden widgets, so a control places its children from here.
    virtual void BoundsChanged() {}
    virtual void ApplyFont();

private:
    friend class TWinControl;
    // Set by the parent's alignment, without asking for another one.
    void SetAlignedBounds(const QRect& R);

    TWinControl* FParent = nullptr;
    TAlign FAlign = alNone;
    QRect FBounds;
    bool FVisible = true;
    TFont FFont;
    bool FParentFont = true;
    int FRepaintRequests = 0;
    QPointer<QWidget> FWidget;
};
