/*
 * Tests image scaling and drawing on small images whose result can be worked out by hand, along
 * with the conversion of stored colours to and from QColor. ResizePngBilinear changes one image in
 * place, while ResampleImageList applies a scale factor to a whole list, so the list test looks at
 * size, order and a few pixels. Images of one colour serve as input where blending must not change
 * a value.
 */
#include "foundation/ui/image_list.h"

#include "foundation/ui/paint_colors.h"

#include <gtest/gtest.h>

namespace {

QImage Solid(int W, int H, QRgb Color, QImage::Format Format = QImage::Format_ARGB32)
{
    QImage image(W, H, Format);
    image.fill(Color);
    return image;
}

TEST(ResizePngBilinear, BlendsTheFourNeighbours)
{
    // 2 x 2: red rises to the right, green downwards; alpha rises to the right.
    QImage png(2, 2, QImage::Format_ARGB32);
    png.setPixel(0, 0, qRgba(0, 0, 0, 0));
    png.setPixel(1, 0, qRgba(255, 0, 0, 255));
    png.setPixel(0, 1, qRgba(0, 255, 0, 0));
    png.setPixel(1, 1, qRgba(255, 255, 0, 255));
    ResizePngBilinear(png, 3, 3);
    ASSERT_EQ(png.size(), QSize(3, 3));
    // sx = sy = 3 / (2 - 1): source positions 0, 1/3, 2/3.
    const int expected[] = {0, 85, 170};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // One third of the way from 0 to 255 is 85 and two thirds is 170. Red and alpha follow
            // x while green follows y, so swapped axes would show.
            const QRgb p = png.pixel(x, y);
            EXPECT_EQ(qRed(p), expected[x]) << x << "," << y;
            EXPECT_EQ(qGreen(p), expected[y]) << x << "," << y;
            EXPECT_EQ(qAlpha(p), expected[x]) << x << "," << y;
        }
}

TEST(ResizePngBilinear, OnlyRgbAndRgbWithAlpha)
{
    QImage palette(4, 4, QImage::Format_Indexed8);
    palette.setColorCount(2);
    palette.fill(0);
    try {
        ResizePngBilinear(palette, 8, 8);
        ADD_FAILURE() << "no error raised";
    } catch (const EImageFormatError& e) {
        EXPECT_EQ(e.Message(), QString("Only COLOR_RGBALPHA and COLOR_RGB formats are supported"));
    }
    QImage grey = Solid(4, 4, 0, QImage::Format_Grayscale8);
    EXPECT_THROW(ResizePngBilinear(grey, 8, 8), EImageFormatError);
    QImage rgb = Solid(4, 4, qRgb(10, 20, 30), QImage::Format_RGB32);
    ResizePngBilinear(rgb, 6, 6);
    EXPECT_EQ(rgb.pixel(5, 5), qRgb(10, 20, 30));
}

TEST(ResizePngBilinear, OnePixelWideStaysInside)
{
    // With one column there is no right neighbour, and the width minus one, the divisor in the
    // test above, would be 0.
    QImage line = Solid(1, 5, qRgba(9, 8, 7, 200));
    ResizePngBilinear(line, 3, 8);
    ASSERT_EQ(line.size(), QSize(3, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(line.pixel(x, y), qRgba(9, 8, 7, 200)) << x << "," << y;
}

TEST(ResampleImageList, ScalesEveryEntryInOrder)
{
    TImageList list(16, 16);
    list.Add(Solid(16, 16, qRgba(255, 0, 0, 255)));
    list.Add(Solid(16, 16, qRgba(0, 0, 255, 128)));
    // QImage's cache key changes when the pixels are altered, so an equal key shows that factor
    // 1.0 left the entry alone.
    const qint64 before = list.Image(0).cacheKey();
    ResampleImageList(list, 1.0);
    EXPECT_EQ(list.Image(0).cacheKey(), before);
    EXPECT_EQ(list.Width(), 16);

    ResampleImageList(list, 1.5);
    EXPECT_EQ(list.Width(), 24);
    EXPECT_EQ(list.Height(), 24);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Image(0).size(), QSize(24, 24));
    EXPECT_EQ(list.Image(0).pixel(12, 12), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qBlue(list.Image(1).pixel(3, 20)), 255);
    EXPECT_EQ(qAlpha(list.Image(1).pixel(3, 20)), 128);
}

TEST(ImageListEntryToPng, DrawsOnTransparentBackground)
{
    TImageList list(4, 4);
    list.Add(Solid(4, 4, qRgba(0, 200, 0, 255)));
    // A format without alpha goes in, so the switch to ARGB32 must come from the call.
    QImage png(6, 6, QImage::Format_RGB32);
    ImageListEntryToPng(list, 0, png);
    EXPECT_EQ(png.format(), QImage::Format_ARGB32);
    EXPECT_EQ(png.pixel(1, 1), qRgba(0, 200, 0, 255));
    // The 4 x 4 entry covers only columns and rows 0 to 3.
    EXPECT_EQ(qAlpha(png.pixel(5, 5)), 0);
    QImage untouched(6, 6, QImage::Format_RGB32);
    untouched.fill(qRgb(1, 2, 3));
    ImageListEntryToPng(list, 1, untouched); // no such entry
    EXPECT_EQ(untouched.pixel(0, 0), qRgb(1, 2, 3));
}

TEST(PaintColors, StoredColoursConvertOnlyForPainting)
{
    // A stored colour keeps red in its lowest byte: 0x563412 has red 0x12, green 0x34 and blue
    // 0x56.
    EXPECT_EQ(ColorToQColor(0x563412), QColor(0x12, 0x34, 0x56));
    EXPECT_FALSE(ColorToQColor(clNone).isValid());
    EXPECT_FALSE(ColorToQColor(clDefault).isValid());
    EXPECT_EQ(QColorToColor(QColor(0x12, 0x34, 0x56)), 0x563412);
    EXPECT_EQ(QColorToColor(QColor()), clNone);
}

} // namespace
