#pragma once
// What a screen reader is to say of its own accord, such as the end of a download: an alert in the
// window's accessibility tree. Screen readers speak an alert when it is shown (AT-SPI:
// object:state-changed:showing on an object of role "alert", Orca among them); the eye sees nothing of
// it, since it draws nothing and takes one pixel.

#include <QString>
#include <QWidget>

class TAnnouncer final : public QWidget {
    Q_OBJECT

public:
    explicit TAnnouncer(QWidget* Parent);

    // Shows Text as a new alert; the alert stays readable until the next one.
    void Announce(const QString& Text);
    QString Text() const { return FText; }

    // Gives announcers their accessible interface; called by every announcer, takes effect once.
    static void Install();

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    QString FText;
};
