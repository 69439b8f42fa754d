#pragma once

#include "net/AddressPolicy.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// The program's one HTTP(S) transfer engine: a libcurl multi handle on a
// thread of its own, a queue with priorities, retries, and files that appear
// only when complete and checked. Nothing here blocks the caller or needs it
// to pump events; results arrive as signals queued to the thread that started
// the transfer (a QCoreApplication is enough).
//
//     TTransferRequest request{url, targetFile, TTransferPriority::Visible};
//     TTransfer* transfer = group->Start(std::move(request));     // never blocks
//     connect(transfer, &TTransfer::Finished, this, [=](const TTransferResult& r) { ... r.Reason ... });
//     group->Cancel();                                            // every transfer of the job, at once
//
// A failure is a value with its reason, in words a front end can show as they are.

// Interactive (the clicked preview) and Visible (thumbnails on screen) may take
// every slot; Background (originals, prefetching) leaves one slot free for them.
enum class TTransferPriority { Interactive, Visible, Background };

// What the body is: a search answer (redirects followed, an overall time limit)
// or a picture (no redirect, checked to be a whole picture before it may replace
// a file, and its address held to the endpoint policy).
enum class TTransferKind { Answer, Picture };

// The limits of one transfer. The defaults are the program's; tests make them small.
struct TTransferLimits {
    using TMs = std::chrono::milliseconds;
    TMs ConnectTimeout{15'000};
    // Fewer bytes than one a second over this window ends the attempt (so does no byte at all).
    TMs StallTimeout{30'000};
    // The whole transfer, retries and waits included; zero: none.
    TMs TotalTimeout{0};
    // A memory target larger than this fails with "the answer is too large".
    qint64 MaxMemoryBytes = 16 * 1024 * 1024;
    int MaxRedirects = 10;
    // Connection failures, time-outs, 5xx and 429 are tried again this many times.
    int MaxRetries = 3;
    // The n-th retry waits a random time in [d/2, d], d = min(BackoffBase * 2^(n-1), BackoffMax),
    // unless the answer said Retry-After (then that, at most RetryAfterCap).
    TMs BackoffBase{500};
    TMs BackoffMax{8'000};
    TMs RetryAfterCap{60'000};

    // A search answer: up to 10 redirects, 60 s overall, 16 MB.
    static TTransferLimits ForAnswer();
    // A picture: no redirect, no overall limit.
    static TTransferLimits ForPicture();
};

// One transfer to start: a value. TargetFile empty means a memory target
// (TTransferResult::Body). The kind follows the target unless set: a file is a
// picture, memory is an answer.
struct TTransferRequest {
    TTransferRequest() = default;
    TTransferRequest(QString Url_, QString TargetFile_,
                     TTransferPriority Priority_ = TTransferPriority::Visible);
    TTransferRequest(QString Url_, QString TargetFile_, TTransferPriority Priority_, TTransferKind Kind_);

    QString Url;
    QString TargetFile;
    TTransferPriority Priority = TTransferPriority::Visible;
    TTransferKind Kind = TTransferKind::Answer;
    TTransferLimits Limits = TTransferLimits::ForAnswer();
    // A file target's last step before it appears: called with the closed part
    // file once the body is whole (and, for a picture, checked), before the part
    // file is renamed over the target. It may change the part file or write files
    // beside the target; a non-empty reason refuses the file, which then goes
    // (no retry; failure BeforeCommit). It runs on the engine's thread, where
    // every other transfer waits for it: keep it short, and let it hold values only.
    std::function<QString(const QString& PartFile, const QString& TargetFile)> BeforeCommit;
};

enum class TTransferOutcome { Succeeded, Failed, Cancelled };

// Why a transfer failed, for callers that act on the kind of failure (the words
// to show are in TTransferResult::Reason).
enum class TTransferFailure {
    None,
    BadRequest,   // not an http(s) URL (or a redirect to another scheme)
    Connection,   // no connection, name not found, connection lost, proxy refused
    Timeout,      // connect, stall or overall limit
    Tls,          // certificate refused, handshake failed
    HttpStatus,   // the final answer was not 2xx (HttpStatus says which)
    Redirect,     // a picture's server answered with a redirect; an answer had too many
    Refused,      // the address policy refused the address
    TooLarge,     // a memory target over its limit
    Body,         // empty, cut short, or not a picture
    Write,        // the target (or its temporary file) could not be written
    BeforeCommit, // the request's BeforeCommit refused the file
    Cancelled,
};

struct TTransferResult {
    TTransferOutcome Outcome = TTransferOutcome::Failed;
    TTransferFailure Failure = TTransferFailure::None;
    QString Reason;     // empty when succeeded
    int HttpStatus = 0; // of the last answer; 0 when none came
    QByteArray Body;    // memory target only
    qint64 Bytes = 0;   // body bytes of the last attempt
    // 0 when the request never went out: a bad URL, a refused address, an
    // unwritable target, a cancel while it was queued.
    int Attempts = 0;
    QString Url;
    QString TargetFile;

    bool Succeeded() const { return Outcome == TTransferOutcome::Succeeded; }
};
Q_DECLARE_METATYPE(TTransferResult)

namespace NTransferDetail {
struct TLink;
}
class TTransferService;
class TTransferEngine;
class TTransferGroup;

// A transfer seen from the thread that started it. The starter owns it (delete
// it, or deleteLater in a Finished handler), unless it was started through a
// group from the group's thread: then it is the group's child. Deleting a
// transfer that has not finished cancels it (no Finished then).
class TTransfer : public QObject {
    Q_OBJECT
  public:
    ~TTransfer() override;

    const TTransferRequest& Request() const { return FRequest; }
    bool IsFinished() const { return FFinished; }
    // Valid once IsFinished.
    const TTransferResult& Result() const { return FResult; }
    qint64 BytesDone() const { return FDone; }
    qint64 BytesExpected() const { return FExpected; }

    // Ends the transfer, queued or running; Finished(Cancelled) follows unless it finished already.
    void Cancel();

  signals:
    // Left the queue for a connection (again for each retry).
    void Started();
    // Body bytes of the current attempt; Expected is -1 while unknown.
    void Progress(qint64 Done, qint64 Expected);
    // The attempt failed with Reason and attempt number Attempt starts after DelayMs.
    void Retrying(int Attempt, const QString& Reason, qint64 DelayMs);
    // Once, last.
    void Finished(const TTransferResult& Result);

  private:
    friend class TTransferService;
    friend class TTransferEngine;
    friend struct NTransferDetail::TLink;
    TTransfer(TTransferRequest Request, std::shared_ptr<NTransferDetail::TLink> Link,
              std::function<void()> OnCancel = {});
    void DeliverStarted();
    void DeliverRetrying(int Attempt, const QString& Reason, qint64 DelayMs);
    void DeliverProgress();
    void DeliverProgress(qint64 Done, qint64 Expected);
    void DeliverFinished(TTransferResult Result);

    TTransferRequest FRequest;
    std::shared_ptr<NTransferDetail::TLink> FLink; // to the engine; empty for another service's transfer
    std::function<void()> FOnCancel;               // another service's cancel
    TTransferResult FResult;
    qint64 FDone = 0;
    qint64 FExpected = -1;
    bool FFinished = false;
};

struct TTransferCounts {
    int Succeeded = 0;
    int Failed = 0; // cancelled ones count here too
    int Running = 0;
    int Queued = 0; // waiting for a slot, or for a retry
    int Finished() const { return Succeeded + Failed; }
    int Unfinished() const { return Running + Queued; }
    friend bool operator==(const TTransferCounts&, const TTransferCounts&) = default;
};
Q_DECLARE_METATYPE(TTransferCounts)

// What the rest of the program sees of the engine: starting transfers and
// cancelling a job's. The search session and the download job take this, so
// that their tests can hand them a service of their own that answers from
// prepared results (see the protected helpers) instead of the network.
class TTransferService {
  public:
    virtual ~TTransferService() = default;
    // Never blocks and never reports inside the call: every signal of the
    // transfer comes later, queued to the calling thread.
    virtual TTransfer* Start(TTransferRequest Request, TTransferGroup* Group = nullptr) = 0;
    virtual void CancelGroup(quint64 GroupId) = 0;
    virtual quint64 NewGroupId() = 0;

  protected:
    // For a service other than the engine: a transfer whose Cancel (or
    // deletion before it finished) calls OnCancel, and that reports what the
    // service tells it, queued to the transfer's thread as the engine does.
    static TTransfer* NewTransfer(TTransferRequest Request, std::function<void()> OnCancel);
    static void ReportStarted(TTransfer* Transfer);
    static void ReportProgress(TTransfer* Transfer, qint64 Done, qint64 Expected);
    static void ReportRetrying(TTransfer* Transfer, int Attempt, const QString& Reason, qint64 DelayMs);
    static void ReportFinished(TTransfer* Transfer, TTransferResult Result);
    // Counts the transfer in its group; call it in Start before returning.
    static void Track(TTransferGroup* Group, TTransfer* Transfer);
};

// The transfers of one job. Cancel ends every running and queued one of them
// at once; destroying the group does the same. Counts follow its transfers'
// signals, so they are those of the group's thread: start a group's transfers
// from the thread the group lives in. A group must not outlive its service.
class TTransferGroup : public QObject {
    Q_OBJECT
  public:
    explicit TTransferGroup(TTransferService& Service, QObject* Parent = nullptr);
    ~TTransferGroup() override;

    TTransfer* Start(TTransferRequest Request);
    // Every transfer of the group started so far ends within a moment, its
    // temporary file gone; each reports Finished(Cancelled). Later Starts run.
    void Cancel();

    TTransferCounts Counts() const { return FCounts; }
    quint64 Id() const { return FId; }
    TTransferService& Service() const { return FService; }

  signals:
    void CountsChanged(const TTransferCounts& Counts);
    // Every transfer started so far has finished.
    void Idle();

  private:
    friend class TTransferService;
    void Track(TTransfer* Transfer);
    void Move(TTransfer* Transfer, bool Running);
    void Finish(TTransfer* Transfer, bool Succeeded);
    void Changed();

    TTransferService& FService;
    quint64 FId;
    TTransferCounts FCounts;
    // The unfinished transfers, and whether each is running.
    QHash<const TTransfer*, bool> FUnfinished;
};

struct TTransferEngineOptions {
    // At most this many transfers at once (at least 1; the settings' [Service]
    // ParallelTransfers). With two or more, Background transfers leave one free.
    int ParallelTransfers = 6;
    // PEM file of the certificate authorities to trust; empty: the system's.
    QString CaFile;
    QString UserAgent;
    // Where a transfer may reach this machine or the local network: the REST
    // host and the image host pattern ("https://farm{farm}.staticflickr.com").
    QList<TTransferEndpoint> Endpoints;
    // Names answered without asking the name service, "host:port:address" as
    // curl's --resolve takes them (a test gives a name to 127.0.0.1 this way).
    QStringList FixedAddresses;
};

namespace NTransferDetail {
class TWorker;
}

class TTransferEngine : public TTransferService {
  public:
    explicit TTransferEngine(TTransferEngineOptions Options = {});
    // Cancels everything, removes every temporary file and joins the thread.
    ~TTransferEngine() override;
    TTransferEngine(const TTransferEngine&) = delete;
    TTransferEngine& operator=(const TTransferEngine&) = delete;

    // The program's engine, made on first use.
    static TTransferEngine& Instance();

    // Thread-safe and never blocks. The transfer object lives in the calling
    // thread, which needs an event loop to hear its signals.
    TTransfer* Start(TTransferRequest Request, TTransferGroup* Group = nullptr) override;
    void CancelGroup(quint64 GroupId) override;

    // Thread-safe; they apply to transfers that start afterwards (the slot
    // count at once, to the queue).
    void SetParallelTransfers(int Count);
    void SetCaFile(const QString& Path);
    void SetUserAgent(const QString& Agent);
    void SetEndpoints(const QList<TTransferEndpoint>& Endpoints);
    TTransferEngineOptions Options() const;

    quint64 NewGroupId() override;

  private:
    std::unique_ptr<NTransferDetail::TWorker> FWorker;
};
