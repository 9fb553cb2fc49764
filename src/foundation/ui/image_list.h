#pragma once
// TImageList: pictures of one size referred to by index (the main window's list of object kinds,
// actions and the like), and its rescaling for screens with more pixels per inch.
#include "platform/exception.h"

#include <QIcon>
#include <QImage>
#include <vector>

class TImageList {
public:
    TImageList() = default;
    TImageList(int Width, int Height) : FWidth(Width), FHeight(Height) {}

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return int(FImages.size()); }
    // Adds a picture (scaled to the list's size when it has another) and returns its index.
    int Add(const QImage& Image);
    const QImage& Image(int Index) const { return FImages.at(size_t(Index)); }
    QIcon Icon(int Index) const;
    void Clear() { FImages.clear(); }
    // Takes over size and pictures of Source.
    void Assign(const TImageList& Source);

private:
    int FWidth = 16;
    int FHeight = 16;
    std::vector<QImage> FImages;
};

// Raised by ResizePngBilinear for pictures that are neither RGB nor RGB with alpha.
class EImageFormatError : public Exception {
public:
    using Exception::Exception;
};

// Rescales every picture of the list by Factor (nothing for exactly 1.0): width and height become
// round(Factor x old width), each picture is resampled bilinearly.
void ResampleImageList(TImageList& ImageList, double Factor);

// Draws entry Index at 0,0 onto a fully transparent 32-bit picture of Png's size, which then
// replaces Png. Nothing for an invalid index or a null Png.
void ImageListEntryToPng(const TImageList& ImageList, int Index, QImage& Png);

// Bilinear resampling of an RGB or RGB-with-alpha picture; other formats raise
// EImageFormatError "Only COLOR_RGBALPHA and COLOR_RGB formats are supported".
void ResizePngBilinear(QImage& Png, int NewWidth, int NewHeight);
