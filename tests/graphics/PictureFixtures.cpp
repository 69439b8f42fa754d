/*
 * Builds picture fixtures in memory for the graphics tests: encoders that produce JPEG, PNG, GIF
 * and BMP bytes through libjpeg, Exiv2, libpng, giflib and Qt's image writer, plus helpers that
 * patch existing bytes by inserting JPEG comment segments or rewriting the size stored in a PNG
 * IHDR or a JPEG frame header. Pattern and EncodeJpeg use the same per-pixel arithmetic of x and
 * y, so pixels can be predicted or compared without reference files. Every encoder returns a
 * QByteArray, and WriteFile puts one on disk. The PNG and GIF encoders write through callbacks
 * that append to the QByteArray given as their user pointer, so that array must outlive the
 * library handle.
 */
#include "PictureFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <exiv2/exiv2.hpp>
#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace Fixtures {

// Each channel is a masked expression of x and y, so neighbouring pixels differ; for example pixel
// (1,2) gets red 7+6=13, green 3+22=25 and blue 2+40=42.
QImage Pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) & 0xFF, (x * 3 + y * 11) & 0xFF, (x * y + 40) & 0xFF));
    return image;
}

// Compresses into a buffer that jpeg_mem_dest allocates; buffer and size hold the finished file
// only after jpeg_finish_compress. The standard error manager's error_exit ends the program
// instead of returning, so there is no failure result to check.
QByteArray EncodeJpeg(int width, int height, TJpegKind kind, int quality, QColor fill) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    // Progressive has no case of its own and is fed as RGB; only its scan script differs, set
    // after the defaults.
    switch (kind) {
    case TJpegKind::Grey:
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        break;
    case TJpegKind::Cmyk:
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
        break;
    default:
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        break;
    }
    // jpeg_set_defaults reads in_color_space, so it must follow the switch, and the quality must
    // come after it or the defaults would replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (kind == TJpegKind::Progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);

    // One row buffer, width times components samples, is refilled for each scanline.
    std::vector<JSAMPLE> row(size_t(width) * size_t(info.input_components));
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            // When fill is not valid, every pixel takes the same pattern as Pattern; otherwise the
            // whole picture is that one colour.
            const QRgb c = fill.isValid()
                               ? fill.rgb()
                               : qRgb((x * 7 + y * 3) & 0xFF, (x * 3 + y * 11) & 0xFF, (x * y + 40) & 0xFF);
            JSAMPLE* p = row.data() + size_t(x) * size_t(info.input_components);
            switch (kind) {
            case TJpegKind::Grey:
                p[0] = JSAMPLE(qGray(c));
                break;
            case TJpegKind::Cmyk: // inks stored inverted, as Adobe programs do, and no black
                p[0] = JSAMPLE(qRed(c));
                p[1] = JSAMPLE(qGreen(c));
                p[2] = JSAMPLE(qBlue(c));
                p[3] = 255;
                break;
            default:
                p[0] = JSAMPLE(qRed(c));
                p[1] = JSAMPLE(qGreen(c));
                p[2] = JSAMPLE(qBlue(c));
                break;
            }
        }
        // Each call writes one row and advances next_scanline, which ends the loop after
        // image_height rows.
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied into the QByteArray before the libjpeg-allocated buffer is released
    // with free.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// Opens the plain JPEG in memory with Exiv2, reads its metadata, replaces the Exif with two Image
// tags, and writes the file back into Exiv2's memory io.
QByteArray EncodeJpegWithExif(int width, int height) {
    const QByteArray plain = EncodeJpeg(width, height);
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(plain.constData()),
                                           static_cast<long>(plain.size()));
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Framehaul";
    exif["Exif.Image.Model"] = "Fixture";
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Seeking to the start first makes the read return the whole rewritten file rather than bytes
    // from the current position.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf data = io.read(static_cast<long>(io.size()));
    return QByteArray(reinterpret_cast<const char*>(data.pData_), qsizetype(data.size_));
}

QByteArray EncodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Throwing instead of returning empty bytes makes a fixture that could not be built fail the
    // test at once.
    if (!writer.write(image))
        throw std::runtime_error("PNG fixture could not be written");
    return bytes;
}

namespace {

// libpng's write callback appends each piece to the QByteArray registered as the io pointer in
// png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void PngFlush(png_structp) {}

// Returning the full length tells giflib that every write succeeded.
int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// zlib CRC-32 started from 0 over the whole array; PNG chunk CRCs cover the chunk type and data.
quint32 Crc(const QByteArray& bytes) {
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// Stores the most significant byte first, as PNG does; at through at+3 must lie inside the array.
void PutBigEndian32(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

GifFileType* StartGif(QByteArray& bytes) {
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, GifWrite, &error);
    if (gif == nullptr)
        throw std::runtime_error("GIF fixture could not be started");
    // true selects the GIF89 version, which the graphic control extensions written below require.
    EGifSetGifVersion(gif, true);
    return gif;
}

// The graphic control block before a frame; Index may be NO_TRANSPARENT_COLOR.
void PutTransparentIndex(GifFileType* gif, int index) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = index;
    GifByteType extension[4];
    // The control block is packed into the four-byte extension, and the returned length is what
    // gets written.
    const size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
}

} // namespace

// An 8-bit palette PNG with two entries, where tRNS makes entry 0 opaque and entry 1 fully
// transparent; indices follow (x+y)&1, so (0,0) is the opaque colour, (1,0) is transparent, and
// the two alternate as a checkerboard.
QByteArray EncodePalettePngWithTransparency(int width, int height) {
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{200, 10, 20}, {0, 0, 255}};
    png_set_PLTE(png, info, palette, 2);
    png_byte alpha[2] = {255, 0};
    png_set_tRNS(png, info, alpha, 2, nullptr);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = png_byte((x + y) & 1);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

QByteArray EncodePngLayout(int width, int height, const TPngLayout& layout) {
    // Palette and any unlisted colour type count as one sample per pixel, the index.
    const int channels = layout.ColourType == PNG_COLOR_TYPE_GRAY         ? 1
                         : layout.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : layout.ColourType == PNG_COLOR_TYPE_RGB        ? 3
                         : layout.ColourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                          : 1;
    const int depth = layout.BitDepth;
    // The largest sample value for the depth, for example 15 at depth 4 and 65535 at depth 16.
    const unsigned maxSample = (1u << depth) - 1;
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, layout.ColourType,
                 layout.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    // One palette entry per possible index, with alpha falling linearly from opaque to clear; at
    // depth 2, maxSample is 3 and the alphas are 255, 170, 85, 0.
    if (layout.ColourType == PNG_COLOR_TYPE_PALETTE) {
        for (unsigned i = 0; i <= maxSample; ++i) {
            palette.push_back({png_byte(i * 37 + 11), png_byte(255 - i * 13), png_byte(i * 101)});
            alphas.push_back(png_byte(255 - i * 255 / maxSample));
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (layout.Transparency)
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    } else if (layout.Transparency) {
        // For grey and RGB, a tRNS naming the all-zero colour makes black transparent, and the
        // pattern below puts black wherever (x+y)%5 is 0.
        png_color_16 black{};
        png_set_tRNS(png, info, nullptr, 0, &black);
    }
    png_write_info(png, info);
    // Every sample in one array, then packed to the row's bits by hand.
    const size_t rowBytes = (size_t(width) * size_t(channels) * size_t(depth) + 7) / 8;
    // The vector starts zeroed, which the OR-packing of samples smaller than a byte relies on.
    std::vector<png_byte> image(rowBytes * size_t(height));
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) {
        png_bytep row = image.data() + rowBytes * size_t(y);
        rows.push_back(row);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // Pixels with x + y divisible by 5 are black, the value a tRNS of 0 names.
                const unsigned value =
                    (x + y) % 5 == 0 ? 0u : unsigned(x * 7 + y * 13 + c * 50) * 2654435761u;
                // The hashed value is reduced modulo maxSample+1, so every sample fits the bit
                // depth.
                const unsigned sample = (value >> 7) % (maxSample + 1);
                const size_t index = size_t(x) * size_t(channels) + size_t(c);
                if (depth == 16) {
                    row[index * 2] = png_byte(sample >> 8);
                    row[index * 2 + 1] = png_byte(sample & 0xFF);
                } else if (depth == 8) {
                    row[index] = png_byte(sample);
                } else {
                    // Samples fill each byte from the high bits down; at depth 2, index 1 starts
                    // at bit 2 and is shifted left by 8-2-2=4.
                    const size_t bit = index * size_t(depth);
                    row[bit / 8] |= png_byte(sample << (8 - depth - bit % 8));
                }
            }
    }
    // png_write_image takes every row at once and handles the Adam7 passes itself when interlaced,
    // which is why the whole image is built first.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// One frame with a 256-entry global map; frame may cover only part of the screen, and a negative
// transparent writes no control block.
QByteArray EncodePatternGif(int width, int height, QRect frame, bool interlaced, int transparent) {
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = StartGif(bytes);
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i)
        map->Colors[i] = GifColorType{GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    if (transparent >= 0)
        PutTransparentIndex(gif, transparent);
    EGifPutImageDesc(gif, frame.left(), frame.top(), frame.width(), frame.height(), interlaced, nullptr);
    std::vector<GifPixelType> line(size_t(frame.width()));
    auto putRow = [&](int y) {
        for (int x = 0; x < frame.width(); ++x)
            line[size_t(x)] = GifPixelType((x * 7 + y * 13 + (x * y) / 3) & 0xFF);
        EGifPutLine(gif, line.data(), frame.width());
    };
    // Interlaced rows go out in the four-pass order, rows 0,8,16… then 4,12… then 2,6… then the
    // odd ones, each computed from its own y, so decoding gives the same pixels as the
    // non-interlaced order.
    if (interlaced) {
        static constexpr int Start[4] = {0, 4, 2, 1};
        static constexpr int Step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = Start[pass]; y < frame.height(); y += Step[pass])
                putRow(y);
    } else {
        for (int y = 0; y < frame.height(); ++y)
            putRow(y);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return bytes;
}

// The screen map is all white, and each frame gets a local map of black and its colour; every
// pixel uses index 1, so a frame is solid Colour, or fully clear when Transparent marks index 1.
QByteArray EncodeGif(int width, int height, const std::vector<TGifFrame>& frames, bool interlaced) {
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = StartGif(bytes);
    GifColorType white{255, 255, 255};
    ColorMapObject* screenMap = GifMakeMapObject(2, nullptr);
    screenMap->Colors[0] = white;
    screenMap->Colors[1] = white;
    EGifPutScreenDesc(gif, width, height, 1, 0, screenMap);
    for (const TGifFrame& frame : frames) {
        PutTransparentIndex(gif, frame.Transparent ? 1 : NO_TRANSPARENT_COLOR);
        ColorMapObject* frameMap = GifMakeMapObject(2, nullptr);
        frameMap->Colors[0] = GifColorType{0, 0, 0};
        frameMap->Colors[1] = GifColorType{GifByteType(frame.Colour.red()), GifByteType(frame.Colour.green()),
                                           GifByteType(frame.Colour.blue())};
        EGifPutImageDesc(gif, frame.Left, frame.Top, frame.Width, frame.Height, interlaced, frameMap);
        GifFreeMapObject(frameMap);
        std::vector<GifPixelType> line(size_t(frame.Width), 1);
        for (int y = 0; y < frame.Height; ++y)
            EGifPutLine(gif, line.data(), frame.Width);
    }
    GifFreeMapObject(screenMap);
    EGifCloseFile(gif, &error);
    return bytes;
}

QByteArray EncodeBmp(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(image))
        throw std::runtime_error("BMP fixture could not be written");
    return bytes;
}

// Inserts count COM segments right after the two SOI bytes; the length field counts its own two
// bytes, so size 10 is stored as 0x00 0x0C, and size can be at most 65533. Each segment repeats
// one letter, cycling from a.
QByteArray WithJpegComments(const QByteArray& jpeg, int count, int size) {
    QByteArray comments;
    for (int i = 0; i < count; ++i)
        comments += QByteArray("\xFF\xFE", 2) + char((size + 2) >> 8) + char((size + 2) & 0xFF) +
                    QByteArray(size, char('a' + i % 26));
    return jpeg.left(2) + comments + jpeg.mid(2);
}

QByteArray WithPngSize(QByteArray png, quint32 width, quint32 height) {
    // IHDR is the first chunk: length at 8, type at 12, data at 16, CRC after 13 data bytes.
    PutBigEndian32(png, 16, width);
    PutBigEndian32(png, 20, height);
    // The CRC covers the 4 type bytes and 13 data bytes starting at offset 12, and it is stored
    // right after them at offset 29.
    PutBigEndian32(png, 29, Crc(png.mid(12, 17)));
    return png;
}

// Walks the segments after SOI, each 0xFF, a marker and a length that counts itself; the bound
// keeps offsets up to i+8 inside the array. In an SOF0 to SOF2 header the precision byte comes
// first, then height and width.
QByteArray WithJpegSize(QByteArray jpeg, quint16 width, quint16 height) {
    for (qsizetype i = 2; i + 9 < jpeg.size();) {
        // A byte other than 0xFF means the segment chain has ended, and the code then throws for
        // want of a frame header.
        if (uchar(jpeg[i]) != 0xFF)
            break;
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xFF);
            return jpeg;
        }
        // Skips the two marker bytes plus the segment's own length.
        i += 2 + length;
    }
    throw std::runtime_error("JPEG fixture has no frame header");
}

bool WriteFile(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    // True only when the file opens and every byte is written; WriteOnly truncates an existing
    // file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace Fixtures
