/*
 * Google Benchmark timings of the resampling code. BM_StretchBitmap times StretchBitmap alone for
 * every filter at two source and target size pairs. BM_LoadThumbnailBitmap times the whole
 * load-and-shrink from a JPEG that is written once, before its timed loop, into a temporary
 * folder. Both take their pictures from BenchPictures, so every run works on the same bytes.
 */
#include "BenchPictures.h"
#include "platform/Bitmap.h"
#include "graphics/ResampleFilters.h"
#include "graphics/cGraphics.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace {

// Args: filter index, source width and height, target width and height.
void BM_StretchBitmap(benchmark::State& state) {
    // StretchSizes keeps range(0) below ResampleFilterCount.
    const auto& filter = ResampleFilters[size_t(state.range(0))];
    // Source and target are made before the loop, so only the stretch is timed.
    TBitmap source = BenchPictures::PhotoLike(int(state.range(1)), int(state.range(2)));
    TBitmap target(int(state.range(3)), int(state.range(4)), TPixelFormat::pf24bit);
    for (auto _ : state) {
        StretchBitmap(source, target, filter.Kernel, filter.Support);
        // Keeps the written target from being treated as unused and optimised away.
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
BENCHMARK(BM_StretchBitmap)
    ->Apply(StretchSizes)
    ->ArgNames({"filter", "sw", "sh", "dw", "dh"})
    ->Unit(benchmark::kMillisecond);

// The whole thumbnail of a 4000 x 3000 quality-90 JPEG into a 320 x 240 box, Hermite.
void BM_LoadThumbnailBitmap(benchmark::State& state) {
    // The folder and the JPEG in it are removed when the function returns.
    QTemporaryDir folder;
    const QString fileName = QDir(folder.path()).filePath(QStringLiteral("photo.jpg"));
    if (!BenchPictures::WriteJpeg(BenchPictures::PhotoLike(4000, 3000), fileName, 90)) {
        state.SkipWithError("cannot write the JPEG");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<TBitmap> thumbnail = LoadThumbnailBitmap(fileName, 320, 240, 2);
        if (!thumbnail) {
            state.SkipWithError("the thumbnail did not load");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(thumbnail.get());
    }
}
BENCHMARK(BM_LoadThumbnailBitmap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
