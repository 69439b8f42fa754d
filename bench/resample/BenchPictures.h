#pragma once

// Pictures for the benchmarks, made in code so that every run times the same bytes.

#include "platform/Bitmap.h"

#include <QString>

namespace BenchPictures {

// Smooth shading with fine texture and a little noise: about the detail of a
// photograph, so that its JPEG costs about as much to decode as a photo's.
TBitmap PhotoLike(int width, int height);

// Writes the picture as a baseline JPEG of the given quality; false when the
// file cannot be written.
bool WriteJpeg(const TBitmap& picture, const QString& fileName, int quality);

} // namespace BenchPictures
