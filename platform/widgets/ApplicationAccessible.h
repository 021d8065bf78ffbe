#pragma once
// The application to assistive technology: its top-level windows, as Qt lists them, but without the
// hidden windows in which a QQuickWidget (the web view's, for one) renders its content offscreen.
// Such a window never shows, yet Qt would list it as a frame of its own named "Offscreen". Its
// description is the sentence the program gives, where Qt's would be the program's path.

#include <QAccessibleObject>
#include <QString>

class TApplicationAccessible final : public QAccessibleApplication {
public:
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* Child) const override;
    QAccessibleInterface* child(int Index) const override;
    QString text(QAccessible::Text Kind) const override;

    // What the application says of itself to assistive technology, in the user's language; until it is
    // given, the description is empty.
    static void SetDescription(const QString& Text);

    // Gives the application this interface; takes effect once, before anything has asked for it.
    static void Install();
};
