/*
 * Puts a form on a QMainWindow whose central widget is the client area. Setters store the value in
 * the form, then push it to the window if there is one, by way of helpers such as ApplyClientSize.
 * A close that the window accepts comes back through a callback to WindowClosed, which ends the
 * application when this is its main form. Loaded rescales the layout to the screen's density, and
 * Show places the window so that its frame fits the screen.
 */
#include "platform/widgets/Form.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/EventDispatch.h"
#include "platform/widgets/MainMenu.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>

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

} // namespace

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
    // CustomizeWindowHint switches off the default title bar buttons, so each one wanted is
    // requested below.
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
        window->show();
}

void TForm::ApplyClientSize() {
    QMainWindow* window = Window();
    if (window == nullptr)
        return;
    const bool fixed = FBorderStyle != bsSizeable;
    if (fixed) {
        // The layout constraint makes the whole window follow its size hint, so Qt itself adds the
        // menu bar's height here.
        ClientWidget()->setFixedSize(FClientWidth, FClientHeight);
        window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        // Lifts the limits that setFixedSize left behind if the style was fixed before.
        ClientWidget()->setMinimumSize(0, 0);
        ClientWidget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        // isVisibleTo also answers for a window not yet shown. A 400 by 300 client under a
        // 22-pixel bar gives a window of 400 by 322.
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
    if (ScreenPixelsPerInch == PixelsPerInch || ScreenPixelsPerInch <= 0)
        return;
    // ScaleBy leaves the form's own font alone, so it is scaled here. At 120 dpi with the defaults
    // 96 and 13, the new text height is 16 and ScaleBy(16, 13) widens a 260-pixel client to 320.
    Font().SetHeight(MulDiv(Font().Height(), ScreenPixelsPerInch, PixelsPerInch));
    const int newTextHeight = MulDiv(TextHeight, ScreenPixelsPerInch, PixelsPerInch);
    ScaleBy(newTextHeight, TextHeight);
    // Recording the new density makes a second call for the same screen do nothing.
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
        // The larger of hint and current size in each direction, plus the frame margins if a
        // native window exists.
        QSize size = window->sizeHint().expandedTo(window->size());
        if (const QWindow* handle = window->windowHandle())
            size = size.grownBy(handle->frameMargins());
        position = FitOnScreen(wanted, size, screen->availableGeometry());
    }
    window->move(position);
    window->show();
    // Shown, the window has its frame where the window system gives it at once.
    if (screen != nullptr) {
        const QRect frame = window->frameGeometry();
        const QPoint fitted = FitOnScreen(frame.topLeft(), frame.size(), screen->availableGeometry());
        if (fitted != frame.topLeft())
            window->move(fitted);
    }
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
