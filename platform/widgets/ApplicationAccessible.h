#pragma once
// The application to assistive technology: its top-level windows, as Qt lists them, but without the
// hidden windows in which a QQuickWidget (the web view's, for one) renders its content offscreen.
// Such a window never shows, yet Qt would list it as a frame of its own named "Offscreen".

#include <QAccessibleObject>

class TApplicationAccessible final : public QAccessibleApplication {
public:
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* Child) const override;
    QAccessibleInterface* child(int Index) const override;

    // Gives the application this interface; takes effect once, before anything has asked for it.
    static void Install();
};
