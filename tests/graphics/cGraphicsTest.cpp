/*
 * Exercises the graphics loaders end to end: how a file name or its first bytes pick a format,
 * what each decoder gives in size, pixel format and pixels, which damaged or oversized files give
 * no bitmap, how thumbnails are sized and averaged, and the helpers around bitmaps. Each test
 * writes bytes made by the fixture encoders into a temporary PictureFolder and hands the path to
 * the code under test, so a file exists only for the life of that folder. Expected values are
 * fixed by the encoders' own inputs (a fill colour, the Pattern picture, a palette), never by a
 * decoder. Parameterised suites share one shape: a case struct, a PrintTo that prints only its
 * name, and a name generator that keeps gtest test names legal.
 */
#include "PictureFixtures.h"
#include "PictureFolder.h"

#include "platform/OrvoExceptions.h"
#include "platform/PictureFormats.h"
#include "graphics/cGraphics.h"

#include <QDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

using namespace Fixtures;

namespace {

// Goes through the bitmap's QImage, so every pixel format answers as a QRgb; an indexed bitmap
// answers with its palette entry, which is how grey and palette cases compare colours.
QRgb PixelOf(const TBitmap& bitmap, int x, int y) {
    return bitmap.Image().pixel(x, y);
}

// Alpha is not compared here; callers that care about it check qAlpha on their own. The bound is
// inclusive per channel: with tolerance 4, an expected red of 200 accepts 196 to 204.
bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The eight-byte signature that opens every PNG; the signature cases also take only seven of these
// bytes to show a partial signature is not enough.
QByteArray PngSignatureBytes() {
    return QByteArray::fromHex("89504E470D0A1A0A");
}

// Test names from the fixture file names: "one-pixel.gif" becomes one_pixel_gif.
template <class TCase> std::string CaseName(const testing::TestParamInfo<TCase>& param) {
    // gtest accepts only letters, digits and underscores in a parameterised test name, so
    // everything else becomes an underscore; two names that differ only in punctuation would
    // therefore get the same test name.
    std::string name = param.param.Name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

} // namespace

// ---------------------------------------------------------------------------
// Extension rules and signature detection

struct ExtensionCase {
    // Given as UTF-8 and passed through QString::fromUtf8, so a non-ASCII stem is tested as real
    // characters.
    const char* FileName;
    // What IsJpeg2000FileName must answer for FileName.
    bool Jpeg2000;
    // What IsKx1FileName must answer for FileName.
    bool Kx1;
};

// Lets gtest print the case as its file name in failure output instead of dumping the struct's
// bytes.
void PrintTo(const ExtensionCase& c, std::ostream* out) {
    *out << c.FileName;
}

class ExtensionRules : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionRules, DecideByTheLastDotAfterTheLastSeparator) {
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(IsJpeg2000FileName(QString::fromUtf8(c.FileName)), c.Jpeg2000);
    EXPECT_EQ(IsKx1FileName(QString::fromUtf8(c.FileName)), c.Kx1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExtensionRules,
    testing::Values(ExtensionCase{"X.JP2", true, false}, ExtensionCase{"x.jp2", true, false},
                    ExtensionCase{"/photos/x.Jp2", true, false}, ExtensionCase{"a.j2k", true, false},
                    ExtensionCase{"a.JPC", true, false}, ExtensionCase{"a.jp2.png", false, false},
                    ExtensionCase{"a.jp", false, false}, ExtensionCase{"jp2", false, false},
                    ExtensionCase{"dir.jp2/file", false, false},
                    ExtensionCase{"C:\\dir.kx1\\file", false, false},
                    ExtensionCase{"C:name.jp2", true, false}, ExtensionCase{"x.KX1", false, true},
                    ExtensionCase{"x.kx1", false, true}, ExtensionCase{"x.kx12", false, false},
                    ExtensionCase{"\xC3\xA9t\xC3\xA9.kx1", false, true}));

// Head is the whole content of the file; Name's extension matters only where the name alone
// decides the format.
struct SignatureCase {
    const char* Name;
    QByteArray Head;
    TImageFileFormat Expected;
};

void PrintTo(const SignatureCase& c, std::ostream* out) {
    *out << c.Name;
}

class SignatureDetection : public testing::TestWithParam<SignatureCase> {};

// Content decides for ordinary names: "BM" alone is a BMP and "GIF" alone a GIF, but PNG needs all
// eight signature bytes and a lone 0xFF is not a JPEG. The .jp2 and .KX1 names win over a JPEG or
// PNG head, while a PNG named .jpg is still detected as PNG.
TEST_P(SignatureDetection, FirstMatchingSignatureWins) {
    PictureFolder folder;
    const SignatureCase& c = GetParam();
    EXPECT_EQ(DetectImageFormat(folder.Put(QString::fromUtf8(c.Name), c.Head)), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, SignatureDetection,
    testing::Values(SignatureCase{"bmp.bin", QByteArray("BM\0\0\0\0\0\0\0\0", 10), iffBmp},
                    SignatureCase{"two-bytes-bm.bin", QByteArray("BM"), iffBmp},
                    SignatureCase{"png.bin", PngSignatureBytes() + "rest", iffPng},
                    SignatureCase{"png-named-as.jpg", PngSignatureBytes(), iffPng},
                    SignatureCase{"seven-png-bytes.bin", PngSignatureBytes().left(7), iffUnknown},
                    SignatureCase{"gif.bin", QByteArray("GIF89a"), iffGif},
                    SignatureCase{"three-bytes-gif.bin", QByteArray("GIF"), iffGif},
                    SignatureCase{"jpeg.bin", QByteArray::fromHex("FFD8FFE0"), iffJpeg},
                    SignatureCase{"one-byte.bin", QByteArray::fromHex("FF"), iffUnknown},
                    SignatureCase{"empty.png", QByteArray(), iffUnknown},
                    SignatureCase{"text.gif", QByteArray("hello world"), iffUnknown},
                    SignatureCase{"jpeg-named-as.jp2", QByteArray::fromHex("FFD8FFE0"), iffJpeg2000},
                    SignatureCase{"png-named-as.KX1", PngSignatureBytes(), iffKx1}));

// The folder does not exist, so a result here shows that these two extensions are decided from the
// name before any attempt to open the file.
TEST(DetectImageFormat, DecidesJpeg2000AndContainerNamesWithoutOpeningTheFile) {
    EXPECT_EQ(DetectImageFormat(QStringLiteral("/no/such/folder/x.jp2")), iffJpeg2000);
    EXPECT_EQ(DetectImageFormat(QStringLiteral("/no/such/folder/x.kx1")), iffKx1);
}

// For a name that needs its content read, the open failure comes out of DetectImageFormat as
// EFileError, while LoadBitmapFromFile turns the same failure into a null bitmap.
TEST(DetectImageFormat, RaisesForAFileThatCannotBeOpened) {
    EXPECT_THROW(DetectImageFormat(QStringLiteral("/no/such/folder/x.png")), EFileError);
    EXPECT_EQ(LoadBitmapFromFile(QStringLiteral("/no/such/folder/x.png")), nullptr);
}

// ---------------------------------------------------------------------------
// Every format loads

struct LoadCase {
    // The file name written to the folder; its extension still matters, as the png-named-as.jpg
    // case shows content winning over name.
    const char* Name;
    QByteArray Bytes;
    int Width;
    // Expected sides of the loaded bitmap.
    int Height;
    // pf8bit for grey and palette pictures, pf32bit wherever transparency survives, pf24bit
    // otherwise.
    TPixelFormat Format;
    QRgb TopLeft; // checked with a JPEG-sized tolerance for JPEG, exactly otherwise
    // Zero for the lossless formats; 2 for grey JPEG and 4 for colour JPEG, which cannot reproduce
    // a fill colour exactly.
    int Tolerance;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.Name;
}

// A uniform grey 77 picture written by Qt as a grey PNG; it must load as 8-bit, with 77 coming
// back through the bitmap's palette.
QByteArray GreyPng() {
    QImage image(5, 3, QImage::Format_Grayscale8);
    image.fill(qRgb(77, 77, 77));
    return EncodePng(image);
}

// Only the top-left pixel uses index 0, so a top-left of (10, 20, 30) shows that the two palette
// entries were kept in their order rather than swapped or merged.
QByteArray PalettePng() {
    QImage image(6, 5, QImage::Format_Indexed8);
    image.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
    image.fill(1);
    image.setPixel(0, 0, 0);
    return EncodePng(image);
}

// The top-left pixel is red 250 under alpha 0; with tolerance 0 the loader must keep the colour
// channels of a fully transparent pixel, not zero them, and the rest of the picture is half
// transparent green.
QByteArray AlphaPng() {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 128));
    image.setPixel(0, 0, qRgba(250, 0, 0, 0));
    return EncodePng(image);
}

class FormatLoading : public testing::TestWithParam<LoadCase> {};

// The picture is loaded through the general entry point, so the format comes from detection, not
// from the case.
TEST_P(FormatLoading, GivesTheSizeFormatAndPixels) {
    PictureFolder folder;
    const LoadCase& c = GetParam();
    const std::unique_ptr<TBitmap> bitmap =
        LoadBitmapFromFile(folder.Put(QString::fromUtf8(c.Name), c.Bytes));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), c.Width);
    EXPECT_EQ(bitmap->Height(), c.Height);
    EXPECT_EQ(bitmap->PixelFormat(), c.Format);
    const QRgb topLeft = PixelOf(*bitmap, 0, 0);
    EXPECT_TRUE(Near(topLeft, c.TopLeft, c.Tolerance))
        << std::hex << topLeft << " expected " << c.TopLeft << " within " << std::dec << c.Tolerance;
    // Only a 32-bit bitmap has an alpha channel to compare; 24-bit and 8-bit results answer fully
    // opaque through QImage.
    if (c.Format == TPixelFormat::pf32bit) {
        EXPECT_EQ(qAlpha(topLeft), qAlpha(c.TopLeft));
    }
}

// The odd-sized cases compare against Pattern(1, 1).pixel(0, 0), which assumes Pattern's top-left
// pixel does not depend on the picture's size. A palette PNG with a tRNS entry, a GIF with a
// transparent index and a GIF whose frame leaves the screen partly uncovered all load as 32-bit; a
// CMYK JPEG loads as 24-bit RGB, a grey JPEG as 8-bit.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatLoading,
    testing::Values(
        LoadCase{"one-pixel.bmp", EncodeBmp(Pattern(1, 1)), 1, 1, TPixelFormat::pf24bit,
                 Pattern(1, 1).pixel(0, 0), 0},
        LoadCase{"odd-sized.bmp", EncodeBmp(Pattern(13, 7)), 13, 7, TPixelFormat::pf24bit,
                 Pattern(1, 1).pixel(0, 0), 0},
        LoadCase{"one-pixel.png", EncodePng(Pattern(1, 1)), 1, 1, TPixelFormat::pf24bit,
                 Pattern(1, 1).pixel(0, 0), 0},
        LoadCase{"odd-sized.png", EncodePng(Pattern(13, 7)), 13, 7, TPixelFormat::pf24bit,
                 Pattern(1, 1).pixel(0, 0), 0},
        LoadCase{"grey.png", GreyPng(), 5, 3, TPixelFormat::pf8bit, qRgb(77, 77, 77), 0},
        LoadCase{"palette.png", PalettePng(), 6, 5, TPixelFormat::pf8bit, qRgb(10, 20, 30), 0},
        LoadCase{"alpha.png", AlphaPng(), 4, 3, TPixelFormat::pf32bit, qRgba(250, 0, 0, 0), 0},
        LoadCase{"palette-with-transparency.png", EncodePalettePngWithTransparency(3, 3), 3, 3,
                 TPixelFormat::pf32bit, qRgba(200, 10, 20, 255), 0},
        LoadCase{"one-pixel.gif", EncodeGif(1, 1, {{0, 0, 1, 1, QColor(0, 128, 255)}}), 1, 1,
                 TPixelFormat::pf24bit, qRgb(0, 128, 255), 0},
        LoadCase{"odd-sized-interlaced.gif", EncodeGif(13, 11, {{0, 0, 13, 11, QColor(9, 8, 7)}}, true), 13,
                 11, TPixelFormat::pf24bit, qRgb(9, 8, 7), 0},
        LoadCase{"transparent.gif", EncodeGif(3, 2, {{0, 0, 3, 2, QColor(1, 2, 3), true}}), 3, 2,
                 TPixelFormat::pf32bit, qRgba(0, 0, 0, 0), 0},
        LoadCase{"frame-smaller-than-screen.gif", EncodeGif(8, 8, {{2, 2, 4, 4, QColor(1, 2, 3)}}), 8, 8,
                 TPixelFormat::pf32bit, qRgba(0, 0, 0, 0), 0},
        LoadCase{"one-pixel.jpg", EncodeJpeg(1, 1, TJpegKind::Colour, 95, QColor(200, 40, 90)), 1, 1,
                 TPixelFormat::pf24bit, qRgb(200, 40, 90), 4},
        LoadCase{"odd-sized.jpg", EncodeJpeg(17, 9, TJpegKind::Colour, 95, QColor(20, 140, 220)), 17, 9,
                 TPixelFormat::pf24bit, qRgb(20, 140, 220), 4},
        LoadCase{"progressive.jpg", EncodeJpeg(33, 21, TJpegKind::Progressive, 95, QColor(20, 140, 220)), 33,
                 21, TPixelFormat::pf24bit, qRgb(20, 140, 220), 4},
        LoadCase{"grey.jpg", EncodeJpeg(9, 5, TJpegKind::Grey, 95, QColor(90, 90, 90)), 9, 5,
                 TPixelFormat::pf8bit, qRgb(90, 90, 90), 2},
        LoadCase{"cmyk.jpg", EncodeJpeg(10, 10, TJpegKind::Cmyk, 95, QColor(200, 100, 50)), 10, 10,
                 TPixelFormat::pf24bit, qRgb(200, 100, 50), 4},
        LoadCase{"png-named-as.jpg", EncodePng(Pattern(3, 2)), 3, 2, TPixelFormat::pf24bit,
                 Pattern(1, 1).pixel(0, 0), 0}),
    CaseName<LoadCase>);

// Called directly, the BMP loader answers null both for a missing file and for a file with only a
// BMP signature, instead of raising.
TEST(FormatLoading, BmpLoaderGivesNoneForAFileItCannotRead) {
    PictureFolder folder;
    EXPECT_EQ(LoadBmpFile(folder.Path("missing.bmp")), nullptr);
    EXPECT_EQ(LoadBmpFile(folder.Put("garbage.bmp", QByteArray("BM garbage"))), nullptr);
}

// Thirteen pixels wide makes each 24-bit BMP row 39 bytes, padded to 40, and an odd size on both
// sides catches a decoder that misplaces padding, flips rows or swaps channels, since every
// Pattern pixel differs from its neighbours.
TEST(FormatLoading, OddSizedPicturesKeepEveryPixelInPlace) {
    PictureFolder folder;
    const QImage pattern = Pattern(13, 7);
    for (const QString& name : {QStringLiteral("odd.png"), QStringLiteral("odd.bmp")}) {
        const QByteArray bytes =
            name.endsWith(QLatin1String("png")) ? EncodePng(pattern) : EncodeBmp(pattern);
        const std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(folder.Put(name, bytes));
        ASSERT_NE(bitmap, nullptr) << name.toStdString();
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(PixelOf(*bitmap, x, y), pattern.pixel(x, y))
                    << name.toStdString() << " " << x << "," << y;
    }
}

// The 8-bit result must carry the shared grey ramp from TBitmap, so grey indices map to grey
// colours.
TEST(FormatLoading, GreyJpegHasAGreyPalette) {
    PictureFolder folder;
    const auto bitmap =
        LoadBitmapFromFile(folder.Put("grey.jpg", EncodeJpeg(8, 8, TJpegKind::Grey, 90, QColor(30, 30, 30))));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Palette(), TBitmap::GreyPalette());
}

// Only the first, fully red frame may show: the blue frame and the green one inside it follow it
// in the file and must leave no trace.
TEST(FormatLoading, GifGivesItsFirstFrame) {
    PictureFolder folder;
    const QByteArray gif = EncodeGif(
        4, 4, {{0, 0, 4, 4, QColor(255, 0, 0)}, {0, 0, 4, 4, QColor(0, 0, 255)}, {1, 1, 2, 2, Qt::green}});
    const auto bitmap = LoadBitmapFromFile(folder.Put("two-frames.gif", gif));
    ASSERT_NE(bitmap, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelOf(*bitmap, x, y), qRgb(255, 0, 0));
}

// The 3 x 2 frame at (2, 1) covers columns 2 to 4 and rows 1 to 2; the checks take a pixel just
// outside its left, right and bottom edges, which must be transparent, and its two opposite
// corners, which must be blue.
TEST(FormatLoading, GifFrameSmallerThanTheScreenIsDrawnAtItsPlace) {
    PictureFolder folder;
    const auto bitmap =
        LoadBitmapFromFile(folder.Put("framed.gif", EncodeGif(6, 5, {{2, 1, 3, 2, Qt::blue}})));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(qAlpha(PixelOf(*bitmap, 1, 1)), 0);
    EXPECT_EQ(PixelOf(*bitmap, 2, 1), qRgb(0, 0, 255));
    EXPECT_EQ(PixelOf(*bitmap, 4, 2), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(PixelOf(*bitmap, 5, 2)), 0);
    EXPECT_EQ(qAlpha(PixelOf(*bitmap, 2, 3)), 0);
}

// Also behind long comments, which the loader passes over in the file (a
// server may pad a picture with them).
TEST(FormatLoading, JpegKeepsItsExifData) {
    // With the default size, the padded file carries three comment segments of 65533 bytes placed
    // right after the start marker, ahead of the EXIF block the reader must still find.
    PictureFolder folder;
    const QByteArray exif = EncodeJpegWithExif(16, 8);
    for (const auto& [name, bytes] :
         {std::pair{"exif.jpg", exif}, std::pair{"commented.jpg", WithJpegComments(exif, 3)}}) {
        SCOPED_TRACE(name);
        const auto bitmap = LoadBitmapFromFile(folder.Put(name, bytes));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->Width(), 16);
        // The EXIF data is only reachable on TOrvoBitmap, which among the formats tested here only
        // the JPEG loader returns.
        auto* orvo = dynamic_cast<TOrvoBitmap*>(bitmap.get());
        ASSERT_NE(orvo, nullptr);
        ASSERT_NE(orvo->ExifData, nullptr);
        const auto make = orvo->ExifData->findKey(Exiv2::ExifKey("Exif.Image.Make"));
        ASSERT_NE(make, orvo->ExifData->end());
        EXPECT_EQ(make->toString(), "Framehaul");
    }
}

// Even without an EXIF block the JPEG loader attaches an empty ExifData object, so code reading it
// after a JPEG load need not test it for null.
TEST(FormatLoading, JpegWithoutExifGetsAnEmptyExifObject) {
    PictureFolder folder;
    const auto bitmap = LoadJpegFile(folder.Put("plain.jpg", EncodeJpeg(8, 8)));
    auto* orvo = dynamic_cast<TOrvoBitmap*>(bitmap.get());
    ASSERT_NE(orvo, nullptr);
    ASSERT_NE(orvo->ExifData, nullptr);
    EXPECT_TRUE(orvo->ExifData->empty());
}

// A PNG comes back as a plain TBitmap, so EXIF data can never be assumed on a loaded picture of
// another format.
TEST(FormatLoading, OnlyJpegLoadsAsOrvoBitmap) {
    PictureFolder folder;
    const auto png = LoadBitmapFromFile(folder.Put("a.png", EncodePng(Pattern(2, 2))));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(dynamic_cast<TOrvoBitmap*>(png.get()), nullptr);
}

// Unlike the file loaders, the memory decoder raises EOrvoError instead of answering null: for
// bytes that start like a JPEG but are not one, for no bytes at all, and for a header width of
// 32768, one past the size rule.
TEST(FormatLoading, DecodeJpegBytesReadsMemoryAndRaisesOnGarbage) {
    const auto bitmap = DecodeJpegBytes(EncodeJpeg(12, 5));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 12);
    EXPECT_EQ(bitmap->Height(), 5);
    EXPECT_THROW(DecodeJpegBytes(QByteArray("\xFF\xD8 not a jpeg")), EOrvoError);
    EXPECT_THROW(DecodeJpegBytes(QByteArray()), EOrvoError);
    EXPECT_THROW(DecodeJpegBytes(WithJpegSize(EncodeJpeg(8, 8), 32768, 8)), EOrvoError);
}

// ---------------------------------------------------------------------------
// Bad input gives none

struct BadInputCase {
    // Written to the folder under this name, so the extension can still steer detection.
    const char* Name;
    QByteArray Bytes;
};

void PrintTo(const BadInputCase& c, std::ostream* out) {
    *out << c.Name;
}

class BadInput : public testing::TestWithParam<BadInputCase> {};

// Every case must give null from the general loader; none may raise.
TEST_P(BadInput, GivesNoBitmap) {
    PictureFolder folder;
    EXPECT_EQ(LoadBitmapFromFile(folder.Put(QString::fromUtf8(GetParam().Name), GetParam().Bytes)), nullptr);
}

// The byte count is truncated toward zero: a 1000-byte file at fraction 0.3 keeps its first 300
// bytes.
QByteArray Truncated(const QByteArray& bytes, double fraction) {
    return bytes.left(qsizetype(bytes.size() * fraction));
}

// "jpeg-named-as.jp2" is a valid JPEG refused because its name sends it to the JPEG 2000 path.
// "end-marker-too-early" cuts the data and then appends an end-of-image marker, so the decoder
// meets a proper end with rows still missing. The huge-announced cases keep their sides within 1
// to 32767 and are still refused, as are a GIF frame with no pixels and a GIF with no frame.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    testing::Values(
        BadInputCase{"bm-but-not-a-bitmap.bmp", QByteArray("BMxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")},
        BadInputCase{"three-bytes.gif", QByteArray("GIF")},
        BadInputCase{"signature-only.png", PngSignatureBytes()},
        BadInputCase{"soi-only.jpg", QByteArray::fromHex("FFD8")},
        BadInputCase{"unknown.bin", QByteArray("not a picture at all")},
        BadInputCase{"jpeg-named-as.jp2", EncodeJpeg(8, 8)},
        BadInputCase{"truncated-after-header.jpg", Truncated(EncodeJpeg(64, 64), 0.3)},
        BadInputCase{"end-marker-too-early.jpg", Truncated(EncodeJpeg(64, 64), 0.6) + "\xFF\xD9"},
        BadInputCase{"truncated-progressive.jpg", Truncated(EncodeJpeg(64, 64, TJpegKind::Progressive), 0.5)},
        BadInputCase{"truncated.png", Truncated(EncodePng(Pattern(64, 64)), 0.5)},
        BadInputCase{"truncated.gif", Truncated(EncodeGif(64, 64, {{0, 0, 64, 64, Qt::red}}), 0.6)},
        BadInputCase{"truncated.bmp", Truncated(EncodeBmp(Pattern(64, 64)), 0.5)},
        BadInputCase{"zero-width.jpg", WithJpegSize(EncodeJpeg(8, 8), 0, 8)},
        BadInputCase{"zero-height.png", WithPngSize(EncodePng(Pattern(4, 4)), 4, 0)},
        BadInputCase{"zero-screen.gif", EncodeGif(0, 0, {{0, 0, 1, 1, Qt::red}})},
        BadInputCase{"huge-announced.jpg", WithJpegSize(EncodeJpeg(8, 8), 32767, 32767)},
        BadInputCase{"huge-announced.png", WithPngSize(EncodePng(Pattern(4, 4)), 32767, 32767)},
        BadInputCase{"huge-announced.gif", EncodeGif(32767, 32767, {{0, 0, 1, 1, Qt::red}})},
        BadInputCase{"wider-than-announced.jpg", WithJpegSize(EncodeJpeg(64, 64), 4000, 3000)},
        BadInputCase{"frame-without-pixels.gif", EncodeGif(4, 4, {{0, 0, 0, 0, Qt::red}})},
        BadInputCase{"gif-without-frames.gif", EncodeGif(4, 4, {})}),
    CaseName<BadInputCase>);

// ---------------------------------------------------------------------------
// The size rule: sides in 1..32767 for PNG, GIF and JPEG; BMP has no upper bound

struct SizeRuleCase {
    // The extension picks the encoder in WideFile and the loader in the test.
    const char* Name;
    int Width;
    // Whether the general loader must give a bitmap for this width.
    bool Loads;
};

void PrintTo(const SizeRuleCase& c, std::ostream* out) {
    *out << c.Name;
}

// The suffix picks the encoder and anything else becomes a BMP. Only the width varies: PNG, GIF
// and BMP are one row, and the JPEG is 100 rows of one colour at quality 10 so a 32768-wide file
// stays small.
QByteArray WideFile(const std::string& name, int width) {
    if (name.ends_with(".jpg"))
        return EncodeJpeg(width, 100, TJpegKind::Colour, 10, QColor(1, 2, 3));
    if (name.ends_with(".png")) {
        QImage image(width, 1, QImage::Format_RGB32);
        image.fill(Qt::black);
        return EncodePng(image);
    }
    if (name.ends_with(".gif"))
        return EncodeGif(width, 1, {{0, 0, width, 1, Qt::red}});
    QImage image(width, 1, QImage::Format_RGB32);
    image.fill(Qt::black);
    return EncodeBmp(image);
}

class SizeRule : public testing::TestWithParam<SizeRuleCase> {};

// A loaded bitmap must also keep the full width, so a loader that quietly clips to 32767 would
// fail here.
TEST_P(SizeRule, AcceptsSidesUpTo32767) {
    PictureFolder folder;
    const SizeRuleCase& c = GetParam();
    const auto bitmap = LoadBitmapFromFile(folder.Put(QString::fromUtf8(c.Name), WideFile(c.Name, c.Width)));
    EXPECT_EQ(bitmap != nullptr, c.Loads);
    if (bitmap) {
        EXPECT_EQ(bitmap->Width(), c.Width);
    }
}

// Each limited format is tried on both sides of the boundary, 32767 loading and 32768 refused; BMP
// has no such limit, so 32768 loads.
INSTANTIATE_TEST_SUITE_P(
    Widths, SizeRule,
    testing::Values(SizeRuleCase{"w32767.jpg", 32767, true}, SizeRuleCase{"w32768.jpg", 32768, false},
                    SizeRuleCase{"w32767.png", 32767, true}, SizeRuleCase{"w32768.png", 32768, false},
                    SizeRuleCase{"w32767.gif", 32767, true}, SizeRuleCase{"w32768.gif", 32768, false},
                    SizeRuleCase{"w32768.bmp", 32768, true}),
    CaseName<SizeRuleCase>);

// ---------------------------------------------------------------------------
// Thumbnails and resizing

struct ThumbnailCase {
    // Sides of the source picture.
    int Width, Height;
    // Sides of the box the thumbnail must fit.
    int BoxWidth, BoxHeight;
    // Sides the thumbnail must have.
    int ExpectedWidth, ExpectedHeight;
};

void PrintTo(const ThumbnailCase& c, std::ostream* out) {
    *out << c.Width << "x" << c.Height << " into " << c.BoxWidth << "x" << c.BoxHeight;
}

class ThumbnailSize : public testing::TestWithParam<ThumbnailCase> {};

// The thumbnail scales by the smaller of the two box-to-picture ratios. For 3 x 2 into 160 x 120
// the ratios are 53.3 and 60, so width 160 and height 2 x 53.3 = 106.7, rounded to 107; a smaller
// picture is enlarged the same way, 20 x 10 becoming 100 x 50.
TEST_P(ThumbnailSize, FillsTheBoxOnOneSideAndKeepsProportions) {
    PictureFolder folder;
    const ThumbnailCase& c = GetParam();
    const QString file = folder.Put("picture.png", EncodePng(Pattern(c.Width, c.Height)));
    const auto thumbnail = LoadThumbnailBitmap(file, c.BoxWidth, c.BoxHeight, 2);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->Width(), c.ExpectedWidth);
    EXPECT_EQ(thumbnail->Height(), c.ExpectedHeight);
    EXPECT_EQ(thumbnail->PixelFormat(), TPixelFormat::pf24bit);
}

// For 32767 x 2 into 128 x 72 the height is 2 x 128 / 32767, about 0.008, which rounds to 0 and is
// raised to 1; 10000 x 100 into 100 x 100 gives 1 the same way.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ThumbnailSize,
    testing::Values(ThumbnailCase{400, 300, 100, 100, 100, 75}, ThumbnailCase{300, 400, 100, 100, 75, 100},
                    ThumbnailCase{100, 100, 50, 50, 50, 50}, ThumbnailCase{20, 10, 100, 100, 100, 50},
                    ThumbnailCase{3, 2, 160, 120, 160, 107},
                    // A short side that rounds to 0 (or 1) keeps one pixel.
                    ThumbnailCase{32767, 2, 128, 72, 128, 1}, ThumbnailCase{3, 479, 128, 72, 1, 72},
                    ThumbnailCase{10000, 100, 100, 100, 100, 1}, ThumbnailCase{2, 2, 1, 1, 1, 1},
                    ThumbnailCase{1, 5000, 100, 100, 1, 100}),
    [](const testing::TestParamInfo<ThumbnailCase>& param) {
        const ThumbnailCase& c = param.param;
        return std::to_string(c.Width) + "x" + std::to_string(c.Height) + "_into_" +
               std::to_string(c.BoxWidth) + "x" + std::to_string(c.BoxHeight);
    });

// The folder does not exist, so an EAssertionFailed rather than a file error shows that both box
// sides are checked first. The width is checked before the height, so (-3, -3) reports the width
// check's source line, and the assertion names the cGraphics unit.
TEST(LoadThumbnailBitmap, BoxSideBelowOneIsAnAssertionBeforeTheFileIsTouched) {
    // The width is checked first (line 437), then the height (line 438).
    for (const auto& [width, height, line] :
         {std::tuple{0, 10, 437}, std::tuple{10, 0, 438}, std::tuple{-3, -3, 437}, std::tuple{1, -1, 438}}) {
        try {
            LoadThumbnailBitmap(QStringLiteral("/no/such/file.png"), width, height, 2);
            ADD_FAILURE() << "no assertion for " << width << " x " << height;
        } catch (const EAssertionFailed& error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Assertion failure"))) << error.what();
            EXPECT_EQ(error.Unit(), QStringLiteral("cGraphics"));
            EXPECT_EQ(error.Line(), line) << width << " x " << height;
        }
    }
}

// Neither a file holding only a PNG signature nor a missing file raises here; both give null.
TEST(LoadThumbnailBitmap, GivesNoneForAFileThatDoesNotLoad) {
    PictureFolder folder;
    EXPECT_EQ(LoadThumbnailBitmap(folder.Put("broken.png", PngSignatureBytes()), 100, 100, 2), nullptr);
    EXPECT_EQ(LoadThumbnailBitmap(folder.Path("missing.png"), 100, 100, 2), nullptr);
}

// Thumbnails of strips and columns whose short side shrinks to one pixel: that
// side is the mean of the picture across it (halves rounded up), the long side
// is filtered as usual. Two-colour parts tell a mean from a picked pixel.
struct StripCase {
    // Used as the test name through the generator below.
    std::string Name;
    int Width, Height;
    int BoxWidth, BoxHeight;
    int ExpectedWidth, ExpectedHeight;
    bool Halves; // first half of the short side in First, the rest in Second; else all First
    // The two colours StripPicture paints; Second is used only when Halves is set.
    QRgb First, Second;
    // The mean colour the one-pixel side must take, with halves rounded up.
    QRgb Expected;
};

void PrintTo(const StripCase& c, std::ostream* out) {
    *out << c.Name;
}

class StripThumbnail : public testing::TestWithParam<StripCase> {};

// The short side is chosen by comparing sides; a square picture counts as rows. The split is at
// side / 2 by integer division, so on a 3-pixel column side is 3, the split falls at 1, column 0
// takes First and columns 1 and 2 take Second, which the thirds case relies on.
QImage StripPicture(const StripCase& c) {
    QImage image(c.Width, c.Height, QImage::Format_RGB32);
    const bool acrossRows = c.Height <= c.Width; // the short side runs down the rows
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x) {
            const int along = acrossRows ? y : x;
            const int side = acrossRows ? c.Height : c.Width;
            image.setPixel(x, y, c.Halves && along >= side / 2 ? c.Second : c.First);
        }
    return image;
}

// Each of the seven filters is run, and the reference goes through the same filter from a picture
// already one pixel across, so only the averaging of the short side is under test.
TEST_P(StripThumbnail, ShortSideIsTheMeanOfThePicture) {
    const StripCase& c = GetParam();
    PictureFolder folder;
    const QString file = folder.Put("strip.png", EncodePng(StripPicture(c)));
    for (int filter = 0; filter < 7; ++filter) {
        const auto thumbnail = LoadThumbnailBitmap(file, c.BoxWidth, c.BoxHeight, filter);
        ASSERT_NE(thumbnail, nullptr) << filter;
        ASSERT_EQ(thumbnail->Width(), c.ExpectedWidth) << filter;
        ASSERT_EQ(thumbnail->Height(), c.ExpectedHeight) << filter;
        // The long side goes through the filter as from a picture that was one
        // pixel across, of the mean colour, from the start (the filters'
        // weights are not normalised, so a plain colour can move on a reduction).
        QImage mean(c.ExpectedWidth == 1 ? 1 : c.Width, c.ExpectedHeight == 1 ? 1 : c.Height,
                    QImage::Format_RGB32);
        mean.fill(c.Expected);
        TBitmap meanBitmap(mean);
        const auto reference = ResizeBitmap(meanBitmap, c.ExpectedWidth, c.ExpectedHeight, filter);
        ASSERT_NE(reference, nullptr) << filter;
        for (int y = 0; y < thumbnail->Height(); ++y)
            for (int x = 0; x < thumbnail->Width(); ++x)
                ASSERT_EQ(PixelOf(*thumbnail, x, y), PixelOf(*reference, x, y))
                    << "filter " << filter << " at " << x << "," << y;
        // When both sides are one pixel no filter pass remains, so the result must equal the mean
        // exactly.
        if (c.ExpectedWidth == 1 && c.ExpectedHeight == 1) {
            EXPECT_EQ(PixelOf(*thumbnail, 0, 0), c.Expected) << filter;
        }
    }
}

// Worked halves: (100 + 201) / 2 = 150.5 rounds up to 151, (0 + 50) / 2 = 25, (255 + 0) / 2 =
// 127.5 becomes 128. In the 2 x 2 case the rows are split, giving (10 + 11) / 2 = 10.5 to 11, then
// 30 and 45; in 10000 x 100 black against white gives 128 on each channel.
INSTANTIATE_TEST_SUITE_P(
    Shapes, StripThumbnail,
    testing::Values(StripCase{"plain_32767x2_into_128x72", 32767, 2, 128, 72, 128, 1, false,
                              qRgb(200, 60, 10), 0, qRgb(200, 60, 10)},
                    StripCase{"halves_32767x2_into_128x72", 32767, 2, 128, 72, 128, 1, true,
                              qRgb(100, 0, 255), qRgb(201, 50, 0), qRgb(151, 25, 128)},
                    StripCase{"plain_3x479_into_128x72", 3, 479, 128, 72, 1, 72, false, qRgb(17, 230, 99), 0,
                              qRgb(17, 230, 99)},
                    // Columns 0 against 1 and 2: (2 * 30 + 0) / 3 = 20, (2 * 255 + 0) / 3 = 170.
                    StripCase{"thirds_3x479_into_128x72", 3, 479, 128, 72, 1, 72, true, qRgb(0, 90, 0),
                              qRgb(30, 90, 255), qRgb(20, 90, 170)},
                    StripCase{"halves_10000x100_into_100x100", 10000, 100, 100, 100, 100, 1, true,
                              qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(128, 128, 128)},
                    StripCase{"halves_2x2_into_1x1", 2, 2, 1, 1, 1, 1, true, qRgb(10, 20, 30),
                              qRgb(11, 40, 60), qRgb(11, 30, 45)}),
    [](const testing::TestParamInfo<StripCase>& param) { return param.param.Name; });

// The expected mean per channel: red (0 + 10 + 20 + 31) / 4 = 15.25 gives 15, green (1 + 2 + 3 +
// 4) / 4 = 2.5 rounds up to 3, blue (255 x 3 + 254) / 4 = 254.75 gives 255.
TEST(ResizeBitmap, ASideOfOnePixelAveragesBothSidesOfA2x2Picture) {
    // Four different pixels into one: the mean of all four, halves rounded up.
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(0, 1, 255));
    image.setPixel(1, 0, qRgb(10, 2, 255));
    image.setPixel(0, 1, qRgb(20, 3, 255));
    image.setPixel(1, 1, qRgb(31, 4, 254));
    for (int filter = 0; filter < 7; ++filter) {
        TBitmap source(image);
        const auto target = ResizeBitmap(source, 1, 1, filter);
        ASSERT_NE(target, nullptr) << filter;
        // The mask drops alpha, so only the colour channels are compared.
        EXPECT_EQ(PixelOf(*target, 0, 0) & 0xFFFFFFu, qRgb(15, 3, 255) & 0xFFFFFFu) << filter;
    }
}

// The filter table has seven entries, 0 to 6; an index outside it gives null rather than raising
// or falling back to some filter.
TEST(ResizeBitmap, FilterIndexOutsideTheTableGivesNone) {
    for (int filter : {-1, 7, 1000}) {
        TBitmap source(4, 4, TPixelFormat::pf24bit);
        EXPECT_EQ(ResizeBitmap(source, 2, 2, filter), nullptr) << filter;
    }
}

// Whatever the filter, the result is 24-bit, even from the Pattern source built as a QImage.
TEST(ResizeBitmap, EveryFilterGivesA24BitBitmapOfTheNewSize) {
    for (int filter = 0; filter <= 6; ++filter) {
        TBitmap source(Pattern(9, 7));
        const auto target = ResizeBitmap(source, 5, 4, filter);
        ASSERT_NE(target, nullptr) << filter;
        EXPECT_EQ(target->Width(), 5);
        EXPECT_EQ(target->Height(), 4);
        EXPECT_EQ(target->PixelFormat(), TPixelFormat::pf24bit);
    }
}

// An empty source or a target side of zero or below gives null, no exception.
TEST(ResizeBitmap, ResamplerFailuresGiveNone) {
    TBitmap empty;
    EXPECT_EQ(ResizeBitmap(empty, 5, 5, 2), nullptr);
    TBitmap source(4, 4, TPixelFormat::pf24bit);
    EXPECT_EQ(ResizeBitmap(source, 0, 5, 2), nullptr);
    EXPECT_EQ(ResizeBitmap(source, -1, 5, 2), nullptr);
}

// Rows are padded to four bytes after a 54-byte header. At 100 x 75 x 24-bit a row is 300 bytes,
// already a multiple of four, so 54 + 300 x 75 = 22554; at 3 pixels a 24-bit row is 9 bytes padded
// to 12, an 8-bit row 3 padded to 4 plus a 1024-byte palette, and a 32-bit row is exactly 12.
TEST(GetBitmapStreamSize, CountsHeadersPaletteAndPaddedRows) {
    EXPECT_EQ(GetBitmapStreamSize(TBitmap(100, 75, TPixelFormat::pf24bit)), 22554);
    EXPECT_EQ(GetBitmapStreamSize(TBitmap(3, 2, TPixelFormat::pf24bit)), 54 + 2 * 12);
    EXPECT_EQ(GetBitmapStreamSize(TBitmap(3, 2, TPixelFormat::pf8bit)), 54 + 1024 + 2 * 4);
    EXPECT_EQ(GetBitmapStreamSize(TBitmap(3, 2, TPixelFormat::pf32bit)), 54 + 2 * 12);
}

// ---------------------------------------------------------------------------
// TOrvoBitmap

TEST(TOrvoBitmap, SetLargeSizeClampsSmallSides) {
    // Sides below one are raised to one, so a zero or negative request still gives a 1 x 1 bitmap.
    TOrvoBitmap bitmap;
    bitmap.SetLargeSize(0, -5);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.Height(), 1);
    bitmap.SetLargeSize(300, 200);
    EXPECT_EQ(bitmap.Width(), 300);
    EXPECT_EQ(bitmap.Height(), 200);
}

TEST(TOrvoBitmap, SetLargeSizeRefusesMoreThan500MiBAndLeaves8000By8000) {
    // Both requests are refused with the same message, and the bitmap is then left at 8000 x 8000
    // rather than at its earlier size or empty.
    for (const auto& [width, height] : {std::pair{16000, 16000}, std::pair{40000, 40000}}) {
        TOrvoBitmap bitmap;
        try {
            bitmap.SetLargeSize(width, height);
            ADD_FAILURE() << "no error for " << width;
        } catch (const EOrvoError& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Image is too large."));
        }
        EXPECT_EQ(bitmap.Width(), 8000);
        EXPECT_EQ(bitmap.Height(), 8000);
    }
}

TEST(TOrvoBitmap, AssignExifCreatesOnFirstUseAndCopiesEveryTag) {
    // A new TOrvoBitmap carries no EXIF object until AssignExif creates one.
    TOrvoBitmap bitmap;
    EXPECT_EQ(bitmap.ExifData, nullptr);
    Exiv2::ExifData first;
    first["Exif.Image.Make"] = "One";
    first["Exif.Photo.UserComment"] = "charset=Ascii comment";
    bitmap.AssignExif(first);
    ASSERT_NE(bitmap.ExifData, nullptr);
    EXPECT_EQ(bitmap.ExifData->count(), 2);
    // Changing the source after the call does not reach the bitmap, so the tags were copied, not
    // shared.
    first["Exif.Image.Make"] = "Changed";
    EXPECT_EQ(bitmap.ExifData->findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "One");

    // A second AssignExif keeps the same object and replaces its contents: one tag afterwards, not
    // the first two plus one.
    Exiv2::ExifData* const created = bitmap.ExifData.get();
    Exiv2::ExifData second;
    second["Exif.Image.Model"] = "Two";
    bitmap.AssignExif(second);
    EXPECT_EQ(bitmap.ExifData.get(), created);
    EXPECT_EQ(bitmap.ExifData->count(), 1);
}

TEST(TOrvoBitmap, FillColorPaintsEveryPixel) {
    TOrvoBitmap bitmap;
    bitmap.SetLargeSize(5, 3);
    bitmap.FillColor(QColor(10, 20, 30));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(PixelOf(bitmap, x, y), qRgb(10, 20, 30));
    // Filling a bitmap with no size leaves it empty and raises nothing.
    TOrvoBitmap empty;
    empty.FillColor(Qt::red);
    EXPECT_TRUE(empty.Empty());
}

// ---------------------------------------------------------------------------
// The picture object's formats

TEST(PictureFormats, JpegPngAndGifAreRegistered) {
    // "jpg" and "jpeg" share one description; kx1, which the loaders recognise by name, is not
    // registered with the picture formats.
    EXPECT_EQ(TPictureFormats::Description(QStringLiteral("jpg")), QStringLiteral("JPEG Image File"));
    EXPECT_EQ(TPictureFormats::Description(QStringLiteral("jpeg")), QStringLiteral("JPEG Image File"));
    EXPECT_EQ(TPictureFormats::Description(QStringLiteral("png")),
              QStringLiteral("Portable Network Graphics"));
    EXPECT_EQ(TPictureFormats::Description(QStringLiteral("gif")), QStringLiteral("GIF Image"));
    EXPECT_FALSE(TPictureFormats::IsRegistered(QStringLiteral("kx1")));
}

// The extension picks the format class, and "p.GIF" shows the match ignores case.
TEST(PictureFormats, OpenFilesByExtension) {
    PictureFolder folder;
    const auto jpeg = TPictureFormats::LoadFromFile(folder.Put("p.jpg", EncodeJpeg(7, 3)));
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->Width(), 7);
    EXPECT_EQ(dynamic_cast<TOrvoBitmap*>(jpeg.get()), nullptr); // the plain JPEG class reads no EXIF
    const auto gif =
        TPictureFormats::LoadFromFile(folder.Put("p.GIF", EncodeGif(5, 4, {{0, 0, 5, 4, Qt::red}})));
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->Height(), 4);
    const auto png = TPictureFormats::LoadFromFile(folder.Put("p.png", EncodePng(Pattern(2, 9))));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->Height(), 9);
}
