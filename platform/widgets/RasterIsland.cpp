#include "platform/widgets/RasterIsland.h"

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

} // namespace

RasterIsland::RasterIsland(QWidget* Face, QWidget* Parent) : QWidget(Parent), FFace(Face) {
    // A child for its font and colours, hidden: it is only ever rendered.
    FFace->setParent(this);
    FFace->hide();
    auto* screen = new FaceWindow(FFace);
    FScreen = screen;
    FContainer = QWidget::createWindowContainer(screen, this);
    FContainer->setFocusPolicy(Qt::NoFocus);
    FContainer->setGeometry(rect());
}

void RasterIsland::UpdateFace(const std::function<void()>& Ask) {
    // For the length of Ask the island counts as not updatable, as Qt marks it itself while updates
    // are disabled: a request then does nothing. setUpdatesEnabled cannot be used, since enabling
    // updates again repaints the island. What Qt had set is put back.
    const bool wasDisabled = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    try {
        if (Ask)
            Ask();
    } catch (...) {
        setAttribute(Qt::WA_UpdatesDisabled, wasDisabled);
        throw;
    }
    setAttribute(Qt::WA_UpdatesDisabled, wasDisabled);
    if (FScreen)
        FScreen->update();
}

void RasterIsland::paintEvent(QPaintEvent*) {
    // Seen when the island is grabbed or the window around it is drawn whole; on screen the face's
    // own window lies on top.
    // Through a pixmap: rendering straight into the painter of a grab of an ancestor draws nothing.
    const QPixmap face = FFace->grab();
    QPainter painter(this);
    painter.drawPixmap(0, 0, face);
}

void RasterIsland::resizeEvent(QResizeEvent* Event) {
    FFace->resize(Event->size());
    if (FContainer)
        FContainer->setGeometry(QRect(QPoint(), Event->size()));
}
