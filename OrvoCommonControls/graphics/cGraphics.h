#pragma once

// Picture files of every supported format into bitmaps, and thumbnails of them.

#include "platform/Bitmap.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include <memory>

namespace Exiv2 {
class ExifData;
}

enum TImageFileFormat {
    iffUnknown = 0,
    iffBmp = 1,
    iffPng = 2,
    iffGif = 3,
    iffJpeg = 4,
    iffJpeg2000 = 5,
    iffKx1 = 6,
};

// A bitmap decoded from a JPEG file, carrying the file's EXIF block.
class TOrvoBitmap : public TBitmap {
  public:
    TOrvoBitmap();
    explicit TOrvoBitmap(const QImage& image);
    ~TOrvoBitmap() override;
    TOrvoBitmap(const TOrvoBitmap&) = delete;
    TOrvoBitmap& operator=(const TOrvoBitmap&) = delete;

    // Sizes the bitmap with each side clamped to 1..32768; raises "Image is too
    // large." (leaving it 8000 x 8000) when the pixels would exceed 500 MiB.
    void SetLargeSize(int iWidth, int iHeight);
    // Copies all sections and tags of EXIF; ExifData is created empty on first use.
    void AssignExif(const Exiv2::ExifData& EXIF);
    void FillColor(const QColor& aColor);

    // None until AssignExif is first called.
    std::unique_ptr<Exiv2::ExifData> ExifData;
};

// The largest side any decoder with the size rule accepts.
constexpr int MaxPictureSide = 32767;

bool IsJpeg2000FileName(const QString& FileName);
bool IsKx1FileName(const QString& FileName);
// Raises EFileError when the file cannot be opened (except for JPEG 2000 and
// container names, which are decided by the extension alone).
TImageFileFormat DetectImageFormat(const QString& FileName);

// None for an unknown format, a rejected size or any failure; never raises.
std::unique_ptr<TBitmap> LoadBitmapFromFile(const QString& FileName);
// A new 24-bit bitmap that fills the box on one side; none when loading or
// resampling fails. A side that would round to 0 keeps 1 pixel, the mean of
// the picture across it. A box side below 1 is an assertion failure. The bytes
// are those of LoadBitmapFromFile followed by ResizeBitmap, but JPEG, PNG and
// GIF pictures are resampled while they decode, a band of rows at a time, so
// that a thumbnail costs its box and a band whatever size the picture
// announces. An interlaced PNG or GIF too large to be read in a few bands of
// 32 MB gives none.
std::unique_ptr<TBitmap> LoadThumbnailBitmap(const QString& FileName, int MaxWidth, int MaxHeight,
                                             int FilterIndex);
// The same thumbnail; a picture that gives none raises EOrvoError (EFileError
// when the file cannot be read) with the reason.
std::unique_ptr<TBitmap> MakeThumbnailBitmap(const QString& FileName, int MaxWidth, int MaxHeight,
                                             int FilterIndex);
// A new 24-bit bitmap of NewWidth x NewHeight resampled from Source (which the
// resampler converts to 24-bit); none on any failure.
std::unique_ptr<TBitmap> ResizeBitmap(TBitmap& Source, int NewWidth, int NewHeight, int FilterIndex);
// Bytes of the bitmap in BMP file form.
qint32 GetBitmapStreamSize(const TBitmap& Bitmap);

// One loader per format. They raise for a file they cannot read or a picture
// they refuse; LoadBitmapFromFile turns every such failure into none.
// The BMP loader gives none for every failure, reading the file included.
std::unique_ptr<TBitmap> LoadBmpFile(const QString& FileName);
std::unique_ptr<TBitmap> LoadPngFile(const QString& FileName);
std::unique_ptr<TBitmap> LoadGifFile(const QString& FileName);
// Returns a TOrvoBitmap with the file's EXIF data.
std::unique_ptr<TBitmap> LoadJpegFile(const QString& FileName);
// The size a picture file announces, read from its header alone (BMP, PNG,
// GIF, JPEG); invalid when it cannot be told. Unlike QImageReader, a JPEG's
// comments are passed over, not collected: a server may pad a picture with
// hundreds of megabytes of them.
QSize ReadPictureSize(const QString& FileName);
// The EXIF orientation of a JPEG file (1 to 8), read from its header alone; 1
// when it has none, or is no JPEG that can be read.
int ReadJpegOrientation(const QString& FileName);

// Decodes a whole JPEG held in memory at full scale, with no metadata reading:
// 24-bit blue-green-red for colour pictures, 8-bit with a grey palette for grey
// ones. Raises EOrvoError with libjpeg's message when the bytes cannot be
// decoded (also when the data ends early), and before allocating any pixels
// when a side lies outside 1..MaxPictureSide or the picture is too large to hold.
std::unique_ptr<TBitmap> DecodeJpegBytes(const QByteArray& Bytes);
