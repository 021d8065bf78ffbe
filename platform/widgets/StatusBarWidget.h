#pragma once
// What a status bar draws: each panel's part with its bevel and its text, clipped to the part.

#include <QWidget>

class TStatusBar;

class TStatusBarWidget final : public QWidget {
    Q_OBJECT

public:
    explicit TStatusBarWidget(const TStatusBar* Bar);

    const TStatusBar* Bar() const noexcept { return FBar; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    const TStatusBar* FBar;
};
