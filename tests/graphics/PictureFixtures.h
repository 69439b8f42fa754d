#pragma once

// Small picture files made in code, one encoder per format, for the loader tests
// and the sanitizer corpus.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

namespace Fixtures {

// A picture whose every pixel differs a little from its neighbours, so that a
// decoder that mixes up rows or channels shows it.
QImage Pattern(int width, int height);

enum class TJpegKind { Colour, Grey, Cmyk, Progressive };
// width x height through libjpeg; a uniform picture of Fill when Fill is valid,
// else Pattern.
QByteArray EncodeJpeg(int width, int height, TJpegKind kind = TJpegKind::Colour, int quality = 90,
                      QColor fill = QColor());
// A JPEG whose EXIF block names "Framehaul" as the camera maker.
QByteArray EncodeJpegWithExif(int width, int height);

// Qt's PNG writer: Indexed8 gives a palette PNG, ARGB32 an RGBA one, Grayscale8 a grey one.
QByteArray EncodePng(const QImage& image);
// A PNG that libpng writes with a tRNS palette entry: index 1 fully transparent.
QByteArray EncodePalettePngWithTransparency(int width, int height);

// A PNG in any of the file's layouts, written by libpng, its samples a pattern
// that changes from pixel to pixel and from channel to channel. ColourType and
// BitDepth are libpng's PNG_COLOR_TYPE_* and 1 to 16; a palette has
// 2^BitDepth entries. Transparency adds a tRNS chunk: palette entries with
// falling alpha, or the one grey or RGB value that the pattern gives (0, 0, 0).
struct TPngLayout {
    int ColourType = 2;
    int BitDepth = 8;
    bool Interlaced = false;
    bool Transparency = false;
};
QByteArray EncodePngLayout(int width, int height, const TPngLayout& layout);

// A GIF of a logical screen width x height with one frame at Frame, whose
// pixels run through 256 colours in a pattern; Transparent is an index or -1.
// An interlaced frame is written in its four passes.
QByteArray EncodePatternGif(int width, int height, QRect frame, bool interlaced, int transparent = -1);

struct TGifFrame {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    QColor Colour;            // the whole frame in one colour (palette index 1)
    bool Transparent = false; // index 1 is the transparent colour
};
// A GIF of a logical screen width x height holding the frames in order.
QByteArray EncodeGif(int width, int height, const std::vector<TGifFrame>& frames, bool interlaced = false);

QByteArray EncodeBmp(const QImage& image);

// The JPEG with Count comment segments of Size bytes each (at most 65533) right
// after its start, as a server pads a picture.
QByteArray WithJpegComments(const QByteArray& jpeg, int count, int size = 0xFFFD);

// The bytes of a PNG or JPEG with the picture size its header announces changed.
QByteArray WithPngSize(QByteArray png, quint32 width, quint32 height);
QByteArray WithJpegSize(QByteArray jpeg, quint16 width, quint16 height);

bool WriteFile(const QString& fileName, const QByteArray& bytes);

} // namespace Fixtures
