#pragma once

#include "platform/Bitmap.h"
#include "platform/OrvoExceptions.h"

#include <QString>
#include <cstdint>
#include <memory>

class QIODevice;

// Raised for every failure the JPEG 2000 adaptor detects itself. The message is
// always one of the adaptor's own texts; what the codec said is kept apart in
// CodecMessage() for whoever debugs a file, and never shown to the user.
class EJpeg2000Error : public EOrvoError {
  public:
    explicit EJpeg2000Error(const QString& message, const QString& codecMessage = QString());
    const QString& CodecMessage() const noexcept { return FCodecMessage; }

  private:
    QString FCodecMessage;
};

// Whole numbers 1 to 100.
using TJpeg2000QualityRange = std::uint8_t;

// A bitmap that reads JP2 files and raw JPEG 2000 codestreams (".j2k", ".jpc")
// and writes JP2 files. Once loaded it is an ordinary bitmap: 8-bit grey with a
// grey palette, 24-bit, or 32-bit with straight (not premultiplied) alpha.
class TJpeg2000Bitmap : public TBitmap {
  public:
    TJpeg2000Bitmap() = default;

    // Decodes the JPEG 2000 data that starts at the device's current position.
    // Afterwards the device stands just after the bytes the codec consumed.
    void LoadFromStream(QIODevice& stream);
    // Encodes the bitmap as a JP2 file at the device's current position.
    void SaveToStream(QIODevice& stream) const;

    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;

    bool LosslessCompression() const { return FLossless; }
    void SetLosslessCompression(bool lossless) { FLossless = lossless; }
    TJpeg2000QualityRange CompressionQuality() const { return FQuality; }
    // A quality outside 1..100 is a range error.
    void SetCompressionQuality(int quality);

    // How many threads the codec decodes with; 0 (the default) is one per core.
    // Every count gives the same pixels.
    int DecoderThreadCount() const { return FDecoderThreads; }
    // A negative count is a range error.
    void SetDecoderThreadCount(int count);

  private:
    bool FLossless = false;
    TJpeg2000QualityRange FQuality = 80;
    int FDecoderThreads = 0;
};

// The compression ratio the encoder is given for lossy saving of a picture of
// Width x Height pixels with ChannelCount channels.
float Jpeg2000LossyRate(int quality, int width, int height, int channelCount);

// Reads a JPEG 2000 file into a new bitmap; nullptr for any failure (never raises).
std::unique_ptr<TBitmap> LoadJpeg2000File(const QString& FileName);
