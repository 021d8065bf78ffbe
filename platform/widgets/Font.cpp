/*
 * Keeps the font's properties and turns them into a QFont or into a widget's font and text
 * colours. Each setter compares first, so OnChange runs only when a value really differs.
 */
#include "platform/widgets/Font.h"

#include <QFontMetrics>
#include <mutex>

namespace {

void RegisterFontSubstitutes() {
    // insertSubstitutions appends to the family's list, so repeated calls would grow it.
    static std::once_flag once;
    std::call_once(once, [] {
        // The window font of the form descriptions; Liberation Sans keeps its metrics closest.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arial")});
    });
}

} // namespace

void TFont::SetName(const std::string& Value) {
    if (Value != FName) {
        FName = Value;
        Changed();
    }
}

void TFont::SetHeight(int Value) {
    if (Value != FHeight) {
        FHeight = Value;
        Changed();
    }
}

void TFont::SetCharset(TFontCharset Value) {
    if (Value != FCharset) {
        FCharset = Value;
        Changed();
    }
}

void TFont::SetColor(TColor Value) {
    if (Value != FColor) {
        FColor = Value;
        Changed();
    }
}

void TFont::Changed() {
    if (OnChange)
        OnChange();
}

QFont TFont::ToQFont() const {
    RegisterFontSubstitutes();
    QFont font(QString::fromStdString(FName));
    // A height of zero takes neither branch and leaves Qt's default size.
    if (FHeight < 0) {
        font.setPixelSize(-FHeight);
    } else if (FHeight > 0) {
        // The largest character size whose line still fits the cell.
        int size = FHeight;
        font.setPixelSize(size);
        // With FHeight 16 and a 19-pixel line at size 16, the size drops step by step until the
        // line is 16 or less, or the size is 1.
        while (size > 1 && QFontMetrics(font).height() > FHeight)
            font.setPixelSize(--size);
    }
    return font;
}

void TFont::ApplyTo(QWidget& Widget) const {
    Widget.setFont(ToQFont());
    QPalette palette = Widget.palette();
    const QColor color = ToQColor(FColor, palette);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, color);
    Widget.setPalette(palette);
}
