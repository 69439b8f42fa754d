/*
 * Wraps a QImage as a bitmap in one of three pixel formats, and converts to and from the
 * uncompressed BMP file form. FImage holds the pixels and is null whenever a side is 0, while
 * FWidth, FHeight and FFormat are kept beside it; Resize builds new pixels through ZeroedImage and
 * copies over what still fits. Loading checks the raw bytes for truncation, lets Qt's BMP reader
 * decode them, picks a format through the QImage constructor, then rewrites 32-bit and 16-bit
 * pixels straight from the file bytes. BmpLayoutOf is the one parser of header fields that the
 * check and both rewrites share.
 */
#include "platform/Bitmap.h"

#include "platform/OrvoExceptions.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int BmpFileHeaderSize = 14;
constexpr int BmpInfoHeaderSize = 40;

bool IsPaletteImage(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return true;
    default:
        return false;
    }
}

// Writes the value low byte first, the byte order every BMP header field uses.
void Put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void Put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The fields of a BMP file's headers that say how many pixel bytes must follow;
// either info header form (the old 12-byte core one or the 40-byte one and its
// later extensions). Valid is false when the bytes hold neither.
struct TBmpLayout {
    bool Valid = false;
    quint32 PixelOffset = 0;
    qint64 Width = 0;
    qint64 Height = 0; // negative for a top-down file
    int BitCount = 0;
    quint32 Compression = 0;
};

// Reads fields at fixed file offsets: pixel offset at 10, info header size at 14, then the width
// from 18; the core form has 16-bit sizes with the bit count at 24, the longer form 32-bit sizes
// with the bit count at 28 and compression at 30.
TBmpLayout BmpLayoutOf(const QByteArray& bytes) {
    constexpr int CoreHeaderSize = 12;
    TBmpLayout layout;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // Eighteen bytes are needed before the info header size can be read; anything shorter yields
    // Valid false.
    if (bytes.size() < BmpFileHeaderSize + 4)
        return layout;
    layout.PixelOffset = qFromLittleEndian<quint32>(data + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(data + 14);
    if (infoSize == CoreHeaderSize && bytes.size() >= BmpFileHeaderSize + CoreHeaderSize) {
        layout.Width = qFromLittleEndian<quint16>(data + 18);
        // The core form's height is unsigned, so a file with this header is never taken as
        // top-down.
        layout.Height = qFromLittleEndian<quint16>(data + 20);
        layout.BitCount = qFromLittleEndian<quint16>(data + 24);
        layout.Valid = true;
    } else if (infoSize >= BmpInfoHeaderSize && bytes.size() >= BmpFileHeaderSize + BmpInfoHeaderSize) {
        layout.Width = qFromLittleEndian<qint32>(data + 18);
        layout.Height = qFromLittleEndian<qint32>(data + 22);
        layout.BitCount = qFromLittleEndian<quint16>(data + 28);
        layout.Compression = qFromLittleEndian<quint32>(data + 30);
        layout.Valid = true;
    }
    return layout;
}

// Qt's reader gives a cut-off file the rows it lacks as blank ones and reports
// success; a truncated file must not pass for a whole picture. Only
// uncompressed rows have a length known in advance.
void CheckBmpPixelBytes(const QByteArray& bytes) {
    constexpr quint32 Rgb = 0, BitFields = 3;
    const TBmpLayout layout = BmpLayoutOf(bytes);
    if (!layout.Valid || (layout.Compression != Rgb && layout.Compression != BitFields) ||
        layout.Width <= 0 || layout.BitCount <= 0)
        return;
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits give (72 + 31) / 32 * 4 = 12
    // bytes, so two such rows after a 54-byte offset need 78 bytes in all.
    const qint64 rowBytes = (layout.Width * layout.BitCount + 31) / 32 * 4;
    const qint64 rows = layout.Height < 0 ? -layout.Height : layout.Height;
    if (bytes.size() < qint64(layout.PixelOffset) + rowBytes * rows)
        throw EOrvoError(QStringLiteral("Bitmap image is not valid"));
}

qsizetype PaddedRowBytes(int width, TPixelFormat format) {
    // For example 5 pixels of pf24bit give (15 + 3) / 4 * 4 = 16 bytes, the same padding SaveToBmp
    // writes.
    return (qsizetype(width) * TBitmap::BytesPerPixel(format) + 3) / 4 * 4;
}

void FreePixels(void* pixels) {
    std::free(pixels);
}

// New pixels come from calloc: the system hands out large blocks already zeroed
// and maps their pages only when they are touched, so a big bitmap that is
// about to be overwritten (or refused) costs neither a fill nor resident memory.
QImage ZeroedImage(int width, int height, QImage::Format format, int bytesPerPixel) {
    const qsizetype rowBytes =
        (qsizetype(width) * bytesPerPixel + 3) / 4 * 4; // QImage wants 32-bit aligned rows
    // A failed allocation returns a null image, which Resize turns into an out-of-memory error
    // before the bitmap is touched.
    void* pixels = std::calloc(size_t(height), size_t(rowBytes));
    if (!pixels)
        return {};
    // The image takes ownership of the block and releases it with FreePixels when its last copy
    // goes; if construction fails, the block is freed here instead.
    QImage image(static_cast<uchar*>(pixels), width, height, rowBytes, format, FreePixels, pixels);
    if (image.isNull())
        std::free(pixels);
    return image;
}

} // namespace

TBitmap::TBitmap(int width, int height, TPixelFormat format) : FFormat(format) {
    SetSize(width, height);
}

TBitmap::TBitmap(const QImage& image) {
    if (image.isNull())
        return;
    if (IsPaletteImage(image)) {
        FFormat = TPixelFormat::pf8bit;
        // A greyscale image is mapped through GreyPalette, so each grey level keeps its own value
        // as the palette index.
        FImage = image.format() == QImage::Format_Grayscale8
                     ? image.convertToFormat(QImage::Format_Indexed8, GreyPalette())
                     : image.convertToFormat(QImage::Format_Indexed8);
    } else {
        // Any other format without alpha becomes pf24bit, one with alpha pf32bit.
        FFormat = image.hasAlphaChannel() ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
        FImage = image.convertToFormat(ImageFormatOf(FFormat));
    }
    // Sizes are taken from the converted image, so a failed conversion leaves a bitmap of 0 x 0.
    FWidth = FImage.width();
    FHeight = FImage.height();
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : FImage(std::move(other.FImage)), FWidth(std::exchange(other.FWidth, 0)),
      FHeight(std::exchange(other.FHeight, 0)), FFormat(other.FFormat) {}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
    if (this != &other) {
        FImage = std::exchange(other.FImage, QImage()); // QImage's move assignment swaps
        FWidth = std::exchange(other.FWidth, 0);
        FHeight = std::exchange(other.FHeight, 0);
        FFormat = other.FFormat;
    }
    return *this;
}

void TBitmap::Assign(const TBitmap& source) {
    if (this != &source)
        *this = source;
}

QImage::Format TBitmap::ImageFormatOf(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf8bit:
        return QImage::Format_Indexed8;
    case TPixelFormat::pf24bit:
        return QImage::Format_BGR888;
    case TPixelFormat::pf32bit:
        return QImage::Format_ARGB32;
    }
    // Reached only for a value outside the enumeration; it falls back to pf24bit's format, as
    // BytesPerPixel falls back to 3.
    return QImage::Format_BGR888;
}

int TBitmap::BytesPerPixel(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf8bit:
        return 1;
    case TPixelFormat::pf24bit:
        return 3;
    case TPixelFormat::pf32bit:
        return 4;
    }
    return 3;
}

QList<QRgb> TBitmap::GreyPalette() {
    QList<QRgb> colors(256);
    for (int i = 0; i < 256; ++i)
        colors[i] = qRgb(i, i, i);
    return colors;
}

void TBitmap::SetWidth(int width) {
    Resize(width, FHeight);
}
void TBitmap::SetHeight(int height) {
    Resize(FWidth, height);
}
void TBitmap::SetSize(int width, int height) {
    Resize(width, height);
}

void TBitmap::Resize(int width, int height) {
    if (width < 0 || height < 0)
        throw EOutOfRange(QStringLiteral("Invalid bitmap size %1 x %2").arg(width).arg(height));
    // Returns early only when the size is unchanged and the image is null exactly when a side is
    // 0, so the same size still rebuilds an image that is missing.
    if (width == FWidth && height == FHeight && (FImage.isNull() == (width == 0 || height == 0)))
        return;
    QImage resized;
    if (width > 0 && height > 0) {
        resized = ZeroedImage(width, height, ImageFormatOf(FFormat), BytesPerPixel(FFormat));
        if (resized.isNull())
            throw EOrvoError(QStringLiteral("Out of memory for a bitmap of %1 x %2").arg(width).arg(height));
        // An 8-bit bitmap keeps its own colour table, or gets the grey one when it has none.
        if (FFormat == TPixelFormat::pf8bit)
            resized.setColorTable(FImage.isNull() || FImage.colorTable().isEmpty() ? GreyPalette()
                                                                                   : FImage.colorTable());
        if (!FImage.isNull()) {
            // Only the overlap is copied, so growing leaves zeroed pixels at the right and bottom,
            // and shrinking drops the rest.
            const int rows = std::min(height, FImage.height());
            const auto bytes = size_t(std::min(width, FImage.width())) * size_t(BytesPerPixel(FFormat));
            for (int y = 0; y < rows; ++y)
                std::memcpy(resized.scanLine(y), FImage.constScanLine(y), bytes);
        }
    }
    // FImage is replaced only after allocation has succeeded, so a throw above leaves the old
    // bitmap intact.
    FImage = std::move(resized);
    FWidth = width;
    FHeight = height;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == FFormat)
        return;
    if (!FImage.isNull()) {
        // Converted aside, so that a failure leaves the bitmap as it was.
        QImage converted = format == TPixelFormat::pf8bit
                               ? FImage.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                               : FImage.convertToFormat(ImageFormatOf(format));
        if (converted.isNull())
            throw EOrvoError(QStringLiteral("Out of memory converting a bitmap"));
        FImage = std::move(converted);
    }
    // An empty bitmap just takes the new format, which Resize uses for later allocations.
    FFormat = format;
}

uchar* TBitmap::ScanLine(int row) {
    // An empty bitmap has no rows at all, so every index raises the range error.
    if (row < 0 || row >= FHeight || FImage.isNull())
        throw EOutOfRange(QStringLiteral("Scan line index out of range"));
    // The non-const scan line detaches a shared image first, so writing here does not change a
    // copy made by Assign.
    return FImage.scanLine(row);
}

const uchar* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= FHeight || FImage.isNull())
        throw EOutOfRange(QStringLiteral("Scan line index out of range"));
    return FImage.constScanLine(row);
}

void TBitmap::SetPalette(const QList<QRgb>& colors) {
    // Ignored for 24-bit and 32-bit bitmaps and for an empty one.
    if (FFormat == TPixelFormat::pf8bit && !FImage.isNull())
        FImage.setColorTable(colors);
}

QImage TBitmap::ToDisplayImage() const {
    if (FImage.isNull())
        return {};
    // A 32-bit bitmap becomes premultiplied so its alpha draws correctly; the other two become
    // opaque RGB32, an 8-bit one through its palette.
    return FImage.convertToFormat(FFormat == TPixelFormat::pf32bit ? QImage::Format_ARGB32_Premultiplied
                                                                   : QImage::Format_RGB32);
}

qint64 TBitmap::BmpStreamSize(int width, int height, TPixelFormat format) {
    // The palette always holds 256 entries of 4 bytes: a 4 x 4 pf8bit bitmap takes 54 + 1024 + 16
    // = 1094 bytes.
    const qint64 palette = format == TPixelFormat::pf8bit ? 256 * 4 : 0;
    return BmpFileHeaderSize + BmpInfoHeaderSize + palette + qint64(height) * PaddedRowBytes(width, format);
}

qint64 TBitmap::BmpStreamSize() const {
    return BmpStreamSize(FWidth, FHeight, FFormat);
}

QByteArray TBitmap::SaveToBmp() const {
    const qsizetype rowBytes = PaddedRowBytes(FWidth, FFormat);
    const qint64 size = BmpStreamSize();
    // The pixel rows start right after the headers and palette: offset 54, or 1078 for pf8bit.
    const quint32 pixelOffset = quint32(size - qint64(FHeight) * rowBytes);
    QByteArray out;
    out.reserve(qsizetype(size));
    out.append("BM", 2);
    Put32(out, quint32(size));
    Put32(out, 0);
    Put32(out, pixelOffset);
    Put32(out, BmpInfoHeaderSize);
    Put32(out, quint32(FWidth));
    // A positive height marks the rows as stored bottom-up, which the row loop below follows.
    Put32(out, quint32(FHeight));
    Put16(out, 1);
    Put16(out, quint16(BitsPerPixel()));
    Put32(out, 0); // uncompressed
    Put32(out, quint32(qint64(FHeight) * rowBytes));
    Put32(out, 2835); // 72 dots per inch
    Put32(out, 2835);
    Put32(out, FFormat == TPixelFormat::pf8bit ? 256 : 0);
    Put32(out, 0);
    if (FFormat == TPixelFormat::pf8bit) {
        const QList<QRgb> colors = FImage.isNull() ? QList<QRgb>() : FImage.colorTable();
        for (int i = 0; i < 256; ++i) {
            // Palette entries are written blue, green, red, reserved; missing entries are written
            // as black.
            const QRgb c = i < colors.size() ? colors[i] : 0;
            const char entry[4] = {char(qBlue(c)), char(qGreen(c)), char(qRed(c)), 0};
            out.append(entry, 4);
        }
    }
    const qsizetype usedBytes = qsizetype(FWidth) * BytesPerPixel(FFormat);
    // Each row is copied at its used width and padded with zeros, because a QImage row may carry
    // its own padding; an empty bitmap writes no rows.
    for (int y = FHeight - 1; y >= 0 && !FImage.isNull(); --y) {
        // The memory order of each format already matches BMP order: BGR888 is blue, green, red,
        // ARGB32 is B, G, R, A on little-endian memory, and 8-bit bytes are indexes.
        out.append(reinterpret_cast<const char*>(FImage.constScanLine(y)), usedBytes);
        out.append(QByteArray(rowBytes - usedBytes, '\0'));
    }
    return out;
}

void TBitmap::LoadFromBmp(const QByteArray& bytes) {
    // The truncation check throws before Qt's reader would fill the missing rows with blanks.
    CheckBmpPixelBytes(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    // Auto-transform is off so the rows keep the file's orientation.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        throw EOrvoError(QStringLiteral("Bitmap image is not valid"));
    *this = TBitmap(image);
    // These rewrites run after the constructor has chosen the format, since each one checks it or
    // sets it.
    KeepFourthByteOf32BitBmp(bytes);
    ScaleColoursOf16BitBmp(bytes);
}

namespace {

// One colour field of a 16-bit pixel, widened so that its largest value is 255.
struct TColourField {
    quint32 Mask = 0;
    int Shift = 0;
    quint32 Max = 0; // 0 for a field the file does not have

    explicit TColourField(quint32 mask) : Mask(mask) {
        if (mask == 0)
            return;
        while (((mask >> Shift) & 1u) == 0)
            ++Shift;
        Max = mask >> Shift;
    }
    // round(v * 255 / max), halves upward.
    int Expand(quint32 pixel) const {
        // With Max 31, v 31 gives (15810 + 31) / 62 = 255 and v 16 gives 8191 / 62 = 132; callers
        // test Max first, since a Max of 0 would divide by zero.
        const quint32 v = (pixel & Mask) >> Shift;
        return int((v * 510u + Max) / (Max * 2u));
    }
};

} // namespace

// Qt widens the fields of a 16-bit BMP by shifting them left, which leaves the
// low bits empty (white comes out 248, 252, 248). Recompute the colours from
// the file so that every field spans 0..255; what Qt accepted, its alpha and
// the orientation stay as Qt read them.
void TBitmap::ScaleColoursOf16BitBmp(const QByteArray& bytes) {
    constexpr quint32 Rgb = 0, BitFields = 3;
    const TBmpLayout layout = BmpLayoutOf(bytes);
    // The rewrite maps file rows onto image rows one to one, so it runs only when Qt's image has
    // the file's exact width and row count.
    if (!layout.Valid || layout.BitCount != 16 || FImage.isNull() || layout.Width != FWidth ||
        (layout.Height < 0 ? -layout.Height : layout.Height) != FHeight)
        return;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    quint32 masks[3] = {0x7C00u, 0x03E0u, 0x001Fu}; // red, green, blue without masks: 5 bits each
    if (layout.Compression == BitFields) {
        // The three masks start at file offset 54, both after a 40-byte header and inside the
        // longer headers, which hold them at that place.
        constexpr int MaskOffset = BmpFileHeaderSize + BmpInfoHeaderSize;
        if (bytes.size() < MaskOffset + 12)
            return;
        for (int i = 0; i < 3; ++i)
            masks[i] = qFromLittleEndian<quint32>(data + MaskOffset + 4 * i);
    } else if (layout.Compression != Rgb) {
        return;
    }
    // Only the low 16 bits of a mask can select bits of a 16-bit pixel, so higher bits are cut off
    // before the shifts are found.
    const TColourField red(masks[0] & 0xFFFFu), green(masks[1] & 0xFFFFu), blue(masks[2] & 0xFFFFu);
    const qint64 rowBytes = (qint64(FWidth) * 16 + 31) / 32 * 4;
    // A file too short for every row keeps Qt's pixels unchanged.
    if (qint64(layout.PixelOffset) + rowBytes * FHeight > bytes.size())
        return;
    const bool bgr = FFormat == TPixelFormat::pf24bit;
    // Only the two colour formats are rewritten; a field with Max 0 keeps the value Qt gave it.
    if (!bgr && FFormat != TPixelFormat::pf32bit)
        return;
    for (int y = 0; y < FHeight; ++y) {
        const int fileRow =
            layout.Height < 0 ? y : FHeight - 1 - y; // bottom-up unless the height is negative
        const uchar* source = data + layout.PixelOffset + fileRow * rowBytes;
        uchar* target = FImage.scanLine(y);
        for (int x = 0; x < FWidth; ++x) {
            const quint32 pixel = qFromLittleEndian<quint16>(source + 2 * x);
            if (bgr) {
                uchar* p = target + 3 * x;
                if (blue.Max)
                    p[0] = uchar(blue.Expand(pixel));
                if (green.Max)
                    p[1] = uchar(green.Expand(pixel));
                if (red.Max)
                    p[2] = uchar(red.Expand(pixel));
            } else {
                auto* p = reinterpret_cast<QRgb*>(target) + x;
                *p = qRgba(red.Max ? red.Expand(pixel) : qRed(*p),
                           green.Max ? green.Expand(pixel) : qGreen(*p),
                           blue.Max ? blue.Expand(pixel) : qBlue(*p), qAlpha(*p));
            }
        }
    }
}

// Qt reads an uncompressed 32-bit BMP as opaque RGB and drops each pixel's fourth
// byte, so a 32-bit bitmap would come back as a 24-bit one. Take the bytes from
// the file instead. Files whose fourth bytes are all zero were written without
// alpha: they stay opaque.
void TBitmap::KeepFourthByteOf32BitBmp(const QByteArray& bytes) {
    const TBmpLayout layout = BmpLayoutOf(bytes);
    if (!layout.Valid || layout.BitCount != 32 || layout.Compression != 0 || FImage.isNull())
        return;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const quint32 pixelOffset = layout.PixelOffset;
    const qint64 fileHeight = layout.Height;
    // 32-bit rows are always whole words, so no padding is added to the row length.
    const qint64 rowBytes = qint64(FWidth) * 4;
    // Checked against the full pixel size, so a short file keeps Qt's opaque result instead.
    if (qint64(pixelOffset) + rowBytes * FHeight > bytes.size())
        return;
    // A fresh image is filled, so a failed allocation returns with the bitmap as Qt read it.
    QImage pixels(FWidth, FHeight, QImage::Format_ARGB32);
    if (pixels.isNull())
        return;
    bool anyAlpha = false;
    for (int y = 0; y < FHeight; ++y) {
        const int fileRow = fileHeight < 0 ? y : FHeight - 1 - y; // bottom-up unless the height is negative
        const uchar* source = data + pixelOffset + fileRow * rowBytes;
        auto* target = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < FWidth; ++x) {
            // Read little-endian, the four bytes B, G, R, A make 0xAARRGGBB, which is the QRgb
            // layout.
            target[x] = qFromLittleEndian<quint32>(source + 4 * x); // B, G, R, A in the file
            anyAlpha = anyAlpha || qAlpha(target[x]) != 0;
        }
    }
    if (!anyAlpha)
        for (int y = 0; y < FHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
            for (int x = 0; x < FWidth; ++x)
                row[x] |= 0xFF000000u;
        }
    FImage = std::move(pixels);
    // The format becomes pf32bit even if the constructor chose pf24bit from Qt's opaque image.
    FFormat = TPixelFormat::pf32bit;
}

void TBitmap::LoadFromBmpFile(const QString& fileName) {
    QFile file(fileName);
    // An unreadable file raises EFileError with the system's reason, not EOrvoError.
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    LoadFromBmp(file.readAll());
}
