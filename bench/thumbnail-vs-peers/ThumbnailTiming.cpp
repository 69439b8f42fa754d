// The C++ half of bench/thumbnail-vs-peers: makes the benchmark JPEG and times
// our own jobs on it inside one process, so that no process start is counted.
//
//   ThumbnailTiming make-jpeg FILE            4000 x 3000, quality 90
//   ThumbnailTiming time FILE [REPEATS]       one round: decode, thumbnail, resample, streamed
//
// "streamed" decodes the same JPEG with the same libjpeg settings straight into a
// TStretchStream, 16 rows at a time, without the full-size picture: what a
// thumbnail could cost if the loader fed the resampler while decoding.
//
// A round prints "decode=<ms> thumbnail=<ms> resample=<ms> streamed=<ms>", each the median of
// REPEATS timed calls (3 unless given) after one untimed call. Times are the
// process's CPU time: the benchmark machine is shared, and every job here runs
// on one thread, so CPU time is what stays comparable while others compile.

#include "BenchPictures.h"
#include "Bitmap.h"
#include "ResampleFilters.h"
#include "cGraphics.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// The JPEG into a 320 x 240 Hermite thumbnail, never holding more than 16 rows
// of the full-size picture. The benchmark's own file only: libjpeg's default
// error handling ends the process on a broken one.
std::unique_ptr<TBitmap> StreamedThumbnail(const QByteArray& jpeg) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    const int width = int(info.output_width);
    const int height = int(info.output_height);
    auto target = std::make_unique<TBitmap>(BoxWidth, BoxHeight, TPixelFormat::pf24bit);
    const auto& hermite = ResampleFilters[HermiteIndex];
    TStretchStream stream(width, height, *target, hermite.Kernel, hermite.Support);
    constexpr int BatchRows = 16;
    std::vector<uchar> batch(size_t(width) * 3 * BatchRows);
    JSAMPROW rows[BatchRows];
    for (int r = 0; r < BatchRows; ++r)
        rows[r] = batch.data() + size_t(r) * size_t(width) * 3;
    while (info.output_scanline < info.output_height) {
        const auto read = jpeg_read_scanlines(&info, rows, JDIMENSION(BatchRows));
        stream.AddRows(rows, int(read));
    }
    stream.Finish();
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return target;
}

int Fail(const char* message) {
    std::fprintf(stderr, "ThumbnailTiming: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "make-jpeg")
        return BenchPictures::WriteJpeg(BenchPictures::PhotoLike(4000, 3000), QString::fromLocal8Bit(argv[2]), 90)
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

    const double decode = MedianMs(repeats, [&] { decoded = LoadBitmapFromFile(fileName); });
    const double thumbnail = MedianMs(repeats, [&] {
        std::unique_ptr<TBitmap> result = LoadThumbnailBitmap(fileName, BoxWidth, BoxHeight, HermiteIndex);
        (void)result;
    });
    TBitmap target(BoxWidth, BoxHeight, TPixelFormat::pf24bit);
    const auto& hermite = ResampleFilters[HermiteIndex];
    const double resample = MedianMs(repeats, [&] { StretchBitmap(*decoded, target, hermite.Kernel, hermite.Support); });
    const double streamed = MedianMs(repeats, [&] {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return;
        std::unique_ptr<TBitmap> result = StreamedThumbnail(file.readAll());
        (void)result;
    });
    std::printf("decode=%.2f thumbnail=%.2f resample=%.2f streamed=%.2f\n", decode, thumbnail, resample, streamed);
    return 0;
}
