#include "Bitmap.h"
#include "ResampleFilters.h"
#include "cGraphics.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace {

// Smooth shading with fine texture and a little noise: the kind of detail a
// photograph has, so that the JPEG below is about as costly to decode as one.
TBitmap PhotoLikePicture(int width, int height) {
    TBitmap picture(width, height, TPixelFormat::pf24bit);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const double shade = 0.5 + 0.5 * std::sin(x * 0.003 + y * 0.002);
            const double texture = 20.0 * std::sin(x * 0.15) * std::cos(y * 0.11);
            for (int c = 0; c < 3; ++c) {
                const double v = 40.0 + 150.0 * shade * (0.6 + 0.2 * c) + texture + noise(random);
                row[x * 3 + c] = uchar(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return picture;
}

void WriteJpeg(const TBitmap& picture, const QString& fileName, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.Width());
    info.image_height = JDIMENSION(picture.Height());
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar*>(picture.ScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QFile file(fileName);
    file.open(QIODevice::WriteOnly);
    file.write(reinterpret_cast<const char*>(buffer), qint64(size));
    std::free(buffer);
}

// Args: filter index, source width and height, target width and height.
void BM_StretchBitmap(benchmark::State& state) {
    const auto& filter = ResampleFilters[size_t(state.range(0))];
    TBitmap source = PhotoLikePicture(int(state.range(1)), int(state.range(2)));
    TBitmap target(int(state.range(3)), int(state.range(4)), TPixelFormat::pf24bit);
    for (auto _ : state) {
        StretchBitmap(source, target, filter.Kernel, filter.Support);
        benchmark::DoNotOptimize(target.ScanLine(0));
    }
    state.SetLabel(filter.Name.toString().toStdString());
}

void StretchSizes(benchmark::internal::Benchmark* b) {
    for (int filter = 0; filter < ResampleFilterCount; ++filter) {
        b->Args({filter, 4000, 3000, 320, 240});
        b->Args({filter, 1024, 768, 128, 96});
    }
}
BENCHMARK(BM_StretchBitmap)->Apply(StretchSizes)->ArgNames({"filter", "sw", "sh", "dw", "dh"})->Unit(benchmark::kMillisecond);

// The whole thumbnail of a 4000 x 3000 quality-90 JPEG into a 320 x 240 box, Hermite.
void BM_LoadThumbnailBitmap(benchmark::State& state) {
    QTemporaryDir folder;
    const QString fileName = QDir(folder.path()).filePath(QStringLiteral("photo.jpg"));
    WriteJpeg(PhotoLikePicture(4000, 3000), fileName, 90);
    for (auto _ : state) {
        std::unique_ptr<TBitmap> thumbnail = LoadThumbnailBitmap(fileName, 320, 240, 2);
        if (!thumbnail) {
            state.SkipWithError("the thumbnail did not load");
            break;
        }
        benchmark::DoNotOptimize(thumbnail.get());
    }
}
BENCHMARK(BM_LoadThumbnailBitmap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
