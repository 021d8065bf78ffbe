#pragma once
// Controls in the manner of the window toolkit, on Qt Widgets. A control is a component that wraps one
// QWidget. Its position and size are pixels in its parent's client area; docked controls (Align) are
// placed by their parent, which stacks top and bottom ones along its edges in creation order and gives
// the client-docked one what is left.

#include "platform/core/Classes.h"
#include "platform/core/SysUtils.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// System colours are looked up in the palette when used; the others are fixed.
enum TColor { clBtnFace, clWindow, clWindowText, clBlack, clWhite };
QColor ToQColor(TColor Color, const QPalette& Palette);

using TFontCharset = uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset EASTEUROPE_CHARSET = 238;

// A font by name, as the form description gives it. Names that this system does not have fall back
// through fontconfig ("Arial" is met by Liberation Sans); "MS Sans Serif" is mapped to the same family.
// Texts are Unicode throughout, so the character set only records what was asked for.
class TFont {
public:
    const std::string& Name() const noexcept { return FName; }
    void SetName(const std::string& Value);
    // Negative: the character height in pixels, without the internal leading; positive: the cell
    // height (character plus leading) in pixels.
    int Height() const noexcept { return FHeight; }
    void SetHeight(int Value);
    TFontCharset Charset() const noexcept { return FCharset; }
    void SetCharset(TFontCharset Value);
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor Value);

    QFont ToQFont() const;

    // Called after every change; the owning control applies the font.
    std::function<void()> OnChange;

private:
    void Changed();

    std::string FName = "MS Sans Serif";
    int FHeight = -11;
    TFontCharset FCharset = DEFAULT_CHARSET;
    TColor FColor = clWindowText;
};

// Multiplies and divides with rounding to the nearest, as layout scaling needs.
int MulDiv(int Number, int Numerator, int Denominator);

// Runs an event handler of a control. An exception it raises does not unwind through Qt: it goes to the
// handler that the application object installs (the standard error box), and the caller goes on.
void DispatchEvent(TObject* Sender, const std::function<void()>& Handler);
using TExceptionHandler = std::function<void(TObject* Sender, std::exception_ptr E)>;
// Without one, the exception's message is written to the error output.
void SetExceptionHandler(TExceptionHandler Handler);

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
    void SetParentFont(bool Value);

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

// A control that can hold other controls and take the keyboard focus.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    int TabOrder() const noexcept { return FTabOrder; }
    void SetTabOrder(int Value) { FTabOrder = Value; }

    int ControlCount() const noexcept { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(static_cast<size_t>(Index)); }

    // The widget that holds the child controls' widgets; the client area is its rectangle.
    virtual QWidget* ClientWidget() const { return Widget(); }
    QRect ClientRect() const;
    // Places the docked children: top ones down from the top edge, bottom ones up from the bottom edge,
    // left and right ones likewise, then the client-docked ones over what is left; each kind in
    // creation order.
    void AlignControls();

    bool Focused() const;
    void SetFocus();
    // Chains the keyboard focus through this control's children by tab order (ties: creation order),
    // depth first, so that Tab visits them in that order.
    void ApplyTabOrder();

    void ScaleBy(int M, int D) override;

protected:
    void BoundsChanged() override { AlignControls(); }
    // Watches the client widget's size, for sizes that Qt changes; call after SetWidget when the client
    // widget is known.
    void WatchClientWidget();
    // Places a child as an alignment does: without asking for another one.
    static void PlaceControl(TControl* AControl, const QRect& R) { AControl->SetAlignedBounds(R); }
    // Where a child's widget goes; a page control puts its pages into its tab stack instead.
    virtual void InsertControl(TControl* AControl);
    virtual void RemoveControl(TControl* AControl);

private:
    friend class TControl;
    void CollectTabOrder(std::vector<QWidget*>& Chain) const;

    int FTabOrder = 0;
    std::vector<TControl*> FControls;
    std::unique_ptr<QObject> FClientWatch;
};
