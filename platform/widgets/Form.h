#pragma once
// A form: a top-level window with an optional menu bar above its client area.

#include "platform/widgets/WinControl.h"

#include <QMainWindow>
#include <string>
#include <utility>

class TMainMenu;

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    // Destroys the components first, while the window that holds their widgets is still whole.
    ~TForm() override;

    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& Value);
    // The client area: the window below its menu bar.
    int ClientWidth() const noexcept { return FClientWidth; }
    int ClientHeight() const noexcept { return FClientHeight; }
    void SetClientWidth(int Value);
    void SetClientHeight(int Value);
    // bsSingle and bsDialog: the window has the client size and cannot be resized.
    TBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    TBorderIcons BorderIcons() const noexcept { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons Value);
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor Value);
    TMainMenu* Menu() const noexcept { return FMenu; }
    void SetMenu(TMainMenu* Value);

    // The density the layout was designed for, and the window font's text height there.
    int PixelsPerInch = 96;
    int TextHeight = 13;

    TNotifyEvent OnCreate;

    // After the description has been read: scales the layout to the screen's density and chains the
    // tab order.
    void Loaded();
    // After construction: raises OnCreate; an exception from it goes to the standard error box.
    void AfterConstruction();
    // On a screen of another density than PixelsPerInch the window font is scaled to that density,
    // then every position, size and control font by the ratio of the new text height to TextHeight.
    void ScaleForDensity(int ScreenPixelsPerInch);
    void ScaleBy(int M, int D) override;

    // Shows the window at (Left, Top) where it fits the screen's available area; where it does not, it
    // is moved up and left just enough to fit (never above or left of the area).
    void Show();
    // As the window's Close button: closing the application's main form ends the message loop.
    void Close();

    QMainWindow* Window() const;
    QWidget* ClientWidget() const override;

protected:
    void ApplyBounds() override;
    void ApplyFont() override;

private:
    // The main form's window: scales it down as far as it must to fit Available with its frame;
    // whether it did.
    bool FitScreen(QSize Content, QSize Frame, QSize Available);
    void ApplyWindowFlags();
    void ApplyClientSize();
    void RebuildMenu();
    void WindowClosed();

    std::string FCaption;
    int FClientWidth = 0;
    int FClientHeight = 0;
    TBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TColor FColor = clBtnFace;
    TMainMenu* FMenu = nullptr;
    int FDesignedPixelsPerInch = 0; // PixelsPerInch as the description gave it, once scaling began
};

// The screen's density in dots per inch, as layouts are scaled by it (96 without a screen).
int ScreenPixelsPerInch();

// To be called before the application object is made. Qt draws a fractional scale (1.25, 1.5) by
// stretching every pixel of the layout, so that one-pixel lines come out one and two device pixels
// wide by turns. The scale factors the desktop gives (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS) are
// therefore left to Qt in whole numbers only, and the fraction goes to the logical density
// (QT_FONT_DPI): fonts follow it everywhere, and the forms' layout is scaled to it in whole pixels.
void TakeOverFractionalScale();

// The factor (M / D) by which a window's scalable part (Content: the client area and the menu bar)
// is shrunk so that, with its frame (Frame: the whole window), it fits Available; none (1 / 1) when
// it fits already.
std::pair<int, int> FitScale(QSize Content, QSize Frame, QSize Available);

// Where a window of Size (with its frame) wanted at Position is shown inside Available: Position where
// it fits, else moved up and left just enough; a window larger than Available at its top-left corner.
QPoint FitOnScreen(QPoint Position, QSize Size, const QRect& Available);
