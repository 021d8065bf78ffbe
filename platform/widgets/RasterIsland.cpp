#include "platform/widgets/RasterIsland.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QResizeEvent>

namespace {

// The face's window on screen: a raster backing store of its own, painted from the face.
class FaceWindow final : public QRasterWindow {
public:
    explicit FaceWindow(QWidget* Face) : FFace(Face) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (FFace.isNull())
            return;
        QPainter painter(this);
        FFace->render(&painter);
    }

private:
    QPointer<QWidget> FFace;
};

// While it lives, repaint requests for the widget do nothing: it counts as not updatable, as Qt marks a
// widget itself while its updates are disabled. setUpdatesEnabled cannot be used, since enabling
// updates again repaints the widget. What Qt had set is put back.
class RequestsIgnored {
public:
    explicit RequestsIgnored(QWidget* Widget)
        : FWidget(Widget), FWasSet(Widget->testAttribute(Qt::WA_UpdatesDisabled)) {
        FWidget->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    ~RequestsIgnored() { FWidget->setAttribute(Qt::WA_UpdatesDisabled, FWasSet); }
    RequestsIgnored(const RequestsIgnored&) = delete;
    RequestsIgnored& operator=(const RequestsIgnored&) = delete;

private:
    QWidget* FWidget;
    bool FWasSet;
};

} // namespace

RasterIsland::RasterIsland(QWidget* Face, QWidget* Parent) : QWidget(Parent), FFace(Face) {
    // A child for its font and colours, hidden: it is only ever rendered.
    FFace->setParent(this);
    FFace->hide();
    // A Wayland compositor shows an embedded window as a subsurface, which Qt 6.4 never exposes, so a
    // face there would never be painted; the island then paints the face itself, as when grabbed.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    auto* screen = new FaceWindow(FFace);
    // The pointer passes through the face's window to the window around it, which hands its events to
    // the island (tooltip, context menu, clicks), as to any widget; the window of its own would keep
    // them otherwise, since a native window's input never reaches its parent.
    screen->setFlag(Qt::WindowTransparentForInput);
    FScreen = screen;
    FContainer = QWidget::createWindowContainer(screen, this);
    FContainer->setFocusPolicy(Qt::NoFocus);
    FContainer->setAttribute(Qt::WA_TransparentForMouseEvents);
    FContainer->setGeometry(rect());
}

void RasterIsland::UpdateFace(const std::function<void()>& Ask) {
    if (!FScreen) {
        if (Ask)
            Ask();
        update();
        return;
    }
    {
        const RequestsIgnored ignored(this);
        if (Ask)
            Ask();
    }
    if (FScreen)
        FScreen->update();
}

void RasterIsland::paintEvent(QPaintEvent*) {
    // Seen when the island is grabbed or the window around it is drawn whole; on screen the face's
    // own window lies on top. Through a pixmap: rendering the face straight into the painter of an
    // ancestor's grab draws nothing.
    const QPixmap face = FFace->grab();
    QPainter painter(this);
    painter.drawPixmap(0, 0, face);
}

void RasterIsland::focusInEvent(QFocusEvent* Event) {
    QWidget::focusInEvent(Event);
    UpdateFace();
}

void RasterIsland::focusOutEvent(QFocusEvent* Event) {
    QWidget::focusOutEvent(Event);
    UpdateFace();
}

void RasterIsland::resizeEvent(QResizeEvent* Event) {
    FFace->resize(Event->size());
    if (FContainer)
        FContainer->setGeometry(QRect(QPoint(), Event->size()));
}
