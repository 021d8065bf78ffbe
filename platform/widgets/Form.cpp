#include "platform/widgets/Form.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/EventDispatch.h"
#include "platform/widgets/MainMenu.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <qpa/qplatformwindow.h>

namespace {

class FormWindow final : public QMainWindow {
public:
    explicit FormWindow(std::function<void()> OnClosed) : FOnClosed(std::move(OnClosed)) {
        auto* client = new QWidget(this);
        client->setAutoFillBackground(true);
        setCentralWidget(client);
    }

    void Detach() noexcept { FOnClosed = nullptr; }

protected:
    void closeEvent(QCloseEvent* Event) override {
        // The base class runs first because its verdict is what isAccepted reads; an ignored close
        // leaves the form running.
        QMainWindow::closeEvent(Event);
        if (Event->isAccepted() && FOnClosed)
            FOnClosed();
    }

private:
    std::function<void()> FOnClosed;
};

// Factor split into what Qt draws, a whole number (Factor itself below 1, as nothing whole is
// smaller), and the fraction that is left for the density.
std::pair<double, double> Split(double Factor) {
    if (!(Factor >= 1))
        return {Factor, 1};
    const double whole = std::floor(Factor);
    return {whole, Factor / whole};
}

QString Number(double Value) {
    return QString::number(Value, 'g', 10);
}

// Shows Window. A window that Qt composes with OpenGL (one holding the web view) gets its drawing
// surface when it is created, before it is shown, and so at its size without a frame; a frame that the
// program draws itself (the title bar on Wayland) comes only with the showing. The surface is resized
// then, but a software renderer sizes a frame's buffer when the surface is first made current, so the
// first frame keeps the old size and the frame's room is taken from the content: no title bar, and the
// content's top rows cut off. Nothing draws a second frame on its own, so the surface of a window that
// gained a frame while being shown is made again, at the size with the frame.
void ShowWindow(QWidget& Window) {
    const QWindow* before = Window.windowHandle();
    const QMargins frame = before != nullptr ? before->frameMargins() : QMargins();
    Window.show();
    QWindow* shown = Window.windowHandle();
    if (shown == nullptr || shown->handle() == nullptr || shown->surfaceType() != QSurface::OpenGLSurface ||
        shown->frameMargins() == frame)
        return;
    // Released first, or the composing context would be taken as still current on the new surface.
    if (QOpenGLContext* context = QOpenGLContext::currentContext();
        context != nullptr && context->surface() == shown)
        context->doneCurrent();
    shown->handle()->invalidateSurface();
    Window.update();
}

} // namespace

void TakeOverFractionalScale() {
    double fraction = 1;
    bool ok = false;
    const double global = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (ok && global > 0) {
        const auto [whole, part] = Split(global);
        fraction *= part;
        qputenv("QT_SCALE_FACTOR", Number(whole).toLatin1());
    }
    // "1.25;2" by the screens' order, or "eDP-1=1.25;HDMI-1=2" by their names. The density is one for
    // all screens: the first entry's fraction, the first screen's.
    const QStringList entries =
        qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS").split(u';', Qt::SkipEmptyParts);
    QStringList rewritten;
    for (const QString& entry : entries) {
        const qsizetype equals = entry.indexOf(u'=');
        const double factor = entry.mid(equals + 1).toDouble(&ok);
        if (!ok || factor <= 0) {
            rewritten << entry;
            continue;
        }
        const auto [whole, part] = Split(factor);
        if (rewritten.isEmpty())
            fraction *= part;
        rewritten << (equals >= 0 ? entry.left(equals + 1) : QString()) + Number(whole);
    }
    if (!entries.isEmpty())
        qputenv("QT_SCREEN_SCALE_FACTORS", rewritten.join(u';').toLatin1());
    if (fraction != 1) {
        const int density = qEnvironmentVariableIntValue("QT_FONT_DPI");
        qputenv("QT_FONT_DPI", QByteArray::number(std::lround((density > 0 ? density : 96) * fraction)));
    }
    // A density of the screen's own (Xft.dpi, QT_FONT_DPI) is drawn the same way: Qt takes its whole
    // part as the scale and reports the rest as the logical density.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
}

std::pair<int, int> FitScale(QSize Content, QSize Frame, QSize Available) {
    if (Content.isEmpty() || (Frame.width() <= Available.width() && Frame.height() <= Available.height()))
        return {1, 1};
    const double across = double(Available.width() - (Frame.width() - Content.width())) / Content.width();
    const double down = double(Available.height() - (Frame.height() - Content.height())) / Content.height();
    constexpr int D = 1000;
    const int M = std::clamp(static_cast<int>(std::floor(std::min(across, down) * D)), 1, D);
    return {M, D};
}

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    SetWidget(new FormWindow([this] { WindowClosed(); }));
    WatchClientWidget();
    SetColor(FColor);
    ApplyWindowFlags();
}

TForm::~TForm() {
    // The callbacks go first: they capture this, and one that ran during the teardown would
    // rebuild the menu bar of a half-destroyed form.
    if (FMenu != nullptr) {
        FMenu->OnChange = nullptr;
        FMenu->OnDestroy = nullptr;
        FMenu = nullptr;
    }
    // Relies on each deletion lowering ComponentCount; the last component goes first.
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
    if (auto* window = static_cast<FormWindow*>(Window()))
        window->Detach();
    DestroyWidget();
    if (Application != nullptr)
        Application->FormDestroyed(this);
}

QMainWindow* TForm::Window() const {
    return static_cast<QMainWindow*>(Widget());
}

QWidget* TForm::ClientWidget() const {
    return Window() != nullptr ? Window()->centralWidget() : nullptr;
}

void TForm::SetCaption(const std::string& Value) {
    FCaption = Value;
    if (Window() != nullptr)
        Window()->setWindowTitle(QString::fromStdString(Value));
}

void TForm::SetClientWidth(int Value) {
    FClientWidth = Value;
    ApplyClientSize();
}

void TForm::SetClientHeight(int Value) {
    FClientHeight = Value;
    ApplyClientSize();
}

void TForm::SetBorderStyle(TBorderStyle Value) {
    FBorderStyle = Value;
    ApplyWindowFlags();
    ApplyClientSize();
}

void TForm::SetBorderIcons(TBorderIcons Value) {
    FBorderIcons = Value;
    ApplyWindowFlags();
}

void TForm::SetColor(TColor Value) {
    FColor = Value;
    if (ClientWidget() == nullptr)
        return;
    QPalette palette = ClientWidget()->palette();
    palette.setColor(QPalette::Window, ToQColor(Value, palette));
    ClientWidget()->setPalette(palette);
}

void TForm::ApplyWindowFlags() {
    QMainWindow* window = Window();
    if (window == nullptr)
        return;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (FBorderStyle == bsNone)
        flags = Qt::Window | Qt::FramelessWindowHint;
    if (FBorderIcons & biSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((FBorderIcons & biMinimize) && FBorderStyle != bsDialog)
        flags |= Qt::WindowMinimizeButtonHint;
    // A window of fixed size has nothing to maximise.
    if ((FBorderIcons & biMaximize) && FBorderStyle == bsSizeable)
        flags |= Qt::WindowMaximizeButtonHint;
    const bool visible = window->isVisible();
    window->setWindowFlags(flags);
    if (visible)
        ShowWindow(*window);
}

void TForm::ApplyClientSize() {
    QMainWindow* window = Window();
    if (window == nullptr)
        return;
    const bool fixed = FBorderStyle != bsSizeable;
    if (fixed) {
        ClientWidget()->setFixedSize(FClientWidth, FClientHeight);
        window->layout()->setSizeConstraint(QLayout::SetFixedSize);
        // Its size now, not only when the layout is next activated: a window system that takes the
        // first size it is shown at (Wayland) would otherwise keep a top-level's default, 640 x 480.
        window->layout()->activate();
    } else {
        ClientWidget()->setMinimumSize(0, 0);
        ClientWidget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        const int menuHeight = window->menuWidget() != nullptr && window->menuWidget()->isVisibleTo(window)
                                   ? window->menuWidget()->sizeHint().height()
                                   : 0;
        window->resize(FClientWidth, FClientHeight + menuHeight);
    }
    // Without a shown window no resize event comes yet; the controls are placed now all the same.
    ClientWidget()->resize(FClientWidth, FClientHeight);
    AlignControls();
}

// Only the position is taken from the bounds; the size follows from the client area.
void TForm::ApplyBounds() {
    if (Window() != nullptr)
        Window()->move(Left(), Top());
}

void TForm::ApplyFont() {
    // The window font is the client area's; the menu bar keeps the desktop's menu font.
    QWidget* client = ClientWidget();
    if (client == nullptr)
        return;
    Font().ApplyTo(*client);
}

void TForm::SetMenu(TMainMenu* Value) {
    if (FMenu != nullptr) {
        FMenu->OnChange = nullptr;
        FMenu->OnDestroy = nullptr;
    }
    FMenu = Value;
    if (FMenu != nullptr) {
        FMenu->OnChange = [this] { RebuildMenu(); };
        // The pointer is cleared before the rebuild, so RebuildMenu takes its no-menu branch and
        // does not read a menu that is going away.
        FMenu->OnDestroy = [this] {
            FMenu = nullptr;
            RebuildMenu();
        };
    }
    RebuildMenu();
}

void TForm::RebuildMenu() {
    QMainWindow* window = Window();
    if (window == nullptr)
        return;
    // menuBar() creates a bar when there is none, so the other branch asks menuWidget() first and
    // a form without a menu gets no empty bar.
    if (FMenu != nullptr) {
        FMenu->FillMenuBar(*window->menuBar());
        window->menuBar()->setVisible(true);
    } else if (QWidget* bar = window->menuWidget()) {
        window->menuBar()->clear();
        bar->setVisible(false);
    }
    // Showing or hiding the bar changes the height the window needs.
    ApplyClientSize();
}

void TForm::Loaded() {
    ScaleForDensity(ScreenPixelsPerInch());
    ApplyTabOrder();
}

void TForm::AfterConstruction() {
    DispatchEvent(this, [this] {
        if (OnCreate.Assigned())
            OnCreate(this);
    });
}

void TForm::ScaleForDensity(int ScreenPixelsPerInch) {
    if (FDesignedPixelsPerInch <= 0)
        FDesignedPixelsPerInch = PixelsPerInch;
    if (ScreenPixelsPerInch == PixelsPerInch || ScreenPixelsPerInch <= 0)
        return;
    Font().SetHeight(MulDiv(Font().Height(), ScreenPixelsPerInch, PixelsPerInch));
    const int newTextHeight = MulDiv(TextHeight, ScreenPixelsPerInch, PixelsPerInch);
    ScaleBy(newTextHeight, TextHeight);
    PixelsPerInch = ScreenPixelsPerInch;
    TextHeight = newTextHeight;
}

void TForm::ScaleBy(int M, int D) {
    // The window keeps its place on the screen; its font has been scaled to the density already.
    FClientWidth = MulDiv(FClientWidth, M, D);
    FClientHeight = MulDiv(FClientHeight, M, D);
    ApplyClientSize();
    for (int i = 0; i < ControlCount(); ++i)
        Controls(i)->ScaleBy(M, D);
}

void TForm::Show() {
    QMainWindow* window = Window();
    if (window == nullptr)
        return;
    const QPoint wanted(Left(), Top());
    QPoint position = wanted;
    const QScreen* screen = QGuiApplication::screenAt(wanted);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // The frame is known once the window has been shown; until then the margins it had last.
        window->ensurePolished();
        QMargins margins;
        if (const QWindow* handle = window->windowHandle())
            margins = handle->frameMargins();
        QSize size = window->sizeHint().expandedTo(window->size());
        FitScreen(size, size.grownBy(margins), screen->availableGeometry().size());
        size = window->sizeHint().expandedTo(window->size()).grownBy(margins);
        position = FitOnScreen(wanted, size, screen->availableGeometry());
    }
    window->move(position);
    ShowWindow(*window);
    // Shown, the window has its frame where the window system gives it at once.
    if (screen != nullptr) {
        QRect frame = window->frameGeometry();
        if (FitScreen(window->size(), frame.size(), screen->availableGeometry().size()))
            frame = window->frameGeometry();
        const QPoint fitted = FitOnScreen(frame.topLeft(), frame.size(), screen->availableGeometry());
        if (fitted != frame.topLeft())
            window->move(fitted);
    }
}

namespace {

// The desktop's fonts in the window (the menu bar's, a status bar's), scaled by M / D as the layout is:
// the controls that take their font from the desktop rather than from the form.
void ScaleDesktopFont(QWidget* Widget, int M, int D) {
    if (Widget == nullptr)
        return;
    QFont font = Widget->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * M / D);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, MulDiv(font.pixelSize(), M, D)));
    Widget->setFont(font);
}

void ScaleDesktopFonts(const TWinControl& Parent, int M, int D) {
    for (int i = 0; i < Parent.ControlCount(); ++i) {
        TControl* control = Parent.Controls(i);
        if (control->ParentFont() && control->Widget() != nullptr &&
            control->Widget()->testAttribute(Qt::WA_SetFont))
            ScaleDesktopFont(control->Widget(), M, D);
        if (const auto* inner = dynamic_cast<const TWinControl*>(control))
            ScaleDesktopFonts(*inner, M, D);
    }
}

} // namespace

bool TForm::FitScreen(QSize Content, QSize Frame, QSize Available) {
    // The desktop's scale may leave a window of fixed size larger than the screen: it is drawn at the
    // largest scale that fits, down to one device pixel for each pixel of its design. A screen too
    // small even for that keeps the desktop's scale, as the window cannot be whole there anyway.
    // The main form's window: the one the program is seen as, which has to be whole.
    if (Application == nullptr || Application->MainForm() != this)
        return false;
    const QScreen* screen = Window()->screen();
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    if (FDesignedPixelsPerInch <= 0)
        FDesignedPixelsPerInch = PixelsPerInch;
    bool scaled = false;
    for (int step = 0; step < 4; ++step) {
        const auto [M, D] = FitScale(Content, Frame, Available);
        if (M == D)
            break;
        const double designScale = ratio * PixelsPerInch / FDesignedPixelsPerInch * M / D;
        if (designScale < 1.0)
            break;
        Font().SetHeight(MulDiv(Font().Height(), M, D));
        ScaleBy(M, D);
        ScaleDesktopFont(Window()->menuWidget(), M, D);
        ScaleDesktopFonts(*this, M, D);
        TextHeight = MulDiv(TextHeight, M, D);
        PixelsPerInch = MulDiv(PixelsPerInch, M, D);
        scaled = true;
        const QSize now = Window()->sizeHint().expandedTo(Window()->size());
        Frame += now - Content;
        Content = now;
    }
    return scaled;
}

void TForm::Close() {
    if (Window() != nullptr)
        Window()->close();
}

void TForm::WindowClosed() {
    if (Application != nullptr && Application->MainForm() == this)
        Application->Terminate();
}

QPoint FitOnScreen(QPoint Position, QSize Size, const QRect& Available) {
    // right() is the last pixel inside, hence the + 1. On a screen 1920 wide, a 400-pixel window
    // wanted at 1800 goes to 1520; one 2000 wide would get -80, which the outer max turns into 0.
    const int x = std::max(Available.left(), std::min(Position.x(), Available.right() + 1 - Size.width()));
    const int y = std::max(Available.top(), std::min(Position.y(), Available.bottom() + 1 - Size.height()));
    return {x, y};
}

int ScreenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}
