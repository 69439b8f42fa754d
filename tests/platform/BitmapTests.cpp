/*
 * Tests TBitmap: growing and shrinking its rows, range checks on ScanLine, the byte layout of each
 * pixel format, format conversion, BMP saving and loading, refusal of bad or cut-off BMPs, moves,
 * and building from a QImage. FillPattern writes bytes that depend on row and column, and
 * SamePixels compares them back, so a lost, shifted or reordered row fails a test. Both helpers
 * look only at the Width*BytesPerPixel bytes of each row and never at row padding. Read16 and
 * Read32 pick little-endian fields out of a saved BMP stream. Bmp16 builds 16-bit BMP files byte
 * by byte from a Bmp16Case, and a parameterised suite checks how each layout decodes.
 */
#include "platform/Bitmap.h"

#include "platform/OrvoExceptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Gives every byte of the used part of each row a value that depends on its place.
void FillPattern(TBitmap& bitmap) {
    // Only the pixel bytes of a row are written; any padding at the row's end is left as it was.
    const int rowBytes = bitmap.Width() * TBitmap::BytesPerPixel(bitmap.PixelFormat());
    for (int y = 0; y < bitmap.Height(); ++y) {
        uchar* row = bitmap.ScanLine(y);
        // Values wrap modulo 256 through uchar. For example, x=2, y=1 gives 2*7+13+1 = 28. The y
        // term makes rows differ, so rows read in the wrong order are caught.
        for (int x = 0; x < rowBytes; ++x)
            row[x] = uchar(x * 7 + y * 13 + 1);
    }
}

// The palette is not compared here; the 8-bit round trip checks it on its own.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const int rowBytes = a.Width() * TBitmap::BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(rowBytes)) != 0)
            return false;
    return true;
}

// Reads a little-endian field at a byte offset of a BMP stream; offset plus the field size must
// lie inside bytes.
quint32 Read32(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}
quint16 Read16(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// Name for failure messages; "?" covers a value outside the three enumerators.
const char* FormatName(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf8bit:
        return "pf8bit";
    case TPixelFormat::pf24bit:
        return "pf24bit";
    case TPixelFormat::pf32bit:
        return "pf32bit";
    }
    return "?";
}

// A height with zero width still counts as Empty and offers no rows, so ScanLine(0) throws until a
// width is set.
TEST(Bitmap, SetHeightThenSetWidth) {
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    bitmap.SetHeight(5);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 5);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_THROW(bitmap.ScanLine(0), EOutOfRange);

    bitmap.SetWidth(3);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 5);
    EXPECT_FALSE(bitmap.Empty());
    // After the width is set, the first 9 bytes of each of the 5 rows must read zero.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(bitmap.ScanLine(y)[x], 0) << x << "," << y;
}

// A 4x3 pf24bit bitmap uses 12 bytes a row; at 6x5 it uses 18. The old 12 bytes must survive,
// bytes 12..17 and the new rows must be zero, and a shrink to 2x2 must keep the first 6 bytes.
TEST(Bitmap, ResizingKeepsTheTopLeftPixels) {
    TBitmap bitmap(4, 3, TPixelFormat::pf24bit);
    FillPattern(bitmap);
    // The test relies on this copy still holding the pre-resize bytes after bitmap is resized.
    const TBitmap original = bitmap;
    bitmap.SetSize(6, 5);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(std::memcmp(bitmap.ScanLine(y), original.ScanLine(y), 12), 0) << y;
        for (int x = 12; x < 18; ++x)
            EXPECT_EQ(bitmap.ScanLine(y)[x], 0);
    }
    for (int x = 0; x < 18; ++x)
        EXPECT_EQ(bitmap.ScanLine(4)[x], 0);
    bitmap.SetSize(2, 2);
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(1), original.ScanLine(1), 6), 0);
    EXPECT_THROW(bitmap.SetWidth(-1), EOutOfRange);
}

// Valid rows run from 0 to Height-1; both the mutable and the const ScanLine throw outside that
// range.
TEST(Bitmap, ScanLineOutsideTheRowsIsARangeError) {
    TBitmap bitmap(2, 3, TPixelFormat::pf32bit);
    const TBitmap& constant = bitmap;
    EXPECT_NO_THROW(bitmap.ScanLine(0));
    EXPECT_NO_THROW(bitmap.ScanLine(2));
    EXPECT_THROW(bitmap.ScanLine(-1), EOutOfRange);
    EXPECT_THROW(bitmap.ScanLine(3), EOutOfRange);
    EXPECT_THROW(constant.ScanLine(3), EOutOfRange);
}

TEST(Bitmap, PixelFormatsLayTheirBytesOut) {
    EXPECT_EQ(TBitmap::BytesPerPixel(TPixelFormat::pf8bit), 1);
    EXPECT_EQ(TBitmap::BytesPerPixel(TPixelFormat::pf24bit), 3);
    EXPECT_EQ(TBitmap::BytesPerPixel(TPixelFormat::pf32bit), 4);

    // pf24bit stores blue, green, red, so pixel 1 starts at byte 3 and qRgb(10, 20, 30) reads back
    // as 30, 20, 10.
    TBitmap colour(2, 1, TPixelFormat::pf24bit);
    EXPECT_EQ(colour.BitsPerPixel(), 24);
    colour.Image().setPixel(1, 0, qRgb(10, 20, 30));
    const uchar* row = colour.ScanLine(0);
    EXPECT_EQ(row[3], 30); // blue, green, red
    EXPECT_EQ(row[4], 20);
    EXPECT_EQ(row[5], 10);

    // pf32bit adds the alpha as the fourth byte after blue, green, red.
    TBitmap alpha(1, 1, TPixelFormat::pf32bit);
    alpha.Image().setPixel(0, 0, qRgba(10, 20, 30, 40));
    const uchar* pixel = alpha.ScanLine(0);
    EXPECT_EQ(pixel[0], 30);
    EXPECT_EQ(pixel[1], 20);
    EXPECT_EQ(pixel[2], 10);
    EXPECT_EQ(pixel[3], 40);

    // pf8bit carries a 256-entry grey palette, with entry i equal to qRgb(i, i, i). Writing index
    // 200 at row 1, byte 2 therefore reads back as pixel (2, 1) in grey 200.
    TBitmap grey(3, 2, TPixelFormat::pf8bit);
    EXPECT_EQ(grey.BitsPerPixel(), 8);
    ASSERT_EQ(grey.Palette().size(), 256);
    EXPECT_EQ(grey.Palette()[200], qRgb(200, 200, 200));
    grey.ScanLine(1)[2] = 200;
    EXPECT_EQ(grey.Image().pixel(2, 1), qRgb(200, 200, 200));
}

TEST(Bitmap, SetPixelFormatKeepsColours) {
    TBitmap bitmap(2, 2, TPixelFormat::pf24bit);
    // A colour of the 6-level cube, which the reduction to 8 bits keeps exactly.
    bitmap.Image().setPixel(0, 1, qRgb(51, 102, 255));
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    // Byte 0 of row 1 is the blue 255. Byte 3 is the alpha, which the conversion to 32 bits sets
    // to 255.
    EXPECT_EQ(bitmap.ScanLine(1)[0], 255);
    EXPECT_EQ(bitmap.ScanLine(1)[3], 255);
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Image().pixel(0, 1), qRgb(51, 102, 255));
    // The untouched pixel stays black through both conversions.
    EXPECT_EQ(bitmap.Image().pixel(1, 1), qRgb(0, 0, 0));
}

// The cases include widths that need row padding and an empty 0x0 bitmap.
TEST(Bitmap, SaveToBmpSizeAndHeader) {
    const struct {
        int Width, Height;
        TPixelFormat Format;
    } cases[] = {
        {1, 1, TPixelFormat::pf24bit}, {3, 2, TPixelFormat::pf24bit}, {5, 7, TPixelFormat::pf8bit},
        {2, 3, TPixelFormat::pf32bit}, {1, 4, TPixelFormat::pf8bit},  {0, 0, TPixelFormat::pf24bit},
    };
    for (const auto& c : cases) {
        TBitmap bitmap(c.Width, c.Height, c.Format);
        const QByteArray bmp = bitmap.SaveToBmp();
        const auto where = ::testing::Message() << c.Width << "x" << c.Height << " " << FormatName(c.Format);
        // The stream must be exactly as long as BmpStreamSize predicts. The instance and static
        // forms must agree.
        ASSERT_EQ(bmp.size(), bitmap.BmpStreamSize()) << where;
        EXPECT_EQ(bitmap.BmpStreamSize(), TBitmap::BmpStreamSize(c.Width, c.Height, c.Format)) << where;
        EXPECT_TRUE(bmp.startsWith("BM")) << where;
        // The BMP file header keeps the total file size at offset 2.
        EXPECT_EQ(Read32(bmp, 2), quint32(bmp.size())) << where;
        // BMP rows are rounded up to a multiple of 4 bytes. For example, a 5-wide pf8bit bitmap
        // has 5 bytes of pixels, giving (5+3)/4*4 = 8. A 3-wide pf24bit bitmap has 9, giving 12.
        const int rowBytes = (c.Width * TBitmap::BytesPerPixel(c.Format) + 3) / 4 * 4;
        // Offset 10 holds where the pixels start. Everything before the pixel area, including an
        // 8-bit palette, must lie before that offset.
        EXPECT_EQ(Read32(bmp, 10), quint32(bmp.size() - rowBytes * c.Height)) << where;
        EXPECT_EQ(Read32(bmp, 18), quint32(c.Width)) << where;
        // The height at 22 is expected positive, which in BMP means rows stored bottom-up.
        EXPECT_EQ(Read32(bmp, 22), quint32(c.Height)) << where;
        // Offset 28 holds bits per pixel, e.g. 3 bytes give 24.
        EXPECT_EQ(Read16(bmp, 28), TBitmap::BytesPerPixel(c.Format) * 8) << where;
    }
}

TEST(Bitmap, BmpRoundTripKeepsFormatAndPixels) {
    // At width 5, rows of 15 bytes (24-bit) and 5 bytes (8-bit) need padding, while 20 bytes
    // (32-bit) do not.
    for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pf8bit}) {
        TBitmap bitmap(5, 3, format); // an odd width needs row padding
        FillPattern(bitmap);
        TBitmap loaded;
        loaded.LoadFromBmp(bitmap.SaveToBmp());
        EXPECT_EQ(loaded.PixelFormat(), format) << FormatName(format);
        EXPECT_TRUE(SamePixels(bitmap, loaded)) << FormatName(format);
        if (format == TPixelFormat::pf8bit) {
            // For 8 bits, pixel indices only match if the palette they index survives the round
            // trip as well.
            EXPECT_EQ(loaded.Palette(), bitmap.Palette());
        }
    }
}

TEST(Bitmap, ThirtyTwoBitBmpWithoutAlphaLoadsOpaque) {
    TBitmap bitmap(3, 2, TPixelFormat::pf32bit); // every fourth byte 0
    // Byte 4 of row 1 is the blue byte of pixel 1, so the loaded pixel (1,1) must be blue 200.
    bitmap.ScanLine(1)[4] = 200;
    TBitmap loaded;
    loaded.LoadFromBmp(bitmap.SaveToBmp());
    EXPECT_EQ(loaded.PixelFormat(), TPixelFormat::pf32bit);
    // With every alpha byte in the file zero, the loader is expected to give alpha 255 rather than
    // 0.
    EXPECT_EQ(loaded.Image().pixel(1, 1), qRgba(0, 0, 200, 255));
    EXPECT_EQ(loaded.Image().pixel(0, 0), qRgba(0, 0, 0, 255));
}

TEST(Bitmap, BmpFileRoundTripAndBadInput) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TBitmap bitmap(4, 4, TPixelFormat::pf24bit);
    FillPattern(bitmap);
    const QString file = temp.filePath(QStringLiteral("pattern.bmp"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bitmap.SaveToBmp());
    }
    TBitmap loaded;
    loaded.LoadFromBmpFile(file);
    EXPECT_TRUE(SamePixels(bitmap, loaded));

    // A missing file throws EFileError, while malformed contents throw EOrvoError.
    EXPECT_THROW(loaded.LoadFromBmpFile(temp.filePath(QStringLiteral("missing.bmp"))), EFileError);
    EXPECT_THROW(loaded.LoadFromBmp(QByteArray("BM not really a bitmap")), EOrvoError);
    // Twenty bytes keep the "BM" signature but end inside the info header.
    EXPECT_THROW(loaded.LoadFromBmp(bitmap.SaveToBmp().left(20)), EOrvoError);
}

// Cut anywhere inside the pixel rows, a BMP is refused rather than read with
// blank rows in place of the missing ones.
TEST(Bitmap, BmpCutInsideItsRowsIsRefused) {
    for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pf8bit}) {
        // At width 9, rows of 27 (24-bit) and 9 (8-bit) bytes need padding to 28 and 12.
        TBitmap bitmap(9, 7, format);
        FillPattern(bitmap);
        const QByteArray bmp = bitmap.SaveToBmp();
        const qsizetype pixelOffset = qsizetype(Read32(bmp, 10));
        // The cuts fall exactly where the pixels start (no rows at all), 5 bytes into the first
        // row, and one byte before the end.
        for (qsizetype cut : {pixelOffset, pixelOffset + 5, bmp.size() - 1}) {
            // Starting at 2x2 lets a refused load be seen as no change in width.
            TBitmap loaded(2, 2, TPixelFormat::pf24bit);
            EXPECT_THROW(loaded.LoadFromBmp(bmp.left(cut)), EOrvoError)
                << FormatName(format) << " cut " << cut;
            EXPECT_EQ(loaded.Width(), 2) << "a refused file leaves the bitmap as it was";
        }
        // The uncut stream loads, so the throws above come from the cut alone.
        TBitmap whole;
        whole.LoadFromBmp(bmp);
        EXPECT_TRUE(SamePixels(bitmap, whole)) << FormatName(format);
    }
}

TEST(Bitmap, MovedFromBitmapIsEmpty) {
    TBitmap source(5, 4, TPixelFormat::pf24bit);
    TBitmap moved(std::move(source));
    EXPECT_EQ(moved.Width(), 5);
    EXPECT_TRUE(source.Empty());
    EXPECT_EQ(source.Height(), 0);
    // An empty bitmap still streams 54 bytes: the 14-byte file header plus the 40-byte info
    // header, with no pixels.
    EXPECT_EQ(source.BmpStreamSize(), 54);

    TBitmap target(3, 3, TPixelFormat::pf8bit);
    target = std::move(moved);
    EXPECT_EQ(target.Width(), 5);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf24bit);
    // Row 3 exists because the moved-in bitmap has 4 rows, where the old 3x3 had only rows 0..2.
    EXPECT_NO_THROW(target.ScanLine(3));
    EXPECT_TRUE(moved.Empty());
    EXPECT_TRUE(moved.Image().isNull());
}

TEST(Bitmap, FailedConversionLeavesTheBitmapAsItWas) {
    // 70000000 pixels fit one 8-bit row, but a 32-bit row of them is longer
    // than a picture row may be: the conversion cannot be made.
    TBitmap wide(70000000, 1, TPixelFormat::pf8bit);
    // The last byte of the row is marked, so the test can show the data survived the failed
    // conversion.
    wide.ScanLine(0)[69999999] = 9;
    EXPECT_THROW(wide.SetPixelFormat(TPixelFormat::pf32bit), EOrvoError);
    // The failed conversion must leave format, width and pixel data all unchanged.
    EXPECT_EQ(wide.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(wide.Width(), 70000000);
    EXPECT_EQ(wide.ScanLine(0)[69999999], 9);
}

// Each QImage format maps to one pixel format: RGB32 to pf24bit, ARGB32 to pf32bit and Grayscale8
// to pf8bit. A null QImage gives an empty bitmap.
TEST(Bitmap, FromImagePicksTheNearestFormat) {
    QImage rgb(2, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(1, 2, 3));
    EXPECT_EQ(TBitmap(rgb).PixelFormat(), TPixelFormat::pf24bit);
    QImage argb(2, 2, QImage::Format_ARGB32);
    argb.fill(qRgba(1, 2, 3, 4));
    EXPECT_EQ(TBitmap(argb).PixelFormat(), TPixelFormat::pf32bit);
    QImage grey(2, 2, QImage::Format_Grayscale8);
    grey.fill(77);
    const TBitmap fromGrey(grey);
    EXPECT_EQ(fromGrey.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(fromGrey.Image().pixel(1, 1), qRgb(77, 77, 77));
    EXPECT_TRUE(TBitmap(QImage()).Empty());
}

// 16-bit BMP files made byte by byte: each colour field must span 0..255, so
// field value v of a field whose largest value is max reads as round(v * 255 / max).
struct Bmp16Case {
    const char* Name;
    quint32 InfoSize;    // 40, or 124 for the fifth header form (masks inside it)
    quint32 Compression; // 0: 5 bits per field without masks; 3: the masks below
    quint32 Masks[3];    // red, green, blue
    // True stores a negative height, so the file's rows run from top to bottom.
    bool TopDown;
    quint16 Mid; // a value with a field halfway or so in each channel
    // The colour Mid must decode to, worked out by the rounding rule above.
    QRgb MidColour;
    QRgb White; // every field at its largest
};

// Width comes from the first row and height from the number of rows. Each 16-bit row is padded to
// 4 bytes; for example, 3 pixels take 6 bytes, rounded up to 8.
QByteArray Bmp16(const Bmp16Case& c, const std::vector<std::vector<quint16>>& rows) {
    const int width = int(rows[0].size());
    const int height = int(rows.size());
    const int rowBytes = (width * 2 + 3) / 4 * 4;
    // With the 40-byte header, bitfield masks follow it as 12 extra bytes, which moves the pixel
    // offset by 12. The 124-byte header holds them within its own length.
    const bool masksAfter = c.Compression == 3 && c.InfoSize == 40;
    const quint32 offset = 14 + c.InfoSize + (masksAfter ? 12 : 0);
    // The buffer starts zeroed, so header fields never set here and all row padding are 0.
    QByteArray out(int(offset) + rowBytes * height, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, out.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, out.data() + at); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, quint32(out.size()));
    put32(10, offset);
    put32(14, c.InfoSize);
    put32(18, quint32(width));
    // A negative height stored through quint32 keeps its two's-complement bits, which a BMP reader
    // takes as a signed top-down height.
    put32(22, quint32(c.TopDown ? -height : height));
    put16(26, 1);
    put16(28, 16);
    put32(30, c.Compression);
    // The image-size field covers the padded pixel area only.
    put32(34, quint32(rowBytes * height));
    if (c.Compression == 3)
        for (int i = 0; i < 3; ++i)
            put32(54 + 4 * i, c.Masks[i]);
    for (int y = 0; y < height; ++y) {
        // A bottom-up file stores image row 0 last. With height 2, y=0 goes to file row 1.
        const int fileRow = c.TopDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x)
            put16(int(offset) + fileRow * rowBytes + 2 * x, rows[size_t(y)][size_t(x)]);
    }
    return out;
}

// Gives gtest the case name for failure output instead of a byte dump of the struct.
void PrintTo(const Bmp16Case& c, std::ostream* out) {
    *out << c.Name;
}

class Bmp16Colours : public testing::TestWithParam<Bmp16Case> {};

TEST_P(Bmp16Colours, EveryFieldSpansTheWholeByte) {
    const Bmp16Case& c = GetParam();
    // Joining the masks sets every field to its largest value. For example, 565 gives
    // 0xF800|0x07E0|0x001F = 0xFFFF, and 444 gives 0x0FFF.
    const quint16 white = quint16(c.Masks[0] | c.Masks[1] | c.Masks[2]);
    TBitmap bitmap;
    // Black, white and Mid sit at different columns in the two rows, so a flipped row order or a
    // misread column shows up.
    bitmap.LoadFromBmp(Bmp16(c, {{0, white, c.Mid}, {c.Mid, 0, white}}));
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    // 16-bit files load as pf24bit.
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    const QRgb expected[2][3] = {{qRgb(0, 0, 0), c.White, c.MidColour},
                                 {c.MidColour, qRgb(0, 0, 0), c.White}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap.Image().pixel(x, y), expected[y][x])
                << x << "," << y << std::hex << " got " << bitmap.Image().pixel(x, y) << " expected "
                << expected[y][x];
}

// Mid values: 565 has R 16/31 -> 132, G 32/63 -> 130, B 15/31 -> 123;
// 555 has R 16/31 -> 132, G 10/31 -> 82, B 21/31 -> 173.
INSTANTIATE_TEST_SUITE_P(Layouts, Bmp16Colours,
                         testing::Values(Bmp16Case{"rgb555_plain",
                                                   40,
                                                   0,
                                                   {0x7C00, 0x03E0, 0x001F},
                                                   false,
                                                   quint16(16 << 10 | 10 << 5 | 21),
                                                   qRgb(132, 82, 173),
                                                   qRgb(255, 255, 255)},
                                         Bmp16Case{"rgb555_plain_top_down",
                                                   40,
                                                   0,
                                                   {0x7C00, 0x03E0, 0x001F},
                                                   true,
                                                   quint16(16 << 10 | 10 << 5 | 21),
                                                   qRgb(132, 82, 173),
                                                   qRgb(255, 255, 255)},
                                         Bmp16Case{"rgb555_bitfields",
                                                   40,
                                                   3,
                                                   {0x7C00, 0x03E0, 0x001F},
                                                   false,
                                                   quint16(16 << 10 | 10 << 5 | 21),
                                                   qRgb(132, 82, 173),
                                                   qRgb(255, 255, 255)},
                                         Bmp16Case{"rgb565_bitfields",
                                                   40,
                                                   3,
                                                   {0xF800, 0x07E0, 0x001F},
                                                   false,
                                                   quint16(16 << 11 | 32 << 5 | 15),
                                                   qRgb(132, 130, 123),
                                                   qRgb(255, 255, 255)},
                                         Bmp16Case{"rgb565_bitfields_top_down",
                                                   40,
                                                   3,
                                                   {0xF800, 0x07E0, 0x001F},
                                                   true,
                                                   quint16(16 << 11 | 32 << 5 | 15),
                                                   qRgb(132, 130, 123),
                                                   qRgb(255, 255, 255)},
                                         Bmp16Case{"rgb565_in_v5_header",
                                                   124,
                                                   3,
                                                   {0xF800, 0x07E0, 0x001F},
                                                   false,
                                                   quint16(16 << 11 | 32 << 5 | 15),
                                                   qRgb(132, 130, 123),
                                                   qRgb(255, 255, 255)},
                                         // 4 bits each: 8/15 -> 136, 3/15 -> 51, 15/15 -> 255.
                                         Bmp16Case{"rgb444_bitfields",
                                                   40,
                                                   3,
                                                   {0x0F00, 0x00F0, 0x000F},
                                                   false,
                                                   quint16(8 << 8 | 3 << 4 | 15),
                                                   qRgb(136, 51, 255),
                                                   qRgb(255, 255, 255)}),
                         [](const testing::TestParamInfo<Bmp16Case>& param) {
                             // Each case Name becomes the test name, so names must be unique and
                             // use only letters, digits and underscores.
                             return std::string(param.param.Name);
                         });

} // namespace
