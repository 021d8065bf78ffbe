/*
 * Scales a byte count to a unit and writes it in the user's locale; a negative count reads as 0,
 * and TB takes whatever is larger.
 */
#include "platform/core/SizeText.h"

#include <QLocale>
#include <algorithm>
#include <iterator>

QString SizeText(qint64 Bytes) {
    static constexpr const char* Units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(std::max<qint64>(Bytes, 0)) / 1024.0;
    size_t unit = 0;
    // Rounded to one decimal, 1023.96 KB would read "1024,0 KB": it is 1,0 MB.
    while (value >= 1023.95 && unit + 1 < std::size(Units)) {
        value /= 1024.0;
        ++unit;
    }
    // One byte is about 0.001 KB and would round to 0.0.
    if (Bytes > 0 && value < 0.1)
        value = 0.1;
    return QLocale().toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(Units[unit]);
}
