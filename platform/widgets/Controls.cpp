/*
 * Gives fonts, controls and containers their behaviour on top of Qt. When a docked control changes
 * its bounds or visibility, the parent's AlignControls lays out FControls again and writes the
 * results back through SetAlignedBounds, which doesn't ask the parent for another pass. A resize
 * of the client widget enters at the same point, once WatchClientWidget has been called for that
 * widget. DispatchEvent stands apart from this: it runs a handler and sends whatever it throws to
 * one process-wide exception handler, or to stderr if none is set.
 */
#include "platform/widgets/Controls.h"

#include "platform/widgets/WidgetWatch.h"

#include <QFontMetrics>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// A function-local static is built on first use, so the handler can be set or read even during the
// start-up of other static objects.
TExceptionHandler& ExceptionHandler() {
    static TExceptionHandler handler;
    return handler;
}

void RegisterFontSubstitutes() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The window font of the form descriptions; Liberation Sans keeps its metrics closest.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arial")});
    });
}

// Removes a value from a vector, keeping the order of the rest.
template <typename T> void EraseValue(std::vector<T>& V, const T& Value) {
    V.erase(std::remove(V.begin(), V.end(), Value), V.end());
}

} // namespace

QColor ToQColor(TColor Color, const QPalette& Palette) {
    switch (Color) {
    case clBtnFace:
        return Palette.color(QPalette::Button);
    case clWindow:
        return Palette.color(QPalette::Base);
    case clWindowText:
        return Palette.color(QPalette::WindowText);
    case clBlack:
        return Qt::black;
    case clWhite:
        return Qt::white;
    }
    return Qt::black;
}

int MulDiv(int Number, int Numerator, int Denominator) {
    if (Denominator == 0)
        return -1;
    return static_cast<int>(std::lround(static_cast<double>(Number) * Numerator / Denominator));
}

// Exceptions from Handler end here and don't unwind into the caller. An empty Handler throws
// std::bad_function_call and is reported the same way; an exception thrown by the installed
// exception handler does leave this function.
void DispatchEvent(TObject* Sender, const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (...) {
        if (ExceptionHandler())
            ExceptionHandler()(Sender, std::current_exception());
        else
            std::fprintf(stderr, "%s\n", ExceptionMessage(std::current_exception()).c_str());
    }
}

void SetExceptionHandler(TExceptionHandler Handler) {
    ExceptionHandler() = std::move(Handler);
}

// --- TFont ----------------------------------------------------------------------------------------

void TFont::SetName(const std::string& Value) {
    // Only a real change may fire OnChange, since a control answers it by giving up its parent's
    // font. Setting the name it already has therefore leaves ParentFont as it was.
    if (Value != FName) {
        FName = Value;
        Changed();
    }
}

void TFont::SetHeight(int Value) {
    if (Value != FHeight) {
        FHeight = Value;
        Changed();
    }
}

void TFont::SetCharset(TFontCharset Value) {
    if (Value != FCharset) {
        FCharset = Value;
        Changed();
    }
}

void TFont::SetColor(TColor Value) {
    if (Value != FColor) {
        FColor = Value;
        Changed();
    }
}

void TFont::Changed() {
    if (OnChange)
        OnChange();
}

QFont TFont::ToQFont() const {
    RegisterFontSubstitutes();
    QFont font(QString::fromStdString(FName));
    // The sign picks the meaning: -11 asks for characters of 11 pixels, while 11 asks for a whole
    // line that fits into 11 pixels. Zero sets no size and leaves Qt's default.
    if (FHeight < 0) {
        font.setPixelSize(-FHeight);
    } else if (FHeight > 0) {
        // The largest character size whose line still fits the cell.
        int size = FHeight;
        font.setPixelSize(size);
        // Starts at the full cell height and shrinks a pixel at a time, because a line is usually
        // taller than its pixel size. It stops at 1 even if that line is still too tall, as
        // setPixelSize needs a positive value.
        while (size > 1 && QFontMetrics(font).height() > FHeight)
            font.setPixelSize(--size);
    }
    return font;
}

// --- TControl -------------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
    FFont.OnChange = [this] {
        FParentFont = false;
        ApplyFont();
    };
}

TControl::~TControl() {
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
    // The QPointer is already null if Qt deleted the widget along with a parent widget, and
    // deleting null does nothing.
    delete FWidget.data();
    FWidget = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent)
        return;
    // The old parent lets go first, so the control is never in two lists and the old siblings
    // close the gap before the new parent lays out its own.
    if (FParent != nullptr)
        FParent->RemoveControl(this);
    FParent = AParent;
    if (FParent != nullptr)
        FParent->InsertControl(this);
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign)
        return;
    FAlign = Value;
    if (FParent != nullptr)
        FParent->AlignControls();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Negative sizes become 0 before the comparison, so a width of -5 on a control already 0 wide
    // counts as no change.
    const QRect r(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
    if (r == FBounds)
        return;
    FBounds = r;
    ApplyBounds();
    BoundsChanged();
    // The parent may override what was just set: an alTop control keeps its new height but gets
    // its position and width from the layout.
    if (FParent != nullptr && FAlign != alNone)
        FParent->AlignControls();
}

// Called from within AlignControls, so unlike SetBounds it must not call the parent back, or the
// layout would re-enter itself.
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
    // AlignControls skips hidden controls, so the space of a docked one is freed or claimed again
    // here.
    if (FParent != nullptr && FAlign != alNone)
        FParent->AlignControls();
}

// Turning this on leaves the values in FFont alone, so turning it off again brings the control's
// own font back.
void TControl::SetParentFont(bool Value) {
    FParentFont = Value;
    ApplyFont();
}

void TControl::ApplyFont() {
    if (FWidget == nullptr)
        return;
    if (FParentFont) {
        // A default QFont has no attributes set, which makes Qt resolve the font from the parent
        // widget or the application.
        FWidget->setFont(QFont());
        return;
    }
    FWidget->setFont(FFont.ToQFont());
    QPalette palette = FWidget->palette();
    const QColor color = ToQColor(FFont.Color(), palette);
    // Widget kinds draw their text from different roles: labels from WindowText, buttons from
    // ButtonText, edit fields from Text.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, color);
    FWidget->setPalette(palette);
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

// --- TWinControl ----------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Dropped first, so that no resize event can call AlignControls while the list is being taken
    // apart.
    FClientWatch.reset();
    // Children that outlive us lose their parent; their widgets go with ours.
    for (TControl* child : FControls)
        child->FParent = nullptr;
    FControls.clear();
}

void TWinControl::WatchClientWidget() {
    FClientWatch.reset();
    if (ClientWidget() == nullptr)
        return;
    FClientWatch = std::make_unique<TWidgetWatch>(ClientWidget(), [this](QEvent* e) {
        if (e->type() == QEvent::Resize)
            AlignControls();
    });
}

void TWinControl::InsertControl(TControl* AControl) {
    FControls.push_back(AControl);
    // QWidget::setParent hides the widget, so visibility has to be set again after it, and
    // geometry is applied relative to the new parent.
    if (QWidget* w = AControl->Widget(); w != nullptr && ClientWidget() != nullptr) {
        w->setParent(ClientWidget());
        w->setGeometry(AControl->BoundsRect());
        w->setVisible(AControl->Visible());
    }
    AlignControls();
}

void TWinControl::RemoveControl(TControl* AControl) {
    // Taken out of the list before the realignment below, so the leaving control no longer claims
    // space. Its widget is detached only if it still sits in this client widget; otherwise it
    // would be deleted together with that widget.
    EraseValue(FControls, AControl);
    if (QWidget* w = AControl->Widget();
        w != nullptr && ClientWidget() != nullptr && w->parent() == ClientWidget())
        w->setParent(nullptr);
    AlignControls();
}

QRect TWinControl::ClientRect() const {
    if (ClientWidget() != nullptr)
        return ClientWidget()->rect();
    // Without a client widget the control's own size serves, with the origin at 0,0 because
    // children are placed relative to it.
    return QRect(0, 0, Width(), Height());
}

// Cuts docked controls off a shrinking rectangle. In a 200 x 100 client, an alTop of height 20, an
// alBottom of 10 and an alLeft of 50 leave the alClient control 150 x 70 at 50,20.
void TWinControl::AlignControls() {
    const QRect client = ClientRect();
    int left = client.left(), top = client.top();
    // Built from width and height because QRect::right() and bottom() lie one pixel short of the
    // true edge.
    int right = left + client.width(), bottom = top + client.height();
    // The kind is the outer loop, so top and bottom controls span the full width even if a left
    // one was inserted earlier. Within a kind, insertion order decides who is nearer the edge.
    for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : FControls) {
            if (c->Align() != kind || !c->Visible())
                continue;
            // Once the docked controls have used up more than the client, the edges cross; the
            // rest then get size 0 instead of a negative one.
            const int w = std::max(0, right - left), h = std::max(0, bottom - top);
            switch (kind) {
            case alTop:
                c->SetAlignedBounds(QRect(left, top, w, c->Height()));
                top += c->Height();
                break;
            case alBottom:
                c->SetAlignedBounds(QRect(left, bottom - c->Height(), w, c->Height()));
                bottom -= c->Height();
                break;
            case alLeft:
                c->SetAlignedBounds(QRect(left, top, c->Width(), h));
                left += c->Width();
                break;
            case alRight:
                c->SetAlignedBounds(QRect(right - c->Width(), top, c->Width(), h));
                right -= c->Width();
                break;
            case alClient:
                // Nothing is cut off here, so several alClient controls share the same rectangle.
                c->SetAlignedBounds(QRect(left, top, w, h));
                break;
            case alNone:
                break;
            }
        }
    }
}

bool TWinControl::Focused() const {
    return Widget() != nullptr && Widget()->hasFocus();
}

void TWinControl::SetFocus() {
    if (Widget() != nullptr)
        Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::CollectTabOrder(std::vector<QWidget*>& Chain) const {
    std::vector<TWinControl*> children;
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            children.push_back(w);
    // The stable sort keeps insertion order among equal TabOrder values. Each child goes in ahead
    // of its own children, so a container's contents stay together in the chain.
    std::stable_sort(children.begin(), children.end(), [](const TWinControl* a, const TWinControl* b) {
        return a->TabOrder() < b->TabOrder();
    });
    for (TWinControl* child : children) {
        if (child->Widget() != nullptr)
            Chain.push_back(child->Widget());
        child->CollectTabOrder(Chain);
    }
}

void TWinControl::ApplyTabOrder() {
    std::vector<QWidget*> chain;
    CollectTabOrder(chain);
    // Qt links two widgets per call, so a chain a, b, c needs (a, b) and then (b, c); with fewer
    // than two widgets nothing is done.
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWinControl::ScaleBy(int M, int D) {
    // Scales this control first, then the children through the virtual call, so nested containers
    // pass it on. A docked child whose bounds change triggers AlignControls, which fits it to the
    // resized client.
    TControl::ScaleBy(M, D);
    for (TControl* c : FControls)
        c->ScaleBy(M, D);
}
