/*
 * Decides whether an HTTP body is a whole picture from three things only: its first 16 bytes, its
 * last 16 and its size. CheckPictureBody takes them from a body held in memory, and TBodyCheck
 * collects them piece by piece through Feed. Both hand them to Judge, so a streamed body and the
 * same body in memory get one verdict.
 */
#include "net/BodyCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

enum class TFormat { Unknown, Jpeg, Png, Gif, Bmp, J2k, Jp2 };

struct TSignature {
    TFormat Format;
    QByteArrayView Bytes;
};

// Tried in this order, and the first signature that starts the head wins. Each is at most 12
// bytes, so it fits in the 16 head bytes.
const std::array<TSignature, 7> kSignatures{{
    {TFormat::Jpeg, QByteArrayView("\xFF\xD8\xFF", 3)},
    {TFormat::Png, QByteArrayView("\x89PNG\r\n\x1A\n", 8)},
    {TFormat::Gif, QByteArrayView("GIF87a", 6)},
    {TFormat::Gif, QByteArrayView("GIF89a", 6)},
    {TFormat::Bmp, QByteArrayView("BM", 2)},
    {TFormat::J2k, QByteArrayView("\xFF\x4F\xFF\x51", 4)},
    {TFormat::Jp2, QByteArrayView("\x00\x00\x00\x0CjP  \r\n\x87\n", 12)},
}};

// The end of a PNG: an empty IEND chunk with its CRC.
const QByteArrayView kPngEnd("\x00\x00\x00\x00IEND\xAE\x42\x60\x82", 12);
const QByteArrayView kJpegEnd("\xFF\xD9", 2);

TBodyVerdict Judge(QByteArrayView Head, QByteArrayView Tail, qint64 Size, TBodyEnd End) {
    if (Size == 0)
        return TBodyVerdict::Empty;
    TFormat format = TFormat::Unknown;
    bool prefixOfOne = false;
    for (const TSignature& signature : kSignatures) {
        if (Head.startsWith(signature.Bytes)) {
            format = signature.Format;
            break;
        }
        // A body shorter than a signature that matches its start could be that signature cut off;
        // with Size below the signature's length, the head is the whole body. This gives CutShort
        // only for a body ended by close; with a length or framing, it is NotPicture.
        if (Size < signature.Bytes.size() && signature.Bytes.startsWith(Head))
            prefixOfOne = true;
    }
    if (format == TFormat::Unknown)
        return prefixOfOne && End == TBodyEnd::ByClose ? TBodyVerdict::CutShort : TBodyVerdict::NotPicture;
    // Data after a format's end marker is legitimate when a length or the
    // framing says the body is whole; without them the end marker is the only proof.
    if (End != TBodyEnd::ByClose)
        return TBodyVerdict::Picture;
    bool whole = false;
    switch (format) {
    case TFormat::Jpeg:
    case TFormat::J2k:
    case TFormat::Jp2: // the codestream box comes last, and the codestream ends with EOC
        whole = Tail.endsWith(kJpegEnd) && Size >= 4;
        break;
    case TFormat::Png:
        // 8 + 12 lets the signature and the end chunk both fit without sharing bytes, so 20 bytes
        // is the smallest body that passes.
        whole = Tail.endsWith(kPngEnd) && Size >= 8 + 12;
        break;
    case TFormat::Gif:
        whole = Tail.endsWith(QByteArrayView("\x3B", 1)) && Size > 6;
        break;
    case TFormat::Bmp: {
        // A head under 6 bytes cannot hold the size field, so whole stays false and the verdict is
        // CutShort.
        if (Head.size() < 6)
            break;
        const auto byte = [&Head](int i) { return std::uint32_t(std::uint8_t(Head[i])); };
        // The file size in the header, little-endian in bytes 2 to 5. If the header says 1000 and
        // 999 bytes arrive before the close, the verdict is CutShort; 1000 or more gives Picture.
        const std::uint32_t fileSize = byte(2) | (byte(3) << 8) | (byte(4) << 16) | (byte(5) << 24);
        whole = Size >= 26 && Size >= qint64(fileSize);
        break;
    }
    case TFormat::Unknown:
        break;
    }
    return whole ? TBodyVerdict::Picture : TBodyVerdict::CutShort;
}

} // namespace

QString BodyVerdictReason(TBodyVerdict Verdict) {
    switch (Verdict) {
    case TBodyVerdict::Picture:
        return QString();
    case TBodyVerdict::Empty:
        return QStringLiteral("the service sent an empty answer");
    case TBodyVerdict::CutShort:
        return QStringLiteral("the answer was cut short");
    case TBodyVerdict::NotPicture:
        return QStringLiteral("the answer is not a picture");
    }
    // Reached only by a value outside the four enumerators.
    return QString();
}

TBodyVerdict CheckPictureBody(QByteArrayView Body, TBodyEnd End) {
    return Judge(Body.first(std::min(Body.size(), TBodyCheck::HeadBytes)),
                 Body.last(std::min(Body.size(), TBodyCheck::TailBytes)), Body.size(), End);
}

void TBodyCheck::Feed(const char* Data, std::size_t Size) {
    const QByteArrayView piece(Data, qsizetype(Size));
    if (FHead.size() < HeadBytes)
        FHead.append(piece.first(std::min(piece.size(), HeadBytes - FHead.size())));
    // A piece of 16 bytes or more replaces the tail with its own last 16. A shorter one is
    // appended and the oldest bytes are trimmed: 10 held plus 10 new makes 20, and the first 4 go.
    if (piece.size() >= TailBytes) {
        // A copy into the bytes already held: this runs for every piece of a large file.
        FTail.resize(TailBytes);
        std::memcpy(FTail.data(), piece.data() + piece.size() - TailBytes, std::size_t(TailBytes));
    } else {
        FTail.append(piece);
        if (FTail.size() > TailBytes)
            FTail.remove(0, FTail.size() - TailBytes);
    }
    // Counts every byte fed, not only those kept, so Judge sees the body's real size.
    FSize += qint64(Size);
}

void TBodyCheck::Reset() {
    FHead.clear();
    FTail.clear();
    FSize = 0;
}

TBodyVerdict TBodyCheck::Verdict(TBodyEnd End) const {
    return Judge(FHead, FTail, FSize, End);
}
