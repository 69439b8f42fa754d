// LoadFolder of 500 JPEG pictures of 1024 x 768 into 128 x 72 boxes, with the
// viewer shown (offscreen unless a platform is given). While the loader runs,
// a 5 ms timer on the window thread measures how long the thread was away.
//
//   folder-loading [pictures]
//
// Last line: "pictures/s: X, longest stall ms: Y, bytes per thumbnail: Z".

#include "viewer/OrvoThumbViewerM.h"
#include "viewer/cGraphBkgLoader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr int PictureWidth = 1024;
constexpr int PictureHeight = 768;
// The interval of both timers, and what each measured gap between ticks is reduced by.
constexpr int TickMs = 5;

// Photographic enough for the decoder: smooth gradients with a little detail.
QImage MakePicture(int index) {
    QImage image(PictureWidth, PictureHeight, QImage::Format_RGB32);
    for (int y = 0; y < PictureHeight; ++y) {
        // Format_RGB32 stores one QRgb per pixel, so each row is filled directly through its scan
        // line.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < PictureWidth; ++x)
            row[x] = qRgb((x + index * 7) & 255, (y * 255) / PictureHeight, ((x ^ y) + index) & 255);
    }
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 64));
    // The picture's own number, drawn large in the middle, makes every file different and gives
    // the decoder sharp edges as well as gradients.
    painter.drawText(QRect(0, 0, PictureWidth, PictureHeight), Qt::AlignCenter, QString::number(index));
    return image;
}

// Times the window thread's handling of each loader notification.
class TTimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    // Only loader notifications are timed. Every other event passes straight through without
    // measurement.
    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() != TThumbnailReadyEvent::EventType)
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = timer.nsecsElapsed();
        HandlerNs += ns;
        if (ns > LongestHandlerNs) {
            LongestHandlerNs = ns;
            // The index is zero-based and is printed one higher.
            LongestHandlerAt = Handled;
        }
        ++Handled;
        return result;
    }
    qint64 HandlerNs = 0;
    qint64 LongestHandlerNs = 0;
    int Handled = 0;
    int LongestHandlerAt = -1;
};

} // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless one is given, so the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max raises that to 1. For example, "abc" or
    // "-5" both give one picture.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 500;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    std::printf("writing %d pictures of %d x %d...\n", count, PictureWidth, PictureHeight);
    std::fflush(stdout);
    // The names are zero-padded to four digits, for example photo0042.jpg, and saved at JPEG
    // quality 90. Any failed save ends the run with status 1.
    for (int i = 0; i < count; ++i)
        if (!MakePicture(i).save(dir.filePath(QStringLiteral("photo%1.jpg").arg(i, 4, 10, QLatin1Char('0'))),
                                 "JPG", 90)) {
            std::fprintf(stderr, "cannot write picture %d\n", i);
            return 1;
        }

    QWidget window;
    window.resize(1000, 700);
    auto* scrollBar = new QScrollBar(Qt::Vertical, &window);
    scrollBar->setGeometry(980, 0, 20, 680);
    scrollBar->setRange(0, 0);
    scrollBar->setPageStep(0);
    auto* progress = new QProgressBar(&window);
    progress->setGeometry(0, 680, 300, 20);
    auto* viewer = new TOrvoThumbs(&window);
    viewer->setGeometry(0, 0, 980, 680);
    viewer->SetScrollBar(scrollBar);
    viewer->Progress = progress;
    viewer->SetCellSpacing(2);
    viewer->SetThumbHeight(72);
    viewer->SetThumbWidth(128);
    viewer->ComputeCellCount();
    window.show();
    // Lets the window appear and lay out before any timing starts.
    QApplication::processEvents();

    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    // The same timer with nothing loading: what the machine itself costs.
    qint64 idleStall = 0;
    {
        QEventLoop idle;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(TickMs);
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { idleStall = std::max(idleStall, sinceTick.restart() - TickMs); });
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        sinceTick.start();
        tick.start();
        idle.exec();
    }
    int stallsOver50 = 0;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(TickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // A stall is the time the thread was away beyond the timer's own interval.
        const qint64 stall = sinceTick.restart() - TickMs;
        longestStall = std::max(longestStall, stall);
        stallsOver50 += stall > 50;
        const TBkgImgLoader* loader = viewer->BkgThread();
        // The loop ends only when the loader thread has finished and the progress bar has reached
        // count. Because this is checked once per tick, the measured time can run up to one tick
        // past the real end.
        if (loader && loader->isFinished() && progress->value() == count)
            loop.quit();
    });

    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    // LoadFolder runs on this thread before any tick can fire. Its own duration therefore also
    // counts as a stall, less one interval.
    viewer->LoadFolder(dir.path());
    const qint64 startMs = sinceTick.elapsed();
    longestStall = std::max(longestStall, startMs - TickMs);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();

    qint64 held = 0;
    qint64 packed = 0;
    int loaded = 0;
    // Only thumbnails with a bitmap are counted. held adds the two struct sizes, the image's bytes
    // and two bytes for each character the file name has reserved.
    for (int i = 0; i < viewer->ThumbList->Count(); ++i) {
        const TThumb* entry = viewer->ThumbList->Items(i);
        if (!entry->BMP)
            continue;
        ++loaded;
        held += static_cast<qint64>(sizeof(TThumb)) + static_cast<qint64>(sizeof(TBitmap)) +
                entry->BMP->Image().sizeInBytes() + entry->FileName.capacity() * 2;
        // The size the thumbnail would take at 3 bytes per pixel; a 96 x 72 thumbnail, for
        // example, counts 20736 bytes.
        packed += static_cast<qint64>(entry->BMP->Width()) * entry->BMP->Height() * 3;
    }
    // Any picture left without a bitmap fails the run.
    if (loaded != count) {
        std::fprintf(stderr, "only %d of %d pictures loaded\n", loaded, count);
        return 1;
    }
    // The first thumbnail's size is reported as the size of all of them.
    const TThumb* first = viewer->ThumbList->Items(0);
    std::printf("thumbnail size: %d x %d, 24-bit size: %lld bytes, held: %lld bytes (%.1f%% of 24-bit)\n",
                first->BMP->Width(), first->BMP->Height(), packed / loaded, held / loaded,
                100.0 * static_cast<double>(held) / static_cast<double>(packed));
    std::printf("LoadFolder itself took %lld ms on the window thread\n", startMs);
    std::printf("longest stall with nothing loading: %lld ms; stalls above 50 ms while loading: %d\n",
                idleStall, stallsOver50);
    // When no notification was handled, the average is reported as 0 rather than divided by zero.
    std::printf(
        "window thread per notification: %.2f ms on average, %.2f ms at most (notification %d of %d)\n",
        app.Handled ? app.HandlerNs / 1e6 / app.Handled : 0.0, app.LongestHandlerNs / 1e6,
        app.LongestHandlerAt + 1, app.Handled);
    std::printf("loaded %d pictures in %.2f s; longest stall of the window thread %lld ms (limit 50 ms)\n",
                loaded, seconds, longestStall);
    std::printf("pictures/s: %.1f, longest stall ms: %lld, bytes per thumbnail: %lld\n", count / seconds,
                longestStall, held / loaded);
    return 0;
}
