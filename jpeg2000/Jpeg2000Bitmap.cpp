#include "jpeg2000/Jpeg2000Bitmap.h"

#include "platform/PictureFormats.h"

#include <QFile>
#include <QIODevice>
#include <QThread>

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr const char* UnitName = "Jpeg2000Bitmap";

// The codec's own channel type of a component.
enum OPJ_COMPONENT_TYPE : int {
    COMPTYPE_UNKNOWN = 0,
    COMPTYPE_R = 1,
    COMPTYPE_G = 2,
    COMPTYPE_B = 3,
    COMPTYPE_Y = 4,
    COMPTYPE_CB = 5,
    COMPTYPE_CR = 6,
    COMPTYPE_OPACITY = 7,
};

enum class TJpeg2000FileType { Unknown, Jp2, Codestream };

struct TChannelInfo {
    qint32 DestOffset = 0;
    OPJ_COMPONENT_TYPE CompType = COMPTYPE_UNKNOWN;
    qint64 MaxValue = 0; // 64-bit so that every precision the codec allows scales without overflow
    qint64 Shift = 0;
};

// A corrupt header can announce a picture of any size; the codec would try to
// allocate its samples before noticing that the data is missing. Pictures whose
// decoded samples (32 bits each) would need more than 1 GiB are refused.
constexpr quint64 MaxDecodedSamples = quint64(1) << 28;

QString MessageUnknownType() {
    return QStringLiteral("Unknown JPEG 2000 file type");
}
QString MessageDecodingFailed() {
    return QStringLiteral("JPEG 2000 image decoding failed");
}
QString MessageEncodingFailed() {
    return QStringLiteral("JPEG 2000 image encoding failed");
}
QString MessageCreateFailed() {
    return QStringLiteral("Failed to create JPEG 2000 image struct for saving");
}

// ---------------------------------------------------------------------------
// Codec objects, released on every path.

struct TCodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TStreamPtr = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageDeleter>;

// The codec's diagnostics must never reach the console or the user; its errors
// are kept for the exception's CodecMessage.
struct TCodecLog {
    QString Errors;
};

void CollectCodecError(const char* message, void* clientData) {
    auto* log = static_cast<TCodecLog*>(clientData);
    if (!log->Errors.isEmpty())
        log->Errors += QLatin1Char('\n');
    log->Errors += QString::fromUtf8(message).trimmed();
}

void IgnoreCodecMessage(const char*, void*) {}

void SilenceCodec(opj_codec_t* codec, TCodecLog& log) {
    opj_set_info_handler(codec, IgnoreCodecMessage, nullptr);
    opj_set_warning_handler(codec, IgnoreCodecMessage, nullptr);
    opj_set_error_handler(codec, CollectCodecError, &log);
}

// ---------------------------------------------------------------------------
// Memory byte streams. The codec reads the whole rest of the input from one
// buffer and builds the output file in another.

struct TMemorySource {
    const char* Data = nullptr;
    OPJ_UINT64 Size = 0;
    OPJ_UINT64 Position = 0;
    OPJ_UINT64 Consumed = 0; // the farthest position the codec has reached

    void MoveTo(OPJ_UINT64 position) {
        Position = position;
        Consumed = std::max(Consumed, Position);
    }
};

OPJ_SIZE_T ReadFromMemory(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto* source = static_cast<TMemorySource*>(userData);
    const OPJ_UINT64 available = source->Size - source->Position;
    if (available == 0)
        return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T n = OPJ_SIZE_T(std::min<OPJ_UINT64>(count, available));
    std::memcpy(buffer, source->Data + source->Position, n);
    source->MoveTo(source->Position + n);
    return n;
}

OPJ_OFF_T SkipInMemory(OPJ_OFF_T count, void* userData) {
    auto* source = static_cast<TMemorySource*>(userData);
    const OPJ_OFF_T target = OPJ_OFF_T(source->Position) + count;
    if (target < 0 || OPJ_UINT64(target) > source->Size)
        return -1;
    source->MoveTo(OPJ_UINT64(target));
    return count;
}

OPJ_BOOL SeekInMemory(OPJ_OFF_T position, void* userData) {
    auto* source = static_cast<TMemorySource*>(userData);
    if (position < 0 || OPJ_UINT64(position) > source->Size)
        return OPJ_FALSE;
    source->MoveTo(OPJ_UINT64(position));
    return OPJ_TRUE;
}

// The codec's stream buffers ahead by its chunk size. With a chunk of one byte
// it asks for exactly what it parses (larger reads go straight to the source),
// so the farthest position reached is where the picture ends.
TStreamPtr OpenInputStream(TMemorySource& source) {
    TStreamPtr stream(opj_stream_create(1, OPJ_TRUE));
    if (!stream)
        return stream;
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), source.Size);
    opj_stream_set_read_function(stream.get(), ReadFromMemory);
    opj_stream_set_skip_function(stream.get(), SkipInMemory);
    opj_stream_set_seek_function(stream.get(), SeekInMemory);
    return stream;
}

struct TMemorySink {
    QByteArray Data;
    qint64 Position = 0;
};

OPJ_SIZE_T WriteToMemory(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto* sink = static_cast<TMemorySink*>(userData);
    const qint64 end = sink->Position + qint64(count);
    if (end > sink->Data.size())
        sink->Data.resize(end, '\0');
    std::memcpy(sink->Data.data() + sink->Position, buffer, count);
    sink->Position = end;
    return count;
}

OPJ_OFF_T SkipInSink(OPJ_OFF_T count, void* userData) {
    auto* sink = static_cast<TMemorySink*>(userData);
    if (sink->Position + count < 0)
        return -1;
    sink->Position += count;
    return count;
}

OPJ_BOOL SeekInSink(OPJ_OFF_T position, void* userData) {
    auto* sink = static_cast<TMemorySink*>(userData);
    if (position < 0)
        return OPJ_FALSE;
    sink->Position = position;
    return OPJ_TRUE;
}

TStreamPtr OpenOutputStream(TMemorySink& sink) {
    TStreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        return stream;
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), WriteToMemory);
    opj_stream_set_skip_function(stream.get(), SkipInSink);
    opj_stream_set_seek_function(stream.get(), SeekInSink);
    return stream;
}

// ---------------------------------------------------------------------------
// Loading

// Peeks rather than reads, so the device stays where detection began.
TJpeg2000FileType DetectJpeg2000FileType(QIODevice& stream) {
    static const char Jp2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    static const char CodestreamStart[4] = {char(0xFF), 0x4F, char(0xFF), 0x51};
    const QByteArray head = stream.peek(8);
    if (head.size() < 8)
        return TJpeg2000FileType::Unknown;
    if (std::memcmp(head.constData(), Jp2Signature, 8) == 0)
        return TJpeg2000FileType::Jp2;
    if (std::memcmp(head.constData(), CodestreamStart, 4) == 0)
        return TJpeg2000FileType::Codestream;
    return TJpeg2000FileType::Unknown;
}

// OpenJPEG 2 reports no channel type of its own. It reports the colour space
// and, from a JP2 channel definition, each component's kind in `alpha`: 0 a
// colour channel, 1 opacity, 2 premultiplied opacity, anything else unspecified.
// The colour channels are typed in the order their colour space lists them.
bool IsColourChannel(const opj_image_comp_t& comp) {
    return comp.alpha == 0;
}

OPJ_COMPONENT_TYPE ComponentTypeOf(const opj_image_t& image, OPJ_UINT32 index) {
    static const OPJ_COMPONENT_TYPE Rgb[3] = {COMPTYPE_R, COMPTYPE_G, COMPTYPE_B};
    static const OPJ_COMPONENT_TYPE Grey[1] = {COMPTYPE_Y};
    static const OPJ_COMPONENT_TYPE Ycc[3] = {COMPTYPE_Y, COMPTYPE_CB, COMPTYPE_CR};

    const OPJ_UINT16 kind = image.comps[index].alpha;
    if (kind == 1 || kind == 2)
        return COMPTYPE_OPACITY;
    if (!IsColourChannel(image.comps[index]))
        return COMPTYPE_UNKNOWN;

    const OPJ_COMPONENT_TYPE* colours = nullptr;
    OPJ_UINT32 colourCount = 0;
    switch (image.color_space) {
    case OPJ_CLRSPC_SRGB:
        colours = Rgb;
        colourCount = 3;
        break;
    case OPJ_CLRSPC_GRAY:
        colours = Grey;
        colourCount = 1;
        break;
    case OPJ_CLRSPC_SYCC:
        colours = Ycc;
        colourCount = 3;
        break;
    default:
        return COMPTYPE_UNKNOWN;
    }
    OPJ_UINT32 colourIndex = 0;
    bool opacityDeclared = false;
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
        if (i < index && IsColourChannel(image.comps[i]))
            ++colourIndex;
        opacityDeclared = opacityDeclared || image.comps[i].alpha == 1 || image.comps[i].alpha == 2;
    }
    if (colourIndex < colourCount)
        return colours[colourIndex];
    // Writers that leave out the channel definition (Pillow does for RGBA)
    // keep the opacity in the component after the colours.
    if (colourIndex == colourCount && !opacityDeclared)
        return COMPTYPE_OPACITY;
    return COMPTYPE_UNKNOWN;
}

qint32 DestOffsetOf(OPJ_COMPONENT_TYPE type, OPJ_COLOR_SPACE colourSpace, int channelCount, int channel) {
    switch (type) {
    case COMPTYPE_R:
        return 2;
    case COMPTYPE_G:
        return 1;
    case COMPTYPE_B:
        return 0;
    case COMPTYPE_CB:
        return 1;
    case COMPTYPE_CR:
        return 0;
    case COMPTYPE_OPACITY:
        return 3;
    case COMPTYPE_Y:
        return colourSpace == OPJ_CLRSPC_SYCC ? 2 : 0;
    case COMPTYPE_UNKNOWN:
        break;
    }
    // Untyped components fill the pixel from its last byte backwards.
    return channelCount - channel - 1;
}

// The codec splits the code-blocks of a tile among its threads and puts each
// back in its own place, so the pixels do not depend on the count. A codec
// built without threads refuses the count and decodes on the calling thread.
bool SetupDecoder(opj_codec_t* codec, opj_dparameters_t& parameters, int threadCount) {
    if (!opj_setup_decoder(codec, &parameters))
        return false;
    const int threads = threadCount > 0 ? threadCount : std::max(1, QThread::idealThreadCount());
    opj_codec_set_threads(codec, threads);
    return true;
}

// Refuses, before the codec allocates anything for the samples, a picture that
// no bitmap could hold or whose samples would need more memory than allowed.
bool DecodedSizeAcceptable(const opj_image_t& image, QString& reason) {
    const quint64 width = quint64(image.x1) - image.x0;
    const quint64 height = quint64(image.y1) - image.y0;
    if (image.x1 < image.x0 || image.y1 < image.y0 || width > quint64(std::numeric_limits<int>::max()) ||
        height > quint64(std::numeric_limits<int>::max())) {
        reason = QStringLiteral("Invalid picture area");
        return false;
    }
    if (image.numcomps == 0 || !image.comps) {
        reason = QStringLiteral("No components");
        return false;
    }
    quint64 samples = 0;
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
        const opj_image_comp_t& comp = image.comps[i];
        if (comp.dx == 0 || comp.dy == 0 || comp.prec < 1 || comp.prec > 31) {
            reason = QStringLiteral("Invalid component %1").arg(i);
            return false;
        }
        samples += quint64(comp.w) * comp.h;
        if (samples > MaxDecodedSamples)
            break;
    }
    // The bitmap itself must fit too: at most 4 bytes a pixel.
    if (samples > MaxDecodedSamples || width * height > MaxDecodedSamples) {
        reason = QStringLiteral("Picture of %1 x %2 with %3 components is too large to decode")
                     .arg(width)
                     .arg(height)
                     .arg(image.numcomps);
        return false;
    }
    return true;
}

// The sample scaled to a byte. The codec keeps decoded samples within their
// precision's range, so a result outside 0..255 means broken data.
inline uchar SampleToByte(OPJ_INT32 sample, const TChannelInfo& channel, bool eightBitPrecision) {
    qint64 value = qint64(sample) + channel.Shift;
    if (!eightBitPrecision)
        value = value * 255 / channel.MaxValue;
    if (value < 0 || value > 255)
        throw EOutOfRange(QStringLiteral("JPEG 2000 sample %1 out of range").arg(sample));
    return uchar(value);
}

void CopyComponentToBitmap(TBitmap& bitmap, const TChannelInfo& channel, const opj_image_comp_t& comp) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const int pixelBytes = TBitmap::BytesPerPixel(bitmap.PixelFormat());
    const int offset = channel.DestOffset;
    const bool eightBit = comp.prec == 8;
    if (!comp.data)
        throw EJpeg2000Error(MessageDecodingFailed(), QStringLiteral("Component without samples"));

    if (comp.dx == 1 && comp.dy == 1) {
        if (comp.w < OPJ_UINT32(width) || comp.h < OPJ_UINT32(height))
            throw EJpeg2000Error(MessageDecodingFailed(),
                                 QStringLiteral("Component smaller than the picture"));
        for (int y = 0; y < height; ++y) {
            uchar* line = bitmap.ScanLine(y);
            const OPJ_INT32* samples = comp.data + qsizetype(y) * comp.w;
            for (int x = 0; x < width; ++x)
                line[x * pixelBytes + offset] = SampleToByte(samples[x], channel, eightBit);
        }
        return;
    }

    // Each sample covers dx x dy pixels; samples that would start outside the
    // picture (possible only in inconsistent headers) are dropped.
    const quint64 dx = comp.dx;
    const quint64 dy = comp.dy;
    for (quint64 a = 0; a < comp.h; ++a) {
        const quint64 row = a * dy;
        if (row >= quint64(height))
            break;
        uchar* line = bitmap.ScanLine(int(row));
        const OPJ_INT32* samples = comp.data + a * comp.w;
        for (quint64 c = 0; c < comp.w; ++c) {
            const quint64 column = c * dx;
            if (column >= quint64(width))
                break;
            const uchar byte = SampleToByte(samples[c], channel, eightBit);
            const quint64 last = std::min(column + dx, quint64(width));
            for (quint64 x = column; x < last; ++x)
                line[x * pixelBytes + offset] = byte;
        }
        const quint64 lastRow = std::min(row + dy, quint64(height));
        for (quint64 r = row + 1; r < lastRow; ++r) {
            uchar* copy = bitmap.ScanLine(int(r));
            for (int x = 0; x < width; ++x)
                copy[x * pixelBytes + offset] = line[x * pixelBytes + offset];
        }
    }
}

uchar ClampToByte(double value) {
    const double rounded = std::nearbyint(value); // halves to the even neighbour
    return uchar(std::clamp(rounded, 0.0, 255.0));
}

void ConvertYCbCrToRgb(TBitmap& bitmap) {
    const int pixelBytes = TBitmap::BytesPerPixel(bitmap.PixelFormat());
    for (int y = 0; y < bitmap.Height(); ++y) {
        uchar* pixel = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, pixel += pixelBytes) {
            const double luma = pixel[2];
            const double cb = double(pixel[1]) - 128.0;
            const double cr = double(pixel[0]) - 128.0;
            pixel[0] = ClampToByte(luma + 1.772 * cb);
            pixel[1] = ClampToByte(luma - 0.34414 * cb - 0.71414 * cr);
            pixel[2] = ClampToByte(luma + 1.402 * cr);
        }
    }
}

void CopyImageToBitmap(const opj_image_t& image, TBitmap& bitmap) {
    const int channelCount = image.numcomps == 3 ? 3 : image.numcomps == 4 ? 4 : 1;
    const TPixelFormat format = channelCount == 3   ? TPixelFormat::pf24bit
                                : channelCount == 4 ? TPixelFormat::pf32bit
                                                    : TPixelFormat::pf8bit;
    const int pixelBytes = TBitmap::BytesPerPixel(format);

    TChannelInfo channels[4];
    for (int i = 0; i < channelCount; ++i) {
        const opj_image_comp_t& comp = image.comps[i];
        TChannelInfo& channel = channels[i];
        channel.CompType = ComponentTypeOf(image, OPJ_UINT32(i));
        channel.DestOffset = DestOffsetOf(channel.CompType, image.color_space, channelCount, i);
        channel.Shift = comp.sgnd ? qint64(1) << (comp.prec - 1) : 0;
        channel.MaxValue = (qint64(1) << comp.prec) - 1;
    }
    // A one-channel picture is grey whatever its component claims to be, and a
    // 24-bit pixel has no room for opacity: such bytes would land in the next
    // pixel, or past the end of the row.
    if (channelCount == 1)
        channels[0].DestOffset = 0;

    bitmap.SetSize(0, 0);
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(int(image.x1 - image.x0), int(image.y1 - image.y0));
    if (format == TPixelFormat::pf8bit)
        bitmap.SetPalette(TBitmap::GreyPalette());

    for (int i = 0; i < channelCount; ++i)
        if (channels[i].DestOffset < pixelBytes)
            CopyComponentToBitmap(bitmap, channels[i], image.comps[i]);

    if (image.color_space == OPJ_CLRSPC_SYCC && channelCount >= 3)
        ConvertYCbCrToRgb(bitmap);
    // pf32bit keeps straight alpha, which is what JPEG 2000 opacity is.
}

// ---------------------------------------------------------------------------
// Saving

struct TEncoderChannel {
    OPJ_COMPONENT_TYPE Type;
    int SourceByte;
};

TEncoderChannel EncoderChannelType(int channel) {
    ORVO_ASSERT(channel >= 0 && channel <= 3, UnitName);
    static const TEncoderChannel Channels[4] = {
        {COMPTYPE_R, 2}, {COMPTYPE_G, 1}, {COMPTYPE_B, 0}, {COMPTYPE_OPACITY, 3}};
    return Channels[channel];
}

// The codec's resolution levels halve the picture each time; a picture smaller
// than 2^(levels-1) on a side cannot be coded with that many, so small pictures
// get fewer levels instead of failing to save.
int ResolutionsFor(int width, int height) {
    int resolutions = 6;
    while (resolutions > 1 && (std::min(width, height) >> (resolutions - 1)) == 0)
        --resolutions;
    return resolutions;
}

void SetupEncoderParameters(opj_cparameters_t& parameters, bool lossless, int quality, int width, int height,
                            int channelCount) {
    parameters.cod_format = 1; // JP2
    parameters.numresolution = ResolutionsFor(width, height);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.tcp_rates[0] = lossless ? 0.0f : Jpeg2000LossyRate(quality, width, height, channelCount);
}

} // namespace

EJpeg2000Error::EJpeg2000Error(const QString& message, const QString& codecMessage)
    : EOrvoError(message), FCodecMessage(codecMessage) {}

// Only B and the denominator are rounded to 32-bit floats; the sample count
// (past 2^24 for an ordinary photo, past 2^31 for a large 32-bit picture) and
// the sums and quotients around them are kept exact, in double.
float Jpeg2000LossyRate(int quality, int width, int height, int channelCount) {
    const int q = 115 - quality;
    const float b = float(100.0 / double(q * q));
    const double n = double(qint64(width) * height * channelCount);
    const float denominator = float(n * double(b) + 550.0 + 142.0 * double(channelCount - 1));
    return float(n / double(denominator));
}

void TJpeg2000Bitmap::SetCompressionQuality(int quality) {
    if (quality < 1 || quality > 100)
        throw EOutOfRange(QStringLiteral("The compression quality must be 1 to 100, not %1").arg(quality));
    FQuality = TJpeg2000QualityRange(quality);
}

void TJpeg2000Bitmap::SetDecoderThreadCount(int count) {
    if (count < 0)
        throw EOutOfRange(QStringLiteral("The decoder thread count must not be negative, not %1").arg(count));
    FDecoderThreads = count;
}

void TJpeg2000Bitmap::LoadFromStream(QIODevice& stream) {
    const TJpeg2000FileType fileType = DetectJpeg2000FileType(stream);
    if (fileType == TJpeg2000FileType::Unknown)
        throw EJpeg2000Error(MessageUnknownType());

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    TCodecPtr codec(
        opj_create_decompress(fileType == TJpeg2000FileType::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        throw EJpeg2000Error(MessageDecodingFailed());
    TCodecLog log;
    SilenceCodec(codec.get(), log);

    const qint64 start = stream.pos();
    TImagePtr image;
    bool decoded = false;
    {
        const QByteArray data = stream.readAll();
        TMemorySource source;
        source.Data = data.constData();
        source.Size = OPJ_UINT64(data.size());
        TStreamPtr input = OpenInputStream(source);
        opj_image_t* header = nullptr;
        if (input && SetupDecoder(codec.get(), parameters, FDecoderThreads) &&
            opj_read_header(input.get(), codec.get(), &header)) {
            image.reset(header);
            QString reason;
            if (DecodedSizeAcceptable(*image, reason)) {
                // Boxes after the codestream are not read: they hold nothing
                // for the picture, and bytes that follow it in the stream
                // belong to whoever reads on.
                decoded = opj_decode(codec.get(), input.get(), image.get());
            } else {
                log.Errors = reason;
            }
        } else if (header) {
            image.reset(header);
        }
        // Random-access devices stand just after what the codec consumed; a
        // sequential one has given up its bytes for good.
        if (!stream.isSequential())
            stream.seek(start + qint64(source.Consumed));
    }
    codec.reset();

    if (!decoded || !image)
        throw EJpeg2000Error(MessageDecodingFailed(), log.Errors);
    CopyImageToBitmap(*image, *this);
}

void TJpeg2000Bitmap::SaveToStream(QIODevice& stream) const {
    const TBitmap* source = this;
    std::unique_ptr<TBitmap> converted;
    if (PixelFormat() == TPixelFormat::pf8bit) {
        converted = std::make_unique<TBitmap>(static_cast<const TBitmap&>(*this));
        converted->SetPixelFormat(TPixelFormat::pf24bit);
        source = converted.get();
    }
    const int width = source->Width();
    const int height = source->Height();
    const int channelCount = source->PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;

    // The codec has no picture without samples.
    if (source->Empty())
        throw EJpeg2000Error(MessageCreateFailed());

    opj_image_cmptparm_t componentParameters[4];
    std::memset(componentParameters, 0, sizeof(componentParameters));
    for (int i = 0; i < channelCount; ++i) {
        opj_image_cmptparm_t& component = componentParameters[i];
        component.dx = 1;
        component.dy = 1;
        component.w = OPJ_UINT32(width);
        component.h = OPJ_UINT32(height);
        component.prec = 8;
        component.sgnd = 0;
    }
    TImagePtr image(opj_image_create(OPJ_UINT32(channelCount), componentParameters, OPJ_CLRSPC_SRGB));
    if (!image)
        throw EJpeg2000Error(MessageCreateFailed());
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    // The JP2 writer declares opacity in a channel definition box; the colour
    // channels follow the sRGB order R, G, B.
    for (int i = 0; i < channelCount; ++i)
        image->comps[i].alpha = EncoderChannelType(i).Type == COMPTYPE_OPACITY ? 1 : 0;

    TCodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec)
        throw EJpeg2000Error(MessageEncodingFailed());
    TCodecLog log;
    SilenceCodec(codec.get(), log);

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    SetupEncoderParameters(parameters, FLossless, FQuality, width, height, channelCount);
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()))
        throw EJpeg2000Error(MessageEncodingFailed(), log.Errors);

    TMemorySink sink;
    TStreamPtr output = OpenOutputStream(sink);
    if (!output)
        throw EJpeg2000Error(MessageEncodingFailed());

    for (int i = 0; i < channelCount; ++i) {
        const int sourceByte = EncoderChannelType(i).SourceByte;
        OPJ_INT32* samples = image->comps[i].data;
        for (int y = 0; y < height; ++y) {
            const uchar* line = source->ScanLine(y);
            OPJ_INT32* row = samples + qsizetype(y) * width;
            for (int x = 0; x < width; ++x)
                row[x] = line[x * channelCount + sourceByte];
        }
    }

    const bool encoded = opj_start_compress(codec.get(), image.get(), output.get()) &&
                         opj_encode(codec.get(), output.get()) && opj_end_compress(codec.get(), output.get());
    if (!encoded)
        throw EJpeg2000Error(MessageEncodingFailed(), log.Errors);
    // The codec's stream holds back its last chunk until it is destroyed.
    output.reset();

    if (stream.write(sink.Data) != sink.Data.size())
        throw EFileWriteError(
            QStringLiteral("Cannot write the JPEG 2000 picture. %1").arg(stream.errorString()));
}

void TJpeg2000Bitmap::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    LoadFromStream(file);
}

void TJpeg2000Bitmap::SaveToFile(const QString& fileName) const {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFileWriteError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    SaveToStream(file);
}

std::unique_ptr<TBitmap> LoadJpeg2000File(const QString& FileName) {
    try {
        TJpeg2000Bitmap picture;
        picture.LoadFromFile(FileName);
        if (picture.Width() < 1 || picture.Height() < 1)
            return nullptr;
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->Assign(picture);
        return bitmap;
    } catch (...) {
        return nullptr;
    }
}

namespace {

const TPictureFormatRegistration
    Jpeg2000Registration({QStringLiteral("jp2"), QStringLiteral("j2k"), QStringLiteral("jpc")},
                         QStringLiteral("JPEG 2000 Image"),
                         [](const QString& fileName) -> std::unique_ptr<TBitmap> {
                             auto bitmap = std::make_unique<TJpeg2000Bitmap>();
                             bitmap->LoadFromFile(fileName);
                             return bitmap;
                         });

} // namespace
