#include "viewer/cGraphBkgLoader.h"

#include "platformgui/ExceptionDisplay.h"
#include "platform/OrvoExceptions.h"
#include "graphics/cGraphics.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QWidget>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr const char* UnitName = "cGraphBkgLoader";

std::atomic<quint64> NextLoaderId{1};

class TSyncEvent : public QEvent {
  public:
    static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 2);
    TSyncEvent() : QEvent(EventType) {}
};

} // namespace

// Lives on the window thread and runs the worker's Synchronize step when the
// event loop gets to it.
class TBkgImgLoader::TSyncTarget : public QObject {
  public:
    explicit TSyncTarget(TBkgImgLoader& loader) : FLoader(loader) {}
    bool event(QEvent* event) override {
        if (event->type() == TSyncEvent::EventType) {
            FLoader.ServeSynchronize();
            return true;
        }
        return QObject::event(event);
    }

  private:
    TBkgImgLoader& FLoader;
};

TBkgImgLoader::TBkgImgLoader(QObject* AWndHandle)
    : FWndHandle(AWndHandle), FId(NextLoaderId++), FSyncTarget(std::make_unique<TSyncTarget>(*this)) {}

TBkgImgLoader::~TBkgImgLoader() {
    Terminate();
    if (!FStarted)
        Start(QThread::NormalPriority);
    WaitFor();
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
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), niceness);
}

void TBkgImgLoader::Terminate() {
    FTerminated = true;
    requestInterruption();
}

void TBkgImgLoader::WaitFor() {
    if (!FStarted)
        return;
    // The worker may be waiting for the window thread in Synchronize: serve
    // that request here rather than wait for each other.
    for (;;) {
        {
            QMutexLocker lock(&FSyncLock);
            while (!FBodyEnded && !FSyncStep)
                FSyncChanged.wait(&FSyncLock);
            if (FBodyEnded && !FSyncStep)
                break;
        }
        ServeSynchronize();
    }
    wait();
}

TReadyThumb TBkgImgLoader::PopPicture() {
    QMutexLocker lock(&FQueueLock);
    if (ReadyThumbs.empty())
        return {};
    TReadyThumb oldest = std::move(ReadyThumbs.front());
    ReadyThumbs.pop_front();
    return oldest;
}

void TBkgImgLoader::run() {
    LowerOwnPriority();
    FException = nullptr;
    try {
        ORVO_ASSERT(FileList != nullptr, UnitName);
        for (qsizetype i = 0; i < FileList->size(); ++i) {
            if (Terminated())
                break;
            try {
                MakeThumbnail(static_cast<int>(i), FileList->at(i));
            } catch (...) {
                ReportFailure(std::current_exception());
            }
        }
    } catch (...) {
        FFatalException = std::current_exception();
    }
    FileList.reset();
    QMutexLocker lock(&FSyncLock);
    FBodyEnded = true;
    FSyncChanged.wakeAll();
}

void TBkgImgLoader::MakeThumbnail(int Index, const QString& FileName) {
    std::unique_ptr<TBitmap> picture = LoadThumbnailBitmap(FileName, ThumbWidth, ThumbHeight, ResamplerQual);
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
        ReadyThumbs.push_back({Index, FileName, std::move(Picture)});
    }
    QCoreApplication::postEvent(FWndHandle, new TThumbnailReadyEvent(FId));
}

void TBkgImgLoader::ReportFailure(std::exception_ptr Failure) {
    FException = Failure;
    bool silent = false;
    try {
        std::rethrow_exception(Failure);
    } catch (const EAbort&) {
        silent = true;
    } catch (...) {
    }
    if (!silent)
        Synchronize([this] { ShowFailure(); });
    FException = nullptr;
}

void TBkgImgLoader::ShowFailure() {
    // A drag in progress would hold the mouse while the box is up.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    ShowException(FException);
}

void TBkgImgLoader::Synchronize(const std::function<void()>& Step) {
    QMutexLocker lock(&FSyncLock);
    FSyncStep = Step;
    FSyncDone = false;
    QCoreApplication::postEvent(FSyncTarget.get(), new TSyncEvent());
    FSyncChanged.wakeAll();
    while (!FSyncDone)
        FSyncChanged.wait(&FSyncLock);
}

bool TBkgImgLoader::ServeSynchronize() {
    std::function<void()> step;
    {
        QMutexLocker lock(&FSyncLock);
        step = std::move(FSyncStep);
        FSyncStep = nullptr;
    }
    if (!step)
        return false;
    try {
        step();
    } catch (...) {
        // A failing display must not leave the worker waiting for ever.
    }
    QMutexLocker lock(&FSyncLock);
    FSyncDone = true;
    FSyncChanged.wakeAll();
    return true;
}
