#pragma once

#include <QByteArray>
#include <openjpeg.h>

#include <functional>
#include <vector>

// JPEG 2000 pictures written with OpenJPEG's own encoder, so that exotic inputs
// (12-bit, signed, subsampled, sYCC, untyped components) need no binary files.
namespace Jpeg2000Fixtures {

struct TComponent {
    int Precision = 8;
    bool Signed = false;
    int Dx = 1;
    int Dy = 1;
    bool Alpha = false; // written as opacity in the JP2 channel definition box
    // Sample at column x, row y of the component's own (subsampled) grid.
    std::function<int(int x, int y)> Sample;
};

struct TPicture {
    int Width = 1;
    int Height = 1;
    OPJ_COLOR_SPACE ColourSpace = OPJ_CLRSPC_SRGB;
    std::vector<TComponent> Components;
};

enum class TContainer { Jp2, Codestream };

// Lossless, without a colour transform, so every sample decodes as given.
// Raises std::runtime_error when the codec refuses the picture.
QByteArray Encode(const TPicture& picture, TContainer container);

// Small valid files for corpora: a 16 x 12 RGB gradient, as a JP2 file and as
// a raw codestream (for ".jp2" and ".j2k"/".jpc" names).
QByteArray SmallJp2();
QByteArray SmallCodestream();

} // namespace Jpeg2000Fixtures
