#pragma once
// A font by name, as the form description gives it. Names that this system does not have fall back
// through fontconfig ("Arial" is met by Liberation Sans); "MS Sans Serif" is mapped to the same family.
// Texts are Unicode throughout, so the character set only records what was asked for.

#include "platform/widgets/ControlTypes.h"

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

using TFontCharset = uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset EASTEUROPE_CHARSET = 238;

class TFont {
public:
    const std::string& Name() const noexcept { return FName; }
    void SetName(const std::string& Value);
    // Negative: the character height in pixels, without the internal leading; positive: the cell
    // height (character plus leading) in pixels.
    int Height() const noexcept { return FHeight; }
    void SetHeight(int Value);
    TFontCharset Charset() const noexcept { return FCharset; }
    void SetCharset(TFontCharset Value);
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor Value);

    QFont ToQFont() const;
    // Gives Widget this font and its colour as the colour of every kind of text it draws.
    void ApplyTo(QWidget& Widget) const;

    // Called after every change; the owning control applies the font.
    std::function<void()> OnChange;

private:
    void Changed();

    std::string FName = "MS Sans Serif";
    int FHeight = -11;
    TFontCharset FCharset = DEFAULT_CHARSET;
    TColor FColor = clWindowText;
};
