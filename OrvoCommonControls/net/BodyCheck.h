#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>

// How an HTTP body was delimited. A length or the framing (chunked, an HTTP/2
// stream) proves the body whole once the transfer ends without error; a body
// that ended only when the connection closed proves nothing by itself.
enum class TBodyEnd { ByLength, ByFraming, ByClose };

enum class TBodyVerdict { Picture, Empty, CutShort, NotPicture };

// The reason a transfer gives for the verdict; empty for Picture.
QString BodyVerdictReason(TBodyVerdict Verdict);

// Whether Body may become a picture file: not empty, starting with the
// signature of a format the program reads (JPEG, PNG, GIF, BMP, JPEG 2000
// codestream or JP2), and, when it ended only by the connection closing,
// ending as its format ends (JPEG and JPEG 2000: FFD9; PNG: the IEND chunk;
// GIF: the trailer 3B; BMP: the length its header gives).
TBodyVerdict CheckPictureBody(QByteArrayView Body, TBodyEnd End);

// The same check fed piece by piece, keeping only the first and the last bytes,
// so that a body of any size streams past it.
class TBodyCheck {
  public:
    void Feed(const char* Data, std::size_t Size);
    void Reset();
    qint64 Size() const { return FSize; }
    TBodyVerdict Verdict(TBodyEnd End) const;

    static constexpr qsizetype HeadBytes = 16;
    static constexpr qsizetype TailBytes = 16;

  private:
    QByteArray FHead;
    QByteArray FTail;
    qint64 FSize = 0;
};
