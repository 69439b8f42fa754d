#include "graphics/cGraphics.h"

#include "platform/CheckedInt.h"
#include "jpeg2000/Jpeg2000Bitmap.h"
#include "platform/OrvoExceptions.h"
#include "foundation/OrvoStreamHelper.h"
#include "foundation/OrvoTPU.h"
#include "platform/PictureFormats.h"
#include "graphics/ResampleFilters.h"
#include "graphics/cGraphsKX1.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <exiv2/exiv2.hpp>
#include <gif_lib.h>
#include <png.h>
#include <sys/mman.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* UnitName = "cGraphics";

// The box checks of LoadThumbnailBitmap report these lines, whatever the file's layout.
constexpr int MaxWidthAssertLine = 437;
constexpr int MaxHeightAssertLine = 438;

// A picture may be valid and still announce a size nobody can hold: the
// resampler takes no source above this many pixels, so a picture beyond it
// could never become a thumbnail either. Checked before any pixel is allocated.
constexpr qint64 MaxPicturePixels = 300000000;

// libjpeg's own working memory (the coefficient buffers of progressive
// pictures); beyond it the decoder fails instead of taking gigabytes.
constexpr long MaxJpegWorkingMemory = 512L * 1024 * 1024;

void CheckPictureSize(qint64 width, qint64 height) {
    if (width < 1 || height < 1 || width > MaxPictureSide || height > MaxPictureSide)
        throw EOutOfRange(QStringLiteral("Image size %1 x %2 is out of range").arg(width).arg(height));
    if (width * height > MaxPicturePixels)
        throw EOrvoError(QStringLiteral("Image is too large."));
}

// The decoders read a picture file as they go, never holding it whole.
void OpenForReading(QFile& file) {
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(file.fileName(), file.errorString()));
}

QByteArray ReadWholeFile(const QString& fileName) {
    TOrvoStream stream;
    stream.LoadFromFile(fileName);
    return stream.Data();
}

// Pixels are written by the decoders, so the picture is not cleared first: pages
// of a large picture are only touched as rows arrive.
// Large pictures sit in memory the kernel may back with huge pages: a 4000 x 3000
// photo then costs a few dozen page faults instead of nine thousand.
constexpr size_t HugePage = 2 * 1024 * 1024;

void FreePicture(void* data) {
    std::free(data);
}

QImage NewPictureMemory(int width, int height, QImage::Format format) {
    const int bitsPerPixel = format == QImage::Format_Indexed8 ? 8
                             : format == QImage::Format_BGR888 ? 24
                                                               : 32;
    const qsizetype bytesPerLine = (qsizetype(width) * bitsPerPixel + 31) / 32 * 4;
    const size_t size = size_t(bytesPerLine) * size_t(height);
    if (size < 4 * HugePage)
        return QImage(width, height, format);
    void* data = nullptr;
    if (posix_memalign(&data, HugePage, (size + HugePage - 1) / HugePage * HugePage) != 0)
        return QImage();
    madvise(data, size, MADV_HUGEPAGE);
    QImage image(static_cast<uchar*>(data), width, height, bytesPerLine, format, FreePicture, data);
    if (image.isNull())
        std::free(data);
    return image;
}

QImage NewPicture(int width, int height, QImage::Format format) {
    QImage image = NewPictureMemory(width, height, format);
    if (image.isNull())
        throw EOrvoError(QStringLiteral("Out of memory for a bitmap of %1 x %2").arg(width).arg(height));
    if (format == QImage::Format_Indexed8)
        image.setColorTable(TBitmap::GreyPalette());
    return image;
}

QString UpperExtension(const QString& fileName) {
    QString upper = fileName;
    for (QChar& ch : upper)
        if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
            ch = QChar(ch.unicode() - 'a' + 'A');
    const qsizetype separator =
        std::max({upper.lastIndexOf(QLatin1Char('/')), upper.lastIndexOf(QLatin1Char('\\')),
                  upper.lastIndexOf(QLatin1Char(':'))});
    const qsizetype dot = upper.lastIndexOf(QLatin1Char('.'));
    return dot > separator ? upper.mid(dot) : QString();
}

// ---------------------------------------------------------------------------
// JPEG through libjpeg-turbo. libjpeg reports fatal errors by calling
// error_exit, which must not return: it jumps back to the setjmp of the guard
// that made the call. The guards are plain functions with no C++ object in the
// frames that the jump skips.

struct TJpegErrorManager {
    jpeg_error_mgr Base; // first, so that the decoder's err pointer is this object
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<TJpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->Message);
    std::longjmp(manager->Jump, 1);
}

// Warnings are the decoder's way of going on with damaged data. Data that ends
// before the picture does (the file ends, or its end marker comes too early) is
// the one we refuse: libjpeg would paint the rest grey, and a few bytes that
// announce a huge picture would then fill hundreds of megabytes.
void JpegEmitMessage(j_common_ptr info, int level) {
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        JpegErrorExit(info);
}

// A JPEG read from its file a block at a time, for a thumbnail of a file of
// any size. At the end of the file it does what libjpeg's memory source does:
// warns (which JpegEmitMessage turns into an error) and gives an end marker.
struct TJpegDeviceSource {
    jpeg_source_mgr Base; // first, so that the decoder's src pointer is this object
    QIODevice* Device;
    std::array<JOCTET, 64 * 1024> Buffer;
};

void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

boolean JpegFillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<TJpegDeviceSource*>(info->src);
    const qint64 read =
        source->Device->read(reinterpret_cast<char*>(source->Buffer.data()), qint64(source->Buffer.size()));
    if (read <= 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        static const JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};
        source->Base.next_input_byte = EndOfImage;
        source->Base.bytes_in_buffer = 2;
        return TRUE;
    }
    source->Base.next_input_byte = source->Buffer.data();
    source->Base.bytes_in_buffer = size_t(read);
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<TJpegDeviceSource*>(info->src);
    // A long segment nobody keeps (a comment) is passed over in the file.
    if (count > long(source->Base.bytes_in_buffer) && !source->Device->isSequential()) {
        const qint64 beyond = count - long(source->Base.bytes_in_buffer);
        source->Base.bytes_in_buffer = 0;
        if (source->Device->seek(source->Device->pos() + beyond))
            return;
        count = 0;
        WARNMS(info, JWRN_JPEG_EOF);
    }
    while (count > long(source->Base.bytes_in_buffer)) {
        count -= long(source->Base.bytes_in_buffer);
        JpegFillInput(info);
    }
    if (count > 0) {
        source->Base.next_input_byte += count;
        source->Base.bytes_in_buffer -= size_t(count);
    }
}

class TJpegDecompressor {
  public:
    TJpegDecompressor() {
        std::memset(&FInfo, 0, sizeof FInfo);
        std::memset(&FError, 0, sizeof FError);
        FInfo.err = jpeg_std_error(&FError.Base);
        FError.Base.error_exit = JpegErrorExit;
        FError.Base.emit_message = JpegEmitMessage;
        FCreated = Create(&FInfo, &FError);
        if (!FCreated)
            Fail();
    }
    ~TJpegDecompressor() {
        if (FCreated)
            jpeg_destroy_decompress(&FInfo);
    }
    TJpegDecompressor(const TJpegDecompressor&) = delete;
    TJpegDecompressor& operator=(const TJpegDecompressor&) = delete;

    jpeg_decompress_struct& Info() { return FInfo; }

    void ReadHeader(const uchar* data, size_t size) {
        if (!ReadHeader(&FInfo, &FError, data, size))
            Fail();
    }
    // KeepExif keeps the header's APP1 segments for SavedExif.
    void ReadHeader(QIODevice& device, bool keepExif = false) {
        FSource = std::make_unique<TJpegDeviceSource>();
        FSource->Base.init_source = JpegInitSource;
        FSource->Base.fill_input_buffer = JpegFillInput;
        FSource->Base.skip_input_data = JpegSkipInput;
        FSource->Base.resync_to_restart = jpeg_resync_to_restart;
        FSource->Base.term_source = JpegTermSource;
        FSource->Device = &device;
        if (!ReadHeader(&FInfo, &FError, &FSource->Base, keepExif))
            Fail();
    }
    void Start() {
        if (!Start(&FInfo, &FError))
            Fail();
    }
    JDIMENSION ReadScanlines(JSAMPARRAY rows, JDIMENSION count) {
        JDIMENSION read = 0;
        if (!ReadScanlines(&FInfo, &FError, rows, count, &read))
            Fail();
        if (read == 0)
            throw EOrvoError(QStringLiteral("JPEG decoder returned no rows"));
        return read;
    }

  private:
    [[noreturn]] void Fail() { throw EOrvoError(QString::fromLocal8Bit(FError.Message)); }

    static bool Create(jpeg_decompress_struct* info, TJpegErrorManager* error) {
        if (setjmp(error->Jump))
            return false;
        jpeg_create_decompress(info);
        return true;
    }
    static bool ReadHeader(jpeg_decompress_struct* info, TJpegErrorManager* error, const uchar* data,
                           size_t size) {
        if (setjmp(error->Jump))
            return false;
        jpeg_mem_src(info, data, static_cast<unsigned long>(size));
        jpeg_read_header(info, TRUE);
        return true;
    }
    static bool ReadHeader(jpeg_decompress_struct* info, TJpegErrorManager* error, jpeg_source_mgr* source,
                           bool keepExif) {
        if (setjmp(error->Jump))
            return false;
        info->src = source;
        if (keepExif)
            jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(info, TRUE);
        return true;
    }
    static bool Start(jpeg_decompress_struct* info, TJpegErrorManager* error) {
        if (setjmp(error->Jump))
            return false;
        jpeg_start_decompress(info);
        return true;
    }
    static bool ReadScanlines(jpeg_decompress_struct* info, TJpegErrorManager* error, JSAMPARRAY rows,
                              JDIMENSION count, JDIMENSION* read) {
        if (setjmp(error->Jump))
            return false;
        *read = jpeg_read_scanlines(info, rows, count);
        return true;
    }

    jpeg_decompress_struct FInfo;
    TJpegErrorManager FError;
    bool FCreated = false;
    std::unique_ptr<TJpegDeviceSource> FSource; // read by FInfo until it is destroyed
};

// CMYK pictures (mostly from Adobe programs, which store the inks inverted).
void CmykRowToBgr(const uchar* cmyk, uchar* bgr, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = uchar((y * k + 127) / 255);
        bgr[1] = uchar((m * k + 127) / 255);
        bgr[2] = uchar((c * k + 127) / 255);
    }
}

// Takes a JPEG's rows as the decoder makes them, top to bottom: three bytes
// (blue, green, red) a pixel for colour pictures, one grey byte for grey ones.
// The whole picture is one such taker; a thumbnail is another, which needs only
// a few rows at a time.
class TJpegRowSink {
  public:
    virtual ~TJpegRowSink() = default;
    // Once, with the checked size, before any row and before any pixel memory is taken.
    virtual void Begin(int width, int height, bool grey) = 0;
    // Fills rows with the places of rows first, first + 1, ..., at most maxCount
    // of them, and returns how many it gave (at least 1).
    virtual int RowsFrom(int first, int maxCount, uchar** rows) = 0;
    // Every row before row end now holds its pixels.
    virtual void RowsDone(int end) = 0;
};

// Decodes the picture whose header the decoder has read into the sink.
void DecodeJpegRows(TJpegDecompressor& decoder, TJpegRowSink& sink) {
    jpeg_decompress_struct& info = decoder.Info();
    CheckPictureSize(info.image_width, info.image_height);

    bool grey = false;
    bool cmyk = false;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        grey = true;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:
        info.out_color_space = JCS_EXT_BGR;
        break;
    }
    info.mem->max_memory_to_use = MaxJpegWorkingMemory;
    decoder.Start();

    const int width = int(info.output_width);
    const int height = int(info.output_height);
    CheckPictureSize(width, height);
    sink.Begin(width, height, grey);

    // Rows go straight to the sink's places; only CMYK needs staging rows.
    constexpr int BatchRows = 16;
    std::array<uchar*, BatchRows> places{};
    std::array<JSAMPROW, BatchRows> rows{};
    std::vector<uchar> cmykRows;
    if (cmyk)
        cmykRows.resize(size_t(width) * 4 * BatchRows);
    while (info.output_scanline < info.output_height) {
        const int first = int(info.output_scanline);
        const int wanted = std::min(BatchRows, height - first);
        const int count = sink.RowsFrom(first, wanted, places.data());
        if (count < 1 || count > wanted)
            throw EOutOfRange(QStringLiteral("JPEG row sink gave %1 rows").arg(count));
        for (int i = 0; i < count; ++i)
            rows[size_t(i)] = cmyk ? cmykRows.data() + size_t(i) * size_t(width) * 4 : places[size_t(i)];
        const int read = int(decoder.ReadScanlines(rows.data(), JDIMENSION(count)));
        if (cmyk)
            for (int i = 0; i < read; ++i)
                CmykRowToBgr(rows[size_t(i)], places[size_t(i)], width, info.saw_Adobe_marker);
        sink.RowsDone(first + read);
    }
    // The trailing end-of-image marker is not waited for: every row is there.
}

void DecodeJpegRows(const uchar* data, size_t size, TJpegRowSink& sink) {
    TJpegDecompressor decoder;
    decoder.ReadHeader(data, size);
    DecodeJpegRows(decoder, sink);
}

// The whole picture: 24-bit, or 8-bit with a grey palette for grey JPEGs.
class TJpegPictureSink : public TJpegRowSink {
  public:
    void Begin(int width, int height, bool grey) override {
        Picture = NewPicture(width, height, grey ? QImage::Format_Indexed8 : QImage::Format_BGR888);
    }
    int RowsFrom(int first, int maxCount, uchar** rows) override {
        for (int i = 0; i < maxCount; ++i)
            rows[i] = Picture.scanLine(first + i);
        return maxCount;
    }
    void RowsDone(int) override {}

    QImage Picture;
};

QImage DecodeJpegImage(const uchar* data, size_t size) {
    TJpegPictureSink sink;
    DecodeJpegRows(data, size, sink);
    return std::move(sink.Picture);
}

// The size that fills the box on one side and keeps the proportions.
QSize ThumbnailSize(int width, int height, int maxWidth, int maxHeight) {
    float ratio = float(maxWidth) / float(width);
    int newWidth = maxWidth;
    int newHeight = RoundHalfUp(double(height) * double(ratio));
    if (maxHeight < newHeight) {
        ratio = float(maxHeight) / float(height);
        newHeight = maxHeight;
        newWidth = RoundHalfUp(double(width) * double(ratio));
    }
    // A long strip's short side can round to nothing; it still gets a line.
    return QSize(std::max(newWidth, 1), std::max(newHeight, 1));
}

std::unique_ptr<TBitmap> NewResizeTarget(int width, int height) {
    auto target = std::make_unique<TBitmap>();
    target->SetPixelFormat(TPixelFormat::pf24bit);
    target->SetHeight(height);
    target->SetWidth(width);
    return target;
}

// A thumbnail made from a picture that arrives a band of rows at a time, top to
// bottom, in any of the formats the loaders give. Each strip is converted to
// 24-bit as TBitmap converts the whole picture before resampling, pixel by
// pixel, so the result is the same bit for bit and the full-size 24-bit copy
// never exists.
class TThumbnailStream {
  public:
    TThumbnailStream(int width, int height, int maxWidth, int maxHeight, const TResampleFilter& filter)
        : FWidth(width) {
        const QSize size = ThumbnailSize(width, height, maxWidth, maxHeight);
        FTarget = NewResizeTarget(size.width(), size.height());
        FStream = std::make_unique<TStretchStream>(width, height, *FTarget, filter.Kernel, filter.Support);
    }

    // Rows First to First + Count - 1 of Band, which is as wide as the picture.
    void AddRows(const QImage& band, int first, int count) {
        for (int done = 0; done < count;) {
            const int rows = std::min(StripRows, count - done);
            QImage strip(band.constScanLine(first + done), FWidth, rows, band.bytesPerLine(), band.format());
            if (band.format() == QImage::Format_Indexed8)
                strip.setColorTable(band.colorTable());
            const QImage converted = strip.format() == QImage::Format_BGR888
                                         ? strip
                                         : strip.convertToFormat(QImage::Format_BGR888);
            if (converted.isNull())
                throw EOrvoError(QStringLiteral("Out of memory converting a bitmap"));
            std::array<const uchar*, StripRows> lines{};
            for (int r = 0; r < rows; ++r)
                lines[size_t(r)] = converted.constScanLine(r);
            FStream->AddRows(lines.data(), rows);
            done += rows;
        }
    }
    // The thumbnail, once every row went through; raises when rows are missing.
    std::unique_ptr<TBitmap> Finish() {
        FStream->Finish();
        return std::move(FTarget);
    }

  private:
    // Whole blocks of the resampler's passes.
    static constexpr int StripRows = 16;
    int FWidth;
    std::unique_ptr<TBitmap> FTarget;
    std::unique_ptr<TStretchStream> FStream;
};

// A decoder that gives its rows top to bottom fills bands of this many rows.
constexpr int SequentialBandRows = 16;

// An interlaced picture (PNG, GIF) gives its rows in passes over the whole
// picture; it is decoded a band at a time instead, reading the file again for
// every band, so that at most this much of it is held at once. A picture that
// would take more readings than this is refused rather than keep a thread
// busy for minutes.
constexpr qint64 ThumbnailBandBytes = 32 * 1024 * 1024;
constexpr int MaxThumbnailBands = 8;

int InterlacedBandRows(qint64 bytesPerLine, int height) {
    const int rows =
        int(std::clamp<qint64>(ThumbnailBandBytes / std::max<qint64>(bytesPerLine, 1), 1, height));
    if ((height + rows - 1) / rows > MaxThumbnailBands)
        throw EOrvoError(QStringLiteral("Interlaced picture is too large for a thumbnail"));
    return rows;
}

// A thumbnail resampled while the JPEG decodes, a band of rows at a time, so
// that the full-size picture never exists: the rows go to a band in the
// format the whole picture would have (grey ones with a grey palette), and
// from there to the thumbnail stream, so the result is the same bit for bit.
class TJpegThumbnailSink : public TJpegRowSink {
  public:
    TJpegThumbnailSink(int maxWidth, int maxHeight, const TResampleFilter& filter)
        : FMaxWidth(maxWidth), FMaxHeight(maxHeight), FFilter(filter) {}

    void Begin(int width, int height, bool grey) override {
        FStream = std::make_unique<TThumbnailStream>(width, height, FMaxWidth, FMaxHeight, FFilter);
        FBand = NewPicture(width, SequentialBandRows, grey ? QImage::Format_Indexed8 : QImage::Format_BGR888);
        FHeight = height;
    }
    int RowsFrom(int first, int maxCount, uchar** rows) override {
        const int pending = first - FBandStart;
        const int count = std::min(maxCount, SequentialBandRows - pending);
        for (int i = 0; i < count; ++i)
            rows[i] = FBand.scanLine(pending + i);
        return count;
    }
    void RowsDone(int end) override {
        const int pending = end - FBandStart;
        if (pending < SequentialBandRows && end < FHeight)
            return;
        FStream->AddRows(FBand, 0, pending);
        FBandStart = end;
    }
    // The thumbnail, once every row went through; raises when rows are missing.
    std::unique_ptr<TBitmap> Finish() {
        if (!FStream)
            throw EOrvoError(QStringLiteral("JPEG decoder gave no picture"));
        return FStream->Finish();
    }

  private:
    int FMaxWidth;
    int FMaxHeight;
    const TResampleFilter& FFilter;
    std::unique_ptr<TThumbnailStream> FStream;
    QImage FBand;
    int FHeight = 0;
    int FBandStart = 0;
};

// The EXIF of the first APP1 segment that holds one, among those the decoder
// kept from the header (ReadHeader with KeepExif). Damaged metadata does not
// stop the picture from loading: its EXIF is then empty.
Exiv2::ExifData SavedExif(const jpeg_decompress_struct& info) {
    static const bool exiv2Ready = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        return true;
    }();
    (void)exiv2Ready;
    static constexpr char Signature[] = "Exif\0"; // with the zero that ends it: "Exif", 0, 0
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length <= sizeof Signature ||
            std::memcmp(marker->data, Signature, sizeof Signature) != 0)
            continue;
        try {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, marker->data + sizeof Signature,
                                      uint32_t(marker->data_length - sizeof Signature));
            return exif;
        } catch (...) {
            return {};
        }
    }
    return {};
}

// The whole picture from the open file; its EXIF too when Exif is given.
QImage DecodeJpegFile(QIODevice& file, Exiv2::ExifData* exif = nullptr) {
    TJpegDecompressor decoder;
    decoder.ReadHeader(file, exif != nullptr);
    TJpegPictureSink sink;
    DecodeJpegRows(decoder, sink);
    if (exif != nullptr)
        *exif = SavedExif(decoder.Info());
    return std::move(sink.Picture);
}

// ---------------------------------------------------------------------------
// PNG through libpng, with the same guard pattern as libjpeg: png_error jumps
// back to the guard that made the call.

struct TPngContext {
    std::jmp_buf Jump;
    char Message[256];
    QIODevice* Device; // the file, read as the decoder goes
};

void PngError(png_structp png, png_const_charp message) {
    auto* context = static_cast<TPngContext*>(png_get_error_ptr(png));
    std::snprintf(context->Message, sizeof context->Message, "%s",
                  message != nullptr ? message : "PNG error");
    std::longjmp(context->Jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t count) {
    auto* context = static_cast<TPngContext*>(png_get_io_ptr(png));
    if (context->Device->read(reinterpret_cast<char*>(out), qint64(count)) != qint64(count))
        png_error(png, "Read beyond end of data");
}

// The PNG image object: reads a file's header, reports its size and turns the
// picture into a bitmap.
class TPNGObject {
  public:
    TPNGObject() {
        std::memset(&FContext, 0, sizeof FContext);
        FPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, &FContext, PngError, PngWarning);
        if (FPng == nullptr)
            throw EOrvoError(QStringLiteral("PNG decoder cannot start"));
        FInfo = png_create_info_struct(FPng);
        if (FInfo == nullptr) {
            png_destroy_read_struct(&FPng, nullptr, nullptr);
            throw EOrvoError(QStringLiteral("PNG decoder cannot start"));
        }
    }
    ~TPNGObject() { png_destroy_read_struct(&FPng, &FInfo, nullptr); }
    TPNGObject(const TPNGObject&) = delete;
    TPNGObject& operator=(const TPNGObject&) = delete;

    // Reads the header from Device's start; the rows come from it as they are read.
    void LoadFromDevice(QIODevice& device) {
        FContext.Device = &device;
        if (!device.seek(0) || !ReadInfo(FPng, FInfo, &FContext))
            Fail();
    }
    qint64 Width() const { return png_get_image_width(FPng, FInfo); }
    qint64 Height() const { return png_get_image_height(FPng, FInfo); }

    // Palette pictures keep their palette and plain grey ones get a grey palette
    // (8-bit); anything with transparency becomes 32-bit with straight alpha;
    // the rest 24-bit.
    std::unique_ptr<TBitmap> ToBitmap() {
        Prepare();
        const int height = int(Height());
        QImage image = NewRows(height);
        std::vector<png_bytep> rows(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[size_t(y)] = image.scanLine(y);
        if (!ReadImage(FPng, FInfo, &FContext, rows.data()))
            Fail();
        return std::make_unique<TBitmap>(image);
    }

    // Sets the decoder up to give rows in the format ToBitmap keeps.
    void Prepare() {
        const int colorType = png_get_color_type(FPng, FInfo);
        const int bitDepth = png_get_bit_depth(FPng, FInfo);
        const bool transparency =
            (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(FPng, FInfo, PNG_INFO_tRNS) != 0;
        if (!Transform(FPng, FInfo, &FContext, colorType, bitDepth, transparency))
            Fail();
        FPalette.clear();
        if (transparency)
            FFormat = QImage::Format_ARGB32;
        else if (colorType == PNG_COLOR_TYPE_PALETTE) {
            FFormat = QImage::Format_Indexed8;
            FPalette = FilePalette();
        } else if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
            FFormat = QImage::Format_Indexed8;
        else
            FFormat = QImage::Format_BGR888;
        const size_t pixelBytes = FFormat == QImage::Format_Indexed8 ? 1
                                  : FFormat == QImage::Format_BGR888 ? 3
                                                                     : 4;
        if (png_get_rowbytes(FPng, FInfo) != size_t(Width()) * pixelBytes)
            throw EOrvoError(QStringLiteral("Unexpected PNG row layout"));
    }
    bool Interlaced() const { return png_get_interlace_type(FPng, FInfo) != PNG_INTERLACE_NONE; }

    // A picture of Count rows in the prepared format, with its palette.
    QImage NewRows(int count) const {
        QImage image = NewPicture(int(Width()), count, FFormat);
        if (!FPalette.isEmpty())
            image.setColorTable(FPalette);
        return image;
    }
    // The next Count rows of a picture that is not interlaced, from the top of Band.
    void ReadRows(QImage& band, int count) {
        std::array<png_bytep, SequentialBandRows> rows{};
        for (int done = 0; done < count;) {
            const int n = std::min(SequentialBandRows, count - done);
            for (int r = 0; r < n; ++r)
                rows[size_t(r)] = band.scanLine(done + r);
            if (!ReadRowsInOrder(FPng, &FContext, rows.data(), n))
                Fail();
            done += n;
        }
    }
    // Rows First to First + Count - 1 of an interlaced picture, from the top of
    // Band: every pass is read, and the rows outside the band go to a scratch row.
    void ReadInterlacedBand(QImage& band, int first, int count) {
        std::vector<uchar> scratch(png_get_rowbytes(FPng, FInfo));
        std::vector<png_bytep> rows(static_cast<size_t>(Height()), scratch.data());
        for (int r = 0; r < count; ++r)
            rows[size_t(first + r)] = band.scanLine(r);
        if (!ReadImage(FPng, FInfo, &FContext, rows.data()))
            Fail();
    }

  private:
    [[noreturn]] void Fail() { throw EOrvoError(QString::fromLocal8Bit(FContext.Message)); }

    // Every index of a palette picture must name a colour, also in a damaged file.
    QList<QRgb> FilePalette() const {
        QList<QRgb> colors(256, qRgb(0, 0, 0));
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(FPng, FInfo, &entries, &count) != 0)
            for (int i = 0; i < std::min(count, 256); ++i)
                colors[i] = qRgb(entries[i].red, entries[i].green, entries[i].blue);
        return colors;
    }

    static bool ReadInfo(png_structp png, png_infop info, TPngContext* context) {
        if (setjmp(context->Jump))
            return false;
        png_set_read_fn(png, context, PngRead);
        png_read_info(png, info);
        return true;
    }
    static bool Transform(png_structp png, png_infop info, TPngContext* context, int colorType, int bitDepth,
                          bool transparency) {
        if (setjmp(context->Jump))
            return false;
        if (bitDepth == 16)
            png_set_strip_16(png);
        if (transparency) {
            if (colorType == PNG_COLOR_TYPE_PALETTE)
                png_set_palette_to_rgb(png);
            if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
                if (bitDepth < 8)
                    png_set_expand_gray_1_2_4_to_8(png);
                png_set_gray_to_rgb(png);
            }
            if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
                png_set_tRNS_to_alpha(png);
            png_set_bgr(png);
        } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_packing(png);
        } else if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
            if (bitDepth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
        } else {
            png_set_bgr(png);
        }
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        return true;
    }
    static bool ReadImage(png_structp png, png_infop, TPngContext* context, png_bytepp rows) {
        if (setjmp(context->Jump))
            return false;
        png_read_image(png, rows);
        return true;
    }
    static bool ReadRowsInOrder(png_structp png, TPngContext* context, png_bytepp rows, int count) {
        if (setjmp(context->Jump))
            return false;
        for (int r = 0; r < count; ++r)
            png_read_row(png, rows[r], nullptr);
        return true;
    }

    png_structp FPng = nullptr;
    png_infop FInfo = nullptr;
    TPngContext FContext;
    QImage::Format FFormat = QImage::Format_BGR888;
    QList<QRgb> FPalette;
};

std::unique_ptr<TBitmap> PngThumbnail(QIODevice& file, int maxWidth, int maxHeight,
                                      const TResampleFilter& filter) {
    auto png = std::make_unique<TPNGObject>();
    png->LoadFromDevice(file);
    CheckPictureSize(png->Width(), png->Height());
    const int width = int(png->Width());
    const int height = int(png->Height());
    png->Prepare();
    TThumbnailStream stream(width, height, maxWidth, maxHeight, filter);
    const bool interlaced = png->Interlaced();
    QImage band = png->NewRows(interlaced ? InterlacedBandRows(png->NewRows(1).bytesPerLine(), height)
                                          : std::min(SequentialBandRows, height));
    for (int first = 0; first < height; first += band.height()) {
        const int count = std::min(band.height(), height - first);
        if (!interlaced) {
            png->ReadRows(band, count);
        } else {
            if (first > 0) {
                png = std::make_unique<TPNGObject>();
                png->LoadFromDevice(file);
                png->Prepare();
            }
            png->ReadInterlacedBand(band, first, count);
        }
        stream.AddRows(band, 0, count);
    }
    return stream.Finish();
}

// ---------------------------------------------------------------------------
// GIF through giflib, read record by record so that only the first frame is
// decoded, straight into the bitmap, with no buffer of the size the frame announces.

// The file, read as the decoder goes; fewer bytes than asked at its end.
int GifRead(GifFileType* gif, GifByteType* out, int count) {
    auto* file = static_cast<QIODevice*>(gif->UserData);
    return count > 0 ? int(std::max<qint64>(file->read(reinterpret_cast<char*>(out), count), 0)) : 0;
}

struct TGifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

QString UnknownFilter(int index) {
    return QStringLiteral("There is no resampling filter %1 (0 to %2)")
        .arg(index)
        .arg(ResampleFilterCount - 1);
}

[[noreturn]] void GifFail(int error) {
    const char* text = GifErrorString(error);
    throw EOrvoError(
        QStringLiteral("GIF error: %1").arg(QString::fromLatin1(text != nullptr ? text : "unknown")));
}

// The first frame of a GIF file, its description read and its rows next in
// the stream. Pixels that the frame leaves transparent or does not cover have
// no colour of their own: the picture is then 32-bit and they are see-through.
class TGifFrame {
  public:
    // Reads from the file's start.
    explicit TGifFrame(QIODevice& file) {
        if (!file.seek(0))
            throw EOrvoError(QStringLiteral("GIF file cannot be read again"));
        int error = 0;
        FGif.reset(DGifOpen(&file, GifRead, &error));
        if (!FGif)
            GifFail(error);
        CheckPictureSize(FGif->SWidth, FGif->SHeight);
        Width = FGif->SWidth;
        Height = FGif->SHeight;
        int transparentIndex = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(FGif.get(), &record) == GIF_ERROR)
                GifFail(FGif->Error);
            if (record == TERMINATE_RECORD_TYPE)
                throw EOrvoError(QStringLiteral("GIF file holds no image"));
            if (record == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(FGif.get(), &code, &block) == GIF_ERROR)
                    GifFail(FGif->Error);
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                    GraphicsControlBlock control;
                    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                        transparentIndex = control.TransparentColor;
                }
                while (block != nullptr)
                    if (DGifGetExtensionNext(FGif.get(), &block) == GIF_ERROR)
                        GifFail(FGif->Error);
                continue;
            }
            if (record == IMAGE_DESC_RECORD_TYPE)
                break;
        }
        if (DGifGetImageDesc(FGif.get()) == GIF_ERROR)
            GifFail(FGif->Error);
        const GifImageDesc& frame = FGif->Image;
        if (frame.Width < 1 || frame.Height < 1)
            throw EOrvoError(QStringLiteral("GIF frame is empty"));
        const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : FGif->SColorMap;
        if (map == nullptr || map->Colors == nullptr)
            throw EOrvoError(QStringLiteral("GIF image has no colour map"));

        // Every one of the 256 possible indexes gets a colour, also in a damaged file.
        FColors.fill(qRgba(0, 0, 0, 255));
        for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
            FColors[size_t(i)] = qRgba(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255);
        if (transparentIndex >= 0 && transparentIndex < 256)
            FColors[size_t(transparentIndex)] = qRgba(0, 0, 0, 0);

        Covers = frame.Left == 0 && frame.Top == 0 && frame.Width >= Width && frame.Height >= Height;
        Alpha = transparentIndex != NO_TRANSPARENT_COLOR || !Covers;
        Interlaced = frame.Interlace;
        Top = frame.Top;
        Rows = frame.Height;
        FLine.resize(size_t(frame.Width));
    }
    QImage::Format Format() const { return Alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888; }

    // The frame's rows in the order the file holds them: top to bottom, or in
    // the four passes of an interlaced frame.
    template <class TVisit> void ForEachRowInFileOrder(TVisit&& visit) const {
        if (!Interlaced) {
            for (int row = 0; row < Rows; ++row)
                visit(row);
            return;
        }
        static constexpr int Start[4] = {0, 4, 2, 1};
        static constexpr int Step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = Start[pass]; row < Rows; row += Step[pass])
                visit(row);
    }

    // Reads the next row of the frame; Out, when given, is the picture's row it
    // falls on, and receives the frame's pixels.
    void ReadRow(uchar* out) {
        const GifImageDesc& frame = FGif->Image;
        if (DGifGetLine(FGif.get(), FLine.data(), frame.Width) == GIF_ERROR)
            GifFail(FGif->Error);
        if (out == nullptr)
            return;
        const int firstX = std::max(0, frame.Left);
        const int endX = std::min(Width, frame.Left + frame.Width);
        for (int x = firstX; x < endX; ++x) {
            const QRgb c = FColors[FLine[size_t(x - frame.Left)]];
            if (Alpha) {
                uchar* p = out + size_t(x) * 4;
                p[0] = uchar(qBlue(c));
                p[1] = uchar(qGreen(c));
                p[2] = uchar(qRed(c));
                p[3] = uchar(qAlpha(c));
            } else {
                uchar* p = out + size_t(x) * 3;
                p[0] = uchar(qBlue(c));
                p[1] = uchar(qGreen(c));
                p[2] = uchar(qRed(c));
            }
        }
    }

    int Width = 0;
    int Height = 0;
    int Top = 0;  // the picture's row of the frame's first row
    int Rows = 0; // the frame's height
    bool Covers = false;
    bool Alpha = false;
    bool Interlaced = false;

  private:
    std::unique_ptr<GifFileType, TGifCloser> FGif;
    std::array<QRgb, 256> FColors{};
    std::vector<GifPixelType> FLine;
};

// Rows First to First + Band.height() - 1 of the picture, the frame's rows that
// fall on it included; the others are read and left.
void ReadGifBand(TGifFrame& frame, QImage& band, int first, int count) {
    if (!frame.Covers)
        band.fill(Qt::transparent);
    frame.ForEachRowInFileOrder([&](int row) {
        const int y = frame.Top + row;
        frame.ReadRow(y >= first && y < first + count ? band.scanLine(y - first) : nullptr);
    });
}

std::unique_ptr<TBitmap> DecodeGif(QIODevice& file) {
    TGifFrame frame(file);
    QImage image = NewPicture(frame.Width, frame.Height, frame.Format());
    ReadGifBand(frame, image, 0, frame.Height);
    return std::make_unique<TBitmap>(image);
}

// A frame that is not interlaced is read once, its rows going to the resampler
// a band at a time; an interlaced one is read again for every band.
std::unique_ptr<TBitmap> GifThumbnail(QIODevice& file, int maxWidth, int maxHeight,
                                      const TResampleFilter& filter) {
    auto frame = std::make_unique<TGifFrame>(file);
    const int width = frame->Width;
    const int height = frame->Height;
    TThumbnailStream stream(width, height, maxWidth, maxHeight, filter);
    if (frame->Interlaced) {
        const QImage::Format format = frame->Format();
        QImage band = NewPicture(
            width, InterlacedBandRows(NewPicture(width, 1, format).bytesPerLine(), height), format);
        for (int first = 0; first < height; first += band.height()) {
            if (first > 0)
                frame = std::make_unique<TGifFrame>(file);
            const int count = std::min(band.height(), height - first);
            ReadGifBand(*frame, band, first, count);
            stream.AddRows(band, 0, count);
        }
        return stream.Finish();
    }
    QImage band = NewPicture(width, std::min(SequentialBandRows, height), frame->Format());
    int row = 0; // the frame's next row
    for (int first = 0; first < height; first += band.height()) {
        const int count = std::min(band.height(), height - first);
        if (!frame->Covers)
            band.fill(Qt::transparent);
        for (; row < frame->Rows && frame->Top + row < first + count; ++row)
            frame->ReadRow(frame->Top + row >= first ? band.scanLine(frame->Top + row - first) : nullptr);
        stream.AddRows(band, 0, count);
    }
    // The rows below the picture are read too, so that a file damaged there
    // fails here as it does when loaded whole.
    for (; row < frame->Rows; ++row)
        frame->ReadRow(nullptr);
    return stream.Finish();
}

// ---------------------------------------------------------------------------

template <class TLoader> std::unique_ptr<TBitmap> AssignedOrNone(TLoader&& assign) {
    try {
        return assign();
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<TBitmap> LoadPlainJpegFile(const QString& fileName) {
    QFile file(fileName);
    OpenForReading(file);
    return std::make_unique<TBitmap>(DecodeJpegFile(file));
}

// The picture object opens these by extension (the preview); the plain JPEG
// class reads no metadata.
const TPictureFormatRegistration JpegFormat({QStringLiteral("jpeg"), QStringLiteral("jpg")},
                                            QStringLiteral("JPEG Image File"), LoadPlainJpegFile);
const TPictureFormatRegistration PngFormat({QStringLiteral("PNG")},
                                           QStringLiteral("Portable Network Graphics"), LoadPngFile);
const TPictureFormatRegistration GifFormat({QStringLiteral("GIF")}, QStringLiteral("GIF Image"), LoadGifFile);

} // namespace

// ---------------------------------------------------------------------------

TOrvoBitmap::TOrvoBitmap() = default;
TOrvoBitmap::TOrvoBitmap(const QImage& image) : TBitmap(image) {}
TOrvoBitmap::~TOrvoBitmap() = default;

void TOrvoBitmap::SetLargeSize(int iWidth, int iHeight) {
    iWidth = std::clamp(iWidth, 1, 32768);
    iHeight = std::clamp(iHeight, 1, 32768);
    const qint64 bytes = qint64(iWidth) * qint64(iHeight) * 3;
    if (bytes > 524288000) {
        SetWidth(8000);
        SetHeight(8000);
        throw EOrvoError(QStringLiteral("Image is too large."));
    }
    SetWidth(iWidth);
    SetHeight(iHeight);
}

void TOrvoBitmap::AssignExif(const Exiv2::ExifData& EXIF) {
    if (!ExifData)
        ExifData = std::make_unique<Exiv2::ExifData>();
    *ExifData = EXIF;
}

void TOrvoBitmap::FillColor(const QColor& aColor) {
    if (!Empty())
        Image().fill(aColor);
}

bool IsJpeg2000FileName(const QString& FileName) {
    const QString extension = UpperExtension(FileName);
    return extension == QLatin1String(".J2K") || extension == QLatin1String(".JPC") ||
           extension == QLatin1String(".JP2");
}

bool IsKx1FileName(const QString& FileName) {
    return UpperExtension(FileName) == QLatin1String(".KX1");
}

TImageFileFormat DetectImageFormat(const QString& FileName) {
    if (IsJpeg2000FileName(FileName))
        return iffJpeg2000;
    if (IsKx1FileName(FileName))
        return iffKx1;

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    const QByteArray head = file.read(8);
    const auto byteAt = [&](int i) { return uchar(head[i]); };
    static constexpr uchar PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    if (head.size() >= 2 && head.startsWith("BM"))
        return iffBmp;
    if (head.size() >= 8 && std::memcmp(head.constData(), PngSignature, 8) == 0)
        return iffPng;
    if (head.size() >= 3 && head.startsWith("GIF"))
        return iffGif;
    if (head.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xD8)
        return iffJpeg;
    return iffUnknown;
}

std::unique_ptr<TBitmap> LoadBmpFile(const QString& FileName) {
    return AssignedOrNone([&]() -> std::unique_ptr<TBitmap> {
        const QByteArray bytes = ReadWholeFile(FileName);
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->LoadFromBmp(bytes);
        if (bitmap->Width() < 1 || bitmap->Height() < 1)
            return nullptr;
        return bitmap;
    });
}

std::unique_ptr<TBitmap> LoadPngFile(const QString& FileName) {
    QFile file(FileName);
    OpenForReading(file);
    TPNGObject png;
    png.LoadFromDevice(file);
    CheckPictureSize(png.Width(), png.Height());
    return AssignedOrNone([&] { return png.ToBitmap(); });
}

std::unique_ptr<TBitmap> LoadGifFile(const QString& FileName) {
    QFile file(FileName);
    OpenForReading(file);
    return AssignedOrNone([&] { return DecodeGif(file); });
}

// Read from the file as the decoder goes, with the EXIF of its header: a
// large file is never held whole, and a long comment is passed over.
std::unique_ptr<TBitmap> LoadJpegFile(const QString& FileName) {
    QFile file(FileName);
    OpenForReading(file);
    return AssignedOrNone([&]() -> std::unique_ptr<TBitmap> {
        Exiv2::ExifData exif;
        auto bitmap = std::make_unique<TOrvoBitmap>(DecodeJpegFile(file, &exif));
        bitmap->AssignExif(exif);
        return bitmap;
    });
}

QSize ReadPictureSize(const QString& FileName) {
    try {
        const TImageFileFormat format = DetectImageFormat(FileName);
        if (format == iffBmp)
            return QImageReader(FileName, "bmp").size();
        if (format != iffJpeg && format != iffPng && format != iffGif)
            return {};
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        if (format == iffJpeg) {
            TJpegDecompressor decoder;
            decoder.ReadHeader(file);
            return QSize(int(decoder.Info().image_width), int(decoder.Info().image_height));
        }
        if (format == iffPng) {
            TPNGObject png;
            png.LoadFromDevice(file);
            return QSize(int(png.Width()), int(png.Height()));
        }
        const TGifFrame frame(file);
        return QSize(frame.Width, frame.Height);
    } catch (...) {
        return {};
    }
}

int ReadJpegOrientation(const QString& FileName) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    try {
        TJpegDecompressor decoder;
        decoder.ReadHeader(file, true);
        const Exiv2::ExifData exif = SavedExif(decoder.Info());
        const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (tag == exif.end() || tag->count() == 0)
            return 1;
        return int(tag->toLong());
    } catch (...) {
        return 1;
    }
}

std::unique_ptr<TBitmap> DecodeJpegBytes(const QByteArray& Bytes) {
    return std::make_unique<TBitmap>(
        DecodeJpegImage(reinterpret_cast<const uchar*>(Bytes.constData()), size_t(Bytes.size())));
}

namespace {

std::unique_ptr<TBitmap> LoadFormat(TImageFileFormat format, const QString& fileName) {
    switch (format) {
    case iffBmp:
        return LoadBmpFile(fileName);
    case iffPng:
        return LoadPngFile(fileName);
    case iffGif:
        return LoadGifFile(fileName);
    case iffJpeg:
        return LoadJpegFile(fileName);
    case iffJpeg2000:
        return LoadJpeg2000File(fileName);
    case iffKx1:
        return LoadKx1File(fileName);
    case iffUnknown:
        break;
    }
    return nullptr;
}

// What LoadFormat gives, but raising with the loader's reason where it has one.
std::unique_ptr<TBitmap> LoadWholePicture(TImageFileFormat format, const QString& fileName) {
    std::unique_ptr<TBitmap> picture;
    switch (format) {
    case iffUnknown:
        throw EOrvoError(QStringLiteral("not a picture in a format the viewer reads"));
    case iffBmp:
        picture = std::make_unique<TBitmap>();
        picture->LoadFromBmp(ReadWholeFile(fileName));
        break;
    case iffJpeg2000: {
        TJpeg2000Bitmap jpeg2000;
        jpeg2000.LoadFromFile(fileName);
        picture = std::make_unique<TBitmap>();
        picture->Assign(jpeg2000);
        break;
    }
    default:
        picture = LoadFormat(format, fileName);
        break;
    }
    if (!picture)
        throw EOrvoError(QStringLiteral("the picture cannot be read"));
    if (picture->Width() < 1 || picture->Height() < 1)
        throw EOrvoError(QStringLiteral("the picture is empty"));
    return picture;
}

// The decoding of LoadJpegFile, without the EXIF nobody would keep, feeding
// the resampler as the rows come.
std::unique_ptr<TBitmap> JpegThumbnail(QIODevice& file, int maxWidth, int maxHeight,
                                       const TResampleFilter& filter) {
    TJpegThumbnailSink sink(maxWidth, maxHeight, filter);
    TJpegDecompressor decoder;
    decoder.ReadHeader(file);
    DecodeJpegRows(decoder, sink);
    return sink.Finish();
}

// JPEG, PNG and GIF pictures go to the resampler while they decode, so that a
// thumbnail costs its box and a band, whatever size the picture announces.
// The other formats are decoded whole first.
std::unique_ptr<TBitmap> MakeThumbnail(TImageFileFormat format, const QString& fileName, int maxWidth,
                                       int maxHeight, int filterIndex) {
    if (filterIndex < 0 || filterIndex >= ResampleFilterCount)
        throw EOutOfRange(UnknownFilter(filterIndex));
    const TResampleFilter& filter = ResampleFilters[size_t(filterIndex)];
    if (format == iffJpeg || format == iffPng || format == iffGif) {
        // Read from the file as the rows are needed: a large file is never held whole.
        QFile file(fileName);
        OpenForReading(file);
        std::unique_ptr<TBitmap> thumbnail =
            format == iffJpeg  ? JpegThumbnail(file, maxWidth, maxHeight, filter)
            : format == iffPng ? PngThumbnail(file, maxWidth, maxHeight, filter)
                               : GifThumbnail(file, maxWidth, maxHeight, filter);
        if (file.error() != QFileDevice::NoError)
            throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
        return thumbnail;
    }
    const std::unique_ptr<TBitmap> picture = LoadWholePicture(format, fileName);
    const QImage& image = picture->Image();
    TThumbnailStream stream(image.width(), image.height(), maxWidth, maxHeight, filter);
    stream.AddRows(image, 0, image.height());
    return stream.Finish();
}

// A box side below 1 is the caller's mistake, raised before the file is touched.
void CheckThumbnailBox(int maxWidth, int maxHeight) {
    if (maxWidth < 1)
        RaiseAssertion(QStringLiteral("Assertion failure"), UnitName, MaxWidthAssertLine);
    if (maxHeight < 1)
        RaiseAssertion(QStringLiteral("Assertion failure"), UnitName, MaxHeightAssertLine);
}

} // namespace

std::unique_ptr<TBitmap> LoadBitmapFromFile(const QString& FileName) {
    try {
        return LoadFormat(DetectImageFormat(FileName), FileName);
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<TBitmap> LoadThumbnailBitmap(const QString& FileName, int MaxWidth, int MaxHeight,
                                             int FilterIndex) {
    CheckThumbnailBox(MaxWidth, MaxHeight);
    try {
        return MakeThumbnail(DetectImageFormat(FileName), FileName, MaxWidth, MaxHeight, FilterIndex);
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<TBitmap> MakeThumbnailBitmap(const QString& FileName, int MaxWidth, int MaxHeight,
                                             int FilterIndex) {
    CheckThumbnailBox(MaxWidth, MaxHeight);
    try {
        return MakeThumbnail(DetectImageFormat(FileName), FileName, MaxWidth, MaxHeight, FilterIndex);
    } catch (const std::bad_alloc&) {
        throw EOrvoError(QStringLiteral("Out of memory"));
    }
}

std::unique_ptr<TBitmap> ResizeBitmap(TBitmap& Source, int NewWidth, int NewHeight, int FilterIndex) {
    try {
        if (FilterIndex < 0 || FilterIndex >= ResampleFilterCount)
            throw EOutOfRange(UnknownFilter(FilterIndex));
        std::unique_ptr<TBitmap> target = NewResizeTarget(NewWidth, NewHeight);
        const TResampleFilter& filter = ResampleFilters[size_t(FilterIndex)];
        StretchBitmap(Source, *target, filter.Kernel, filter.Support);
        return target;
    } catch (...) {
        return nullptr;
    }
}

qint32 GetBitmapStreamSize(const TBitmap& Bitmap) {
    return Checked::Cast<qint32>(Bitmap.BmpStreamSize());
}
