/*
 * Stores pictures of one size by index and rescales them. ResampleImageList draws each entry onto
 * a transparent picture with ImageListEntryToPng, resizes it with ResizePngBilinear and collects
 * the results in a second list. That list replaces the original at the end, so indexes stay valid
 * and an exception on the way leaves the original untouched.
 */
#include "foundation/ui/image_list.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

int TImageList::Add(const QImage& Image)
{
    QImage image = Image;
    if (image.width() != FWidth || image.height() != FHeight)
        image = image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages.push_back(image);
    return Count() - 1;
}

QIcon TImageList::Icon(int Index) const
{
    // A bad index gives an empty icon here, whereas Image() throws through at().
    if (Index < 0 || Index >= Count())
        return QIcon();
    return QIcon(QPixmap::fromImage(FImages[size_t(Index)]));
}

void TImageList::Assign(const TImageList& Source)
{
    FWidth = Source.FWidth;
    FHeight = Source.FHeight;
    FImages = Source.FImages;
}

void ResampleImageList(TImageList& ImageList, double Factor)
{
    if (Factor == 1.0)
        return;
    // Rounded like the rest of the system: halves to the even neighbour.
    const int size = std::max(1, int(std::nearbyint(Factor * ImageList.Width())));
    // Both sides come from the width, so the new list is square: 18 x 1.25 = 22.5 gives 22.
    // Entries resized to exactly this size pass through Add without a second scaling.
    TImageList resized(size, size);
    for (int i = 0; i < ImageList.Count(); ++i) {
        QImage png(ImageList.Width(), ImageList.Height(), QImage::Format_ARGB32);
        ImageListEntryToPng(ImageList, i, png);
        ResizePngBilinear(png, size, size);
        resized.Add(png);
    }
    ImageList.Assign(resized);
}

void ImageListEntryToPng(const TImageList& ImageList, int Index, QImage& Png)
{
    if (Index < 0 || Index >= ImageList.Count() || Png.isNull())
        return;
    QImage bitmap(Png.size(), QImage::Format_ARGB32);
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, ImageList.Image(Index));
    painter.end();
    Png = bitmap;
}

void ResizePngBilinear(QImage& Png, int NewWidth, int NewHeight)
{
    bool hasAlpha;
    switch (Png.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
        hasAlpha = false;
        break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        hasAlpha = true;
        break;
    default:
        throw EImageFormatError("Only COLOR_RGBALPHA and COLOR_RGB formats are supported");
    }
    if (Png.isNull() || NewWidth <= 0 || NewHeight <= 0) {
        Png = QImage();
        return;
    }
    // Straight (not premultiplied) channels, as a PNG stores them.
    const QImage source = Png.convertToFormat(hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int oldWidth = source.width();
    const int oldHeight = source.height();
    QImage target(NewWidth, NewHeight, source.format());
    // A source of one pixel's width or height has no neighbour to blend with: the scale factor
    // would divide by zero and the neighbour lie outside the picture.
    const double sx = oldWidth > 1 ? double(NewWidth) / (oldWidth - 1) : 0.0;
    const double sy = oldHeight > 1 ? double(NewHeight) / (oldHeight - 1) : 0.0;
    for (int y = 0; y < NewHeight; ++y) {
        const double fy = sy > 0 ? y / sy : 0.0;
        const int y0 = std::min(int(fy), oldHeight - 1);
        const int y1 = std::min(y0 + 1, oldHeight - 1);
        const double wy = fy - y0;
        // The cast to QRgb holds because source and target are ARGB32 or RGB32, both with 32 bits
        // per pixel.
        const auto* row0 = reinterpret_cast<const QRgb*>(source.constScanLine(y0));
        const auto* row1 = reinterpret_cast<const QRgb*>(source.constScanLine(y1));
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < NewWidth; ++x) {
            // From 3 to 6 columns sx is 6 / 2 = 3; x = 5 gives fx = 1.67, so x0 = 1, x1 = 2 and wx
            // = 0.67: one third of column 1 and two thirds of column 2.
            const double fx = sx > 0 ? x / sx : 0.0;
            const int x0 = std::min(int(fx), oldWidth - 1);
            const int x1 = std::min(x0 + 1, oldWidth - 1);
            const double wx = fx - x0;
            const QRgb p00 = row0[x0], p10 = row0[x1], p01 = row1[x0], p11 = row1[x1];
            auto blend = [&](int (*channel)(QRgb)) {
                // The four weights add up to 1. With wx = 0.25 and wy = 0.5 they are 0.375, 0.125,
                // 0.375 and 0.125.
                const double v = channel(p00) * (1 - wx) * (1 - wy) + channel(p10) * wx * (1 - wy)
                    + channel(p01) * (1 - wx) * wy + channel(p11) * wx * wy;
                return std::clamp(int(std::nearbyint(v)), 0, 255);
            };
            out[x] = qRgba(blend(qRed), blend(qGreen), blend(qBlue), hasAlpha ? blend(qAlpha) : 255);
        }
    }
    // Replaced after the loops, since each output row reads up to two source rows.
    Png = target;
}
