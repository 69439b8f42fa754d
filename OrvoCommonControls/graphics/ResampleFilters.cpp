#include "graphics/ResampleFilters.h"

#include "platform/Bitmap.h"
#include "platform/OrvoExceptions.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

// Kernels: every intermediate result is a 32-bit float, in the order the
// formulas are written, so that weights come out the same everywhere.

float NormalizedSinc(float x) {
    if (x == 0.0f)
        return 1.0f;
    const float px = float(double(x) * std::numbers::pi);
    return float(std::sin(double(px))) / px;
}

float BoxKernel(float x) {
    return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
}

float TriangleKernel(float x) {
    const float a = std::fabs(x);
    return a < 1.0f ? 1.0f - a : 0.0f;
}

float HermiteKernel(float x) {
    const float a = std::fabs(x);
    return a < 1.0f ? (2.0f * a - 3.0f) * (a * a) + 1.0f : 0.0f;
}

float BellKernel(float x) {
    const float a = std::fabs(x);
    if (a < 0.5f)
        return 0.75f - a * a;
    if (a < 1.5f) {
        const float t = a - 1.5f;
        return 0.5f * (t * t);
    }
    return 0.0f;
}

float BSplineKernel(float x) {
    const float a = std::fabs(x);
    const float aa = a * a;
    if (a < 1.0f)
        return 0.5f * (aa * a) - aa + 2.0f / 3.0f;
    if (a < 2.0f) {
        const float t = 2.0f - a;
        return t * t * t / 6.0f;
    }
    return 0.0f;
}

float MitchellKernel(float x) {
    const float a = std::fabs(x);
    const float aa = a * a;
    const float aaa = aa * a;
    if (a < 1.0f)
        return (7.0f * aaa - 12.0f * aa + 16.0f / 3.0f) / 6.0f;
    if (a < 2.0f)
        return (-(7.0f / 3.0f) * aaa + 12.0f * aa - 20.0f * a + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

float Lanczos3Kernel(float x) {
    const float a = std::fabs(x);
    return a < 3.0f ? NormalizedSinc(a) * NormalizedSinc(a / 3.0f) : 0.0f;
}

namespace {

constexpr qint64 MaxSourcePixels = 300000000;

struct TContributor {
    qint32 Pixel; // source index along the axis of the pass
    float Weight; // never 0
};

struct TContributorList {
    int Count;
    const TContributor* List;
};

// The contributor lists of every target position of one pass, stored one after
// the other.
class TContributors {
  public:
    // Ends the list that the items since the last call belong to.
    void CloseList() {
        qint32 last = -1;
        for (auto k = FFirst.back(); k < qint64(FItems.size()); ++k)
            last = std::max(last, FItems[size_t(k)].Pixel);
        FLastPixel.push_back(last);
        FFirst.push_back(qint64(FItems.size()));
    }
    TContributorList operator[](int i) const {
        return {int(FFirst[size_t(i) + 1] - FFirst[size_t(i)]), FItems.data() + FFirst[size_t(i)]};
    }
    std::vector<qint64> FFirst;
    std::vector<TContributor> FItems;
    std::vector<qint32> FLastPixel; // the highest source index of each list (-1 for an empty one)
};

// The edges mirror: -j before the first pixel, 2 * size - j - 1 after the last.
// A source narrower than the filter's reach can land outside once more, so the
// mirroring repeats (each round trip moves the index 2 * size - 1 closer) until
// the index lies inside: no contributor ever reads outside the row or column.
qint32 MirrorIndex(qint64 j, qint64 size) {
    while (j < 0 || j >= size)
        j = j < 0 ? -j : 2 * size - j - 1;
    return qint32(j);
}

TContributors MakeContributors(int dstSize, int srcSize, float scale, TFilterProc kernel, float support) {
    TContributors result;
    result.FFirst.reserve(size_t(dstSize) + 1);
    result.FLastPixel.reserve(size_t(dstSize));
    result.FFirst.push_back(0);
    if (scale >= 1.0f) {
        result.FItems.reserve(size_t(dstSize) * size_t(2.0f * support + 1.0f));
        for (int i = 0; i < dstSize; ++i) {
            const float center = float(i) / scale;
            const auto left = qint64(std::floor(center - support));
            const auto right = qint64(std::ceil(center + support));
            for (qint64 j = left; j <= right; ++j) {
                const float w = kernel(center - float(j));
                if (w != 0.0f)
                    result.FItems.push_back({MirrorIndex(j, srcSize), w});
            }
            result.CloseList();
        }
    } else {
        // A side reduced to one pixel (scale 0) is averaged before the passes see it.
        ORVO_ASSERT(scale > 0.0f, "ResampleFilters");
        const float width = support / scale;
        const float fscale = 1.0f / scale;
        result.FItems.reserve(size_t(dstSize) * size_t(2.0f * width + 1.0f));
        for (int i = 0; i < dstSize; ++i) {
            const float center = float(i) / scale;
            const auto left = qint64(std::floor(center - width));
            const auto right = qint64(std::ceil(center + width));
            for (qint64 j = left; j <= right; ++j) {
                const float w = kernel((center - float(j)) / fscale) / fscale;
                if (w != 0.0f)
                    result.FItems.push_back({MirrorIndex(j, srcSize), w});
            }
            result.CloseList();
        }
    }
    return result;
}

// The checks both entry points make before anything is allocated or converted.
void CheckStretchSizes(int sourceWidth, int sourceHeight, const TBitmap& target) {
    if (qint64(sourceWidth) * qint64(sourceHeight) > MaxSourcePixels)
        throw EOrvoError(QStringLiteral("Source bitmap too big"));
    if (sourceWidth < 1 || sourceHeight < 1)
        throw EOrvoError(QStringLiteral("Source bitmap too small"));
    if (target.Width() < 1 || target.Height() < 1)
        throw EOrvoError(QStringLiteral("Target bitmap too small"));
}

float AxisScale(int dstSize, int srcSize) {
    return srcSize == 1 ? float(dstSize) / float(srcSize) : float(dstSize - 1) / float(srcSize - 1);
}

// Scratch memory that needs no initialisation, aligned for the widest vectors.
template <typename T> struct TFreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using TScratch = std::unique_ptr<T[], TFreeDeleter<T>>;

template <typename T> TScratch<T> AllocScratch(size_t count) {
    const size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
    auto* p = static_cast<T*>(std::aligned_alloc(64, bytes == 0 ? 64 : bytes));
    if (!p)
        throw std::bad_alloc();
    return TScratch<T>(p);
}

// Scratch memory kept between calls: the viewer and the background loader
// resample picture after picture of about the same size, and fresh
// multi-megabyte blocks would cost a page fault per 4 KiB every time.
class TScratchArea {
  public:
    TScratchArea() = default;
    TScratchArea(TScratchArea&& other) noexcept
        : FMemory(std::move(other.FMemory)), FCapacity(std::exchange(other.FCapacity, 0)) {}
    TScratchArea& operator=(TScratchArea&& other) noexcept {
        FMemory = std::move(other.FMemory);
        FCapacity = std::exchange(other.FCapacity, 0);
        return *this;
    }
    uchar* Reserve(size_t bytes) {
        if (bytes > FCapacity) {
            FMemory.reset();
            FCapacity = 0;
            FMemory = AllocScratch<uchar>(bytes);
            FCapacity = bytes;
        }
        return FMemory.get();
    }
    size_t Capacity() const { return FCapacity; }

  private:
    TScratch<uchar> FMemory;
    size_t FCapacity = 0;
};

struct TScratchSet {
    TScratchArea Work, Block, OutRow;
};

// Each thread keeps one set. A resampling borrows it for its lifetime and gives
// it back at the end (two at once on one thread: the second gets fresh memory).
thread_local TScratchSet ThreadScratch;

// Memory beyond this is given back to the system rather than kept for the next call.
constexpr size_t KeptScratchBytes = 64 * 1024 * 1024;

class TBorrowedScratch {
  public:
    TBorrowedScratch() : FSet(std::move(ThreadScratch)) {}
    ~TBorrowedScratch() {
        for (TScratchArea* area : {&FSet.Work, &FSet.Block, &FSet.OutRow})
            if (area->Capacity() > KeptScratchBytes)
                *area = TScratchArea();
        if (ThreadScratch.Work.Capacity() + ThreadScratch.Block.Capacity() +
                ThreadScratch.OutRow.Capacity() ==
            0)
            ThreadScratch = std::move(FSet);
    }
    TBorrowedScratch(const TBorrowedScratch&) = delete;
    TBorrowedScratch& operator=(const TBorrowedScratch&) = delete;
    TScratchSet& Set() { return FSet; }

  private:
    TScratchSet FSet;
};

// The horizontal pass filters BlockRows source rows at once. They are first
// interleaved, the rows of one source column side by side and each pixel
// padded to four bytes (blue, green, red, 0): pixel x of row r sits at
// block[x * BlockBytes + r * 4]. One contributor then costs one broadcast weight
// and a few whole-vector widen-multiply-adds over all rows and channels, and
// every lane still adds its products one contributor at a time, in list order,
// as the plain sum does. Widening to floats only when a contributor uses a pixel
// keeps the block a quarter of the size of a float copy, which matters more
// than the repeated widening.
constexpr int BlockRows = 8;
constexpr int BlockBytes = BlockRows * 4;

// The work picture keeps one spare byte after each row (the passes store four
// bytes for a three-byte pixel) and rows a multiple of 32 bytes long.
size_t WorkStride(int width) {
    return (size_t(width) * 3 + 1 + 31) / 32 * 32;
}

struct TPassInput {
    int SW, SH, DW, DH;
    const TContributors* Horizontal;
    const TContributors* Vertical;
    uchar* Work; // SH rows of WorkStride(DW) bytes
    size_t Stride;
    uchar* Block;  // SW * BlockBytes bytes
    uchar* OutRow; // Stride bytes
};

// ---------------------------------------------------------------- SSE2 -----

void ConvertBlockSse2(const uchar* const* rows, int width, uchar* block) {
    for (int r = 0; r < BlockRows; ++r) {
        const uchar* p = rows[r];
        uchar* out = block + r * 4;
        for (int x = 0; x < width; ++x, p += 3, out += BlockBytes) {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out[3] = 0;
        }
    }
}

__m128i RoundClamp(__m128 sum) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvtps_epi32(clamped); // the default rounding mode: halves to even
}

// Filters the block of source rows that starts at row y0 into the work picture.
// A last block of fewer rows repeats its last row; the extra results are dropped.
void HorizontalSse2(const TPassInput& in, const uchar* const* rows, int y0, int blockRows) {
    const __m128i zero = _mm_setzero_si128();
    ConvertBlockSse2(rows, in.SW, in.Block);
    for (int i = 0; i < in.DW; ++i) {
        const TContributorList c = (*in.Horizontal)[i];
        __m128 s[BlockRows];
        for (auto& v : s)
            v = _mm_setzero_ps();
        for (int k = 0; k < c.Count; ++k) {
            const __m128 w = _mm_set1_ps(c.List[k].Weight);
            const uchar* p = in.Block + size_t(c.List[k].Pixel) * BlockBytes;
            for (int half = 0; half < 2; ++half) {
                const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(p + half * 16));
                const __m128i lo = _mm_unpacklo_epi8(b, zero);
                const __m128i hi = _mm_unpackhi_epi8(b, zero);
                __m128* q = s + half * 4;
                q[0] = _mm_add_ps(q[0], _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero))));
                q[1] = _mm_add_ps(q[1], _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero))));
                q[2] = _mm_add_ps(q[2], _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero))));
                q[3] = _mm_add_ps(q[3], _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))));
            }
        }
        for (int r = 0; r < blockRows; ++r) {
            const __m128i v = RoundClamp(s[r]);
            const auto bytes = quint32(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v)));
            std::memcpy(in.Work + size_t(y0 + r) * in.Stride + size_t(i) * 3, &bytes, 4);
        }
    }
}

// Filters target row i out of the work picture.
void VerticalSse2(const TPassInput& in, int i, TBitmap& target) {
    const __m128i zero = _mm_setzero_si128();
    const TContributorList c = (*in.Vertical)[i];
    for (size_t x = 0; x < in.Stride; x += 16) {
        __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < c.Count; ++k) {
            const __m128 w = _mm_set1_ps(c.List[k].Weight);
            const __m128i b = _mm_load_si128(
                reinterpret_cast<const __m128i*>(in.Work + size_t(c.List[k].Pixel) * in.Stride + x));
            const __m128i lo = _mm_unpacklo_epi8(b, zero);
            const __m128i hi = _mm_unpackhi_epi8(b, zero);
            s0 = _mm_add_ps(s0, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero))));
            s1 = _mm_add_ps(s1, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero))));
            s2 = _mm_add_ps(s2, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero))));
            s3 = _mm_add_ps(s3, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))));
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(RoundClamp(s0), RoundClamp(s1)),
                                               _mm_packs_epi32(RoundClamp(s2), RoundClamp(s3)));
        _mm_store_si128(reinterpret_cast<__m128i*>(in.OutRow + x), bytes);
    }
    std::memcpy(target.ScanLine(i), in.OutRow, size_t(in.DW) * 3);
}

// ---------------------------------------------------------------- AVX2 -----

// Four pixels of row a (low half) and of row b (high half), three bytes each,
// into dwords whose fourth byte is 0.
__attribute__((target("avx2"))) inline __m256i SpreadPixelsAvx2(const uchar* a, const uchar* b,
                                                                __m256i spread) {
    return _mm256_shuffle_epi8(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b), reinterpret_cast<const __m128i*>(a)),
        spread);
}

__attribute__((target("avx2"))) void ConvertBlockAvx2(const uchar* const* rows, int width, uchar* block) {
    constexpr size_t columnBytes = BlockBytes;
    static_assert(BlockRows == 8, "the shuffles below interleave eight rows");
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                                            3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = 0;
    // Each load takes 16 bytes for 4 pixels; stop while it still ends inside the row.
    for (; x + 6 <= width; x += 4) {
        const size_t at = size_t(x) * 3;
        // Rows 0 and 4, 1 and 5, 2 and 6, 3 and 7 share a vector, so that the
        // unpacks, which work inside 128-bit halves, leave rows 0-3 of a pixel
        // in the low half and rows 4-7 in the high half: one whole block column.
        const __m256i a = SpreadPixelsAvx2(rows[0] + at, rows[4] + at, spread);
        const __m256i b = SpreadPixelsAvx2(rows[1] + at, rows[5] + at, spread);
        const __m256i c = SpreadPixelsAvx2(rows[2] + at, rows[6] + at, spread);
        const __m256i d = SpreadPixelsAvx2(rows[3] + at, rows[7] + at, spread);
        const __m256i ab01 = _mm256_unpacklo_epi32(a, b), ab23 = _mm256_unpackhi_epi32(a, b);
        const __m256i cd01 = _mm256_unpacklo_epi32(c, d), cd23 = _mm256_unpackhi_epi32(c, d);
        uchar* o = block + size_t(x) * columnBytes;
        _mm256_store_si256(reinterpret_cast<__m256i*>(o), _mm256_unpacklo_epi64(ab01, cd01));
        _mm256_store_si256(reinterpret_cast<__m256i*>(o + columnBytes), _mm256_unpackhi_epi64(ab01, cd01));
        _mm256_store_si256(reinterpret_cast<__m256i*>(o + 2 * columnBytes),
                           _mm256_unpacklo_epi64(ab23, cd23));
        _mm256_store_si256(reinterpret_cast<__m256i*>(o + 3 * columnBytes),
                           _mm256_unpackhi_epi64(ab23, cd23));
    }
    for (; x < width; ++x)
        for (int r = 0; r < BlockRows; ++r) {
            uchar* o = block + size_t(x) * columnBytes + r * 4;
            const uchar* p = rows[r] + size_t(x) * 3;
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
            o[3] = 0;
        }
}

__attribute__((target("avx2"))) inline __m256i RoundClampAvx2(__m256 sum) {
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvtps_epi32(clamped);
}

__attribute__((target("avx2"))) inline __m256 Load8BytesAvx2(const uchar* q) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q))));
}

// One vector holds the same channel of the eight rows of a block: each channel
// byte is moved down in place inside the pixel dwords of a source column (one
// in-lane shuffle or shift per channel). No lane is spent on the padding byte,
// and there is no widening shuffle, which would compete for a single port.
__attribute__((target("avx2"))) void HorizontalAvx2(const TPassInput& in, const uchar* const* rows, int y0,
                                                    int blockRows) {
    const __m256i blueBytes = _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0,
                                               -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
    const __m256i greenBytes = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1,
                                                1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
    alignas(32) quint32 packed[BlockRows];
    ConvertBlockAvx2(rows, in.SW, in.Block);
    for (int i = 0; i < in.DW; ++i) {
        const TContributorList c = (*in.Horizontal)[i];
        __m256 blue = _mm256_setzero_ps(), green = blue, red = blue;
        for (int k = 0; k < c.Count; ++k) {
            const __m256 w = _mm256_set1_ps(c.List[k].Weight);
            const __m256i pixels = _mm256_load_si256(
                reinterpret_cast<const __m256i*>(in.Block + size_t(c.List[k].Pixel) * BlockBytes));
            const __m256 b = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, blueBytes));
            const __m256 g = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, greenBytes));
            const __m256 r = _mm256_cvtepi32_ps(_mm256_srli_epi32(pixels, 16)); // the padding byte is 0
            blue = _mm256_add_ps(blue, _mm256_mul_ps(w, b));
            green = _mm256_add_ps(green, _mm256_mul_ps(w, g));
            red = _mm256_add_ps(red, _mm256_mul_ps(w, r));
        }
        const __m256i bgr = _mm256_or_si256(
            _mm256_or_si256(RoundClampAvx2(blue), _mm256_slli_epi32(RoundClampAvx2(green), 8)),
            _mm256_slli_epi32(RoundClampAvx2(red), 16));
        _mm256_store_si256(reinterpret_cast<__m256i*>(packed), bgr);
        uchar* out = in.Work + size_t(y0) * in.Stride + size_t(i) * 3;
        for (int r = 0; r < blockRows; ++r)
            std::memcpy(out + size_t(r) * in.Stride, &packed[r], 4);
    }
}

__attribute__((target("avx2"))) void VerticalAvx2(const TPassInput& in, int i, TBitmap& target) {
    // packs and packus work inside 128-bit halves; this puts the dwords back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const TContributorList c = (*in.Vertical)[i];
    for (size_t x = 0; x < in.Stride; x += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < c.Count; ++k) {
            const __m256 w = _mm256_set1_ps(c.List[k].Weight);
            const uchar* p = in.Work + size_t(c.List[k].Pixel) * in.Stride + x;
            s0 = _mm256_add_ps(s0, _mm256_mul_ps(w, Load8BytesAvx2(p)));
            s1 = _mm256_add_ps(s1, _mm256_mul_ps(w, Load8BytesAvx2(p + 8)));
            s2 = _mm256_add_ps(s2, _mm256_mul_ps(w, Load8BytesAvx2(p + 16)));
            s3 = _mm256_add_ps(s3, _mm256_mul_ps(w, Load8BytesAvx2(p + 24)));
        }
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(RoundClampAvx2(s0), RoundClampAvx2(s1)),
                                                  _mm256_packs_epi32(RoundClampAvx2(s2), RoundClampAvx2(s3)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(in.OutRow + x),
                           _mm256_permutevar8x32_epi32(bytes, order));
    }
    std::memcpy(target.ScanLine(i), in.OutRow, size_t(in.DW) * 3);
}

// The processor's best, found once.
TResampleSimd BestSimd() {
    static const TResampleSimd best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return TResampleSimd::Avx2;
        return TResampleSimd::Sse2;
    }();
    return best;
}

} // namespace

bool ResampleSimdAvailable(TResampleSimd simd) {
    return int(simd) <= int(BestSimd());
}

struct TStretchStream::TState {
    TPassInput In{};
    TBitmap* Target = nullptr;
    bool Avx2 = false;
    TContributors Horizontal;
    TContributors Vertical;
    TBorrowedScratch Scratch;
    std::vector<uchar> Staging; // rows of a block that arrived in parts
    int Pending = 0;            // rows waiting in Staging
    int Received = 0;
    int NextTargetRow = 0;

    // A side reduced to a single pixel has no second pixel to space the
    // samples by (its scale would be 0): the source is averaged along that
    // axis first, and the passes then see a side of 1 that keeps its size.
    int SourceWidth = 0;
    int SourceHeight = 0;
    bool AverageRows = false;    // every source row becomes one pixel
    bool AverageColumns = false; // every source column becomes one pixel
    int SourceReceived = 0;
    std::vector<quint64> ColumnSums; // per byte of a passes row, over the rows so far
    std::vector<uchar> Averaged;     // one row for the passes

    static uchar Average(quint64 sum, quint64 count) { return uchar((sum * 2 + count) / (count * 2)); }

    void AddSourceRows(const uchar* const* rows, int count) {
        if (!AverageRows && !AverageColumns) {
            AddPassRows(rows, count);
            SourceReceived += count;
            return;
        }
        const size_t rowBytes = size_t(In.SW) * 3;
        for (int k = 0; k < count; ++k) {
            const uchar* row = rows[k];
            ++SourceReceived;
            if (AverageRows) {
                quint64 sums[3] = {0, 0, 0};
                for (int x = 0; x < SourceWidth; ++x)
                    for (int c = 0; c < 3; ++c)
                        sums[c] += row[size_t(x) * 3 + size_t(c)];
                if (AverageColumns) {
                    // Summed whole, so that a 1 x 1 target is rounded once.
                    for (int c = 0; c < 3; ++c)
                        ColumnSums[size_t(c)] += sums[c];
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                    Averaged[size_t(c)] = Average(sums[c], quint64(SourceWidth));
                row = Averaged.data();
                AddPassRows(&row, 1);
                continue;
            }
            for (size_t b = 0; b < rowBytes; ++b)
                ColumnSums[b] += row[b];
        }
        if (AverageColumns && SourceReceived == SourceHeight && Received == 0) {
            const quint64 samples = quint64(SourceHeight) * quint64(AverageRows ? SourceWidth : 1);
            for (size_t b = 0; b < rowBytes; ++b)
                Averaged[b] = Average(ColumnSums[b], samples);
            const uchar* averaged = Averaged.data();
            AddPassRows(&averaged, 1);
        }
    }

    void AddPassRows(const uchar* const* Rows, int Count) {
        int k = 0;
        while (k < Count) {
            // Whole blocks are filtered straight from the caller's rows; the
            // rest waits in the staging rows until its block is complete.
            if (Pending == 0 && Count - k >= BlockRows) {
                Received += BlockRows;
                FilterBlock(Rows + k, BlockRows);
                k += BlockRows;
                continue;
            }
            if (Staging.empty())
                Staging.resize(size_t(BlockRows) * size_t(In.SW) * 3);
            std::memcpy(Staging.data() + size_t(Pending) * size_t(In.SW) * 3, Rows[k], size_t(In.SW) * 3);
            ++Pending;
            ++Received;
            ++k;
            if (Pending == BlockRows || Received == In.SH)
                FilterStaged();
        }
    }

    void FilterBlock(const uchar* const* rows, int count) {
        const uchar* block[BlockRows];
        for (int r = 0; r < BlockRows; ++r)
            block[r] = rows[std::min(r, count - 1)];
        const int y0 = Received - count;
        if (Avx2)
            HorizontalAvx2(In, block, y0, count);
        else
            HorizontalSse2(In, block, y0, count);
        // A target row is filtered as soon as the work rows it draws on exist,
        // while they are still in the cache.
        for (; NextTargetRow < In.DH && Vertical.FLastPixel[size_t(NextTargetRow)] < Received;
             ++NextTargetRow) {
            if (Avx2)
                VerticalAvx2(In, NextTargetRow, *Target);
            else
                VerticalSse2(In, NextTargetRow, *Target);
        }
    }

    void FilterStaged() {
        const uchar* rows[BlockRows];
        for (int r = 0; r < Pending; ++r)
            rows[r] = Staging.data() + size_t(r) * size_t(In.SW) * 3;
        FilterBlock(rows, Pending);
        Pending = 0;
    }
};

TStretchStream::TStretchStream(int SourceWidth, int SourceHeight, TBitmap& Target, TFilterProc Kernel,
                               float Support, TResampleSimd Simd) {
    CheckStretchSizes(SourceWidth, SourceHeight, Target);
    if (!ResampleSimdAvailable(Simd))
        throw EOrvoError(QStringLiteral("The processor lacks the instructions asked for"));
    try {
        F = std::make_unique<TState>();
        TPassInput& in = F->In;
        in.DW = Target.Width();
        in.DH = Target.Height();
        F->SourceWidth = SourceWidth;
        F->SourceHeight = SourceHeight;
        F->AverageRows = in.DW == 1 && SourceWidth > 1;
        F->AverageColumns = in.DH == 1 && SourceHeight > 1;
        in.SW = F->AverageRows ? 1 : SourceWidth;
        in.SH = F->AverageColumns ? 1 : SourceHeight;
        if (F->AverageRows || F->AverageColumns)
            F->Averaged.resize(size_t(in.SW) * 3);
        if (F->AverageColumns)
            F->ColumnSums.assign(size_t(in.SW) * 3, 0);
        const float xscale = AxisScale(in.DW, in.SW);
        const float yscale = AxisScale(in.DH, in.SH);
        Target.SetPixelFormat(TPixelFormat::pf24bit);
        F->Target = &Target;
        F->Avx2 = Simd == TResampleSimd::Avx2;
        F->Horizontal = MakeContributors(in.DW, in.SW, xscale, Kernel, Support);
        F->Vertical = MakeContributors(in.DH, in.SH, yscale, Kernel, Support);
        in.Horizontal = &F->Horizontal;
        in.Vertical = &F->Vertical;
        in.Stride = WorkStride(in.DW);
        TScratchSet& scratch = F->Scratch.Set();
        in.Work = scratch.Work.Reserve(size_t(in.SH) * in.Stride);
        in.Block = scratch.Block.Reserve(size_t(in.SW) * BlockBytes);
        in.OutRow = scratch.OutRow.Reserve(in.Stride);
        // The spare bytes at the end of the work rows are read by the vertical pass.
        for (int y = 0; y < in.SH; ++y)
            std::memset(in.Work + size_t(y) * in.Stride + size_t(in.DW) * 3, 0,
                        in.Stride - size_t(in.DW) * 3);
    } catch (const std::bad_alloc&) {
        throw EOrvoError(QStringLiteral("Out of memory"));
    }
}

TStretchStream::TStretchStream(int SourceWidth, int SourceHeight, TBitmap& Target, TFilterProc Kernel,
                               float Support)
    : TStretchStream(SourceWidth, SourceHeight, Target, Kernel, Support, BestSimd()) {}

TStretchStream::~TStretchStream() = default;

void TStretchStream::AddRows(const uchar* const* Rows, int Count) {
    TState& s = *F;
    if (Count < 0 || Count > s.SourceHeight - s.SourceReceived)
        throw EOutOfRange(QStringLiteral("More source rows than the picture has"));
    try {
        s.AddSourceRows(Rows, Count);
    } catch (const std::bad_alloc&) {
        throw EOrvoError(QStringLiteral("Out of memory"));
    }
}

void TStretchStream::Finish() {
    if (F->SourceReceived != F->SourceHeight || F->Received != F->In.SH || F->NextTargetRow != F->In.DH)
        throw EOrvoError(QStringLiteral("Source rows missing"));
}

void StretchBitmap(TBitmap& Source, TBitmap& Target, TFilterProc Kernel, float Support) {
    StretchBitmap(Source, Target, Kernel, Support, BestSimd());
}

void StretchBitmap(TBitmap& Source, TBitmap& Target, TFilterProc Kernel, float Support, TResampleSimd Simd) {
    CheckStretchSizes(Source.Width(), Source.Height(), Target);
    Source.SetPixelFormat(TPixelFormat::pf24bit);
    // One bitmap as both: the target's first written row would detach it from
    // this shallow copy, which keeps the source pixels to read.
    const TBitmap source = Source;
    TStretchStream stream(source.Width(), source.Height(), Target, Kernel, Support, Simd);
    const uchar* rows[BlockRows];
    for (int y0 = 0; y0 < source.Height(); y0 += BlockRows) {
        const int count = std::min(BlockRows, source.Height() - y0);
        for (int r = 0; r < count; ++r)
            rows[r] = source.ScanLine(y0 + r);
        stream.AddRows(rows, count);
    }
    stream.Finish();
}
