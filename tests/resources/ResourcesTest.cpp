// The artwork built into the program and the generated bell sound, as the window and the sound
// player will read them.

#include <QFile>
#include <QImage>
#include <QSet>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Checks the built-in images for size, transparency and detail, and the bell's WAV file for its
// format and its fading. The images are opened by resource path, so they must be linked into the
// test program, while the bell is read from the file that TV_BELL_WAV names. Pixels are counted
// against loose bounds instead of being compared with a stored picture. For the bell the header
// comes first, since the sample reads rest on the layout confirmed there.
struct ImageRow {
    const char* Path;
    int Size;
    int MaxColours; // 0: as many as the drawing blends
};

TEST(ResourcesTest, ImagesAreBuiltInWithTheirSizeAndATransparentSurround) {
    const ImageRow rows[] = {{":/tarvenox/joystick.xpm", 16, 256}, {":/tarvenox/icons/16.png", 16, 0},
                             {":/tarvenox/icons/22.png", 22, 0},   {":/tarvenox/icons/24.png", 24, 0},
                             {":/tarvenox/icons/32.png", 32, 0},   {":/tarvenox/icons/48.png", 48, 0},
                             {":/tarvenox/icons/64.png", 64, 0},   {":/tarvenox/icons/128.png", 128, 0},
                             {":/tarvenox/icons/256.png", 256, 0}};
    for (const ImageRow& row : rows) {
        const QImage image(row.Path);
        // Ends the whole test at the first image that fails to load, as a null image has no pixels
        // for the checks below.
        ASSERT_FALSE(image.isNull()) << row.Path << " is missing or does not parse";
        EXPECT_EQ(image.size(), QSize(row.Size, row.Size)) << row.Path;
        EXPECT_TRUE(image.hasAlphaChannel()) << row.Path;
        const int last = row.Size - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            EXPECT_EQ(image.pixelColor(corner).alpha(), 0)
                << row.Path << " at " << corner.x() << "," << corner.y();
        EXPECT_EQ(image.pixelColor(row.Size / 2, row.Size / 2).alpha(), 255)
            << row.Path << ": nothing in the middle";

        // QRgb carries the alpha too, so one colour at two opacities counts twice.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() != 0)
                    colours.insert(image.pixel(x, y));
        // the transparent colour counts as one of them
        if (row.MaxColours > 0) {
            // A limit of 256 thus allows 255 visible colours.
            EXPECT_LE(colours.size() + 1, row.MaxColours) << row.Path;
        }
    }
}

// Each size of the icon is drawn at that size from the vector drawing: the large ones have the
// detail and the smooth edges of 256 px, none is a smaller picture enlarged.
TEST(ResourcesTest, TheLargeIconsAreDrawnAtTheirSizeNotEnlarged) {
    const QImage large = QImage(":/tarvenox/icons/256.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(large.size(), QSize(256, 256));
    for (const int smaller : {16, 32, 64, 128}) {
        const QImage small = QImage(QString(":/tarvenox/icons/%1.png").arg(smaller));
        ASSERT_EQ(small.size(), QSize(smaller, smaller));
        // Without a mode, scaled() takes the nearest pixel: a 16 px icon becomes flat blocks of 16
        // by 16, as a plain enlargement would look.
        const QImage enlarged = small.scaled(256, 256).convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                differing += large.pixel(x, y) != enlarged.pixel(x, y) ? 1 : 0;
        // 65536 / 50 is 1310 in whole numbers, so at least 1311 pixels, about 2 %, must differ.
        EXPECT_GT(differing, 256 * 256 / 50) << "the 256 px icon is the " << smaller << " px one enlarged";
    }
    // Edges blend into the surround: many partly transparent pixels, where a pixel drawing has none.
    int partly = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const int alpha = qAlpha(large.pixel(x, y));
            partly += alpha > 0 && alpha < 255 ? 1 : 0;
            colours.insert(large.pixel(x, y));
        }
    EXPECT_GT(partly, 300);
    EXPECT_GT(colours.size(), 200);
}

TEST(ResourcesTest, TheJoystickHasARedBallOnTopAndARedButtonAtTheBasesRightEnd) {
    const QImage image(":/tarvenox/joystick.xpm");
    ASSERT_FALSE(image.isNull());
    auto reddish = [](const QColor& c) { return c.alpha() == 255 && c.red() > 150 && c.green() < 90; };
    // Channels less than 16 apart: (120, 130, 140) passes, as do black and white, but (120, 140,
    // 140) does not.
    auto greyish = [](const QColor& c) {
        return c.alpha() == 255 && std::abs(c.red() - c.green()) < 16 && std::abs(c.green() - c.blue()) < 16;
    };
    // Counted by area: rows 0 to 5 for the ball, rows 8 to 15 from column 10 on for the button,
    // rows 11 to 15 for the base.
    int ballRed = 0, buttonRed = 0, baseGrey = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QColor c = image.pixelColor(x, y);
            ballRed += (y < 6 && reddish(c)) ? 1 : 0;
            buttonRed += (y >= 8 && x >= 10 && reddish(c)) ? 1 : 0;
            baseGrey += (y >= 11 && greyish(c)) ? 1 : 0;
        }
    EXPECT_GE(ballRed, 12);
    EXPECT_GE(buttonRed, 2);
    EXPECT_GE(baseGrey, 40);
}

// Reads n bytes, at most 4, as a little-endian number, from the last byte down: 22 56 00 00 in hex
// gives 0, 0, 0x56, then 0x5622, which is 22050. The cast keeps a byte of 0x80 or more from being
// sign-extended over the higher bits. The caller makes sure that the range lies inside b.
uint32_t LE(const QByteArray& b, int at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

TEST(ResourcesTest, TheBellIsAShortMonoWavThatFadesOut) {
    QFile f(TV_BELL_WAV);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << TV_BELL_WAV;
    const QByteArray wav = f.readAll();
    // The header reads below go up to offset 44.
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and length.
    EXPECT_EQ(LE(wav, 4, 4), uint32_t(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(LE(wav, 20, 2), 1u) << "PCM";
    EXPECT_EQ(LE(wav, 22, 2), 1u) << "mono";
    EXPECT_EQ(LE(wav, 24, 4), 22050u);
    EXPECT_EQ(LE(wav, 34, 2), 16u);
    EXPECT_EQ(wav.mid(36, 4), "data");
    const uint32_t bytes = LE(wav, 40, 4);
    // Must hold before samples are read, as their count comes from this field; it also means that
    // no other chunk follows the data.
    ASSERT_EQ(bytes, uint32_t(wav.size() - 44));

    const auto count = static_cast<int>(bytes / 2);
    EXPECT_NEAR(count / 22050.0, 0.8, 0.1) << "seconds";
    // The cast to int16_t restores the sign: 0xFFFF reads as -1.
    auto sample = [&](int i) { return static_cast<int16_t>(LE(wav, 44 + 2 * i, 2)); };
    int firstPeak = 0, lastPeak = 0;
    for (int i = 0; i < count / 10; ++i)
        firstPeak = std::max(firstPeak, std::abs(int(sample(i))));
    for (int i = count - count / 10; i < count; ++i)
        lastPeak = std::max(lastPeak, std::abs(int(sample(i))));
    EXPECT_GT(firstPeak, 8000) << "struck loud enough to hear";
    EXPECT_LT(lastPeak, firstPeak / 8) << "dies away";
    EXPECT_LT(std::abs(int(sample(count - 1))), 200) << "ends without a click";
}

} // namespace
