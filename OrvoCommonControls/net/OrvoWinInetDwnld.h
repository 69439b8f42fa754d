#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <exception>
#include <functional>

#include "platform/CurlSession.h"

class TWinInetObj;

// Called once after a complete read, on the worker thread.
using TDownloadEvent = std::function<void(TWinInetObj* Sender)>;

// A worker thread that reads one URL to its end. The worker alone writes the
// body and the two flags; the thread that started it reads Data and
// DownloadCompleate only once DownloadEnded is true (the flags are atomic, so
// that reading DownloadEnded also makes the body visible).
class TWinInetObj : public QThread {
    Q_OBJECT
  public:
    explicit TWinInetObj(QObject* Parent = nullptr);
    // Asks a running transfer to stop and waits for the worker to finish.
    ~TWinInetObj() override;

    QString URL() const { return FUrl; }
    // Accepts a value of at least 5 characters that contains "http://" or
    // "https://"; anything else raises "Invalid URL address" and keeps the old URL.
    void SetURL(const QString& Value);
    const QByteArray& Data() const { return FData; }
    const TDownloadEvent& OnDownload() const { return FOnDownload; }
    void SetOnDownload(TDownloadEvent Value) { FOnDownload = std::move(Value); }

    // Asks the transfer in flight to stop; it then ends without DownloadCompleate.
    void Abort() { FSession.Abort(); }
    // An error raised inside the worker (by OnDownload, or out of memory);
    // empty when none. Read it once DownloadEnded is true.
    std::exception_ptr FatalException() const { return FFatalException; }

    std::atomic<bool> DownloadCompleate{false};
    std::atomic<bool> DownloadEnded{false};
    QString UserAgent;

  protected:
    void run() override { Execute(); }
    // One transfer: an answer counts as read even when it ends early or
    // carries an error status; only no answer at all (or an abort) leaves
    // DownloadCompleate false.
    void Execute();

  private:
    QString FUrl;
    QByteArray FData;
    TDownloadEvent FOnDownload;
    TCurlSession FSession;
    std::exception_ptr FFatalException;
};

// Reads URL as a search answer through the program's transfer engine
// (TTransferEngine::Instance(): redirects followed, failed attempts tried again,
// 60 s in all) while the calling thread keeps processing its events, so that
// handlers (a Stop button) run during the wait. Text receives the body one
// character per byte (Latin-1), so that QString::toLatin1 gives the bytes back
// unchanged. The result says whether an answer was read: a 2xx answer, also an
// empty one (the caller says what is wrong with it). No answer, an error status
// or an answer cut short, once the retries are spent, gives false with empty
// Text. When AbortRequest is given and becomes true during the wait (set by a
// handler), the transfer is stopped and the result is false with empty Text.
// Raises "Invalid URL address" for a URL that SetURL refuses.
bool FetchURLText(const QString& URL, QString& Text, const bool* AbortRequest = nullptr);
