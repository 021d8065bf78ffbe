#pragma once
// What a screen reader is to say of its own accord, such as the end of a download: a notification in
// the window's accessibility tree. Screen readers speak a notification when it starts showing (AT-SPI:
// object:state-changed:showing on an object of role "notification"); Orca 43 speaks that and tooltips,
// but says nothing of an alert that starts showing, so the role is the notification's. The eye sees
// nothing of it, since it draws nothing and takes one pixel.

#include <QString>
#include <QWidget>

class TAnnouncer final : public QWidget {
    Q_OBJECT

public:
    explicit TAnnouncer(QWidget* Parent);

    // Shows Text as a new notification; it stays readable until the next one.
    void Announce(const QString& Text);
    QString Text() const { return FText; }

    // Gives announcers their accessible interface; called by every announcer, takes effect once.
    static void Install();

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    QString FText;
};
