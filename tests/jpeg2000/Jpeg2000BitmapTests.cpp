/*
 * Tests the JPEG 2000 bitmap adaptor with gtest, in both directions. For loading, a picture is
 * described as a list of components, each giving its samples through a function, and the fixture's
 * Encode turns it into JP2 or raw codestream bytes. Those bytes go into a QBuffer and come out as
 * a TJpeg2000Bitmap, which is then checked byte by byte. For saving, bitmaps filled with generated
 * bytes are written and read back, either by the adaptor or directly by OpenJPEG. Further tests
 * cover the stream position, error text, the lossy rate formula, decoder threads and the
 * file-level loader. In every 24- and 32-bit pixel the tests expect the bytes in the order blue,
 * green, red, alpha.
 */
#include "jpeg2000/Jpeg2000Bitmap.h"
#include "Jpeg2000Fixtures.h"
#include "platform/PictureFormats.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

using namespace Jpeg2000Fixtures;

namespace {

// Names each parameterised case after its Name field, so gtest prints readable case names such as
// Containers/Jp2 instead of an index.
const auto CaseName = [](const auto& testCase) { return std::string(testCase.param.Name); };

// Builds one component whose sample at (x, y) comes from the given function; precision and
// signedness are passed on to Encode unchanged.
TComponent Plane(std::function<int(int, int)> sample, int precision = 8, bool isSigned = false) {
    TComponent component;
    component.Precision = precision;
    component.Signed = isSigned;
    component.Sample = std::move(sample);
    return component;
}

// A component with the same sample everywhere; the lambda captures the value by copy, so it
// outlives the caller's argument.
TComponent Constant(int value, int precision = 8, bool isSigned = false) {
    return Plane([value](int, int) { return value; }, precision, isSigned);
}

// Loads from an in-memory read-only buffer; any exception thrown by LoadFromStream passes straight
// through to the test.
TJpeg2000Bitmap Load(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromStream(buffer);
    return bitmap;
}

// Collects everything SaveToStream writes into a fresh buffer and returns those bytes; nothing is
// written if saving throws.
QByteArray Save(const TJpeg2000Bitmap& bitmap) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bitmap.SaveToStream(buffer);
    return buffer.data();
}

// Returns the raw bytes of one pixel in memory order, with unused slots left at -1. A 24-bit pixel
// therefore compares against {b, g, r, -1}, and an 8-bit pixel fills only the first slot.
std::array<int, 4> PixelBytes(const TBitmap& bitmap, int x, int y) {
    const int size = TBitmap::BytesPerPixel(bitmap.PixelFormat());
    const uchar* pixel = bitmap.ScanLine(y) + x * size;
    std::array<int, 4> bytes{-1, -1, -1, -1};
    for (int i = 0; i < size; ++i)
        bytes[size_t(i)] = pixel[i];
    return bytes;
}

// Expects the load of these bytes to fail with the adaptor's own error text.
QString LoadError(const QByteArray& bytes) {
    // Load is called only for its exception; the bitmap it returns is discarded.
    try {
        Load(bytes);
    } catch (const EJpeg2000Error& error) {
        return error.Message();
    }
    // A marker string instead of an error text, so an expectation fails visibly when the bytes
    // load after all.
    return QStringLiteral("(loaded)");
}

// An RGB picture whose every pixel differs, so misplaced channels show.
TPicture RgbPicture(int width, int height) {
    TPicture picture;
    picture.Width = width;
    picture.Height = height;
    picture.Components = {Plane([](int x, int y) { return (x * 37 + y * 11) % 256; }),
                          Plane([](int x, int y) { return (x * 5 + y * 53) % 256; }),
                          Plane([](int x, int y) { return (x * 91 + y * 7 + 3) % 256; })};
    return picture;
}

// ---------------------------------------------------------------------------

struct TContainerCase {
    // Used only as the printed case name through CaseName.
    const char* Name;
    TContainer Container;
};

// Every TEST_P in this suite runs once per container listed in its INSTANTIATE_TEST_SUITE_P below.
class Jpeg2000ContainerTest : public ::testing::TestWithParam<TContainerCase> {};

// Each channel is built from a different formula, so a swapped or shifted channel changes at least
// one of the 35 pixels.
TEST_P(Jpeg2000ContainerTest, RgbPictureLoadsWithEveryPixelInPlace) {
    const TPicture picture = RgbPicture(7, 5);
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, GetParam().Container));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(bitmap.Width(), 7);
    ASSERT_EQ(bitmap.Height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Component 0 is red, but it is expected in the third byte, because the bitmap stores
            // blue, green, red.
            const std::array<int, 4> expected{picture.Components[2].Sample(x, y),
                                              picture.Components[1].Sample(x, y),
                                              picture.Components[0].Sample(x, y), -1};
            ASSERT_EQ(PixelBytes(bitmap, x, y), expected) << "pixel " << x << "," << y;
        }
}

// A single grey component yields 8-bit pixels that index a grey palette, instead of an expanded
// 24-bit pixel.
TEST_P(Jpeg2000ContainerTest, GreyPictureGivesAnEightBitBitmapWithGreyPalette) {
    TPicture picture;
    picture.Width = 4;
    picture.Height = 3;
    picture.ColourSpace = OPJ_CLRSPC_GRAY;
    picture.Components = {Plane([](int x, int y) { return x * 60 + y; })};
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, GetParam().Container));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Palette(), TBitmap::GreyPalette());
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0);
    // With sample x * 60 + y, the pixel at row 2, column 3 is 3 * 60 + 2 = 182; an 8-bit sample is
    // stored unscaled.
    EXPECT_EQ(bitmap.ScanLine(2)[3], 182);
}

// Checks that loading starts at the stream's current position, not at offset 0, and consumes
// exactly the picture.
TEST_P(Jpeg2000ContainerTest, StreamStandsAfterTheConsumedBytes) {
    const QByteArray picture = Encode(RgbPicture(3, 3), GetParam().Container);
    QBuffer buffer;
    buffer.setData(QByteArray("prefix") + picture);
    buffer.open(QIODevice::ReadOnly);
    // Skips the six bytes of "prefix", so the reader starts at the picture's first byte.
    buffer.seek(6);
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromStream(buffer);
    EXPECT_EQ(bitmap.Width(), 3);
    // The position must end exactly after the picture: 6 prefix bytes plus the encoded size.
    EXPECT_EQ(buffer.pos(), 6 + picture.size());
}

// The 3000 trailing bytes are enough to catch a reader that pulls the stream in large chunks and
// leaves the position past the end of the picture.
TEST_P(Jpeg2000ContainerTest, BytesAfterThePictureStayForTheNextReader) {
    const QByteArray picture = Encode(RgbPicture(40, 30), GetParam().Container);
    const QByteArray after = QByteArray("next item") + QByteArray(3000, 'z');
    QBuffer buffer;
    buffer.setData(picture + after);
    buffer.open(QIODevice::ReadOnly);
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromStream(buffer);
    EXPECT_EQ(bitmap.Width(), 40);
    // The position must stop at the picture's end, so the bytes after it are still readable.
    EXPECT_EQ(buffer.pos(), picture.size());
    EXPECT_EQ(buffer.read(9), QByteArray("next item"));
}

// Runs the container suite for both the JP2 file form and the bare codestream.
INSTANTIATE_TEST_SUITE_P(Containers, Jpeg2000ContainerTest,
                         ::testing::Values(TContainerCase{"Jp2", TContainer::Jp2},
                                           TContainerCase{"Codestream", TContainer::Codestream}),
                         CaseName);

// ---------------------------------------------------------------------------

TEST(Jpeg2000Load, GreyWithAlphaKeepsOnlyTheGrey) {
    TPicture picture;
    picture.Width = 2;
    picture.Height = 2;
    picture.ColourSpace = OPJ_CLRSPC_GRAY;
    // The second component is flagged as alpha just below; its constant 200 must not appear
    // anywhere in the 8-bit result.
    picture.Components = {Plane([](int x, int y) { return 10 + x + 2 * y; }), Constant(200)};
    picture.Components[1].Alpha = true;
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, TContainer::Jp2));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Palette(), TBitmap::GreyPalette());
    // Row 1, column 1 gives 10 + 1 + 2 * 1 = 13, which is the grey sample itself, untouched by the
    // alpha of 200.
    EXPECT_EQ(bitmap.ScanLine(1)[1], 13);
}

TEST(Jpeg2000Load, RgbaGivesStraightAlpha) {
    TPicture picture = RgbPicture(3, 2);
    // Appended as a fourth component and marked as alpha below, so the load yields a 32-bit pixel
    // with an alpha byte.
    picture.Components.push_back(Plane([](int x, int y) { return x * 100 + y * 7; }));
    picture.Components[3].Alpha = true;
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, TContainer::Jp2));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const std::array<int, 4> expected{
                picture.Components[2].Sample(x, y), picture.Components[1].Sample(x, y),
                picture.Components[0].Sample(x, y), picture.Components[3].Sample(x, y)};
            ASSERT_EQ(PixelBytes(bitmap, x, y), expected) << "pixel " << x << "," << y;
        }
    // Straight alpha: the colour of a half-transparent pixel is not darkened.
    const QRgb pixel = bitmap.Image().pixel(1, 1);
    // At (1, 1) the alpha formula gives 1 * 100 + 1 * 7 = 107.
    EXPECT_EQ(qAlpha(pixel), 107);
    // The red of (1, 1) is (37 + 11) % 256 = 48. It must come back as 48, not scaled down by 107 /
    // 255 as a premultiplied image would store it.
    EXPECT_EQ(qRed(pixel), picture.Components[0].Sample(1, 1));
}

TEST(Jpeg2000Load, FourthSrgbComponentWithoutChannelDefinitionIsOpacity) {
    // Pillow writes RGBA so: an sRGB JP2 file with four components and no channel definition box.
    TPicture picture;
    picture.ColourSpace = OPJ_CLRSPC_SRGB;
    picture.Components = {Constant(10), Constant(20), Constant(30), Constant(40)};
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, TContainer::Jp2));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    // Red 10, green 20 and blue 30 land as blue, green, red, and the fourth component 40 takes the
    // alpha byte.
    EXPECT_EQ(PixelBytes(bitmap, 0, 0), (std::array<int, 4>{30, 20, 10, 40}));
}

TEST(Jpeg2000Load, UntypedComponentsFillThePixelFromItsLastByte) {
    // A raw codestream says nothing of its components: four are alpha, red, green, blue.
    TPicture picture;
    picture.ColourSpace = OPJ_CLRSPC_UNSPECIFIED;
    picture.Components = {Constant(10), Constant(20), Constant(30), Constant(40)};
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, TContainer::Codestream));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    // Component 0 (10) ends up in the last byte and component 3 (40) in the first, so components
    // fill the pixel from its last byte backwards.
    EXPECT_EQ(PixelBytes(bitmap, 0, 0), (std::array<int, 4>{40, 30, 20, 10}));
}

TEST(Jpeg2000Load, OpacityWithoutRoomInThePixelIsDropped) {
    // Grey, an unspecified component and opacity make three components: a
    // 24-bit pixel has no alpha byte, and the opacity must not spill into the
    // next pixel or past the row.
    TPicture picture;
    picture.Width = 2;
    picture.ColourSpace = OPJ_CLRSPC_GRAY;
    picture.Components = {Constant(10), Constant(20), Constant(30)};
    picture.Components[2].Alpha = true;
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, TContainer::Jp2));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // Grey 10 and the unspecified 20 take bytes 0 and 1, and byte 2 stays 0. Pixel 1 repeats pixel
    // 0, so the opacity 30 landed in neither pixel.
    EXPECT_EQ(PixelBytes(bitmap, 0, 0), (std::array<int, 4>{10, 20, 0, -1}));
    EXPECT_EQ(PixelBytes(bitmap, 1, 0), (std::array<int, 4>{10, 20, 0, -1}));
}

// ---------------------------------------------------------------------------

struct TScalingCase {
    const char* Name;
    // Bit depth of the sample, which sets the range that is mapped onto 0 to 255.
    int Precision;
    bool Signed;
    int Sample;
    int Byte;
};

class Jpeg2000ScalingTest : public ::testing::TestWithParam<TScalingCase> {};

// Loads a one-pixel grey picture and compares its single byte with the case's expected value.
TEST_P(Jpeg2000ScalingTest, SampleBecomesByte) {
    const TScalingCase& c = GetParam();
    TPicture picture;
    picture.ColourSpace = OPJ_CLRSPC_GRAY;
    picture.Components = {Constant(c.Sample, c.Precision, c.Signed)};
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, TContainer::Jp2));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.ScanLine(0)[0], c.Byte);
}

// The expected bytes fit (sample + offset) * 255 / (2^precision - 1) with the fraction dropped,
// where the offset is 2^(precision - 1) for signed samples. For example, Unsigned12Middle gives
// 2048 * 255 / 4095 = 127.53, expected as 127, and Signed12Zero shifts 0 to 2048 for the same 127.
INSTANTIATE_TEST_SUITE_P(Precisions, Jpeg2000ScalingTest,
                         ::testing::Values(TScalingCase{"Unsigned12Max", 12, false, 4095, 255},
                                           TScalingCase{"Unsigned12Middle", 12, false, 2048, 127},
                                           TScalingCase{"Unsigned12Zero", 12, false, 0, 0},
                                           TScalingCase{"Signed8Min", 8, true, -128, 0},
                                           TScalingCase{"Signed8Max", 8, true, 127, 255},
                                           TScalingCase{"Signed8Zero", 8, true, 0, 128},
                                           TScalingCase{"Signed12Min", 12, true, -2048, 0},
                                           TScalingCase{"Signed12Zero", 12, true, 0, 127},
                                           TScalingCase{"Unsigned16Max", 16, false, 65535, 255},
                                           TScalingCase{"Unsigned4", 4, false, 7, 119},
                                           TScalingCase{"Unsigned24Max", 24, false, (1 << 24) - 1, 255}),
                         CaseName);

// ---------------------------------------------------------------------------

double Clamped(double value) {
    // Rounds to the nearest integer under the current rounding mode, then limits the result to a
    // byte's range, so the expected values can be computed in doubles.
    return std::clamp(std::nearbyint(value), 0.0, 255.0);
}

TEST(Jpeg2000Load, SubsampledSyccBecomesRgbWithEachChromaSampleCoveringTwoByTwo) {
    // 5 x 3: the last column and row are covered by chroma samples of their own.
    const auto luma = [](int x, int y) { return 40 + x * 30 + y * 20; };
    const auto cb = [](int x, int y) { return 60 + x * 50 + y * 40; };
    const auto cr = [](int x, int y) { return 200 - x * 45 - y * 70; };
    TPicture picture;
    picture.Width = 5;
    picture.Height = 3;
    picture.ColourSpace = OPJ_CLRSPC_SYCC;
    picture.Components = {Plane(luma), Plane(cb), Plane(cr)};
    for (int i = 1; i < 3; ++i) {
        picture.Components[size_t(i)].Dx = 2;
        picture.Components[size_t(i)].Dy = 2;
    }
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, TContainer::Jp2));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(bitmap.Width(), 5);
    ASSERT_EQ(bitmap.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const double Y = luma(x, y);
            // Chroma is sampled every second pixel, so pixel (x, y) uses chroma sample (x / 2, y /
            // 2). Column 4 uses chroma column 2, and row 2 uses chroma row 1.
            const double Cb = cb(x / 2, y / 2) - 128.0;
            const double Cr = cr(x / 2, y / 2) - 128.0;
            // Expected bytes follow the usual YCbCr-to-RGB equations with chroma centred on 128,
            // listed in blue, green, red order.
            const std::array<int, 4> expected{int(Clamped(Y + 1.772 * Cb)),
                                              int(Clamped(Y - 0.34414 * Cb - 0.71414 * Cr)),
                                              int(Clamped(Y + 1.402 * Cr)), -1};
            ASSERT_EQ(PixelBytes(bitmap, x, y), expected) << "pixel " << x << "," << y;
        }
}

// The first pixel has all three components at 128, so both chroma differences are zero and it
// comes out plain grey 128.
TEST(Jpeg2000Load, NeutralSyccIsGreyAndSaturatedIsClamped) {
    TPicture picture;
    picture.Width = 2;
    picture.ColourSpace = OPJ_CLRSPC_SYCC;
    picture.Components = {Plane([](int x, int) { return x == 0 ? 128 : 76; }),
                          Plane([](int x, int) { return x == 0 ? 128 : 85; }),
                          Plane([](int x, int) { return x == 0 ? 128 : 255; })};
    const TJpeg2000Bitmap bitmap = Load(Encode(picture, TContainer::Jp2));
    EXPECT_EQ(PixelBytes(bitmap, 0, 0), (std::array<int, 4>{128, 128, 128, -1}));
    // For Y 76, Cb 85 and Cr 255, red is 76 + 1.402 * 127 = 254.05, giving 254. Green is 76 +
    // 0.34414 * 43 - 0.71414 * 127 = 0.10, giving 0. Blue is 76 - 1.772 * 43 = -0.20, clamped to
    // 0.
    EXPECT_EQ(PixelBytes(bitmap, 1, 0), (std::array<int, 4>{0, 0, 254, -1}));
}

// ---------------------------------------------------------------------------

struct TSaveCase {
    const char* Name;
    TPixelFormat Format;
    // How many components the saved file must declare: three for grey and RGB bitmaps, four when
    // the bitmap has an alpha byte.
    int Components;
};

class Jpeg2000SaveTest : public ::testing::TestWithParam<TSaveCase> {};

// Fills every pixel byte from a linear congruential generator with a fixed seed, so each run and
// each call with the same arguments gets the same bytes.
TJpeg2000Bitmap NoisyBitmap(TPixelFormat format, int width, int height) {
    TJpeg2000Bitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    // The seed is reset on every call, so two bitmaps of equal format and size are identical.
    quint32 state = 12345;
    const int rowBytes = width * TBitmap::BytesPerPixel(format);
    for (int y = 0; y < height; ++y) {
        uchar* line = bitmap.ScanLine(y);
        for (int i = 0; i < rowBytes; ++i) {
            // Only the top byte of the 32-bit state is kept, since the low bits of such a
            // generator repeat in short cycles.
            state = state * 1664525u + 1013904223u;
            line[i] = uchar(state >> 24);
        }
    }
    return bitmap;
}

TEST_P(Jpeg2000SaveTest, WritesJp2WithTypedEightBitComponents) {
    const TJpeg2000Bitmap bitmap = NoisyBitmap(GetParam().Format, 9, 6);
    const QByteArray file = Save(bitmap);
    // Saving always produces the same eight-byte prefix that the load tests treat as the JP2 form,
    // never a bare codestream.
    ASSERT_TRUE(file.startsWith(QByteArray::fromHex("0000000C6A502020")));

    // Read back with the codec itself, to see what the file declares.
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    // A private copy, because the read callback reaches the data through a non-const pointer.
    QByteArray copy = file;
    struct TSource {
        QByteArray* Data;
        qint64 Position;
    } source{&copy, 0};
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_stream_set_user_data(stream, &source, nullptr);
    opj_stream_set_user_data_length(stream, OPJ_UINT64(copy.size()));
    // The capture-free lambda converts to the plain function pointer OpenJPEG expects. The
    // stream's state lives in source and reaches the lambda through the user pointer.
    opj_stream_set_read_function(stream, [](void* buffer, OPJ_SIZE_T count, void* user) -> OPJ_SIZE_T {
        auto* s = static_cast<TSource*>(user);
        const qint64 n = std::min<qint64>(qint64(count), s->Data->size() - s->Position);
        // Returning (OPJ_SIZE_T)-1 tells OpenJPEG the stream has ended; returning 0 would not.
        if (n <= 0)
            return OPJ_SIZE_T(-1);
        std::memcpy(buffer, s->Data->constData() + s->Position, size_t(n));
        s->Position += n;
        return OPJ_SIZE_T(n);
    });
    opj_image_t* image = nullptr;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    ASSERT_TRUE(opj_setup_decoder(codec, &parameters));
    ASSERT_TRUE(opj_read_header(stream, codec, &image));
    // The colour box is applied while decoding.
    ASSERT_TRUE(opj_decode(codec, stream, image));
    // An 8-bit grey bitmap counts as three components here, so grey is saved as RGB.
    EXPECT_EQ(int(image->numcomps), GetParam().Components);
    EXPECT_EQ(image->color_space, OPJ_CLRSPC_SRGB);
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        EXPECT_EQ(image->comps[i].prec, 8u);
        EXPECT_EQ(image->comps[i].sgnd, 0u);
        // Only component 3 may carry the alpha flag. In three-component files no component has it,
        // and in four-component files exactly the last one does.
        EXPECT_EQ(image->comps[i].alpha != 0, i == 3) << "component " << i;
    }
    opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
}

TEST_P(Jpeg2000SaveTest, LosslessRoundTripGivesIdenticalPixels) {
    TJpeg2000Bitmap bitmap = NoisyBitmap(GetParam().Format, 37, 23);
    bitmap.SetLosslessCompression(true);
    const TJpeg2000Bitmap loaded = Load(Save(bitmap));

    TBitmap expected = bitmap;
    // The reference is the original bitmap converted by TBitmap itself, so a grey source is
    // compared with its own 24-bit expansion.
    expected.SetPixelFormat(GetParam().Components == 4 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    ASSERT_EQ(loaded.PixelFormat(), expected.PixelFormat());
    ASSERT_EQ(loaded.Width(), 37);
    ASSERT_EQ(loaded.Height(), 23);
    const size_t rowBytes = size_t(37 * TBitmap::BytesPerPixel(expected.PixelFormat()));
    for (int y = 0; y < 23; ++y)
        ASSERT_EQ(std::memcmp(loaded.ScanLine(y), expected.ScanLine(y), rowBytes), 0) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, Jpeg2000SaveTest,
                         ::testing::Values(TSaveCase{"Grey8", TPixelFormat::pf8bit, 3},
                                           TSaveCase{"Rgb24", TPixelFormat::pf24bit, 3},
                                           TSaveCase{"Rgba32", TPixelFormat::pf32bit, 4}),
                         CaseName);

TEST(Jpeg2000Save, LossySavingIsSmallerAndKeepsTheSize) {
    // A smooth picture, so that the lossy file stays close to the original.
    TJpeg2000Bitmap bitmap;
    bitmap.SetSize(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uchar* pixel = bitmap.ScanLine(y) + x * 3;
            pixel[0] = uchar(x * 4);
            pixel[1] = uchar(y * 5);
            pixel[2] = uchar((x + y) * 2);
        }
    // A new bitmap starts lossy at quality 80, and the lossy save below relies on those defaults.
    EXPECT_FALSE(bitmap.LosslessCompression());
    EXPECT_EQ(bitmap.CompressionQuality(), 80);
    const QByteArray lossy = Save(bitmap);
    bitmap.SetLosslessCompression(true);
    const QByteArray lossless = Save(bitmap);
    // The lossy file must be strictly smaller than the lossless one of the same pixels.
    EXPECT_LT(lossy.size(), lossless.size());

    const TJpeg2000Bitmap loaded = Load(lossy);
    ASSERT_EQ(loaded.Width(), 64);
    ASSERT_EQ(loaded.Height(), 48);
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int i = 0; i < 64 * 3; ++i)
            worst = std::max(worst, std::abs(int(loaded.ScanLine(y)[i]) - int(bitmap.ScanLine(y)[i])));
    // The largest difference of any byte from the original must stay below 40 on this smooth
    // gradient.
    EXPECT_LT(worst, 40);
}

TEST(Jpeg2000Save, TinyPicturesSaveAndComeBack) {
    // Covers a single pixel, a one-pixel-wide column and a picture smaller than any code-block,
    // each both lossy and lossless.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{1, 40}, std::pair{3, 2}}) {
        for (const bool lossless : {false, true}) {
            TJpeg2000Bitmap bitmap = NoisyBitmap(TPixelFormat::pf24bit, width, height);
            bitmap.SetLosslessCompression(lossless);
            const TJpeg2000Bitmap loaded = Load(Save(bitmap));
            ASSERT_EQ(loaded.Width(), width);
            ASSERT_EQ(loaded.Height(), height);
            if (lossless) {
                // Only the lossless save is compared byte for byte, and only on row 0.
                EXPECT_EQ(std::memcmp(loaded.ScanLine(0), bitmap.ScanLine(0), size_t(width) * 3), 0);
            }
        }
    }
}

TEST(Jpeg2000Save, EmptyBitmapCannotBeSavedAndNothingIsWritten) {
    const TJpeg2000Bitmap bitmap;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        bitmap.SaveToStream(buffer);
        FAIL() << "saved an empty bitmap";
    } catch (const EJpeg2000Error& error) {
        EXPECT_EQ(error.Message(), "Failed to create JPEG 2000 image struct for saving");
    }
    // The failure must come before any byte is written, so a caller's stream is left untouched.
    EXPECT_TRUE(buffer.data().isEmpty());
}

TEST(Jpeg2000Save, LossyRateFollowsQualityForLargePictures) {
    // The sample count of such a picture passes 2^31 and must not overflow.
    EXPECT_NEAR(Jpeg2000LossyRate(80, 40000, 30000, 4), 12.25, 0.01);
    EXPECT_NEAR(Jpeg2000LossyRate(100, 40000, 30000, 3), 2.25, 0.01);
    EXPECT_NEAR(Jpeg2000LossyRate(1, 40000, 30000, 3), 129.96, 0.05);
    EXPECT_NEAR(Jpeg2000LossyRate(80, 4000, 3000, 3), 12.25, 0.05);
    // The header overhead dominates tiny pictures.
    EXPECT_LT(Jpeg2000LossyRate(80, 1, 1, 3), 1.0f);
}

TEST(Jpeg2000Save, LossyRateRoundsOnlyBAndTheDenominatorToSingle) {
    // Sizes where rounding the sample count or the partial sums to single
    // precision moves the rate by an ulp.
    const struct {
        int Quality, Width, Height, Channels;
    } cases[] = {{80, 15, 480, 3}, {80, 57, 100, 4}, {80, 29, 768, 4}, {1, 8, 1080, 3}, {80, 4000, 3000, 3}};
    for (const auto& c : cases) {
        // The expected value is worked out in long double, and only b, the denominator and the
        // final quotient are rounded to float. Any other rounding step shows up as an exact
        // mismatch.
        const int q = 115 - c.Quality;
        const float b = float(100.0L / (long double)(q * q));
        const long double n = (long double)(qint64(c.Width) * c.Height * c.Channels);
        // The per-channel constant starts counting from the second channel: three channels add 284
        // and four add 426.
        const float denominator = float(n * b + 550.0L + 142.0L * (c.Channels - 1));
        const float expected = float(n / denominator);
        EXPECT_EQ(Jpeg2000LossyRate(c.Quality, c.Width, c.Height, c.Channels), expected)
            << c.Quality << " " << c.Width << "x" << c.Height << "x" << c.Channels;
    }
}

TEST(Jpeg2000Save, QualityOutsideItsRangeIsRefused) {
    TJpeg2000Bitmap bitmap;
    // Both neighbours of the valid range 1 to 100 must throw, and a refused value must not stop a
    // later valid value from being set.
    for (const int quality : {0, 101}) {
        try {
            bitmap.SetCompressionQuality(quality);
            ADD_FAILURE() << "accepted " << quality;
        } catch (const EOutOfRange& error) {
            EXPECT_EQ(error.Message(),
                      QStringLiteral("The compression quality must be 1 to 100, not %1").arg(quality));
        }
    }
    bitmap.SetCompressionQuality(100);
    EXPECT_EQ(bitmap.CompressionQuality(), 100);
}

// ---------------------------------------------------------------------------

struct TUnknownCase {
    const char* Name;
    QByteArray Bytes;
};

class Jpeg2000UnknownTypeTest : public ::testing::TestWithParam<TUnknownCase> {};

// Two leading bytes are skipped first. The position must return to 2, so the caller can hand the
// stream to another reader after the refusal.
TEST_P(Jpeg2000UnknownTypeTest, IsRefusedWithThePositionUnchanged) {
    QBuffer buffer;
    buffer.setData(QByteArray("xy") + GetParam().Bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(2);
    TJpeg2000Bitmap bitmap;
    try {
        bitmap.LoadFromStream(buffer);
        FAIL() << "loaded";
    } catch (const EJpeg2000Error& error) {
        EXPECT_EQ(error.Message(), "Unknown JPEG 2000 file type");
    }
    // The rejection must also leave the position unchanged when the stream holds fewer bytes than
    // the signature needs.
    EXPECT_EQ(buffer.pos(), 2);
}

// Covers foreign formats, an empty stream and prefixes one byte short of the two signatures that
// load elsewhere. A prefix cut short must not be taken as a match.
INSTANTIATE_TEST_SUITE_P(
    Signatures, Jpeg2000UnknownTypeTest,
    ::testing::Values(TUnknownCase{"Jpeg", QByteArray::fromHex("FFD8FFE000104A46494600010100")},
                      TUnknownCase{"SevenBytesOfJp2", QByteArray::fromHex("0000000C6A5020")},
                      TUnknownCase{"SevenBytesOfCodestream", QByteArray::fromHex("FF4FFF51002F00")},
                      TUnknownCase{"Empty", QByteArray()},
                      TUnknownCase{"Png", QByteArray::fromHex("89504E470D0A1A0A0000")}),
    CaseName);

TEST(Jpeg2000Errors, BrokenDataAfterASignatureFailsToDecode) {
    EXPECT_EQ(LoadError(QByteArray::fromHex("0000000C6A502020") + QByteArray(40, 'x')),
              "JPEG 2000 image decoding failed");
    EXPECT_EQ(LoadError(QByteArray::fromHex("FF4FFF51") + QByteArray(40, '\0')),
              "JPEG 2000 image decoding failed");
    // The first 30 bytes of a valid codestream pass the signature check but fail when the codec
    // reads them.
    EXPECT_EQ(LoadError(SmallCodestream().left(30)), "JPEG 2000 image decoding failed");
}

// The SIZ marker of a codestream: Xsiz and Ysiz at 8, tile size XTsiz, YTsiz at 24.
QByteArray WithAnnouncedSize(QByteArray codestream, quint32 width, quint32 height) {
    // Writes the value as four big-endian bytes; for example 60000 is written as 00 00 EA 60.
    const auto put = [&](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            codestream[offset + i] = char(value >> (24 - 8 * i));
    };
    put(8, width);
    put(12, height);
    // The tile size is set equal to the picture size, so the announced picture is one single tile.
    put(24, width);
    put(28, height);
    return codestream;
}

TEST(Jpeg2000Errors, HugeAnnouncedSizeIsRefusedBeforeDecoding) {
    // Only the header is changed and no sample data is added. The test therefore expects the size
    // check, whose codec message mentions "too large", to refuse the file without decoding.
    const QByteArray huge = WithAnnouncedSize(SmallCodestream(), 60000, 60000);
    try {
        Load(huge);
        FAIL() << "loaded";
    } catch (const EJpeg2000Error& error) {
        EXPECT_EQ(error.Message(), "JPEG 2000 image decoding failed");
        // CodecMessage holds the codec's own text, kept apart from the adaptor's fixed Message.
        EXPECT_TRUE(error.CodecMessage().contains("too large")) << error.CodecMessage().toStdString();
    }
}

// Runs the body with the process's standard error sent to a file, and gives
// back what was written there.
template <typename Body> std::string StandardErrorOf(Body body) {
    // Flushes first, so text buffered before the capture goes to the real standard error, not into
    // the file.
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    // Keeps a duplicate of the original descriptor, so it can be put back after the body has run.
    const int saved = dup(fileno(stderr));
    // Points descriptor 2 at the temporary file. Output from C code such as the codec lands there
    // as well, not only output through the stderr stream.
    dup2(fileno(capture), fileno(stderr));
    body();
    std::fflush(stderr);
    // Flushes again before restoring, so text still buffered from the body goes into the file.
    dup2(saved, fileno(stderr));
    close(saved);
    std::rewind(capture);
    std::string text;
    char chunk[256];
    // Reads the capture back in 256-byte chunks until fread returns 0.
    while (size_t n = std::fread(chunk, 1, sizeof(chunk), capture))
        text.append(chunk, n);
    std::fclose(capture);
    return text;
}

TEST(Jpeg2000Errors, TruncatedAndFlippedFilesFailQuietlyOrLoad) {
    // Every cut and a byte flip at every offset: the codec may still make a
    // picture of what is left, but nothing may crash, and the codec's
    // complaints stay out of the console.
    int failures = 0;
    const std::string console = StandardErrorOf([&] {
        // Each fixture is cut to every shorter length, and each of its bytes is altered once. A
        // load may throw any EOrvoError or succeed, but a successful load must give a width of at
        // least 1.
        for (const QByteArray& file : {SmallJp2(), SmallCodestream()}) {
            for (qsizetype length = 0; length < file.size(); ++length) {
                try {
                    Load(file.left(length));
                } catch (const EOrvoError&) {
                    ++failures;
                }
            }
            for (qsizetype offset = 0; offset < file.size(); ++offset) {
                QByteArray flipped = file;
                // XOR with 0xA5 changes four bits of the byte, so the altered byte always differs
                // from the original.
                flipped[offset] = char(flipped[offset] ^ 0xA5);
                try {
                    const TJpeg2000Bitmap bitmap = Load(flipped);
                    EXPECT_GE(bitmap.Width(), 1);
                } catch (const EOrvoError&) {
                    ++failures;
                }
            }
        }
    });
    EXPECT_GT(failures, 0);
    // Nothing may reach standard error, so the codec's warnings and errors must be routed
    // somewhere other than the console.
    EXPECT_EQ(console, "");
}

TEST(Jpeg2000Errors, CodecErrorsAreCollected) {
    try {
        Load(SmallCodestream().left(30));
        FAIL() << "loaded";
    } catch (const EJpeg2000Error& error) {
        // The collected codec text must not be empty, so the fixed adaptor message is not the only
        // detail a caller gets.
        EXPECT_FALSE(error.CodecMessage().isEmpty());
    }
}

// ---------------------------------------------------------------------------

struct TThreadCase {
    const char* Name;
    std::function<QByteArray()> File;
};

class Jpeg2000ThreadTest : public ::testing::TestWithParam<TThreadCase> {};

// Like Load, but sets the decoder thread count before loading.
TJpeg2000Bitmap LoadWithThreads(const QByteArray& bytes, int threads) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TJpeg2000Bitmap bitmap;
    // The count has to be set before LoadFromStream, since it is read for the decode.
    bitmap.SetDecoderThreadCount(threads);
    bitmap.LoadFromStream(buffer);
    return bitmap;
}

// Lossy files too: their wavelet is in floating point, where a change in the
// order of work could show first.
QByteArray LossyNoise(TPixelFormat format, int width, int height) {
    TJpeg2000Bitmap bitmap = NoisyBitmap(format, width, height);
    bitmap.SetCompressionQuality(40);
    return Save(bitmap);
}

TEST_P(Jpeg2000ThreadTest, EveryThreadCountGivesTheSinglePixels) {
    const QByteArray file = GetParam().File();
    const TJpeg2000Bitmap single = LoadWithThreads(file, 1);
    ASSERT_GT(single.Width(), 0);
    const int rowBytes = single.Width() * TBitmap::BytesPerPixel(single.PixelFormat());
    // Each of these counts must give exactly the same bytes as one thread, row by row, including
    // the lossy files.
    for (int threads : {0, 2, 3, 8}) {
        const TJpeg2000Bitmap multi = LoadWithThreads(file, threads);
        ASSERT_EQ(multi.PixelFormat(), single.PixelFormat()) << threads << " threads";
        ASSERT_EQ(multi.Width(), single.Width()) << threads << " threads";
        ASSERT_EQ(multi.Height(), single.Height()) << threads << " threads";
        for (int y = 0; y < single.Height(); ++y)
            ASSERT_EQ(std::memcmp(multi.ScanLine(y), single.ScanLine(y), size_t(rowBytes)), 0)
                << threads << " threads, row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Jpeg2000ThreadTest,
    ::testing::Values(TThreadCase{"SmallJp2", SmallJp2}, TThreadCase{"SmallCodestream", SmallCodestream},
                      // Many code-blocks in several resolution levels, for the threads to share.
                      TThreadCase{"RgbManyCodeBlocks",
                                  [] { return Encode(RgbPicture(300, 211), TContainer::Jp2); }},
                      TThreadCase{"Grey12Bit",
                                  [] {
                                      TPicture picture;
                                      picture.Width = 260;
                                      picture.Height = 140;
                                      picture.ColourSpace = OPJ_CLRSPC_GRAY;
                                      picture.Components = {
                                          Plane([](int x, int y) { return (x * 13 + y * 29) % 4096; }, 12)};
                                      return Encode(picture, TContainer::Codestream);
                                  }},
                      TThreadCase{"LossyRgb", [] { return LossyNoise(TPixelFormat::pf24bit, 333, 190); }},
                      TThreadCase{"LossyRgba", [] { return LossyNoise(TPixelFormat::pf32bit, 190, 333); }}),
    CaseName);

// A new bitmap reports 0 threads, and -1 is refused with EOutOfRange; this test checks no other
// values.
TEST(Jpeg2000Threads, NegativeCountIsRefusedAndZeroMeansOnePerCore) {
    TJpeg2000Bitmap bitmap;
    EXPECT_EQ(bitmap.DecoderThreadCount(), 0);
    EXPECT_THROW(bitmap.SetDecoderThreadCount(-1), EOutOfRange);
    bitmap.SetDecoderThreadCount(2);
    EXPECT_EQ(bitmap.DecoderThreadCount(), 2);
}

// ---------------------------------------------------------------------------

class Jpeg2000FileTest : public ::testing::Test {
  protected:
    // Writes the bytes into the temporary folder and returns the path. An open failure only
    // records a test failure, and the path is returned anyway.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = Folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Every file is created in this folder, which is removed with the fixture at the end of each
    // test.
    QTemporaryDir Folder;
};

TEST_F(Jpeg2000FileTest, LoaderGivesAPlainBitmapCopy) {
    const std::unique_ptr<TBitmap> bitmap = LoadJpeg2000File(Write("gradient.jp2", SmallJp2()));
    ASSERT_NE(bitmap, nullptr);
    // The loader returns a plain TBitmap, not the JPEG 2000 subclass, so the caller gets no
    // adaptor settings.
    EXPECT_EQ(dynamic_cast<TJpeg2000Bitmap*>(bitmap.get()), nullptr);
    EXPECT_EQ(bitmap->Width(), 16);
    EXPECT_EQ(bitmap->Height(), 12);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(PixelBytes(*bitmap, 15, 11), (std::array<int, 4>{208, 220, 240, -1}));
}

TEST_F(Jpeg2000FileTest, LoaderGivesNoneForEveryFailure) {
    EXPECT_EQ(LoadJpeg2000File(Folder.filePath("missing.jp2")), nullptr);
    EXPECT_EQ(LoadJpeg2000File(Write("empty.jp2", {})), nullptr);
    // Each failure below comes back as nullptr instead of an exception: a missing file, an empty
    // file, a foreign format, a cut codestream and an oversized header.
    EXPECT_EQ(LoadJpeg2000File(Write("photo.jp2", QByteArray::fromHex("FFD8FFE000104A464946"))), nullptr);
    EXPECT_EQ(LoadJpeg2000File(Write("cut.j2k", SmallCodestream().left(60))), nullptr);
    // 100000 by 100000 is larger than the 60000 case that load refuses with its "too large" codec
    // message.
    EXPECT_EQ(LoadJpeg2000File(Write("huge.j2k", WithAnnouncedSize(SmallCodestream(), 100000, 100000))),
              nullptr);
}

// A width of 40000 does not fit in a signed 16-bit value, so this checks that the loader accepts
// sides above 32767.
TEST_F(Jpeg2000FileTest, LoaderTakesSidesAbove32767) {
    TPicture picture;
    picture.Width = 40000;
    picture.Height = 2;
    picture.ColourSpace = OPJ_CLRSPC_GRAY;
    picture.Components = {Plane([](int x, int) { return x % 251; })};
    const std::unique_ptr<TBitmap> bitmap =
        LoadJpeg2000File(Write("wide.j2k", Encode(picture, TContainer::Codestream)));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 40000);
    // The last pixel of row 1 must hold 39999 % 251, so the whole width was decoded.
    EXPECT_EQ(bitmap->ScanLine(1)[39999], 39999 % 251);
}

TEST_F(Jpeg2000FileTest, SaveToFileAndLoadFromFileRoundTrip) {
    TJpeg2000Bitmap bitmap = NoisyBitmap(TPixelFormat::pf24bit, 5, 4);
    bitmap.SetLosslessCompression(true);
    const QString path = Folder.filePath("saved.jp2");
    bitmap.SaveToFile(path);
    TJpeg2000Bitmap loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(std::memcmp(loaded.ScanLine(3), bitmap.ScanLine(3), 15), 0);
    EXPECT_THROW(loaded.LoadFromFile(Folder.filePath("missing.jp2")), EFileError);
    // Saving into a folder that does not exist must throw the write error, while loading a missing
    // file throws EFileError.
    EXPECT_THROW(bitmap.SaveToFile(Folder.filePath("missing/saved.jp2")), EFileWriteError);
}

TEST_F(Jpeg2000FileTest, PictureObjectOpensTheThreeExtensions) {
    for (const char* extension : {"jp2", "j2k", "jpc"}) {
        EXPECT_TRUE(TPictureFormats::IsRegistered(extension)) << extension;
        EXPECT_EQ(TPictureFormats::Description(extension), "JPEG 2000 Image") << extension;
    }
    // The file name is in upper case, so the extension is matched without regard to case, and the
    // codestream inside is found by its content.
    EXPECT_EQ(TPictureFormats::LoadFromFile(Write("X.JPC", SmallCodestream()))->Width(), 16);
    EXPECT_THROW(TPictureFormats::LoadFromFile(Write("photo.j2k", QByteArray("not a picture"))),
                 EJpeg2000Error);
}

} // namespace
