#pragma once

// A two-pass separable resampler with seven reconstruction filters.

#include <QStringView>
#include <QtGlobal>

#include <array>
#include <memory>

class TBitmap;

// A reconstruction kernel: the filter's value at a distance x from the sample.
using TFilterProc = float (*)(float x);

// 1 for 0, else sin(pi x) / (pi x) with pi x rounded to a 32-bit float first.
float NormalizedSinc(float x);

float BoxKernel(float x); // 1 on (-0.5, 0.5]: a tie between two pixels goes to the left one
float TriangleKernel(float x);
float HermiteKernel(float x);
float BellKernel(float x);
float BSplineKernel(float x);
float MitchellKernel(float x); // Mitchell-Netravali, B = C = 1/3
float Lanczos3Kernel(float x);

struct TResampleFilter {
    QStringView Name;
    TFilterProc Kernel;
    float Support; // the kernel is zero at and beyond this distance (Box: see BoxKernel)
};

constexpr int ResampleFilterCount = 7;

// Indexed by the filter index the loading functions take: 0 Box, 1 Triangle,
// 2 Hermite, 3 Bell, 4 B-Spline, 5 Mitchell, 6 Lanczos3.
inline constexpr std::array<TResampleFilter, ResampleFilterCount> ResampleFilters{{
    {u"Box", BoxKernel, 0.5f},
    {u"Triangle", TriangleKernel, 1.0f},
    {u"Hermite", HermiteKernel, 1.0f},
    {u"Bell", BellKernel, 1.5f},
    {u"B-Spline", BSplineKernel, 2.0f},
    {u"Mitchell", MitchellKernel, 2.0f},
    {u"Lanczos3", Lanczos3Kernel, 3.0f},
}};

// Fills every pixel of Target, which must already have its final size, with
// Source resampled by Kernel. Source is converted to 24-bit in place and Target
// is made 24-bit. Raises EOrvoError with "Source bitmap too big" (more than
// 300000000 pixels), "Source bitmap too small" (a side below 1), "Target
// bitmap too small" (a side of 0), all before anything is allocated or
// converted. Target pixels are left untouched on failure. A side reduced to 1
// pixel takes the mean of the source along it (rounded half up, per channel),
// which is then filtered as a source side of 1.
//
// The weights are not normalised and every sum is accumulated in 32-bit floats,
// contributor by contributor, then clamped to 0..255 and rounded half to even;
// the result is the same bit for bit on every x86-64 processor.
void StretchBitmap(TBitmap& Source, TBitmap& Target, TFilterProc Kernel, float Support);

// The instruction sets the passes are built for, in rising order. StretchBitmap
// above takes the best one the processor has; every one gives the same bits.
enum class TResampleSimd { Sse2, Avx2 };
bool ResampleSimdAvailable(TResampleSimd simd);
void StretchBitmap(TBitmap& Source, TBitmap& Target, TFilterProc Kernel, float Support, TResampleSimd Simd);

// The resampler for a picture that arrives a few rows at a time, top to bottom:
// a decoder can hand its rows over while they are still in the cache, and the
// whole picture need never exist. The result is the same, bit for bit, as
// StretchBitmap's on the whole picture.
class TStretchStream {
  public:
    // Raises as StretchBitmap does, before anything is allocated; makes Target 24-bit.
    TStretchStream(int SourceWidth, int SourceHeight, TBitmap& Target, TFilterProc Kernel, float Support);
    TStretchStream(int SourceWidth, int SourceHeight, TBitmap& Target, TFilterProc Kernel, float Support,
                   TResampleSimd Simd);
    ~TStretchStream();
    TStretchStream(const TStretchStream&) = delete;
    TStretchStream& operator=(const TStretchStream&) = delete;

    // The next Count source rows, SourceWidth pixels of blue, green, red bytes
    // each. The rows are read during the call only. More rows than the source
    // height is a range error.
    void AddRows(const uchar* const* Rows, int Count);
    // Raises unless every source row arrived; Target is then complete.
    void Finish();

  private:
    struct TState;
    std::unique_ptr<TState> F;
};
