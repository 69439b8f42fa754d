/*
 * Runs on a worker thread, turning each file of FileList, in order, into a thumbnail at the
 * configured box and quality. Each finished picture is queued under FQueueLock, then a
 * TThumbnailReadyEvent carrying this loader's id is posted to the window object, whose handler
 * drains the queue with PopPicture. An exception from one file becomes a FileFailed signal and the
 * loop goes on; a cancellation is dropped silently. Stopping is cooperative: Terminate sets a flag
 * that the body checks before each file and after each load.
 */
#include "viewer/cGraphBkgLoader.h"

#include "platform/OrvoExceptions.h"
#include "graphics/cGraphics.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <new>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr const char* UnitName = "cGraphBkgLoader";

// Atomic so that loaders made on any thread get distinct ids; ids start at 1 and only grow.
std::atomic<quint64> NextLoaderId{1};

} // namespace

TBkgImgLoader::TBkgImgLoader(QObject* AWndHandle) : FWndHandle(AWndHandle), FId(NextLoaderId++) {}

TBkgImgLoader::~TBkgImgLoader() {
    Terminate();
    // The stop is already requested, so a body started here skips every file.
    if (!FStarted)
        Start(QThread::NormalPriority);
    WaitFor();
    // The worker has ended; pictures never popped are freed here.
    QMutexLocker lock(&FQueueLock);
    ReadyThumbs.clear();
}

void TBkgImgLoader::Start(QThread::Priority priority) {
    FStarted = true;
    FPriority = priority;
    start(priority);
}

void TBkgImgLoader::LowerOwnPriority() {
    // Under the default Linux scheduler QThread priorities have no effect; the
    // thread's nice value is what lets the window thread go first.
    int niceness = 0;
    // Maps the requested priority to a nice value, e.g. LowPriority (Start's default) gives 5; any
    // other priority leaves the thread unchanged.
    switch (FPriority) {
    case QThread::IdlePriority:
        niceness = 19;
        break;
    case QThread::LowestPriority:
        niceness = 10;
        break;
    case QThread::LowPriority:
        niceness = 5;
        break;
    default:
        return;
    }
    // With a thread id from gettid, Linux applies the nice value to this thread alone, not the
    // whole process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), niceness);
}

void TBkgImgLoader::Terminate() {
    FTerminated = true;
    requestInterruption();
}

void TBkgImgLoader::WaitFor() {
    if (FStarted)
        wait();
}

TReadyThumb TBkgImgLoader::PopPicture() {
    QMutexLocker lock(&FQueueLock);
    // An empty queue yields a TReadyThumb with Index -1 and no picture.
    if (ReadyThumbs.empty())
        return {};
    TReadyThumb oldest = std::move(ReadyThumbs.front());
    ReadyThumbs.pop_front();
    return oldest;
}

void TBkgImgLoader::run() {
    LowerOwnPriority();
    try {
        ORVO_ASSERT(FileList != nullptr, UnitName);
        for (qsizetype i = 0; i < FileList->size(); ++i) {
            if (Terminated())
                break;
            const QString& fileName = FileList->at(i);
            try {
                // Each file has its own handler, so one bad file does not end the loop.
                MakeThumbnail(static_cast<int>(i), fileName);
            } catch (...) {
                ReportFailure(static_cast<int>(i), fileName, std::current_exception());
            }
        }
    } catch (...) {
        FFatalException = std::current_exception();
    }
    // Released on the worker whether the loop finished, was stopped or failed.
    FileList.reset();
}

void TBkgImgLoader::MakeThumbnail(int Index, const QString& FileName) {
    std::unique_ptr<TBitmap> picture = LoadThumbnailBitmap(FileName, ThumbWidth, ThumbHeight, ResamplerQual);
    // A file with no picture is neither queued nor reported.
    if (!picture)
        return;
    // A stop requested while this file was loading discards its picture.
    if (Terminated())
        return;
    PushPicture(std::move(picture), Index, FileName);
}

void TBkgImgLoader::PushPicture(std::unique_ptr<TBitmap> Picture, int Index, const QString& FileName) {
    {
        QMutexLocker lock(&FQueueLock);
        // The lock is released before posting, so the handler always finds this picture queued.
        ReadyThumbs.push_back({Index, FileName, std::move(Picture)});
    }
    QCoreApplication::postEvent(FWndHandle, new TThumbnailReadyEvent(FId));
}

void TBkgImgLoader::ReportFailure(int Index, const QString& FileName, std::exception_ptr Failure) {
    QString reason;
    try {
        std::rethrow_exception(Failure);
    } catch (const ECancelled&) {
        return;
    } catch (const EOrvoError& error) {
        reason = error.Message();
    } catch (const std::bad_alloc&) {
        reason = QStringLiteral("Not enough memory for the thumbnail");
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    } catch (...) {
        reason = QStringLiteral("Cannot make a thumbnail of this file");
    }
    emit FileFailed(Index, FileName, reason);
}
