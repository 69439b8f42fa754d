// A JPEG thumbnail is resampled while the picture decodes, without the full-size
// bitmap. It must give exactly the bytes of the general way (load the whole
// picture, then resize it), and none where that gives none.

#include "PictureFixtures.h"
#include "PictureFolder.h"

#include "platform/OrvoExceptions.h"
#include "graphics/cGraphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

using namespace Fixtures;

namespace {

// The first difference of two thumbnails, or an empty text when they match byte for byte.
std::string Difference(const TBitmap* streamed, const TBitmap* reference) {
    if ((streamed == nullptr) != (reference == nullptr))
        return streamed == nullptr ? "only the reference gave a bitmap"
                                   : "only the streamed path gave a bitmap";
    if (streamed == nullptr)
        return {};
    if (streamed->Width() != reference->Width() || streamed->Height() != reference->Height())
        return "size " + std::to_string(streamed->Width()) + "x" + std::to_string(streamed->Height()) +
               " against " + std::to_string(reference->Width()) + "x" + std::to_string(reference->Height());
    if (streamed->PixelFormat() != TPixelFormat::pf24bit || reference->PixelFormat() != TPixelFormat::pf24bit)
        return "not 24-bit";
    for (int y = 0; y < streamed->Height(); ++y)
        if (std::memcmp(streamed->ScanLine(y), reference->ScanLine(y), size_t(streamed->Width()) * 3) != 0)
            return "row " + std::to_string(y) + " differs";
    return {};
}

// The general way, by hand: the whole picture, then ResizeBitmap to the size
// the thumbnail has (the size itself is checked through the BMP twin below).
std::unique_ptr<TBitmap> LoadThenResize(const QString& file, const TBitmap* streamed, int filter) {
    std::unique_ptr<TBitmap> picture = LoadBitmapFromFile(file);
    if (!picture || streamed == nullptr)
        return nullptr;
    return ResizeBitmap(*picture, streamed->Width(), streamed->Height(), filter);
}

struct StreamCase {
    std::string Name;
    int Width, Height;
    TJpegKind Kind;
    int BoxWidth, BoxHeight;
    int Filter;
    bool Loads; // whether a thumbnail is expected at all
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.Name;
}

class JpegThumbnail : public testing::TestWithParam<StreamCase> {};

TEST_P(JpegThumbnail, MatchesLoadingThenResizingByteForByte) {
    const StreamCase& c = GetParam();
    PictureFolder dir;
    const QString jpeg = dir.Put(QStringLiteral("photo.jpg"), EncodeJpeg(c.Width, c.Height, c.Kind));
    const auto streamed = LoadThumbnailBitmap(jpeg, c.BoxWidth, c.BoxHeight, c.Filter);
    EXPECT_EQ(streamed != nullptr, c.Loads);

    // The same pixels as a BMP take the general way through LoadThumbnailBitmap
    // itself, box arithmetic included (grey ones as an 8-bit grey-palette bitmap).
    const auto decoded = LoadBitmapFromFile(jpeg);
    ASSERT_NE(decoded, nullptr);
    const QString bmp = dir.Put(QStringLiteral("photo.bmp"), EncodeBmp(decoded->Image()));
    const auto twin = LoadThumbnailBitmap(bmp, c.BoxWidth, c.BoxHeight, c.Filter);
    EXPECT_EQ(Difference(streamed.get(), twin.get()), "");

    if (streamed) {
        const auto reference = LoadThenResize(jpeg, streamed.get(), c.Filter);
        EXPECT_EQ(Difference(streamed.get(), reference.get()), "");
    }
}

std::vector<StreamCase> StreamCases() {
    std::vector<StreamCase> cases = {
        // Heights that leave partial batches of rows at the end, odd widths.
        {"colour_333x97_into_64x64", 333, 97, TJpegKind::Colour, 64, 64, 2, true},
        {"colour_640x480_into_320x240", 640, 480, TJpegKind::Colour, 320, 240, 2, true},
        {"colour_97x333_into_64x64", 97, 333, TJpegKind::Colour, 64, 64, 2, true},
        {"colour_1001x17_into_100x100", 1001, 17, TJpegKind::Colour, 100, 100, 2, true},
        {"colour_17x5_enlarged_into_100x100", 17, 5, TJpegKind::Colour, 100, 100, 2, true},
        {"colour_1x1_into_10x10", 1, 1, TJpegKind::Colour, 10, 10, 2, true},
        {"colour_1x40_into_8x40", 1, 40, TJpegKind::Colour, 8, 40, 6, true},
        {"progressive_401x301_into_120x90", 401, 301, TJpegKind::Progressive, 120, 90, 2, true},
        {"progressive_64x48_enlarged", 64, 48, TJpegKind::Progressive, 200, 200, 5, true},
        {"cmyk_150x100_into_60x60", 150, 100, TJpegKind::Cmyk, 60, 60, 2, true},
        {"grey_333x97_into_64x64", 333, 97, TJpegKind::Grey, 64, 64, 2, true},
        {"grey_640x480_into_320x240", 640, 480, TJpegKind::Grey, 320, 240, 6, true},
        {"grey_7x5_enlarged_into_50x50", 7, 5, TJpegKind::Grey, 50, 50, 1, true},
        // A side that rounds to 0 keeps one pixel, averaged from the picture
        // along that side on both ways.
        {"colour_100x1_width_rounds_to_0", 1, 100, TJpegKind::Colour, 10, 10, 2, true},
        {"colour_2x4_into_1x1", 2, 4, TJpegKind::Colour, 1, 1, 2, true},
        {"colour_1000x3_height_rounds_to_0", 1000, 3, TJpegKind::Colour, 128, 72, 6, true},
        {"colour_3x479_width_rounds_to_0", 3, 479, TJpegKind::Colour, 128, 72, 2, true},
        {"grey_3x479_width_rounds_to_0", 3, 479, TJpegKind::Grey, 128, 72, 5, true},
        {"colour_2000x20_height_of_1", 2000, 20, TJpegKind::Colour, 100, 100, 0, true},
        // The resampler refuses a filter outside the table on both ways.
        {"colour_filter_7", 40, 30, TJpegKind::Colour, 20, 20, 7, false},
        {"grey_filter_minus_1", 40, 30, TJpegKind::Grey, 20, 20, -1, false},
    };
    // Every filter on a reduction and on an enlargement, colour and grey.
    for (int filter = 0; filter < 7; ++filter) {
        const std::string f = std::to_string(filter);
        cases.push_back({"colour_reduced_filter_" + f, 211, 157, TJpegKind::Colour, 50, 50, filter, true});
        cases.push_back({"grey_reduced_filter_" + f, 211, 157, TJpegKind::Grey, 50, 50, filter, true});
        cases.push_back({"colour_enlarged_filter_" + f, 13, 11, TJpegKind::Colour, 40, 40, filter, true});
        cases.push_back({"grey_enlarged_filter_" + f, 13, 11, TJpegKind::Grey, 40, 40, filter, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, JpegThumbnail, testing::ValuesIn(StreamCases()),
                         [](const testing::TestParamInfo<StreamCase>& param) { return param.param.Name; });

struct BrokenCase {
    std::string Name;
    TJpegKind Kind;
    double KeptFraction; // of the file's bytes; the rest is cut off
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.Name;
}

class BrokenJpegThumbnail : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenJpegThumbnail, GivesNoneOnBothWays) {
    const BrokenCase& c = GetParam();
    const QByteArray whole = EncodeJpeg(300, 200, c.Kind);
    PictureFolder dir;
    const QString file =
        dir.Put(QStringLiteral("cut.jpg"), whole.left(qsizetype(double(whole.size()) * c.KeptFraction)));
    EXPECT_EQ(LoadBitmapFromFile(file), nullptr);
    EXPECT_EQ(LoadThumbnailBitmap(file, 64, 64, 2), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenJpegThumbnail,
                         testing::Values(BrokenCase{"colour_cut_in_the_header", TJpegKind::Colour, 0.05},
                                         BrokenCase{"colour_cut_in_half", TJpegKind::Colour, 0.5},
                                         BrokenCase{"colour_last_bytes_missing", TJpegKind::Colour, 0.97},
                                         BrokenCase{"grey_cut_in_half", TJpegKind::Grey, 0.5},
                                         BrokenCase{"progressive_cut_in_half", TJpegKind::Progressive, 0.5},
                                         BrokenCase{"progressive_last_scan_missing", TJpegKind::Progressive,
                                                    0.9}),
                         [](const testing::TestParamInfo<BrokenCase>& param) { return param.param.Name; });

TEST(JpegThumbnailRefusals, SizeRuleAndSignatureOnlyGiveNone) {
    PictureFolder dir;
    const QByteArray jpeg = EncodeJpeg(40, 30);
    for (const auto& [name, bytes] :
         {std::pair{"too-wide.jpg", WithJpegSize(jpeg, 32768, 30)},
          std::pair{"zero-high.jpg", WithJpegSize(jpeg, 40, 0)},
          std::pair{"signature-only.jpg", QByteArray::fromHex("FFD8")},
          std::pair{"garbage.jpg", QByteArray::fromHex("FFD8") + QByteArray(500, 'x')}}) {
        const QString file = dir.Put(QString::fromLatin1(name), bytes);
        EXPECT_EQ(LoadBitmapFromFile(file), nullptr) << name;
        EXPECT_EQ(LoadThumbnailBitmap(file, 64, 64, 2), nullptr) << name;
    }
}

TEST(JpegThumbnailRefusals, BoxAssertionComesBeforeAValidJpegLoads) {
    PictureFolder dir;
    const QString file = dir.Put(QStringLiteral("fine.jpg"), EncodeJpeg(40, 30));
    try {
        LoadThumbnailBitmap(file, 64, 0, 2);
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& error) {
        EXPECT_EQ(error.Line(), 438);
    }
}

} // namespace
