// The C++ half of bench/thumbnail-vs-peers: makes the benchmark JPEG and times
// our own jobs on it inside one process, so that no process start is counted.
//
//   ThumbnailTiming make-jpeg FILE            4000 x 3000, quality 90
//   ThumbnailTiming time FILE [REPEATS]       one round: decode, thumbnail, resample
//
// A round prints "decode=<ms> thumbnail=<ms> resample=<ms>", each the median of
// REPEATS timed calls (3 unless given) after one untimed call. Times are the
// process's CPU time: the benchmark machine is shared, and every job here runs
// on one thread, so CPU time is what stays comparable while others compile.

#include "BenchPictures.h"
#include "platform/Bitmap.h"
#include "graphics/ResampleFilters.h"
#include "graphics/cGraphics.h"

#include <QCoreApplication>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int BoxWidth = 320;
constexpr int BoxHeight = 240;
constexpr int HermiteIndex = 2;

double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double MedianMs(int repeats, const std::function<void()>& job) {
    job();
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const double start = CpuMs();
        job();
        times.push_back(CpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int Fail(const char* message) {
    std::fprintf(stderr, "ThumbnailTiming: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "make-jpeg")
        return BenchPictures::WriteJpeg(BenchPictures::PhotoLike(4000, 3000), QString::fromLocal8Bit(argv[2]),
                                        90)
                   ? 0
                   : Fail("cannot write the JPEG");
    if (argc < 3 || QByteArray(argv[1]) != "time")
        return Fail("usage: ThumbnailTiming make-jpeg FILE | time FILE [REPEATS]");

    const QString fileName = QString::fromLocal8Bit(argv[2]);
    const int repeats = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 3;
    std::unique_ptr<TBitmap> decoded = LoadBitmapFromFile(fileName);
    if (!decoded)
        return Fail("the JPEG does not load");
    const std::unique_ptr<TBitmap> probe = LoadThumbnailBitmap(fileName, BoxWidth, BoxHeight, HermiteIndex);
    if (!probe || probe->Width() != BoxWidth || probe->Height() != BoxHeight)
        return Fail("the thumbnail does not load at 320 x 240");
    // A fast thumbnail that is not the resize of the decoded picture would be no result.
    const std::unique_ptr<TBitmap> resized = ResizeBitmap(*decoded, BoxWidth, BoxHeight, HermiteIndex);
    for (int y = 0; y < BoxHeight; ++y)
        if (!resized || std::memcmp(probe->ScanLine(y), resized->ScanLine(y), size_t(BoxWidth) * 3) != 0)
            return Fail("the thumbnail differs from the resized decoded picture");

    const double decode = MedianMs(repeats, [&] { decoded = LoadBitmapFromFile(fileName); });
    const double thumbnail = MedianMs(repeats, [&] {
        std::unique_ptr<TBitmap> result = LoadThumbnailBitmap(fileName, BoxWidth, BoxHeight, HermiteIndex);
        (void)result;
    });
    TBitmap target(BoxWidth, BoxHeight, TPixelFormat::pf24bit);
    const auto& hermite = ResampleFilters[HermiteIndex];
    const double resample =
        MedianMs(repeats, [&] { StretchBitmap(*decoded, target, hermite.Kernel, hermite.Support); });
    std::printf("decode=%.2f thumbnail=%.2f resample=%.2f\n", decode, thumbnail, resample);
    return 0;
}
