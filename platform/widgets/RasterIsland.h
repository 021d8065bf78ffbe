#pragma once
// A widget drawn on screen through a window of its own, embedded where the island sits.
//
// Qt decides per top-level window whether its widgets reach the screen through the raster path or, once
// a GPU-drawn widget such as the web view is anywhere in it, through a full GPU frame on every flush,
// whatever the dirty area. A small control that repaints often (a progress gauge) would then cost a
// whole frame per repaint. The island shows its face in a raster window of its own, embedded through a
// window container: repainting the face flushes only that window and never the window around it.
//
// The island is the widget that sits in the parent (placed, sized and given the font like any other);
// the face is its hidden child, painted into the raster window, and into the island itself when the
// island is grabbed, so that a grab of the island or of the window around it shows what the screen
// shows. A repaint of the face goes through UpdateFace, never through update(), which would flush the
// window around the island. On Wayland, where an embedded window is never shown, the island paints the
// face itself and a repaint of the face is one of the island. Either way the pointer's events and
// the keyboard focus are the island's, and the face is repainted when the focus comes or goes.

#include <QPointer>
#include <QWidget>
#include <functional>

class QRasterWindow;

class RasterIsland final : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of Face, which must have no parent; Face paints the island's whole area.
    explicit RasterIsland(QWidget* Face, QWidget* Parent = nullptr);
    RasterIsland(const RasterIsland&) = delete;
    RasterIsland& operator=(const RasterIsland&) = delete;

    QWidget* Face() const noexcept { return FFace; }
    // Repaints the face in its own window; the window around the island is not flushed. Ask runs first,
    // with any repaint request it makes for the island itself (a control's counted request, say)
    // kept from reaching the window around it.
    void UpdateFace(const std::function<void()>& Ask = {});

protected:
    void paintEvent(QPaintEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    QWidget* FFace;                  // hidden child of the island
    QPointer<QRasterWindow> FScreen; // the face's raster window, owned by FContainer
    QPointer<QWidget> FContainer;    // child of the island
};
