// PNG and GIF thumbnails are resampled while the picture decodes, a band of
// rows at a time; other formats are decoded whole and converted a strip at a
// time. Each must give exactly the bytes of loading the whole picture and
// resizing it, in every layout the loaders take, and refuse what they refuse.
// And the header read that tells whether a picture needs shrinking at all.

#include "PictureFixtures.h"
#include "PictureFolder.h"

#include "graphics/cGraphics.h"
#include "platform/OrvoExceptions.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <ostream>
#include <string>

using namespace Fixtures;

namespace {

// The whole picture, then ResizeBitmap to the thumbnail's size; the first
// difference from the thumbnail, or an empty text when they match byte for byte.
std::string DifferenceFromWholeLoad(const QString& file, const TBitmap& thumbnail, int filter) {
    const auto picture = LoadBitmapFromFile(file);
    if (!picture)
        return "the whole picture does not load";
    const auto reference = ResizeBitmap(*picture, thumbnail.Width(), thumbnail.Height(), filter);
    if (!reference)
        return "the whole picture does not resize";
    if (thumbnail.PixelFormat() != TPixelFormat::pf24bit)
        return "not 24-bit";
    for (int y = 0; y < thumbnail.Height(); ++y)
        if (std::memcmp(thumbnail.ScanLine(y), reference->ScanLine(y), size_t(thumbnail.Width()) * 3) != 0)
            return "row " + std::to_string(y) + " differs";
    return {};
}

// One side of the box is filled, the other is not exceeded.
bool FillsTheBox(const TBitmap& thumbnail, int boxWidth, int boxHeight) {
    return thumbnail.Width() <= boxWidth && thumbnail.Height() <= boxHeight &&
           (thumbnail.Width() == boxWidth || thumbnail.Height() == boxHeight);
}

struct PictureCase {
    std::string Name;
    QString FileName;
    QByteArray Bytes;
    int BoxWidth, BoxHeight;
    int Filter;
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.Name;
}

class StreamedThumbnail : public testing::TestWithParam<PictureCase> {};

TEST_P(StreamedThumbnail, MatchesLoadingThenResizingByteForByte) {
    const PictureCase& c = GetParam();
    PictureFolder dir;
    const QString file = dir.Put(c.FileName, c.Bytes);
    const auto thumbnail = LoadThumbnailBitmap(file, c.BoxWidth, c.BoxHeight, c.Filter);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_TRUE(FillsTheBox(*thumbnail, c.BoxWidth, c.BoxHeight))
        << thumbnail->Width() << " x " << thumbnail->Height();
    EXPECT_EQ(DifferenceFromWholeLoad(file, *thumbnail, c.Filter), "");
}

std::string PngName(const TPngLayout& layout) {
    const char* type = layout.ColourType == PNG_COLOR_TYPE_GRAY         ? "grey"
                       : layout.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA ? "grey_alpha"
                       : layout.ColourType == PNG_COLOR_TYPE_RGB        ? "rgb"
                       : layout.ColourType == PNG_COLOR_TYPE_RGB_ALPHA  ? "rgba"
                                                                        : "palette";
    return std::string(type) + "_" + std::to_string(layout.BitDepth) + (layout.Transparency ? "_trns" : "") +
           (layout.Interlaced ? "_interlaced" : "");
}

std::vector<PictureCase> Cases() {
    std::vector<PictureCase> cases;
    const std::vector<TPngLayout> layouts = {
        {PNG_COLOR_TYPE_GRAY, 1},
        {PNG_COLOR_TYPE_GRAY, 2},
        {PNG_COLOR_TYPE_GRAY, 4},
        {PNG_COLOR_TYPE_GRAY, 8},
        {PNG_COLOR_TYPE_GRAY, 16},
        {PNG_COLOR_TYPE_GRAY, 8, false, true},
        {PNG_COLOR_TYPE_GRAY, 16, false, true},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {PNG_COLOR_TYPE_RGB, 8},
        {PNG_COLOR_TYPE_RGB, 16},
        {PNG_COLOR_TYPE_RGB, 8, false, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {PNG_COLOR_TYPE_PALETTE, 1},
        {PNG_COLOR_TYPE_PALETTE, 2},
        {PNG_COLOR_TYPE_PALETTE, 4},
        {PNG_COLOR_TYPE_PALETTE, 8},
        {PNG_COLOR_TYPE_PALETTE, 4, false, true},
        {PNG_COLOR_TYPE_PALETTE, 8, false, true},
    };
    // Every layout, plain and interlaced, at a size that leaves a partial
    // strip of rows at the end and partial interlace blocks at both edges.
    for (TPngLayout layout : layouts)
        for (const bool interlaced : {false, true}) {
            layout.Interlaced = interlaced;
            cases.push_back({"png_" + PngName(layout), QStringLiteral("picture.png"),
                             EncodePngLayout(203, 91, layout), 64, 48, 2});
        }
    // Shapes: enlarged, a column, a single row, one pixel, a box larger on both sides.
    const TPngLayout rgb{PNG_COLOR_TYPE_RGB, 8};
    const TPngLayout rgbaInterlaced{PNG_COLOR_TYPE_RGB_ALPHA, 8, true};
    for (const auto& [name, width, height, boxWidth, boxHeight, filter] :
         {std::tuple{"17x5_enlarged", 17, 5, 100, 100, 5}, std::tuple{"3x479_column", 3, 479, 128, 72, 6},
          std::tuple{"1000x1_row", 1000, 1, 128, 72, 2}, std::tuple{"1x1", 1, 1, 10, 10, 0},
          std::tuple{"640x480_into_320x240", 640, 480, 320, 240, 4}}) {
        cases.push_back({std::string("png_rgb_") + name, QStringLiteral("picture.png"),
                         EncodePngLayout(width, height, rgb), boxWidth, boxHeight, filter});
        cases.push_back({std::string("png_rgba_interlaced_") + name, QStringLiteral("picture.png"),
                         EncodePngLayout(width, height, rgbaInterlaced), boxWidth, boxHeight, filter});
    }
    // Every filter once.
    for (int filter = 0; filter < 7; ++filter)
        cases.push_back({"png_palette_filter_" + std::to_string(filter), QStringLiteral("picture.png"),
                         EncodePngLayout(150, 100, {PNG_COLOR_TYPE_PALETTE, 8}), 40, 40, filter});

    // GIF: a frame covering the screen, one inside it, one past its edges; each
    // plain and interlaced, with and without a transparent index.
    for (const bool interlaced : {false, true})
        for (const int transparent : {-1, 5}) {
            const std::string suffix =
                std::string(interlaced ? "_interlaced" : "") + (transparent >= 0 ? "_transparent" : "");
            cases.push_back({"gif_covering" + suffix, QStringLiteral("picture.gif"),
                             EncodePatternGif(211, 97, QRect(0, 0, 211, 97), interlaced, transparent), 64, 48,
                             2});
            cases.push_back({"gif_inside" + suffix, QStringLiteral("picture.gif"),
                             EncodePatternGif(211, 97, QRect(30, 17, 100, 50), interlaced, transparent), 64,
                             48, 2});
            cases.push_back({"gif_past_the_edges" + suffix, QStringLiteral("picture.gif"),
                             EncodePatternGif(120, 60, QRect(50, 20, 150, 77), interlaced, transparent), 64,
                             48, 5});
        }

    // Decoded whole, converted a strip at a time: colour and palette BMPs.
    QImage palette = Pattern(150, 77).convertToFormat(QImage::Format_Indexed8);
    cases.push_back({"bmp_24_bit", QStringLiteral("picture.bmp"), EncodeBmp(Pattern(150, 77)), 64, 48, 2});
    cases.push_back({"bmp_palette", QStringLiteral("picture.bmp"), EncodeBmp(palette), 64, 48, 6});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, StreamedThumbnail, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<PictureCase>& param) { return param.param.Name; });

// Interlaced pictures are decoded a band at a time, the file read again for
// each band; these are over one band (32 MB as 32-bit rows), so rows on both
// sides of the band's edge must land where they belong.
TEST(StreamedThumbnail, InterlacedPicturesOverOneBandMatchByteForByte) {
    PictureFolder dir;
    const QString png =
        dir.Put(QStringLiteral("wide.png"), EncodePngLayout(4200, 2100, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true}));
    const QString gif =
        dir.Put(QStringLiteral("wide.gif"), EncodePatternGif(4200, 2100, QRect(0, 0, 4200, 2100), true, 5));
    for (const QString& file : {png, gif}) {
        const auto thumbnail = LoadThumbnailBitmap(file, 300, 300, 2);
        ASSERT_NE(thumbnail, nullptr) << file.toStdString();
        EXPECT_EQ(DifferenceFromWholeLoad(file, *thumbnail, 2), "") << file.toStdString();
    }
}

// What the whole load refuses, the thumbnail refuses, with a reason; and an
// interlaced picture too large to be read in a few bands is refused from its
// header, where the whole load (up to the loaders' limit) still takes it.
TEST(StreamedThumbnail, RefusesDamagedAndOversizedPictures) {
    PictureFolder dir;
    const QByteArray png = EncodePngLayout(120, 90, {PNG_COLOR_TYPE_RGB, 8});
    const QByteArray interlacedPng = EncodePngLayout(120, 90, {PNG_COLOR_TYPE_RGB, 8, true});
    const QByteArray gif = EncodePatternGif(120, 90, QRect(0, 0, 120, 90), false);
    const QByteArray interlacedGif = EncodePatternGif(120, 90, QRect(0, 0, 120, 90), true);
    struct Refused {
        const char* Name;
        QByteArray Bytes;
    };
    for (const Refused& c : {
             Refused{"cut.png", png.left(png.size() / 2)},
             Refused{"cut_interlaced.png", interlacedPng.left(interlacedPng.size() * 3 / 4)},
             Refused{"cut.gif", gif.left(gif.size() / 2)},
             Refused{"cut_interlaced.gif", interlacedGif.left(interlacedGif.size() * 3 / 4)},
             // The header says more rows than the data holds.
             Refused{"taller.png", WithPngSize(png, 120, 200)},
             Refused{"beyond_the_limit.png", WithPngSize(png, 20000, 20000)},
             Refused{"interlaced_16000.png", WithPngSize(interlacedPng, 16000, 16000)},
         }) {
        const QString file = dir.Put(QString::fromLatin1(c.Name), c.Bytes);
        EXPECT_EQ(LoadThumbnailBitmap(file, 64, 64, 2), nullptr) << c.Name;
        try {
            MakeThumbnailBitmap(file, 64, 64, 2);
            ADD_FAILURE() << c.Name << " made a thumbnail";
        } catch (const EOrvoError& error) {
            EXPECT_FALSE(error.Message().isEmpty()) << c.Name;
        }
    }
    const QString interlaced =
        dir.Put(QStringLiteral("interlaced.png"), WithPngSize(interlacedPng, 16000, 16000));
    try {
        MakeThumbnailBitmap(interlaced, 64, 64, 2);
        ADD_FAILURE() << "the interlaced picture made a thumbnail";
    } catch (const EOrvoError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Interlaced picture is too large for a thumbnail"));
    }
}

// The size from the header alone, for the viewer and the preview to choose
// between showing a picture whole and shrinking it while it decodes. A JPEG's
// comments, however long, are passed over.
TEST(ReadPictureSize, ReadsTheHeaderOfEveryFormatItShrinks) {
    PictureFolder dir;
    const QByteArray jpeg = EncodeJpeg(37, 21);
    const struct {
        const char* Name;
        QByteArray Bytes;
        QSize Size;
    } cases[] = {
        {"picture.jpg", jpeg, QSize(37, 21)},
        {"commented.jpg", WithJpegComments(jpeg, 4), QSize(37, 21)},
        {"picture.png", EncodePngLayout(203, 91, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true}), QSize(203, 91)},
        {"announced.png", WithPngSize(EncodePngLayout(8, 8, {}), 16000, 16000), QSize(16000, 16000)},
        {"picture.gif", EncodePatternGif(120, 60, QRect(50, 20, 150, 77), false), QSize(120, 60)},
        {"picture.bmp", EncodeBmp(Pattern(15, 7)), QSize(15, 7)},
        {"words.png", QByteArray("not a picture"), QSize()},
        {"cut.jpg", jpeg.left(10), QSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ReadPictureSize(dir.Put(QString::fromLatin1(c.Name), c.Bytes)), c.Size);
    }
    EXPECT_EQ(ReadPictureSize(dir.Path(QStringLiteral("missing.jpg"))), QSize());
}

} // namespace
