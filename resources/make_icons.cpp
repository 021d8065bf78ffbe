// Draws the desktop's icons from the program's own icon, so that the title bar, the menu, the taskbar,
// the notifications and the software centre show one picture:
//   make_icons ICON.xpm FOLDER ID
// writes FOLDER/hicolor/NxN/apps/ID.png for each size the desktop asks for, and
// FOLDER/hicolor/scalable/apps/ID.svg, one square per pixel.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

namespace {

constexpr int Sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Whole multiples keep the pixels square and sharp; other sizes are blended.
QImage Scaled(const QImage& Icon, int Size) {
    const bool whole = Size % Icon.width() == 0 && Size % Icon.height() == 0;
    return Icon.scaled(Size, Size, Qt::IgnoreAspectRatio,
                       whole ? Qt::FastTransformation : Qt::SmoothTransformation);
}

// One rectangle per run of equal pixels in a row.
QByteArray Svg(const QImage& Icon) {
    QByteArray svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                    "viewBox=\"0 0 %1 %2\" shape-rendering=\"crispEdges\">\n")
                         .arg(Icon.width())
                         .arg(Icon.height())
                         .toUtf8();
    for (int y = 0; y < Icon.height(); ++y) {
        for (int x = 0; x < Icon.width();) {
            const QRgb pixel = Icon.pixel(x, y);
            int end = x + 1;
            while (end < Icon.width() && Icon.pixel(end, y) == pixel)
                ++end;
            if (qAlpha(pixel) != 0) {
                svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"1\" fill=\"%4\"")
                           .arg(x)
                           .arg(y)
                           .arg(end - x)
                           .arg(QColor(pixel).name())
                           .toUtf8();
                if (qAlpha(pixel) != 255)
                    svg +=
                        QStringLiteral(" fill-opacity=\"%1\"").arg(qAlpha(pixel) / 255.0, 0, 'f', 3).toUtf8();
                svg += "/>\n";
            }
            x = end;
        }
    }
    return svg + "</svg>\n";
}

bool Write(const QString& Path, const QByteArray& Data) {
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Data) == Data.size();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_icons ICON.xpm FOLDER ID\n");
        return 2;
    }
    const QImage icon = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
    if (icon.isNull()) {
        std::fprintf(stderr, "make_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir root(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/hicolor"));
    const QString id = QString::fromLocal8Bit(argv[3]);
    for (const int size : Sizes) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = root.filePath(folder + QLatin1Char('/') + id + QStringLiteral(".png"));
        if (!root.mkpath(folder) || !Scaled(icon, size).save(path, "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString svg = root.filePath(QStringLiteral("scalable/apps/") + id + QStringLiteral(".svg"));
    if (!root.mkpath(QStringLiteral("scalable/apps")) || !Write(svg, Svg(icon))) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(svg));
        return 1;
    }
    return 0;
}
