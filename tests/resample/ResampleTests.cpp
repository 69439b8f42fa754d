/*
 * Tests the resampler: the table of seven filters and their kernel values, hand-computed rows,
 * shapes at the edges such as one-pixel sources and sides, source and target checks, and the
 * incremental TStretchStream. PlainStretch, a per-byte reference, filters each row horizontally
 * into a work bitmap rounded to bytes, then filters each column of that into the target.
 * StretchBitmap's vector passes must match its bytes exactly for every filter and for each
 * instruction set the CPU offers. Random pictures mix noise rows with hard-edged rows, so that
 * clamping of overshoot is exercised.
 */
#include "platform/Bitmap.h"
#include "platform/OrvoExceptions.h"
#include "graphics/ResampleFilters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// ------------------------------------------------------------------------------
// The plain algorithm, one byte at a time, written for these tests alone: the
// resampler's vector passes must give exactly its bytes.

struct PlainContributor {
    int Pixel;
    float Weight;
};

// Reflects an index outside [0, size) about the edges, repeating until it lands inside, without
// repeating the edge pixel. For size 4, -1 becomes 1, 4 becomes 3 and 5 becomes 2; for size 1
// every index becomes 0.
int PlainMirror(long long j, long long size) {
    while (j < 0 || j >= size)
        j = j < 0 ? -j : 2 * size - j - 1;
    return int(j);
}

std::vector<std::vector<PlainContributor>> PlainContributors(int dst, int src, TFilterProc kernel,
                                                             float support) {
    // The scale maps the first and last target pixels onto the first and last source pixels. For 2
    // to 3 it is 2, so the centres are 0, 0.5 and 1. A one-pixel source uses dst / src instead, to
    // avoid dividing by zero. With dst 1 and src above 1 the scale is 0, so the tests compare
    // those cases against a source averaged first.
    const float scale = src == 1 ? float(dst) / float(src) : float(dst - 1) / float(src - 1);
    std::vector<std::vector<PlainContributor>> lists(static_cast<size_t>(dst));
    for (int i = 0; i < dst; ++i) {
        const float center = float(i) / scale;
        // Enlarging samples the kernel at unit spacing around the centre. Reducing widens the
        // kernel by 1 / scale and divides each weight by the same factor, so the weights still sum
        // to about 1. For 4 to 3 with Box, fscale is 1.5 and each weight is 1 / 1.5.
        if (scale >= 1.0f) {
            for (long long j = (long long)std::floor(center - support);
                 j <= (long long)std::ceil(center + support); ++j) {
                const float w = kernel(center - float(j));
                // Zero weights are dropped, but pixels reached twice through mirroring stay as
                // separate entries and count twice.
                if (w != 0.0f)
                    lists[size_t(i)].push_back({PlainMirror(j, src), w});
            }
        } else {
            const float width = support / scale;
            const float fscale = 1.0f / scale;
            for (long long j = (long long)std::floor(center - width);
                 j <= (long long)std::ceil(center + width); ++j) {
                const float w = kernel((center - float(j)) / fscale) / fscale;
                if (w != 0.0f)
                    lists[size_t(i)].push_back({PlainMirror(j, src), w});
            }
        }
    }
    return lists;
}

// Clamps first, then rounds to nearest under the default rounding mode, where halves go to the
// even neighbour: 2.5 gives 2 and 3.5 gives 4.
uchar PlainByte(float sum) {
    if (sum > 255.0f)
        return 255;
    if (sum < 0.0f)
        return 0;
    return uchar(std::nearbyint(sum));
}

TBitmap PlainStretch(const TBitmap& source, int dw, int dh, TFilterProc kernel, float support) {
    const int sw = source.Width(), sh = source.Height();
    // The horizontal pass rounds to bytes, so the vertical pass works on rounded values and not on
    // exact sums; the resampler must round at the same point.
    TBitmap work(dw, sh, TPixelFormat::pf24bit);
    const auto horizontal = PlainContributors(dw, sw, kernel, support);
    for (int y = 0; y < sh; ++y)
        for (int i = 0; i < dw; ++i)
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (const auto& k : horizontal[size_t(i)])
                    sum += k.Weight * float(source.ScanLine(y)[k.Pixel * 3 + c]);
                work.ScanLine(y)[i * 3 + c] = PlainByte(sum);
            }
    TBitmap target(dw, dh, TPixelFormat::pf24bit);
    const auto vertical = PlainContributors(dh, sh, kernel, support);
    for (int x = 0; x < dw; ++x)
        for (int i = 0; i < dh; ++i)
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (const auto& k : vertical[size_t(i)])
                    sum += k.Weight * float(std::as_const(work).ScanLine(k.Pixel)[x * 3 + c]);
                target.ScanLine(i)[x * 3 + c] = PlainByte(sum);
            }
    return target;
}

// ------------------------------------------------------------------------------

TBitmap RandomPicture(int width, int height, std::mt19937& random) {
    TBitmap picture(width, height, TPixelFormat::pf24bit);
    std::uniform_int_distribution<int> byte(0, 255);
    // Half the rows noise, half flat runs with sharp edges, where overshoot shows.
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.ScanLine(y);
        // Even rows are random bytes. On odd rows x / 3 is the pixel and a further / 3 groups
        // pixels by threes, giving runs of three black pixels, then three white ones.
        for (int x = 0; x < width * 3; ++x)
            row[x] = (y % 2 == 0) ? uchar(byte(random)) : ((x / 3 / 3) % 2 == 0 ? 0 : 255);
    }
    return picture;
}

// A one-row picture of grey pixels, or of the given B, G, R triples.
TBitmap Row(const std::vector<std::array<uchar, 3>>& pixels) {
    // Bytes are stored in the order given, three per pixel, with no padding.
    TBitmap picture(int(pixels.size()), 1, TPixelFormat::pf24bit);
    for (size_t x = 0; x < pixels.size(); ++x)
        for (int c = 0; c < 3; ++c)
            picture.ScanLine(0)[x * 3 + size_t(c)] = pixels[x][size_t(c)];
    return picture;
}

TBitmap GreyRow(const std::vector<uchar>& values) {
    std::vector<std::array<uchar, 3>> pixels;
    for (uchar v : values)
        pixels.push_back({v, v, v});
    return Row(pixels);
}

const TResampleFilter& Filter(const char* name) {
    // A linear search by name. An unknown name raises std::runtime_error, which StretchError does
    // not catch, so a misspelt filter fails the test loudly.
    for (const auto& filter : ResampleFilters)
        if (filter.Name == QLatin1StringView(name))
            return filter;
    throw std::runtime_error("no such filter");
}

std::vector<TResampleSimd> AvailableSimd() {
    std::vector<TResampleSimd> result;
    // Only instruction sets the CPU supports are returned, so the loops below run the same checks
    // once per available set.
    for (auto simd : {TResampleSimd::Sse2, TResampleSimd::Avx2})
        if (ResampleSimdAvailable(simd))
            result.push_back(simd);
    return result;
}

// Runs StretchBitmap and returns its message, or "" when it did not raise.
QString StretchError(TBitmap& source, TBitmap& target, const char* filter = "Hermite") {
    // Only EOrvoError is turned into a message; anything else escapes and fails the test.
    try {
        StretchBitmap(source, target, Filter(filter).Kernel, Filter(filter).Support);
    } catch (const EOrvoError& e) {
        return e.Message();
    }
    return {};
}

// ------------------------------------------------------------------------------

TEST(ResampleFilterTable, RowsInIndexOrder) {
    // These arrays follow the same index order as ResampleFilters; the stream tests below take
    // Hermite as index 2 and Lanczos3 as index 6.
    const char* names[] = {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Mitchell", "Lanczos3"};
    const float supports[] = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 2.0f, 3.0f};
    const TFilterProc kernels[] = {BoxKernel,     TriangleKernel, HermiteKernel, BellKernel,
                                   BSplineKernel, MitchellKernel, Lanczos3Kernel};
    for (int i = 0; i < ResampleFilterCount; ++i) {
        EXPECT_EQ(ResampleFilters[size_t(i)].Name, QLatin1StringView(names[i]));
        EXPECT_EQ(ResampleFilters[size_t(i)].Support, supports[i]);
        EXPECT_EQ(ResampleFilters[size_t(i)].Kernel, kernels[i]);
    }
}

struct KernelCase {
    TFilterProc Kernel;
    float X;
    double Expected;
};

TEST(ResampleKernels, HandComputedValues) {
    // Box is 1 on (-0.5, 0.5], so 0.5 gives 1 and -0.5 gives 0. Hermite at 0.25 is 2(0.25)^3 -
    // 3(0.25)^2 + 1 = 0.03125 - 0.1875 + 1 = 0.84375. Each kernel is also checked at its support,
    // where it must be 0.
    const KernelCase cases[] = {
        {BoxKernel, 0.0f, 1.0},
        {BoxKernel, 0.5f, 1.0},
        {BoxKernel, -0.5f, 0.0},
        {BoxKernel, 0.51f, 0.0},
        {BoxKernel, -0.49f, 1.0},
        {TriangleKernel, -0.25f, 0.75},
        {TriangleKernel, 1.0f, 0.0},
        {HermiteKernel, 0.0f, 1.0},
        {HermiteKernel, -0.5f, 0.5},
        {HermiteKernel, 0.25f, 0.84375},
        {HermiteKernel, 1.0f, 0.0},
        {BellKernel, 0.0f, 0.75},
        {BellKernel, 0.5f, 0.5},
        {BellKernel, -1.0f, 0.125},
        {BellKernel, 1.5f, 0.0},
        {BSplineKernel, 0.0f, 2.0 / 3},
        {BSplineKernel, 1.0f, 1.0 / 6},
        {BSplineKernel, -1.5f, 0.125 / 6},
        {BSplineKernel, 2.0f, 0.0},
        {MitchellKernel, 0.0f, 16.0 / 18},
        {MitchellKernel, -1.0f, 1.0 / 18},
        {MitchellKernel, 1.5f, -0.2083333 / 6},
        {MitchellKernel, 2.0f, 0.0},
        {Lanczos3Kernel, 0.0f, 1.0},
        // sinc(0.5) * sinc(1/6) = (2 / pi) * (3 / pi)
        {Lanczos3Kernel, 0.5f, 6.0 / (std::numbers::pi * std::numbers::pi)},
        {Lanczos3Kernel, -2.0f, 0.0},
        {Lanczos3Kernel, 3.0f, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.Kernel(c.X), c.Expected, 2e-6) << "x = " << c.X;
    EXPECT_EQ(NormalizedSinc(0.0f), 1.0f);
    EXPECT_NEAR(NormalizedSinc(0.5f), 2.0 / std::numbers::pi, 1e-7);
}

struct RowCase {
    const char* Name;
    const char* Filter;
    std::vector<std::array<uchar, 3>> Source;
    int TargetWidth;
    std::vector<std::array<uchar, 3>> Expected;
};

// Readable case names in test listings.
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.Name;
}

class ResampleRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ResampleRows, GiveHandComputedBytes) {
    const RowCase& c = GetParam();
    // The same hand-computed bytes must come out for each available instruction set.
    for (auto simd : AvailableSimd()) {
        TBitmap source = Row(c.Source);
        TBitmap target(c.TargetWidth, 1, TPixelFormat::pf24bit);
        StretchBitmap(source, target, Filter(c.Filter).Kernel, Filter(c.Filter).Support, simd);
        for (int x = 0; x < c.TargetWidth; ++x)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(target.ScanLine(0)[x * 3 + ch], c.Expected[size_t(x)][size_t(ch)])
                    << "pixel " << x << " byte " << ch;
    }
}

using P = std::array<uchar, 3>;

INSTANTIATE_TEST_SUITE_P(
    Small, ResampleRows,
    ::testing::Values(
        // Target 1 sits at 0.5 between the two source pixels: the Box kernel is 1
        // at +0.5 (pixel 0) and 0 at -0.5 (pixel 1).
        RowCase{"BoxTieGoesLeft",
                "Box",
                {P{10, 60, 200}, P{30, 90, 100}},
                3,
                {P{10, 60, 200}, P{10, 60, 200}, P{30, 90, 100}}},
        // Half way between the pixels Triangle weighs both 0.5: sums 2.5, 3.5, 0.5.
        RowCase{
            "HalvesGoToEven", "Triangle", {P{5, 7, 1}, P{0, 0, 0}}, 3, {P{5, 7, 1}, P{2, 4, 0}, P{0, 0, 0}}},
        // 4 -> 3 with Box: scale 2/3, weights 1 / 1.5; the middle target takes
        // two pixels (sum 340, clamped), the outer ones one each (170).
        RowCase{"BoxReductionClampsHigh",
                "Box",
                {P{255, 255, 0}, P{255, 255, 0}, P{255, 255, 3}, P{255, 255, 3}},
                3,
                {P{170, 170, 0}, P{255, 255, 2}, P{170, 170, 2}}},
        // One source pixel, enlarged: xscale = 50 and every target column draws
        // on pixel 0 (its right neighbour mirrors back onto it).
        RowCase{"OnePixelWide",
                "Triangle",
                {P{17, 128, 255}},
                5,
                {P{17, 128, 255}, P{17, 128, 255}, P{17, 128, 255}, P{17, 128, 255}, P{17, 128, 255}}}),
    [](const auto& row) { return std::string(row.param.Name); });

// Target 3 of 7 lies 1.5 from pixel 0, where Mitchell is -0.0347: a lone bright
// first pixel sums to -8.85 there (clamped to 0), a lone dark one to 263.9
// (clamped to 255). Only that pixel is hand-computed.
TEST(ResampleRowsClamp, MitchellOvershootIsClamped) {
    // Channel 0 is bright only in the first pixel, and channel 1 is dark only there, which gives
    // the two overshoots described above.
    TBitmap source = Row({P{255, 0, 0}, P{0, 255, 0}, P{0, 255, 0}, P{0, 255, 0}});
    TBitmap target(7, 1, TPixelFormat::pf24bit);
    StretchBitmap(source, target, MitchellKernel, 2.0f);
    EXPECT_EQ(target.ScanLine(0)[3 * 3 + 0], 0);
    EXPECT_EQ(target.ScanLine(0)[3 * 3 + 1], 255);
}

TEST(ResampleShapes, OnePixelSourcesInEitherDirection) {
    for (const auto& filter : ResampleFilters) {
        SCOPED_TRACE(filter.Name.toString().toStdString());
        // Grey 200 is far enough from both ends that any overshoot would show as a value other
        // than 199 to 201.
        TBitmap pixel = GreyRow({200});
        TBitmap wide(50, 1, TPixelFormat::pf24bit);
        StretchBitmap(pixel, wide, filter.Kernel, filter.Support);
        TBitmap tall(1, 40, TPixelFormat::pf24bit);
        StretchBitmap(pixel, tall, filter.Kernel, filter.Support);
        // Weights sum to about 1 but are not normalised: allow one step.
        for (int x = 0; x < 50; ++x)
            EXPECT_NEAR(wide.ScanLine(0)[x * 3], 200, 1) << x;
        for (int y = 0; y < 40; ++y)
            EXPECT_NEAR(tall.ScanLine(y)[1], 200, 1) << y;
    }
}

TEST(ResampleShapes, TriangleEnlargementKeepsTheCorners) {
    std::mt19937 random(7);
    TBitmap source = RandomPicture(10, 10, random);
    const TBitmap original = source;
    TBitmap target(20, 20, TPixelFormat::pf24bit);
    // The end-to-end scale 19 / 9 puts target pixels 0 and 19 exactly on source pixels 0 and 9,
    // where Triangle gives weight 1 to that pixel alone, so the corners are copied exactly.
    StretchBitmap(source, target, TriangleKernel, 1.0f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(target.ScanLine(0)[c], original.ScanLine(0)[c]);
        EXPECT_EQ(target.ScanLine(19)[19 * 3 + c], original.ScanLine(9)[9 * 3 + c]);
        EXPECT_EQ(target.ScanLine(0)[19 * 3 + c], original.ScanLine(0)[9 * 3 + c]);
    }
}

TEST(ResampleShapes, OneByOneCopies) {
    TBitmap one = Row({P{1, 2, 3}});
    TBitmap target(1, 1, TPixelFormat::pf24bit);
    // A 1x1 to 1x1 stretch with the widest kernel raises nothing and copies the pixel; byte 2 is
    // its third channel.
    EXPECT_EQ(StretchError(one, target, "Lanczos3"), QString());
    EXPECT_EQ(target.ScanLine(0)[2], 3);
}

// A side reduced to one pixel has no second pixel to space the samples by: the
// source is averaged along it (halves up), and the other side is filtered
// exactly as from a picture that was one pixel on that side to begin with.
struct OnePixelCase {
    int SW, SH, DW, DH;
};

TBitmap Averaged(const TBitmap& source, bool rows, bool columns) {
    // rows collapses each row to one pixel, and columns collapses each column to one pixel; both
    // can be set.
    const int width = rows ? 1 : source.Width();
    const int height = columns ? 1 : source.Height();
    const int spanX = rows ? source.Width() : 1;
    const int spanY = columns ? source.Height() : 1;
    TBitmap result(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                quint64 sum = 0;
                for (int sy = y; sy < y + spanY; ++sy)
                    for (int sx = x; sx < x + spanX; ++sx)
                        sum += source.ScanLine(sy)[sx * 3 + c];
                const quint64 n = quint64(spanX) * quint64(spanY);
                // (sum * 2 + n) / (n * 2) is sum / n rounded with halves up. For sum 5 and n 2 it
                // gives 12 / 4 = 3.
                result.ScanLine(y)[x * 3 + c] = uchar((sum * 2 + n) / (n * 2));
            }
    return result;
}

TEST(ResampleShapes, ASideOfOnePixelIsTheMeanAlongIt) {
    const OnePixelCase cases[] = {{2, 2, 1, 1},   {2, 1, 1, 1},   {1, 2, 1, 1},   {40, 33, 1, 1},
                                  {37, 5, 9, 1},  {5, 37, 1, 9},  {100, 3, 7, 1}, {3, 100, 1, 40},
                                  {20, 2, 50, 1}, {2, 20, 1, 50}, {1, 30, 1, 1},  {30, 1, 1, 1}};
    std::mt19937 random(77);
    for (const OnePixelCase& s : cases) {
        const TBitmap original = RandomPicture(s.SW, s.SH, random);
        // A side is averaged only when it shrinks to one pixel from more than one; a side of one
        // that stays one is filtered normally.
        const bool rows = s.DW == 1 && s.SW > 1;
        const bool columns = s.DH == 1 && s.SH > 1;
        const TBitmap mean = Averaged(original, rows, columns);
        for (const auto& filter : ResampleFilters) {
            const TBitmap expected = PlainStretch(mean, s.DW, s.DH, filter.Kernel, filter.Support);
            for (auto simd : AvailableSimd()) {
                TBitmap source = original;
                TBitmap target(s.DW, s.DH, TPixelFormat::pf24bit);
                StretchBitmap(source, target, filter.Kernel, filter.Support, simd);
                // Rows handed over one and two at a time give the same bytes.
                TBitmap streamed(s.DW, s.DH, TPixelFormat::pf24bit);
                TStretchStream stream(s.SW, s.SH, streamed, filter.Kernel, filter.Support, simd);
                for (int y = 0; y < s.SH;) {
                    // The first batch is one row and every later batch two, since y is then always
                    // odd; the last batch is cut to the rows that remain.
                    const int count = std::min(1 + y % 2, s.SH - y);
                    const uchar* rowPointers[2] = {original.ScanLine(y),
                                                   original.ScanLine(std::min(y + 1, s.SH - 1))};
                    stream.AddRows(rowPointers, count);
                    y += count;
                }
                stream.Finish();
                for (int y = 0; y < s.DH; ++y) {
                    ASSERT_EQ(std::memcmp(target.ScanLine(y), expected.ScanLine(y), size_t(s.DW) * 3), 0)
                        << s.SW << "x" << s.SH << " -> " << s.DW << "x" << s.DH << " "
                        << filter.Name.toString().toStdString() << " row " << y;
                    ASSERT_EQ(std::memcmp(streamed.ScanLine(y), expected.ScanLine(y), size_t(s.DW) * 3), 0)
                        << "streamed " << s.SW << "x" << s.SH << " -> " << s.DW << "x" << s.DH << " "
                        << filter.Name.toString().toStdString() << " row " << y;
                }
            }
        }
    }
}

TEST(ResampleShapes, APlainStripKeepsItsColourOnASideOfOnePixel) {
    // A flat strip 32767 pixels long, in either direction, must average back to exactly its own
    // colour, so errors building up over a long sum would show.
    for (const auto& [width, height] : {std::pair{32767, 2}, std::pair{2, 32767}, std::pair{2, 2}}) {
        TBitmap source(width, height, TPixelFormat::pf24bit);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                source.ScanLine(y)[x * 3] = 10;
                source.ScanLine(y)[x * 3 + 1] = 128;
                source.ScanLine(y)[x * 3 + 2] = 255;
            }
        TBitmap target(1, 1, TPixelFormat::pf24bit);
        EXPECT_EQ(StretchError(source, target, "Lanczos3"), QString()) << width << "x" << height;
        EXPECT_EQ(target.ScanLine(0)[0], 10);
        EXPECT_EQ(target.ScanLine(0)[1], 128);
        EXPECT_EQ(target.ScanLine(0)[2], 255);
    }
}

TEST(ResampleShapes, SourceAndTargetChecks) {
    // 400000000 pixels: refused before anything is allocated (the bitmap's own
    // pixels are untouched zero pages).
    TBitmap huge(20000, 20000, TPixelFormat::pf8bit);
    TBitmap target(10, 10, TPixelFormat::pf24bit);
    // 400000000 pixels is above the limit that the stream test shows to be 300000000, 20000 by
    // 15000.
    EXPECT_EQ(StretchError(huge, target), "Source bitmap too big");
    // A refused source keeps its format; an accepted one is converted to 24-bit, as the next test
    // shows.
    EXPECT_EQ(huge.PixelFormat(), TPixelFormat::pf8bit);

    TBitmap empty(0, 5, TPixelFormat::pf24bit);
    EXPECT_EQ(StretchError(empty, target), "Source bitmap too small");
    TBitmap flat(5, 0, TPixelFormat::pf24bit);
    EXPECT_EQ(StretchError(flat, target), "Source bitmap too small");

    TBitmap source(4, 4, TPixelFormat::pf24bit);
    TBitmap noWidth(0, 3, TPixelFormat::pf24bit);
    // A target with no width is refused and left as it was.
    EXPECT_NE(StretchError(source, noWidth), QString());
    EXPECT_EQ(noWidth.Width(), 0);
}

TEST(ResampleShapes, SourceAndTargetBecome24Bit) {
    TBitmap grey(6, 4, TPixelFormat::pf8bit);
    grey.SetPalette(TBitmap::GreyPalette());
    for (int y = 0; y < 4; ++y)
        std::memset(grey.ScanLine(y), 77, 6);
    TBitmap target(3, 2, TPixelFormat::pf32bit);
    // Both bitmaps are converted in place to 24-bit. The grey palette maps index 77 to grey 77,
    // which Box reproduces, as checked on the source.
    StretchBitmap(grey, target, BoxKernel, 0.5f);
    EXPECT_EQ(grey.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(grey.ScanLine(3)[5 * 3 + 1], 77);
}

TEST(ResampleShapes, OneBitmapAsSourceAndTarget) {
    std::mt19937 random(3);
    TBitmap picture = RandomPicture(23, 17, random);
    TBitmap copy = picture;
    TBitmap expected(23, 17, TPixelFormat::pf24bit);
    StretchBitmap(copy, expected, MitchellKernel, 2.0f);
    // Passing one bitmap as both source and target must give the same bytes as a separate copy, so
    // the result cannot be written over pixels still being read.
    StretchBitmap(picture, picture, MitchellKernel, 2.0f);
    for (int y = 0; y < 17; ++y)
        EXPECT_EQ(std::memcmp(picture.ScanLine(y), expected.ScanLine(y), 23 * 3), 0) << y;
}

// ------------------------------------------------------------------------------

struct SizeCase {
    int SW, SH, DW, DH;
};

TEST(ResampleBitIdentity, VectorPassesMatchThePlainAlgorithm) {
    // The sizes cover one-pixel sources, equal sizes, pure enlargement, pure reduction and a mix
    // of the two on different axes.
    const SizeCase sizes[] = {
        {1, 1, 1, 1},   {1, 1, 7, 9},        {1, 13, 5, 3},     {2, 1, 9, 1},     {3, 2, 2, 5},
        {5, 3, 17, 11}, {7, 9, 3, 4},        {10, 10, 20, 20},  {6, 8, 6, 8},     {31, 17, 4, 3},
        {64, 48, 8, 6}, {400, 300, 100, 75}, {333, 97, 41, 13}, {23, 200, 61, 9}, {40, 30, 197, 3},
        {12, 1, 2, 1},  {101, 37, 100, 36},
    };
    std::mt19937 random(12345);
    for (const auto& s : sizes) {
        const TBitmap original = RandomPicture(s.SW, s.SH, random);
        for (const auto& filter : ResampleFilters) {
            const TBitmap expected = PlainStretch(original, s.DW, s.DH, filter.Kernel, filter.Support);
            for (auto simd : AvailableSimd()) {
                TBitmap source = original;
                TBitmap target(s.DW, s.DH, TPixelFormat::pf24bit);
                StretchBitmap(source, target, filter.Kernel, filter.Support, simd);
                int mismatches = 0;
                for (int y = 0; y < s.DH; ++y)
                    mismatches +=
                        std::memcmp(target.ScanLine(y), expected.ScanLine(y), size_t(s.DW) * 3) != 0;
                EXPECT_EQ(mismatches, 0) << s.SW << "x" << s.SH << " -> " << s.DW << "x" << s.DH << " "
                                         << filter.Name.toString().toStdString() << " simd " << int(simd);
            }
        }
    }
}

TEST(ResampleBitIdentity, RandomSizes) {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> side(1, 90);
    // 60 rounds with random sides from 1 to 90, cycling through the filters by round number.
    for (int round = 0; round < 60; ++round) {
        SizeCase s{side(random), side(random), side(random), side(random)};
        // A side reduced to one pixel is averaged first, which the plain
        // reference does not do; ASideOfOnePixelIsTheMeanAlongIt covers it.
        if ((s.DW == 1 && s.SW > 1) || (s.DH == 1 && s.SH > 1))
            continue;
        const TBitmap original = RandomPicture(s.SW, s.SH, random);
        const auto& filter = ResampleFilters[size_t(round % ResampleFilterCount)];
        const TBitmap expected = PlainStretch(original, s.DW, s.DH, filter.Kernel, filter.Support);
        for (auto simd : AvailableSimd()) {
            TBitmap source = original;
            TBitmap target(s.DW, s.DH, TPixelFormat::pf24bit);
            StretchBitmap(source, target, filter.Kernel, filter.Support, simd);
            for (int y = 0; y < s.DH; ++y)
                ASSERT_EQ(std::memcmp(target.ScanLine(y), expected.ScanLine(y), size_t(s.DW) * 3), 0)
                    << s.SW << "x" << s.SH << " -> " << s.DW << "x" << s.DH << " "
                    << filter.Name.toString().toStdString() << " row " << y;
        }
    }
}

// ------------------------------------------------------------------------------

// Feeds a picture to a stream in batches of the given sizes (repeated), through
// one reused buffer as a decoder would, so rows are valid during the call only.
TBitmap Streamed(const TBitmap& source, int dw, int dh, const TResampleFilter& filter,
                 const std::vector<int>& batches, TResampleSimd simd) {
    TBitmap target(dw, dh, TPixelFormat::pf24bit);
    // The stream writes into target as rows arrive, and Finish completes it.
    TStretchStream stream(source.Width(), source.Height(), target, filter.Kernel, filter.Support, simd);
    const size_t rowBytes = size_t(source.Width()) * 3;
    std::vector<uchar> buffer;
    std::vector<const uchar*> rows;
    int y = 0;
    for (size_t b = 0; y < source.Height(); ++b) {
        // The batch sizes repeat in turn, and the last batch is cut to the rows that remain.
        const int count = std::min(batches[b % batches.size()], source.Height() - y);
        buffer.assign(size_t(count) * rowBytes, 0);
        rows.clear();
        for (int r = 0; r < count; ++r) {
            std::memcpy(buffer.data() + size_t(r) * rowBytes, source.ScanLine(y + r), rowBytes);
            rows.push_back(buffer.data() + size_t(r) * rowBytes);
        }
        stream.AddRows(rows.data(), count);
        // Overwriting the buffer after each call makes any row pointer the stream kept read 0xA5
        // bytes, which would show as mismatched output.
        std::fill(buffer.begin(), buffer.end(), uchar(0xA5)); // the stream must not keep pointers
        y += count;
    }
    stream.Finish();
    return target;
}

TEST(ResampleStream, BatchesOfAnySizeGiveStretchBitmapsBytes) {
    const SizeCase sizes[] = {
        {37, 29, 11, 7}, {400, 300, 100, 75}, {5, 17, 9, 40}, {64, 8, 16, 2}, {3, 1, 6, 1}};
    const std::vector<std::vector<int>> batchings = {{1}, {3}, {8}, {16}, {5, 13, 2}, {1000}};
    std::mt19937 random(99);
    for (const auto& s : sizes) {
        const TBitmap original = RandomPicture(s.SW, s.SH, random);
        // Hermite and Lanczos3, a narrow kernel and the widest one.
        for (const auto& filter : {ResampleFilters[2], ResampleFilters[6]}) {
            TBitmap source = original;
            TBitmap expected(s.DW, s.DH, TPixelFormat::pf24bit);
            StretchBitmap(source, expected, filter.Kernel, filter.Support);
            for (const auto& batches : batchings)
                for (auto simd : AvailableSimd()) {
                    const TBitmap streamed = Streamed(original, s.DW, s.DH, filter, batches, simd);
                    for (int y = 0; y < s.DH; ++y)
                        ASSERT_EQ(std::memcmp(streamed.ScanLine(y), expected.ScanLine(y), size_t(s.DW) * 3),
                                  0)
                            << s.SW << "x" << s.SH << " batch " << batches[0] << " row " << y;
                }
        }
    }
}

TEST(ResampleStream, RowCountIsChecked) {
    TBitmap target(4, 4, TPixelFormat::pf24bit);
    // 30 bytes is one row of 10 pixels at 3 bytes each, matching the source width of 10 used
    // below.
    const std::vector<uchar> row(30, 7);
    const uchar* rows[3] = {row.data(), row.data(), row.data()};
    {
        TStretchStream stream(10, 5, target, HermiteKernel, 1.0f);
        // Three rows of a five-row source. Finishing early raises, and three more rows, six in
        // all, raise EOutOfRange without being counted, so exactly the remaining two complete the
        // source.
        stream.AddRows(rows, 3);
        EXPECT_THROW(stream.Finish(), EOrvoError);
        EXPECT_THROW(stream.AddRows(rows, 3), EOutOfRange);
        stream.AddRows(rows, 2);
        EXPECT_NO_THROW(stream.Finish());
    }
    try {
        TStretchStream huge(20000, 20000, target, HermiteKernel, 1.0f);
        ADD_FAILURE() << "a 400000000-pixel source was accepted";
    } catch (const EOrvoError& e) {
        EXPECT_EQ(e.Message(), "Source bitmap too big");
    }
    // The limit itself is allowed; a stream takes no source pixels to check it.
    TBitmap small(2, 2, TPixelFormat::pf24bit);
    // 20000 by 15000, 300000000 pixels, is the largest source accepted, and one more row is
    // refused. Only the stated size is checked.
    EXPECT_NO_THROW(TStretchStream(20000, 15000, small, HermiteKernel, 1.0f));
    EXPECT_THROW(TStretchStream(20000, 15001, small, HermiteKernel, 1.0f), EOrvoError);
    // A source width of zero is refused when the stream is constructed.
    EXPECT_THROW(TStretchStream(0, 3, target, HermiteKernel, 1.0f), EOrvoError);
    // A side of one pixel counts the source rows as any other target does.
    TBitmap onePixel(1, 1, TPixelFormat::pf24bit);
    TStretchStream averaging(10, 5, onePixel, HermiteKernel, 1.0f);
    averaging.AddRows(rows, 3);
    EXPECT_THROW(averaging.Finish(), EOrvoError);
    EXPECT_THROW(averaging.AddRows(rows, 3), EOutOfRange);
    averaging.AddRows(rows, 2);
    EXPECT_NO_THROW(averaging.Finish());
    // Every row is filled with the byte 7, so the mean that goes into the one target pixel is 7.
    EXPECT_EQ(onePixel.ScanLine(0)[1], 7);
}

} // namespace
