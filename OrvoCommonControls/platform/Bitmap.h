#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QtGui/qrgb.h>

// The platform bitmap: a raster picture with a width, a height and one of three
// pixel formats, over a QImage.
//   pf8bit  - one palette index a pixel (QImage::Format_Indexed8)
//   pf24bit - blue, green, red bytes (QImage::Format_BGR888)
//   pf32bit - blue, green, red, alpha bytes (QImage::Format_ARGB32 in little-endian memory)
// Rows are reached through ScanLine; the canvas is a QPainter on Image().
enum class TPixelFormat { pf8bit, pf24bit, pf32bit };

class TBitmap {
  public:
    TBitmap() = default;
    TBitmap(int width, int height, TPixelFormat format);
    explicit TBitmap(const QImage& image); // any QImage, converted to the nearest pixel format
    virtual ~TBitmap() = default;
    TBitmap(const TBitmap&) = default;
    TBitmap& operator=(const TBitmap&) = default;
    // A moved-from bitmap is empty: its sizes go with the pixels.
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;

    // Copies size, pixel format, palette and pixels of another bitmap.
    void Assign(const TBitmap& source);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }

    // Resizing keeps the pixels that still fit at the top left; new pixels are zero.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return FFormat; }
    // Converts the pixels to the new format (a palette picture is expanded, a
    // colour picture reduced to 8 bits through a palette).
    void SetPixelFormat(TPixelFormat format);
    static int BytesPerPixel(TPixelFormat format);
    int BitsPerPixel() const { return BytesPerPixel(FFormat) * 8; }

    // The bytes of one row; a row outside 0..Height-1 raises a range error.
    uchar* ScanLine(int row);
    const uchar* ScanLine(int row) const;
    qsizetype BytesPerLine() const { return FImage.bytesPerLine(); }

    // The colour table of an 8-bit bitmap (empty for the other formats).
    QList<QRgb> Palette() const { return FImage.colorTable(); }
    void SetPalette(const QList<QRgb>& colors);
    static QList<QRgb> GreyPalette();

    // The canvas: paint with QPainter painter(&bitmap.Image()).
    QImage& Image() { return FImage; }
    const QImage& Image() const { return FImage; }
    // A copy suitable for showing on screen (alpha kept for 32-bit bitmaps).
    QImage ToDisplayImage() const;

    // The BMP file form: file header, info header, colour table (8-bit only),
    // rows bottom-up padded to 4 bytes.
    QByteArray SaveToBmp() const;
    qint64 BmpStreamSize() const;
    static qint64 BmpStreamSize(int width, int height, TPixelFormat format);
    // Reads a BMP file or its bytes; raises EOrvoError when they are not a readable BMP.
    void LoadFromBmpFile(const QString& fileName);
    void LoadFromBmp(const QByteArray& bytes);

  private:
    static QImage::Format ImageFormatOf(TPixelFormat format);
    void KeepFourthByteOf32BitBmp(const QByteArray& bytes);
    void ScaleColoursOf16BitBmp(const QByteArray& bytes);
    void Resize(int width, int height);

    QImage FImage; // null while either side is 0
    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FFormat = TPixelFormat::pf24bit;
};
