/*
 * Runs HTTP and HTTPS downloads on one background thread driven by the libcurl multi interface,
 * and reports the results to Qt objects on their own threads. TWorker pushes commands into a
 * TInbox, which is a locked queue that also wakes the loop's curl_multi_poll. The loop turns each
 * Add into a TJob held in FJobs and queued by priority and arrival order, and starts attempts up
 * to the parallel limit. The header, data and pre-request callbacks fill a part file or a memory
 * body. AttemptEnded then either commits, schedules a retry or finishes the job. Each end is
 * reported through the job's TLink, which queues calls onto the owner object for as long as one is
 * attached.
 */
#include "net/TransferWorker.h"

#include "net/AttemptVerdict.h"
#include "net/BodyCheck.h"
#include "net/PartFile.h"
#include "net/RetryPolicy.h"

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QUrl>

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <set>
#include <tuple>

namespace NTransferDetail {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// curl_global_init must run before any handle exists and is not thread-safe, so call_once makes
// only the first TWorker construction run it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray NoProxyList() {
    // The user's exceptions, and loopback on top: the local service is never reached through a proxy.
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty())
        list = qgetenv("NO_PROXY");
    // The comma is added only after a non-empty list, so the result never starts with an empty
    // entry.
    if (!list.isEmpty())
        list += ',';
    return list + "localhost,127.0.0.1,::1";
}

QString HostOf(const QUrl& Url) {
    return Url.port() >= 0 ? Url.host() + QLatin1Char(':') + QString::number(Url.port()) : Url.host();
}

} // namespace

// ---- Link ------------------------------------------------------------------

void TLink::Attach(TTransfer* Transfer) {
    // Owner is read by every Post* call under the same mutex, so once Detach returns no further
    // delivery is queued for the old owner.
    std::lock_guard<std::mutex> guard(Mutex);
    Owner = Transfer;
}

void TLink::Detach() {
    std::lock_guard<std::mutex> guard(Mutex);
    Owner = nullptr;
}

void TLink::RequestCancel() {
    // The inbox is held weakly; if the worker's inbox no longer exists, the cancel is dropped.
    if (const std::shared_ptr<TInbox> inbox = Inbox.lock()) {
        TCommand command;
        command.Type = TCommand::Cancel;
        command.Id = Id;
        inbox->Push(std::move(command));
    }
}

void TLink::PostStarted() {
    std::lock_guard<std::mutex> guard(Mutex);
    // Post* calls run on the engine thread, so the delivery is queued to run on the owner's thread
    // instead of being called directly.
    if (TTransfer* owner = Owner)
        QMetaObject::invokeMethod(
            owner, [owner] { owner->DeliverStarted(); }, Qt::QueuedConnection);
}

void TLink::PostRetrying(int Attempt, const QString& Reason, qint64 DelayMs) {
    std::lock_guard<std::mutex> guard(Mutex);
    if (TTransfer* owner = Owner)
        QMetaObject::invokeMethod(
            owner, [owner, Attempt, Reason, DelayMs] { owner->DeliverRetrying(Attempt, Reason, DelayMs); },
            Qt::QueuedConnection);
}

void TLink::PostProgress(qint64 Done_, qint64 Expected_) {
    Done.store(Done_);
    Expected.store(Expected_);
    // exchange returns the previous flag, so only a call that finds it clear queues a delivery;
    // calls in between just overwrite Done and Expected with the newest counts.
    if (ProgressPosted.exchange(true))
        return;
    std::lock_guard<std::mutex> guard(Mutex);
    if (TTransfer* owner = Owner)
        QMetaObject::invokeMethod(
            owner, [owner] { owner->DeliverProgress(); }, Qt::QueuedConnection);
}

void TLink::PostFinished(TTransferResult Result) {
    std::lock_guard<std::mutex> guard(Mutex);
    // The result is moved into the mutable lambda and then moved again into DeliverFinished.
    if (TTransfer* owner = Owner)
        QMetaObject::invokeMethod(
            owner,
            [owner, result = std::move(Result)]() mutable { owner->DeliverFinished(std::move(result)); },
            Qt::QueuedConnection);
}

// ---- Inbox -----------------------------------------------------------------

bool TInbox::Push(TCommand Command) {
    std::lock_guard<std::mutex> guard(FMutex);
    // A push after Close returns false; this is how Submit tells its caller that the engine is
    // shutting down.
    if (FClosed)
        return false;
    const bool cancel = Command.Type == TCommand::Cancel || Command.Type == TCommand::CancelGroup;
    FCommands.push_back(std::move(Command));
    // FCancelEpoch counts pushed cancels, so OnData can detect that a cancel has arrived by
    // comparing one number, without locking and scanning the queue for every chunk.
    if (cancel)
        ++FCancelEpoch;
    if (FMulti)
        curl_multi_wakeup(static_cast<CURLM*>(FMulti));
    return true;
}

std::vector<TCommand> TInbox::Take() {
    std::lock_guard<std::mutex> guard(FMutex);
    std::vector<TCommand> commands;
    // swap hands over the whole batch and leaves the queue empty under a single lock.
    commands.swap(FCommands);
    return commands;
}

bool TInbox::CancelPending(quint64 Id, quint64 GroupId) {
    std::lock_guard<std::mutex> guard(FMutex);
    // Looks for a cancel among commands the loop has not yet taken. A job whose GroupId is 0
    // matches only a direct Cancel with its own Id.
    return std::any_of(FCommands.begin(), FCommands.end(), [&](const TCommand& Command) {
        return (Command.Type == TCommand::Cancel && Command.Id == Id) ||
               (Command.Type == TCommand::CancelGroup && GroupId != 0 && Command.Id == GroupId);
    });
}

void TInbox::Open(void* Multi) {
    std::lock_guard<std::mutex> guard(FMutex);
    // Until Open runs, Push queues commands without waking anything. Close clears the handle
    // before the multi handle is cleaned up and makes all later pushes fail.
    FMulti = Multi;
}

void TInbox::Close() {
    std::lock_guard<std::mutex> guard(FMutex);
    FClosed = true;
    FMulti = nullptr;
}

// ---- Job -------------------------------------------------------------------

struct TJob {
    // Queued means the job waits in FQueue. Running means its Easy handle is in the multi handle
    // and counted in FRunning. Waiting means a retry pause that lasts until Due.
    enum class TState { Queued, Running, Waiting };

    std::shared_ptr<TLink> Link;
    TInbox* Inbox = nullptr;
    // The last cancel epoch OnData acted on; a change prompts one CancelPending scan.
    quint64 SeenCancelEpoch = 0;
    TTransferRequest Request;
    QUrl Url;
    // Arrival number; it orders jobs of equal priority first-come, first-served.
    quint64 Sequence = 0;
    TState State = TState::Queued;
    int Attempts = 0;
    // max means the request set no total timeout.
    TClock::time_point Deadline = TClock::time_point::max();
    TClock::time_point Due;

    CURL* Easy = nullptr;
    curl_slist* FixedAddresses = nullptr;
    TPartFile Part;
    QByteArray Body;
    TBodyCheck Check;
    // libcurl writes its detailed message here; it is emptied at the start of every attempt.
    char ErrorText[CURL_ERROR_SIZE] = {};

    // The answer being read; a status line starts a new one (redirects, 1xx).
    long Status = 0;
    QString StatusText;
    QByteArray RetryAfter;
    QByteArray Location;
    bool Chunked = false;
    bool Http2 = false;
    bool FinalHeaders = false;
    // -1 means the size is unknown, either because the answer is chunked or because no length
    // came.
    qint64 ContentLength = -1;
    qint64 Received = 0;

    // Set by a callback that stopped the transfer on purpose.
    TTransferFailure Stopped = TTransferFailure::None;
    QString StoppedReason;
    bool StoppedRetryable = false;

    TClock::time_point WindowStart;
    qint64 WindowBytes = 0;

    // Copied from the options when each attempt starts; OnPrerequest checks the connected address
    // against this snapshot.
    QList<TTransferEndpoint> Endpoints;

    bool IsFileTarget() const { return !Request.TargetFile.isEmpty(); }
    bool IsPicture() const { return Request.Kind == TTransferKind::Picture; }
    bool IsSuccessStatus() const { return Status >= 200 && Status < 300; }
    // Pictures never follow redirects, and other kinds follow them only when MaxRedirects is above
    // zero.
    bool FollowsRedirects() const { return !IsPicture() && Request.Limits.MaxRedirects > 0; }

    void Stop(TTransferFailure Failure, const QString& Reason, bool Retryable = false) {
        // The first stop wins, so a later callback cannot overwrite the cause that actually ended
        // the attempt.
        if (Stopped == TTransferFailure::None) {
            Stopped = Failure;
            StoppedReason = Reason;
            StoppedRetryable = Retryable;
        }
    }
};

// ---- The engine thread -----------------------------------------------------

class TWorker::TLoop {
  public:
    TLoop(TWorker& Owner, std::shared_ptr<TInbox> Inbox);
    ~TLoop();
    void Run();
    std::atomic<bool> Stopping{false};

  private:
    struct TQueueKey {
        int Priority;
        quint64 Sequence;
        quint64 Id;
        // The smaller Priority value comes first, then the earlier Sequence, so FQueue.begin() is
        // always the next job to start; Id makes keys unique.
        friend bool operator<(const TQueueKey& a, const TQueueKey& b) {
            return std::tie(a.Priority, a.Sequence, a.Id) < std::tie(b.Priority, b.Sequence, b.Id);
        }
    };

    void TakeCommands();
    void Add(std::unique_ptr<TJob> Job);
    void StartQueued();
    bool StartAttempt(TJob& Job);
    void CollectDone();
    void AttemptEnded(TJob& Job, CURLcode Code);
    void CheckClocks();
    int PollTimeout() const;
    void Finish(quint64 Id, TTransferOutcome Outcome, TTransferFailure Failure, const QString& Reason);
    void Cancel(quint64 Id);
    void ReleaseEasy(TJob& Job);
    void Enqueue(TJob& Job);
    void CloseAbandoned();

    static size_t OnHeader(char* Buffer, size_t Size, size_t Count, void* Context);
    static size_t OnData(char* Buffer, size_t Size, size_t Count, void* Context);
    static int OnPrerequest(void* Context, char* PrimaryIp, char* LocalIp, int PrimaryPort, int LocalPort);
    static void Lock(CURL*, curl_lock_data Data, curl_lock_access, void* Context);
    static void Unlock(CURL*, curl_lock_data Data, void* Context);

    TWorker& FOwner;
    std::shared_ptr<TInbox> FInbox;
    CURLM* FMulti = nullptr;
    CURLSH* FShare = nullptr;
    // One mutex per kind of shared curl data, selected by Lock and Unlock through the
    // curl_lock_data index.
    std::mutex FShareLocks[CURL_LOCK_DATA_LAST];
    std::map<quint64, std::unique_ptr<TJob>> FJobs;
    std::set<TQueueKey> FQueue;
    // Handles of part files whose names are gone, closed once the loop has reported what it did.
    std::vector<int> FAbandoned;
    // Counts jobs in the Running state; only StartAttempt increments it and only ReleaseEasy
    // decrements it.
    int FRunning = 0;
    quint64 FSequence = 0;
    const QByteArray FNoProxy = NoProxyList();
};

TWorker::TLoop::TLoop(TWorker& Owner, std::shared_ptr<TInbox> Inbox)
    : FOwner(Owner), FInbox(std::move(Inbox)) {
    FMulti = curl_multi_init();
    // Several transfers to one HTTP/2 server share its connection.
    curl_multi_setopt(FMulti, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    // The share handle lets every attempt reuse DNS results, TLS sessions and open connections
    // made by earlier attempts.
    FShare = curl_share_init();
    curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, &TLoop::Lock);
    curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, &TLoop::Unlock);
    curl_share_setopt(FShare, CURLSHOPT_USERDATA, this);
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    // The multi handle exists before the inbox is opened, so the first wake-up from Push always
    // reaches a valid handle.
    FInbox->Open(FMulti);
}

TWorker::TLoop::~TLoop() {
    // By now Run has ended and cancelled every job, and each cancel removed its easy handle, so
    // the multi handle is empty when cleaned up.
    curl_multi_cleanup(FMulti);
    curl_share_cleanup(FShare);
}

void TWorker::TLoop::Lock(CURL*, curl_lock_data Data, curl_lock_access, void* Context) {
    static_cast<TLoop*>(Context)->FShareLocks[Data].lock();
}

void TWorker::TLoop::Unlock(CURL*, curl_lock_data Data, void* Context) {
    static_cast<TLoop*>(Context)->FShareLocks[Data].unlock();
}

void TWorker::TLoop::Run() {
    // The round order matters. Commands come first so cancels apply before anything starts.
    // CheckClocks requeues due retries and ends stalls before slots are filled. The second
    // StartQueued fills slots that CollectDone freed without waiting for another poll. Abandoned
    // files are closed after all reports are queued.
    while (!Stopping.load()) {
        TakeCommands();
        // Checked again after taking commands, so the wake-up sent by ~TWorker ends the loop
        // without starting new transfers.
        if (Stopping.load())
            break;
        CheckClocks();
        StartQueued();
        int running = 0;
        curl_multi_perform(FMulti, &running);
        CollectDone();
        StartQueued();
        CloseAbandoned();
        curl_multi_poll(FMulti, nullptr, 0, PollTimeout(), nullptr);
    }
    // Going away: nothing new comes in, and everything still here ends as cancelled.
    FInbox->Close();
    TakeCommands();
    // The ids are copied first because Cancel erases entries from FJobs.
    std::vector<quint64> ids;
    for (const auto& entry : FJobs)
        ids.push_back(entry.first);
    for (const quint64 id : ids)
        Cancel(id);
    CloseAbandoned();
}

void TWorker::TLoop::CloseAbandoned() {
    // This is where the slow close that Finish postponed finally happens, after this round's
    // results have been posted.
    for (const int handle : FAbandoned)
        ::close(handle);
    FAbandoned.clear();
}

void TWorker::TLoop::TakeCommands() {
    for (TCommand& command : FInbox->Take()) {
        switch (command.Type) {
        case TCommand::Add:
            Add(std::move(command.Job));
            break;
        case TCommand::Cancel:
            Cancel(command.Id);
            break;
        case TCommand::CancelGroup: {
            // The ids are gathered before cancelling, because Cancel erases from FJobs and would
            // invalidate the iteration.
            std::vector<quint64> ids;
            for (const auto& [id, job] : FJobs)
                if (job->Link->GroupId == command.Id)
                    ids.push_back(id);
            for (const quint64 id : ids)
                Cancel(id);
            break;
        }
        // Reconsider only needs the loop to run another round, in which StartQueued reads the
        // current parallel limit.
        case TCommand::Reconsider:
            break;
        }
    }
}

void TWorker::TLoop::Add(std::unique_ptr<TJob> Job) {
    TJob& job = *Job;
    const quint64 id = job.Link->Id;
    job.Sequence = ++FSequence;
    job.Inbox = FInbox.get();
    if (job.Request.Limits.TotalTimeout.count() > 0)
        job.Deadline = TClock::now() + job.Request.Limits.TotalTimeout;
    FJobs.emplace(id, std::move(Job));
    const QString scheme = job.Url.scheme().toLower();
    if (!job.Url.isValid() || job.Url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        Finish(id, TTransferOutcome::Failed, TTransferFailure::BadRequest,
               QStringLiteral("%1 is not an http or https address").arg(job.Request.Url));
        return;
    }
    Enqueue(job);
}

void TWorker::TLoop::Enqueue(TJob& Job) {
    Job.State = TJob::TState::Queued;
    FQueue.insert({int(Job.Request.Priority), Job.Sequence, Job.Link->Id});
}

void TWorker::TLoop::StartQueued() {
    // The limit is at least 1 even when ParallelTransfers is 0 or negative. With limit 4, a
    // background job starts only while fewer than 3 transfers run; with limit 1, background jobs
    // may take the single slot.
    const int limit = std::max(1, FOwner.FParallel.load());
    while (!FQueue.empty() && FRunning < limit) {
        const TQueueKey key = *FQueue.begin();
        // The last slot waits for the clicked preview and the thumbnails on
        // screen; everything after a background transfer in the queue is background too.
        if (key.Priority == int(TTransferPriority::Background) && limit > 1 && FRunning >= limit - 1)
            break;
        FQueue.erase(FQueue.begin());
        const auto found = FJobs.find(key.Id);
        // A key whose job is no longer in FJobs is dropped.
        if (found == FJobs.end())
            continue;
        StartAttempt(*found->second);
    }
}

bool TWorker::TLoop::StartAttempt(TJob& Job) {
    const quint64 id = Job.Link->Id;
    const TTransferLimits& limits = Job.Request.Limits;
    const TClock::time_point now = TClock::now();
    // Checked before every attempt, retries included, so a retry never starts after the total
    // deadline.
    if (now >= Job.Deadline) {
        Finish(id, TTransferOutcome::Failed, TTransferFailure::Timeout,
               QStringLiteral("no complete answer within %1").arg(LimitText(limits.TotalTimeout)));
        return false;
    }
    // Only the URL is known yet; the address the connection reaches is checked again before the request goes
    // out.
    const TTransferEngineOptions options = FOwner.Options();
    Job.Endpoints = options.Endpoints;
    // With an empty connected address, only the URL's host is judged here.
    if (const QString refusal = AddressRefusal(Job.Endpoints, Job.Url, QString()); !refusal.isEmpty()) {
        Finish(id, TTransferOutcome::Failed, TTransferFailure::Refused, refusal);
        return false;
    }
    QString error;
    if (Job.IsFileTarget()) {
        // The part file is created on the first attempt and rewound for each retry, so a retry
        // overwrites what an earlier attempt wrote.
        const bool ready =
            Job.Part.IsOpen() ? Job.Part.Rewind(error) : Job.Part.Create(Job.Request.TargetFile, error);
        if (!ready) {
            Finish(id, TTransferOutcome::Failed, TTransferFailure::Write, error);
            return false;
        }
    }
    // Every per-attempt field is reset so nothing from a failed attempt leaks into the next
    // attempt's verdict.
    Job.Body.clear();
    Job.Check.Reset();
    Job.Status = 0;
    Job.StatusText.clear();
    Job.RetryAfter.clear();
    Job.Location.clear();
    Job.Chunked = Job.Http2 = Job.FinalHeaders = false;
    Job.ContentLength = -1;
    Job.Received = 0;
    Job.Stopped = TTransferFailure::None;
    Job.StoppedReason.clear();
    Job.StoppedRetryable = false;
    Job.ErrorText[0] = 0;
    Job.WindowStart = now;
    Job.WindowBytes = 0;
    // Attempts counts started attempts; AttemptEnded derives the number of retries done from it.
    ++Job.Attempts;

    CURL* curl = curl_easy_init();
    Job.Easy = curl;
    const QByteArray url = Job.Url.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // CURLINFO_PRIVATE later gives CollectDone this job back from a finished easy handle.
    curl_easy_setopt(curl, CURLOPT_PRIVATE, &Job);
    curl_easy_setopt(curl, CURLOPT_SHARE, FShare);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, Job.FollowsRedirects() ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(limits.MaxRedirects));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.ConnectTimeout.count()));
    if (Job.Deadline != TClock::time_point::max()) {
        // The attempt gets only the time left before the total deadline, and at least 1 ms,
        // because 0 would turn off curl's timeout.
        const auto left = std::chrono::duration_cast<milliseconds>(Job.Deadline - now);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, left.count())));
    }
    // Keeps libcurl from using signals for its timeouts; signals do not suit a multi-threaded
    // program.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, FNoProxy.constData());
    // A proxy's reply to the tunnel request is not the server's answer.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Prefers waiting for a connection that may carry the request multiplexed over opening a new
    // one.
    curl_easy_setopt(curl, CURLOPT_PIPEWAIT, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // Cancelling must not wait for a name lookup that is still running.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    for (const QString& entry : options.FixedAddresses)
        Job.FixedAddresses = curl_slist_append(Job.FixedAddresses, entry.toUtf8().constData());
    if (Job.FixedAddresses)
        curl_easy_setopt(curl, CURLOPT_RESOLVE, Job.FixedAddresses);
    const QByteArray caFile = options.CaFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    const QByteArray agent = options.UserAgent.toUtf8();
    if (!agent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    // A 128 KiB receive buffer lets each OnData call carry larger chunks.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 128L * 1024L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, Job.ErrorText);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TLoop::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &Job);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TLoop::OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &Job);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &TLoop::OnPrerequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &Job);
    // If adding the handle fails, ReleaseEasy frees it. The job is not Running yet, so FRunning
    // stays unchanged.
    if (curl_multi_add_handle(FMulti, curl) != CURLM_OK) {
        ReleaseEasy(Job);
        Finish(id, TTransferOutcome::Failed, TTransferFailure::Connection,
               QStringLiteral("Cannot start an internet session"));
        return false;
    }
    Job.State = TJob::TState::Running;
    ++FRunning;
    Job.Link->PostStarted();
    // Resets the caller's progress to "size unknown" at the start of every attempt, including
    // retries.
    Job.Link->PostProgress(0, -1);
    return true;
}

size_t TWorker::TLoop::OnHeader(char* Buffer, size_t Size, size_t Count, void* Context) {
    // Called once per header line, status lines included, with the line ending attached; trimming
    // removes it.
    auto& job = *static_cast<TJob*>(Context);
    const size_t bytes = Size * Count;
    job.WindowBytes += qint64(bytes);
    const QByteArray line = QByteArray(Buffer, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        // For "HTTP/1.1 404 Not Found", rest is "404 Not Found", so Status is 404, StatusText is
        // "Not Found" and Http2 is false. For "HTTP/2 200", Status is 200, StatusText is empty and
        // Http2 is true.
        const qsizetype space = line.indexOf(' ');
        const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
        job.Status = rest.left(3).toLong();
        job.StatusText = QString::fromLatin1(rest.mid(4)).trimmed();
        job.Http2 = !line.startsWith("HTTP/1.");
        job.RetryAfter.clear();
        job.Location.clear();
        job.Chunked = false;
        job.FinalHeaders = false;
        return bytes;
    }
    if (line.isEmpty()) {
        if (job.Status < 200)
            return bytes; // an interim answer; the real one follows
        // A 3xx answer with a Location header that curl will follow is not the final answer; its
        // block is skipped.
        const bool followed =
            job.Status >= 300 && job.Status < 400 && !job.Location.isEmpty() && job.FollowsRedirects();
        if (followed)
            return bytes;
        job.FinalHeaders = true;
        curl_off_t length = -1;
        curl_easy_getinfo(job.Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // Chunked framing overrides any length curl reports, so the size counts as unknown.
        job.ContentLength = job.Chunked ? -1 : qint64(length);
        if (job.IsSuccessStatus()) {
            if (!job.IsFileTarget() && job.ContentLength > job.Request.Limits.MaxMemoryBytes) {
                job.Stop(TTransferFailure::TooLarge, QStringLiteral("the answer is too large"));
                // Returning 0 makes curl abort the transfer. Stopped records TooLarge so that
                // AttemptEnded reports it instead of curl's write error.
                return 0;
            }
            job.Link->PostProgress(0, job.ContentLength);
        }
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    // Lines with no name before a colon are ignored.
    if (colon <= 0)
        return bytes;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "retry-after")
        job.RetryAfter = value;
    else if (name == "location")
        job.Location = value;
    else if (name == "transfer-encoding")
        job.Chunked = value.toLower().contains("chunked");
    return bytes;
}

size_t TWorker::TLoop::OnData(char* Buffer, size_t Size, size_t Count, void* Context) {
    auto& job = *static_cast<TJob*>(Context);
    const size_t bytes = Size * Count;
    // Bytes are counted before any filtering, so even a discarded error page proves to the stall
    // check that the connection is alive.
    job.WindowBytes += qint64(bytes);
    // A cancel that has arrived stops the writing at once: a large body could
    // otherwise keep the engine writing for a long moment before it sees it.
    if (const quint64 epoch = job.Inbox->CancelEpoch(); epoch != job.SeenCancelEpoch) {
        job.SeenCancelEpoch = epoch;
        // The lock and scan happen only when the epoch has changed since this job last looked.
        if (job.Inbox->CancelPending(job.Link->Id, job.Link->GroupId))
            return CURL_WRITEFUNC_PAUSE; // the transfer goes away before it would resume
    }
    // The body of an error page or a redirect is not the file asked for.
    if (!job.IsSuccessStatus())
        return bytes;
    if (job.IsFileTarget()) {
        QString error;
        if (!job.Part.Write(Buffer, bytes, error)) {
            job.Stop(TTransferFailure::Write, error);
            return 0;
        }
    } else {
        // For example, with MaxMemoryBytes 1000, a 900-byte body and a 200-byte chunk, 1100
        // exceeds the limit and the attempt stops as TooLarge.
        if (qint64(job.Body.size()) + qint64(bytes) > job.Request.Limits.MaxMemoryBytes) {
            job.Stop(TTransferFailure::TooLarge, QStringLiteral("the answer is too large"));
            return 0;
        }
        job.Body.append(Buffer, qsizetype(bytes));
    }
    // Only pictures feed the body check; its verdict is read in AttemptEnded.
    if (job.IsPicture())
        job.Check.Feed(Buffer, bytes);
    job.Received += qint64(bytes);
    job.Link->PostProgress(job.Received, job.ContentLength);
    return bytes;
}

int TWorker::TLoop::OnPrerequest(void* Context, char* PrimaryIp, char*, int, int) {
    // libcurl calls this after connecting and before sending each request, including each followed
    // redirect. The effective URL is therefore the one about to be requested.
    auto& job = *static_cast<TJob*>(Context);
    char* effective = nullptr;
    curl_easy_getinfo(job.Easy, CURLINFO_EFFECTIVE_URL, &effective);
    const QUrl url(QString::fromUtf8(effective ? effective : ""));
    // Through a proxy the connection reaches the proxy, whose address says
    // nothing about the URL's; the URL's own host is still checked.
    const QString connected = EnvironmentProxyApplies(url) ? QString() : QString::fromLatin1(PrimaryIp);
    const QString refusal = AddressRefusal(job.Endpoints, url, connected);
    if (refusal.isEmpty())
        return CURL_PREREQFUNC_OK;
    job.Stop(TTransferFailure::Refused, refusal);
    // Aborting ends the transfer with a curl error; Stopped carries the refusal as the real cause.
    return CURL_PREREQFUNC_ABORT;
}

void TWorker::TLoop::CollectDone() {
    int left = 0;
    // Each message is returned once. Only DONE messages matter, and each ends exactly one attempt.
    while (CURLMsg* message = curl_multi_info_read(FMulti, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        TJob* job = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &job);
        const CURLcode code = message->data.result;
        if (job)
            AttemptEnded(*job, code);
    }
}

void TWorker::TLoop::ReleaseEasy(TJob& Job) {
    // Safe to call twice. A Running job goes back to Queued and frees its slot, and the caller
    // then decides whether it waits, retries or finishes.
    if (!Job.Easy)
        return;
    curl_multi_remove_handle(FMulti, Job.Easy);
    curl_easy_cleanup(Job.Easy);
    Job.Easy = nullptr;
    curl_slist_free_all(Job.FixedAddresses);
    Job.FixedAddresses = nullptr;
    if (Job.State == TJob::TState::Running) {
        --FRunning;
        Job.State = TJob::TState::Queued;
    }
}

void TWorker::TLoop::AttemptEnded(TJob& Job, CURLcode Code) {
    const quint64 id = Job.Link->Id;
    const TTransferLimits& limits = Job.Request.Limits;
    long httpVersion = 0;
    // Both values are read before ReleaseEasy, because the handle is freed there.
    curl_easy_getinfo(Job.Easy, CURLINFO_HTTP_VERSION, &httpVersion);
    // Zero when the attempt never got as far as sending its request (a reused
    // connection has no connect time, so that one would not tell).
    curl_off_t requestAfter = 0;
    curl_easy_getinfo(Job.Easy, CURLINFO_PRETRANSFER_TIME_T, &requestAfter);
    ReleaseEasy(Job);

    TAttemptVerdict verdict;
    // A cause recorded by a callback or by the stall check takes precedence over curl's own result
    // code.
    if (Job.Stopped != TTransferFailure::None) {
        verdict = TAttemptVerdict{Job.Stopped, Job.StoppedReason, Job.StoppedRetryable};
    } else {
        TAttemptFacts facts;
        facts.CurlCode = int(Code);
        facts.CurlText =
            QString::fromUtf8(Job.ErrorText[0] ? Job.ErrorText : curl_easy_strerror(Code)).trimmed();
        facts.Host = HostOf(Job.Url);
        facts.Picture = Job.IsPicture();
        facts.RequestSent = requestAfter > 0;
        // Marks a failure that happened within 50 ms of the total deadline.
        facts.NearDeadline = TClock::now() + milliseconds(50) >= Job.Deadline;
        facts.Status = Job.Status;
        facts.StatusText = Job.StatusText;
        facts.Location = Job.Location;
        // HTTP/2 and chunked answers carry their own framing, which reveals truncation. Otherwise
        // the end is known by Content-Length, or only by the connection closing.
        const TBodyEnd end = (httpVersion >= CURL_HTTP_VERSION_2_0 || Job.Http2 || Job.Chunked)
                                 ? TBodyEnd::ByFraming
                                 : (Job.ContentLength >= 0 ? TBodyEnd::ByLength : TBodyEnd::ByClose);
        if (Job.IsPicture())
            facts.Body = Job.Check.Verdict(end);
        else if (Job.Received == 0)
            facts.Body = TBodyVerdict::Empty;
        verdict = JudgeAttempt(facts, limits);
    }

    if (verdict.Failure == TTransferFailure::None) {
        if (Job.IsFileTarget()) {
            QString error;
            if (Job.Request.BeforeCommit) {
                // The part file is closed before BeforeCommit inspects it at PartPath; any
                // non-empty string, including an exception's text, refuses the file and discards
                // it.
                if (!Job.Part.Close(error)) {
                    Finish(id, TTransferOutcome::Failed, TTransferFailure::Write, error);
                    return;
                }
                QString refused;
                // An exception must not end the engine's thread, and with it every transfer.
                try {
                    refused = Job.Request.BeforeCommit(Job.Part.PartPath(), Job.Request.TargetFile);
                } catch (const std::exception& Error) {
                    refused = QString::fromLocal8Bit(Error.what());
                }
                if (!refused.isEmpty()) {
                    Job.Part.Discard();
                    Finish(id, TTransferOutcome::Failed, TTransferFailure::BeforeCommit, refused);
                    return;
                }
            }
            // A file target succeeds only when Commit succeeds; otherwise the result is a Write
            // failure.
            if (!Job.Part.Commit(error)) {
                Finish(id, TTransferOutcome::Failed, TTransferFailure::Write, error);
                return;
            }
        }
        Finish(id, TTransferOutcome::Succeeded, TTransferFailure::None, QString());
        return;
    }

    // For example, with MaxRetries 3, attempts 1 through 4 may run; after the fourth, retriesDone
    // is 3, which is not less than 3, so the job fails.
    const int retriesDone = Job.Attempts - 1;
    if (verdict.Retry && retriesDone < limits.MaxRetries) {
        milliseconds delay = RetryBackoff(retriesDone + 1, limits.BackoffBase, limits.BackoffMax,
                                          QRandomGenerator::global()->generateDouble());
        // Retry-After is honoured only for 429 and 5xx answers and is capped at RetryAfterCap; an
        // unparsable value keeps the computed backoff.
        if (!Job.RetryAfter.isEmpty() && (Job.Status == 429 || Job.Status >= 500)) {
            if (const auto asked = ParseRetryAfter(Job.RetryAfter, QDateTime::currentDateTimeUtc()))
                delay = std::min(*asked, limits.RetryAfterCap);
        }
        const TClock::time_point due = TClock::now() + delay;
        // A retry that would fall due after the deadline is not scheduled; the job fails now
        // instead of waiting past its limit.
        if (due < Job.Deadline) {
            Job.State = TJob::TState::Waiting;
            Job.Due = due;
            Job.Link->PostRetrying(Job.Attempts + 1, verdict.Reason, delay.count());
            return;
        }
    }
    Finish(id, TTransferOutcome::Failed, verdict.Failure, verdict.Reason);
}

void TWorker::TLoop::CheckClocks() {
    const TClock::time_point now = TClock::now();
    std::vector<quint64> stalled;
    // Stalled ids are only collected during the scan, because AttemptEnded may call Finish, which
    // erases from FJobs.
    for (auto& [id, job] : FJobs) {
        if (job->State == TJob::TState::Waiting && now >= job->Due) {
            Enqueue(*job);
        } else if (job->State == TJob::TState::Running) {
            const milliseconds window = job->Request.Limits.StallTimeout;
            if (window.count() <= 0 || now - job->WindowStart < window)
                continue;
            // Under one byte a second across the window, and at least one byte.
            const qint64 needed = std::max<qint64>(1, window.count() / 1000);
            if (job->WindowBytes < needed)
                stalled.push_back(id);
            // The window restarts after every check that reaches its end, so each window is judged
            // on its own bytes.
            job->WindowStart = now;
            job->WindowBytes = 0;
        }
    }
    for (const quint64 id : stalled) {
        TJob& job = *FJobs[id];
        job.Stop(TTransferFailure::Timeout,
                 QStringLiteral("%1 stalled: under one byte a second for %2")
                     .arg(HostOf(job.Url), LimitText(job.Request.Limits.StallTimeout)),
                 true);
        // Ends the attempt as any failure would, with its retries.
        AttemptEnded(job, CURLE_OPERATION_TIMEDOUT);
    }
}

// Wakes the poll at the earliest retry due time or stall-window end, at most 1 s ahead and never
// negative. For example, a retry due in 250.3 ms gives 251.
int TWorker::TLoop::PollTimeout() const {
    const TClock::time_point now = TClock::now();
    TClock::time_point next = now + milliseconds(1000);
    for (const auto& [id, job] : FJobs) {
        if (job->State == TJob::TState::Waiting)
            next = std::min(next, job->Due);
        else if (job->State == TJob::TState::Running && job->Request.Limits.StallTimeout.count() > 0)
            next = std::min(next, job->WindowStart + job->Request.Limits.StallTimeout);
    }
    return int(std::clamp<qint64>(std::chrono::ceil<milliseconds>(next - now).count(), 0, 1000));
}

void TWorker::TLoop::Cancel(quint64 Id) {
    // Finish ignores unknown ids, so repeated or late cancels have no effect.
    Finish(Id, TTransferOutcome::Cancelled, TTransferFailure::Cancelled, QStringLiteral("cancelled"));
}

void TWorker::TLoop::Finish(quint64 Id, TTransferOutcome Outcome, TTransferFailure Failure,
                            const QString& Reason) {
    // The job leaves both FJobs and FQueue before it is reported; erasing an absent queue key does
    // nothing.
    const auto found = FJobs.find(Id);
    if (found == FJobs.end())
        return;
    std::unique_ptr<TJob> job = std::move(found->second);
    FJobs.erase(found);
    FQueue.erase({int(job->Request.Priority), job->Sequence, Id});
    ReleaseEasy(*job);
    // The temporary file's name goes before anyone hears of the end; closing
    // it (which frees its blocks, slow for a large file) waits until the
    // loop has reported everything it has to report this time round.
    if (const int handle = job->Part.Abandon(); handle >= 0)
        FAbandoned.push_back(handle);
    TTransferResult result;
    result.Outcome = Outcome;
    result.Failure = Failure;
    result.Reason = Reason;
    result.HttpStatus = int(job->Status);
    result.Bytes = job->Received;
    result.Attempts = job->Attempts;
    result.Url = job->Request.Url;
    result.TargetFile = job->Request.TargetFile;
    // Only a successful in-memory transfer hands over its body; file targets report just the path.
    if (Outcome == TTransferOutcome::Succeeded && !job->IsFileTarget())
        result.Body = std::move(job->Body);
    job->Link->PostFinished(std::move(result));
}

// ---- Worker ----------------------------------------------------------------

TWorker::TWorker(TTransferEngineOptions Options)
    : FInbox(std::make_shared<TInbox>()), FParallel(Options.ParallelTransfers), FOptions(std::move(Options)) {
    // The loop is built before the thread starts, and the thread runs Run until Stopping is set.
    GlobalInit();
    FLoop = std::make_unique<TLoop>(*this, FInbox);
    FThread = std::thread([this] { FLoop->Run(); });
}

TWorker::~TWorker() {
    // Stopping is set before the wake-up push, so the woken loop sees it. join then waits for
    // Run's final cancellations before the loop and its curl handles are destroyed.
    FLoop->Stopping.store(true);
    FInbox->Push(TCommand{});
    FThread.join();
    FLoop.reset();
}

std::shared_ptr<TLink> TWorker::NewLink(quint64 GroupId) {
    // The link gets a fresh id and the inbox, which it can use to send its own cancel.
    return std::make_shared<TLink>(NewId(), GroupId, FInbox);
}

bool TWorker::Submit(std::shared_ptr<TLink> Link, TTransferRequest Request) {
    auto job = std::make_unique<TJob>();
    // The URL is parsed on the caller's thread; the engine thread checks it in Add. A false result
    // means the inbox is already closed.
    job->Url = QUrl(Request.Url, QUrl::TolerantMode);
    job->Request = std::move(Request);
    job->Link = std::move(Link);
    TCommand command;
    command.Type = TCommand::Add;
    command.Job = std::move(job);
    return FInbox->Push(std::move(command));
}

void TWorker::CancelGroup(quint64 GroupId) {
    TCommand command;
    command.Type = TCommand::CancelGroup;
    command.Id = GroupId;
    FInbox->Push(std::move(command));
}

TTransferEngineOptions TWorker::Options() const {
    // Options are returned as a copy under the lock, because UpdateOptions may change them from
    // another thread while StartAttempt reads them.
    std::lock_guard<std::mutex> guard(FOptionsMutex);
    return FOptions;
}

void TWorker::UpdateOptions(const std::function<void(TTransferEngineOptions&)>& Change) {
    {
        std::lock_guard<std::mutex> guard(FOptionsMutex);
        Change(FOptions);
        // FParallel is updated under the same lock as the options, and the push that follows wakes
        // the loop so the new limit applies in its next round.
        FParallel.store(FOptions.ParallelTransfers);
    }
    FInbox->Push(TCommand{});
}

} // namespace NTransferDetail
