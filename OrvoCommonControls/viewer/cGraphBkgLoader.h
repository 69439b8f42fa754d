#pragma once

// A worker thread that turns a list of picture files into thumbnails while the
// window thread stays responsive. Finished pictures wait in a queue; for each
// one the loader posts a notification to its window, whose handler takes the
// picture from the queue.

#include "platform/Bitmap.h"

#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

// The notification: posted once per queued picture, after the queue lock is
// released. It names the loader that posted it, so that a notification left
// over from a replaced loader can be told apart.
class TThumbnailReadyEvent : public QEvent {
  public:
    // The event type stands for the window message WM_APP + 1.
    static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 1);
    explicit TThumbnailReadyEvent(quint64 loaderId) : QEvent(EventType), LoaderId(loaderId) {}
    const quint64 LoaderId;
};

// A finished picture with its tie to the file it was made from: the position
// of that file in FileList and its name.
struct TReadyThumb {
    int Index = -1;
    QString FileName;
    std::unique_ptr<TBitmap> Picture; // none when the queue was empty
};

class TBkgImgLoader : public QThread {
    Q_OBJECT
  public:
    // Created suspended: configure, then Start. AWndHandle receives the
    // notifications and must outlive the loader.
    explicit TBkgImgLoader(QObject* AWndHandle);
    // Requests a stop, starts the worker if it never ran, waits for its body to
    // end (serving its pending Synchronize meanwhile), then releases the queue.
    ~TBkgImgLoader() override;

    // Set by the owner before Start; they belong to the worker afterwards.
    std::unique_ptr<QStringList> FileList;
    qint32 ThumbWidth = 0;
    qint32 ThumbHeight = 0;
    qint32 ResamplerQual = 2;

    void Start(QThread::Priority priority = QThread::LowPriority);
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Waits for the body to end, serving the worker's Synchronize requests.
    void WaitFor();

    // Window thread: the oldest queued picture, or one without a picture.
    TReadyThumb PopPicture();

    quint64 Id() const { return FId; }
    // An exception that escaped the body (the missing file list), kept for the owner.
    std::exception_ptr FatalException() const { return FFatalException; }

  protected:
    void run() override; // the body (Execute)
    virtual void MakeThumbnail(int Index, const QString& FileName);
    void PushPicture(std::unique_ptr<TBitmap> Picture, int Index, const QString& FileName);
    // On the worker, inside the body's exception handling.
    virtual void ReportFailure(std::exception_ptr Failure);
    // On the window thread, through Synchronize.
    void ShowFailure();
    // Runs Step on the window thread and waits for it.
    void Synchronize(const std::function<void()>& Step);

  private:
    class TSyncTarget;
    bool ServeSynchronize();
    void LowerOwnPriority();

    QObject* FWndHandle;
    const quint64 FId;
    std::deque<TReadyThumb> ReadyThumbs;
    QMutex FQueueLock;
    std::exception_ptr FException;
    std::exception_ptr FFatalException;
    std::atomic<bool> FTerminated{false};
    bool FStarted = false;
    QThread::Priority FPriority = QThread::InheritPriority;

    // Synchronize: one request at a time, handed to the window thread.
    QMutex FSyncLock;
    QWaitCondition FSyncChanged;
    std::function<void()> FSyncStep;
    bool FSyncDone = false;
    bool FBodyEnded = false;
    std::unique_ptr<TSyncTarget> FSyncTarget;
};
