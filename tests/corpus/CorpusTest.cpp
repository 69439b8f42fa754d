// Damaged copies of valid pictures of every format, fed to the loaders. Run in
// the sanitizer build: whatever a loader makes of them, it must not read outside
// a buffer, leak, or end the process.

#include "PictureFixtures.h"

#include "jpeg2000/Jpeg2000Bitmap.h"
#include "graphics/cGraphics.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace Fixtures;

namespace {

// Make builds a seed's bytes afresh on each call; Extension names the file the loaders are given.
struct CorpusSeed {
    const char* Name;
    const char* Extension;
    std::function<QByteArray()> Make;
};

// Lets gtest print a seed by its name instead of dumping its fields.
void PrintTo(const CorpusSeed& seed, std::ostream* out) {
    *out << seed.Name;
}

QByteArray Jp2File(const QImage& image, bool lossless) {
    TJpeg2000Bitmap bitmap;
    // The TBitmap part of the JPEG 2000 bitmap is assigned from the image, and the picture is then
    // saved through the subclass.
    static_cast<TBitmap&>(bitmap) = TBitmap(image);
    bitmap.SetLosslessCompression(lossless);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bitmap.SaveToStream(buffer);
    return bytes;
}

// The raw codestream inside a JP2 file's contiguous-codestream box.
QByteArray CodestreamOf(const QByteArray& jp2) {
    const qsizetype box = jp2.indexOf("jp2c");
    // Returns everything after the four box-type characters to the end of the file, or an empty
    // array when no such box is found.
    return box < 0 ? QByteArray() : jp2.mid(box + 4);
}

// The private container: an 8-byte magic, the JPEG's first 100 bytes scrambled
// with the next 100 and the key, then the rest of the JPEG as it is.
QByteArray Kx1File(const QByteArray& jpeg, bool secondKey) {
    // The magic and the key byte both depend on secondKey. The jpeg must hold at least 200 bytes,
    // since the loop reads indexes up to 199.
    const uchar key = secondKey ? 0xC3 : 0x5D;
    QByteArray file(secondKey ? "KKXX1111" : "KKXX0000");
    for (int i = 0; i < 100; ++i)
        file.append(char(~(uchar(jpeg[i]) ^ uchar(jpeg[100 + i]) ^ key)));
    file.append(jpeg.mid(100));
    return file;
}

QImage Alpha(int width, int height) {
    QImage image = Pattern(width, height).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (image.pixel(x, y) & 0x00FFFFFF) | (QRgb((x * 9) & 0xFF) << 24));
    return image;
}

QImage Palette(int width, int height) {
    // Threshold conversion yields an eight-bit palette picture without dithered pixels.
    return Pattern(width, height).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
}

QImage Grey(int width, int height) {
    return Pattern(width, height).convertToFormat(QImage::Format_Grayscale8);
}

const std::vector<CorpusSeed>& Seeds() {
    static const std::vector<CorpusSeed> seeds = {
        {"bmp24", "bmp", [] { return EncodeBmp(Pattern(37, 23)); }},
        {"bmp8", "bmp", [] { return EncodeBmp(Palette(21, 18)); }},
        {"png_rgb", "png", [] { return EncodePng(Pattern(37, 23)); }},
        {"png_palette", "png", [] { return EncodePng(Palette(21, 18)); }},
        {"png_alpha", "png", [] { return EncodePng(Alpha(19, 17)); }},
        {"png_grey", "png", [] { return EncodePng(Grey(25, 9)); }},
        {"png_trns", "png", [] { return EncodePalettePngWithTransparency(16, 12); }},
        {"gif", "gif",
         [] {
             return EncodeGif(30, 20, {{0, 0, 30, 20, Qt::red}, {3, 2, 9, 9, Qt::blue}});
         }},
        {"gif_interlaced", "gif",
         [] {
             return EncodeGif(17, 29, {{1, 2, 15, 26, Qt::green, true}}, true);
         }},
        {"jpeg", "jpg", [] { return EncodeJpeg(37, 23); }},
        {"jpeg_grey", "jpg", [] { return EncodeJpeg(24, 17, TJpegKind::Grey); }},
        {"jpeg_progressive", "jpg", [] { return EncodeJpeg(40, 33, TJpegKind::Progressive); }},
        {"jpeg_cmyk", "jpg", [] { return EncodeJpeg(16, 16, TJpegKind::Cmyk); }},
        {"jpeg_exif", "jpg", [] { return EncodeJpegWithExif(24, 16); }},
        {"jp2", "jp2", [] { return Jp2File(Pattern(29, 21), false); }},
        {"jp2_lossless_alpha", "jp2", [] { return Jp2File(Alpha(13, 11), true); }},
        {"j2k", "j2k", [] { return CodestreamOf(Jp2File(Pattern(23, 19), true)); }},
        {"kx1", "kx1", [] { return Kx1File(EncodeJpeg(40, 30), false); }},
        {"kx1_second_key", "KX1", [] { return Kx1File(EncodeJpeg(33, 25, TJpegKind::Grey), true); }},
    };
    return seeds;
}

// Cuts at every length through the headers, then at spread-out points.
std::vector<QByteArray> TruncatedCopies(const QByteArray& seed) {
    std::vector<QByteArray> copies;
    const qsizetype size = seed.size();
    // Every prefix length from 0 up to 95, or up to one byte short of a smaller file.
    for (qsizetype length = 0; length < std::min<qsizetype>(size, 96); ++length)
        copies.push_back(seed.left(length));
    for (int step = 1; step < 24; ++step)
        copies.push_back(seed.left(96 + (size - 96) * step / 24));
    // The last one and the last two bytes are dropped, where end markers sit.
    copies.push_back(seed.left(size - 1));
    copies.push_back(seed.left(size - 2));
    return copies;
}

// Single bit flips, mostly in the headers where parsers decide sizes and
// offsets, and a few runs of random bytes anywhere.
std::vector<QByteArray> FlippedCopies(const QByteArray& seed, unsigned seedNumber) {
    std::vector<QByteArray> copies;
    std::mt19937 random(seedNumber);
    const auto size = int(seed.size());
    // The head is the first 256 bytes, or the whole file if it is shorter.
    const int head = std::min(size, 256);
    for (int i = 0; i < 320; ++i) {
        QByteArray copy = seed;
        // 240 of the 320 flips land in the head and the other 80 anywhere in the file.
        const int at = i < 240 ? int(random() % unsigned(head)) : int(random() % unsigned(size));
        // XOR with one bit from 0 to 7 changes exactly one bit of the byte.
        copy[at] = char(uchar(copy[at]) ^ uchar(1u << (random() % 8)));
        copies.push_back(copy);
    }
    for (int i = 0; i < 60; ++i) {
        QByteArray copy = seed;
        const int at = int(random() % unsigned(size));
        // Runs are 1 to 8 bytes long and are cut short at the end of the file.
        const int run = 1 + int(random() % 8);
        for (int j = at; j < std::min(size, at + run); ++j)
            copy[j] = char(random() & 0xFF);
        copies.push_back(copy);
    }
    for (uchar fill : {uchar(0x00), uchar(0xFF)}) {
        QByteArray copy = seed;
        // The first 20 bytes are kept and the rest is filled with all zeros or all ones.
        std::fill(copy.begin() + std::min(size, 20), copy.end(), char(fill));
        copies.push_back(copy);
    }
    return copies;
}

class DamagedPictures : public testing::TestWithParam<CorpusSeed> {};

TEST_P(DamagedPictures, LoadOrGiveNoneAndNothingWorse) {
    const CorpusSeed& seed = GetParam();
    const QByteArray valid = seed.Make();
    // A seed too small to be a picture would make the whole corpus meaningless.
    ASSERT_GT(valid.size(), 40) << "the seed itself must be a real picture";

    QTemporaryDir dir;
    const QString validFile = dir.filePath(QStringLiteral("valid.") + QLatin1String(seed.Extension));
    ASSERT_TRUE(WriteFile(validFile, valid));
    ASSERT_NE(LoadBitmapFromFile(validFile), nullptr) << "the undamaged seed must load";

    std::vector<QByteArray> copies = TruncatedCopies(valid);
    const std::vector<QByteArray> flipped =
        FlippedCopies(valid, unsigned(std::hash<std::string>{}(seed.Name)));
    copies.insert(copies.end(), flipped.begin(), flipped.end());

    int loaded = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
        const QString file = dir.filePath(QStringLiteral("copy%1.").arg(i) + QLatin1String(seed.Extension));
        ASSERT_TRUE(WriteFile(file, copies[i]));
        // A damaged copy may fail to load, but any bitmap that does load must have a positive
        // size.
        if (const auto bitmap = LoadBitmapFromFile(file)) {
            ++loaded;
            EXPECT_GE(bitmap->Width(), 1);
            EXPECT_GE(bitmap->Height(), 1);
        }
        // A thumbnail must fit the 24 x 16 box; the last argument cycles from 0 to 6 with the
        // copy's index.
        if (const auto thumbnail = LoadThumbnailBitmap(file, 24, 16, int(i % 7))) {
            EXPECT_LE(thumbnail->Width(), 24);
            EXPECT_LE(thumbnail->Height(), 16);
        }
    }
    // Some damage is harmless (a flipped pixel), so part of the corpus still loads.
    RecordProperty("loaded", loaded);
    RecordProperty("copies", int(copies.size()));
}

std::string SeedName(const testing::TestParamInfo<CorpusSeed>& param) {
    return param.param.Name;
}

// One test runs for each entry of the seed table, named by SeedName.
INSTANTIATE_TEST_SUITE_P(Formats, DamagedPictures, testing::ValuesIn(Seeds()), SeedName);

} // namespace
