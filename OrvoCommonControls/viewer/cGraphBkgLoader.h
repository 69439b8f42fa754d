#pragma once

// A worker thread that turns a list of picture files into thumbnails while the
// window thread stays responsive. Finished pictures wait in a queue; for each
// one the loader posts a notification to its window, whose handler takes the
// picture from the queue. A file that cannot be made into a thumbnail is
// reported by the FileFailed signal, and the worker goes on with the next one:
// it never waits for the window thread, so destroying a loader (or its window)
// while a report is being shown cannot leave two threads waiting for each other.

#include "platform/Bitmap.h"

#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <deque>
#include <exception>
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
    // Requests a stop, starts the worker if it never ran, waits for its body
    // to end, then releases the queue.
    ~TBkgImgLoader() override;

    // Set by the owner before Start; they belong to the worker afterwards.
    std::unique_ptr<QStringList> FileList;
    qint32 ThumbWidth = 0;
    qint32 ThumbHeight = 0;
    qint32 ResamplerQual = 2;

    void Start(QThread::Priority priority = QThread::LowPriority);
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Waits for the body to end.
    void WaitFor();

    // Window thread: the oldest queued picture, or one without a picture.
    TReadyThumb PopPicture();

    quint64 Id() const { return FId; }
    // An exception that escaped the body (the missing file list), kept for the owner.
    std::exception_ptr FatalException() const { return FFatalException; }

  signals:
    // Emitted on the worker thread for a file whose thumbnail failed (never
    // for ECancelled); connect with a queued connection to handle it on the
    // window thread. Index is the file's position in FileList.
    void FileFailed(int Index, const QString& FileName, const QString& Reason);

  protected:
    void run() override; // the body (Execute)
    virtual void MakeThumbnail(int Index, const QString& FileName);
    void PushPicture(std::unique_ptr<TBitmap> Picture, int Index, const QString& FileName);
    // On the worker, inside the body's exception handling: turns the failure
    // into its text and emits FileFailed.
    virtual void ReportFailure(int Index, const QString& FileName, std::exception_ptr Failure);

  private:
    void LowerOwnPriority();

    QObject* FWndHandle;
    const quint64 FId;
    std::deque<TReadyThumb> ReadyThumbs;
    QMutex FQueueLock;
    std::exception_ptr FFatalException;
    std::atomic<bool> FTerminated{false};
    bool FStarted = false;
    QThread::Priority FPriority = QThread::InheritPriority;
};
