/*
 * Keeps a list of child controls, hosts their widgets in the client widget, docks them and links
 * their keyboard order. FControls does not own the children, and its insertion order settles both
 * docking and equal tab orders. Inserting or removing a child, or a resize of the watched client
 * widget, leads to AlignControls. SetTabOrder merely stores a number, so ApplyTabOrder has to run
 * after such changes for Qt to follow them.
 */
#include "platform/widgets/WinControl.h"

#include "platform/widgets/WidgetWatch.h"

#include <algorithm>

namespace {

// Removes a value from a vector, keeping the order of the rest.
template <typename T> void EraseValue(std::vector<T>& V, const T& Value) {
    V.erase(std::remove(V.begin(), V.end(), Value), V.end());
}

} // namespace

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // The watch goes first because its function calls back into this object.
    FClientWatch.reset();
    // Children that outlive us lose their parent; their widgets go with ours.
    for (TControl* child : FControls)
        child->FParent = nullptr;
    FControls.clear();
}

void TWinControl::WatchClientWidget() {
    // A repeated call replaces the old filter instead of adding a second one, and without a client
    // widget none remains.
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
    if (QWidget* w = AControl->Widget(); w != nullptr && ClientWidget() != nullptr) {
        // setParent hides the widget, so visibility is restored last, once the geometry is right.
        w->setParent(ClientWidget());
        w->setGeometry(AControl->BoundsRect());
        w->setVisible(AControl->Visible());
    }
    AlignControls();
}

void TWinControl::RemoveControl(TControl* AControl) {
    EraseValue(FControls, AControl);
    // The parent check leaves alone a widget that has already been moved elsewhere.
    if (QWidget* w = AControl->Widget();
        w != nullptr && ClientWidget() != nullptr && w->parent() == ClientWidget())
        w->setParent(nullptr);
    AlignControls();
}

QRect TWinControl::ClientRect() const {
    if (ClientWidget() != nullptr)
        return ClientWidget()->rect();
    return QRect(0, 0, Width(), Height());
}

void TWinControl::AlignControls() {
    const QRect client = ClientRect();
    int left = client.left(), top = client.top();
    // These edges are exclusive, unlike QRect::right() and bottom(), which lie one pixel further
    // in.
    int right = left + client.width(), bottom = top + client.height();
    // In a 200 by 100 area, a top child 20 high, a bottom one 10 high and a left one 50 wide leave
    // the client child 150 by 70 at (50, 20).
    for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : FControls) {
            if (c->Align() != kind || !c->Visible())
                continue;
            // Docked children can use up more than the area, so the remainder is held at zero
            // rather than going negative.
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
                // No edge moves here, so several client-docked children share the same rectangle.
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

// Adds each child's widget before its descendants and leaves out this control's own. If A with
// order 1 holds C, and B has order 0, the chain is B, A, C.
void TWinControl::CollectTabOrder(std::vector<QWidget*>& Chain) const {
    std::vector<TWinControl*> children;
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            children.push_back(w);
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
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWinControl::ScaleBy(int M, int D) {
    TControl::ScaleBy(M, D);
    // The call is virtual, so children that hold controls pass the scaling further down.
    for (TControl* c : FControls)
        c->ScaleBy(M, D);
}
