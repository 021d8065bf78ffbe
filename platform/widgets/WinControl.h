#pragma once
// A control that holds other controls and can take the keyboard focus.

#include "platform/widgets/Control.h"

#include <QObject>
#include <memory>
#include <vector>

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
