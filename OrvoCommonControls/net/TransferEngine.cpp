/*
 * Implements the caller's side of the transfer engine: the request values and their limits,
 * TTransfer as the object its starter holds, the helpers another service reports through, group
 * counting, and TTransferEngine, which passes each request to a TWorker. Reports reach a TTransfer
 * through its Deliver methods, and each of these does nothing once Finished has been delivered.
 * TTransferGroup keeps its counts by listening to its transfers' signals.
 */
#include "net/TransferEngine.h"

#include "net/TransferWorker.h"

#include <QThread>

using NTransferDetail::TLink;
using NTransferDetail::TWorker;

// ---- Values ----------------------------------------------------------------

TTransferLimits TTransferLimits::ForAnswer() {
    TTransferLimits limits;
    limits.TotalTimeout = std::chrono::seconds(60);
    return limits;
}

TTransferLimits TTransferLimits::ForPicture() {
    TTransferLimits limits;
    limits.MaxRedirects = 0;
    return limits;
}

TTransferRequest::TTransferRequest(QString Url_, QString TargetFile_, TTransferPriority Priority_)
    : TTransferRequest(std::move(Url_), TargetFile_, Priority_,
                       TargetFile_.isEmpty() ? TTransferKind::Answer : TTransferKind::Picture) {}

// Limits follow the kind (ForAnswer or ForPicture), so a caller who wants other limits sets them
// after construction.
TTransferRequest::TTransferRequest(QString Url_, QString TargetFile_, TTransferPriority Priority_,
                                   TTransferKind Kind_)
    : Url(std::move(Url_)), TargetFile(std::move(TargetFile_)), Priority(Priority_), Kind(Kind_),
      Limits(Kind_ == TTransferKind::Answer ? TTransferLimits::ForAnswer() : TTransferLimits::ForPicture()) {}

// ---- Transfer --------------------------------------------------------------

TTransfer::TTransfer(TTransferRequest Request, std::shared_ptr<TLink> Link, std::function<void()> OnCancel)
    : FRequest(std::move(Request)), FLink(std::move(Link)), FOnCancel(std::move(OnCancel)) {}

// Cancel does nothing once the transfer has finished, so deleting a finished transfer only
// detaches its link; an unfinished one is also cancelled.
TTransfer::~TTransfer() {
    if (FLink)
        FLink->Detach();
    Cancel();
}

// An engine transfer cancels through its link; a transfer made by NewTransfer calls its service's
// OnCancel instead. The Finished(Cancelled) that follows is not emitted here.
void TTransfer::Cancel() {
    if (FFinished)
        return;
    if (FLink)
        FLink->RequestCancel();
    else if (FOnCancel)
        FOnCancel();
}

void TTransfer::DeliverStarted() {
    if (FFinished)
        return;
    // A new attempt counts its bytes from zero, so BytesDone drops back when a retry starts.
    FDone = 0;
    emit Started();
}

void TTransfer::DeliverRetrying(int Attempt, const QString& Reason, qint64 DelayMs) {
    if (FFinished)
        return;
    emit Retrying(Attempt, Reason, DelayMs);
}

void TTransfer::DeliverProgress() {
    if (!FLink)
        return;
    FLink->ProgressPosted.store(false);
    DeliverProgress(FLink->Done.load(), FLink->Expected.load());
}

void TTransfer::DeliverProgress(qint64 done, qint64 expected) {
    if (FFinished)
        return;
    // Unchanged counters emit nothing: two reports of 4096 of 10000 bytes give one Progress.
    if (done == FDone && expected == FExpected)
        return;
    FDone = done;
    FExpected = expected;
    emit Progress(FDone, FExpected);
}

void TTransfer::DeliverFinished(TTransferResult Result) {
    if (FFinished)
        return;
    FFinished = true;
    FResult = std::move(Result);
    FDone = FResult.Bytes;
    emit Finished(FResult);
}

// ---- Service ---------------------------------------------------------------

TTransfer* TTransferService::NewTransfer(TTransferRequest Request, std::function<void()> OnCancel) {
    return new TTransfer(std::move(Request), nullptr, std::move(OnCancel));
}

void TTransferService::ReportStarted(TTransfer* Transfer) {
    // Transfer is also the context object, so the call runs on the transfer's thread and is
    // dropped if the transfer is deleted first. Even from that same thread the call is queued, so
    // nothing reports inside Start.
    QMetaObject::invokeMethod(
        Transfer, [Transfer] { Transfer->DeliverStarted(); }, Qt::QueuedConnection);
}

void TTransferService::ReportProgress(TTransfer* Transfer, qint64 Done, qint64 Expected) {
    QMetaObject::invokeMethod(
        Transfer, [Transfer, Done, Expected] { Transfer->DeliverProgress(Done, Expected); },
        Qt::QueuedConnection);
}

void TTransferService::ReportRetrying(TTransfer* Transfer, int Attempt, const QString& Reason,
                                      qint64 DelayMs) {
    QMetaObject::invokeMethod(
        Transfer,
        [Transfer, Attempt, Reason, DelayMs] { Transfer->DeliverRetrying(Attempt, Reason, DelayMs); },
        Qt::QueuedConnection);
}

void TTransferService::ReportFinished(TTransfer* Transfer, TTransferResult Result) {
    QMetaObject::invokeMethod(
        Transfer,
        [Transfer, result = std::move(Result)]() mutable { Transfer->DeliverFinished(std::move(result)); },
        Qt::QueuedConnection);
}

void TTransferService::Track(TTransferGroup* Group, TTransfer* Transfer) {
    // On the group's thread, Track runs at once, so the group counts the transfer before Start
    // returns; from another thread, it is queued to the group.
    if (QThread::currentThread() == Group->thread())
        Group->Track(Transfer);
    else
        QMetaObject::invokeMethod(
            Group, [Group, Transfer] { Group->Track(Transfer); }, Qt::QueuedConnection);
}

// ---- Group -----------------------------------------------------------------

TTransferGroup::TTransferGroup(TTransferService& Service, QObject* Parent)
    : QObject(Parent), FService(Service), FId(Service.NewGroupId()) {}

TTransferGroup::~TTransferGroup() {
    FService.CancelGroup(FId);
}

TTransfer* TTransferGroup::Start(TTransferRequest Request) {
    return FService.Start(std::move(Request), this);
}

void TTransferGroup::Cancel() {
    FService.CancelGroup(FId);
}

void TTransferGroup::Track(TTransfer* Transfer) {
    // Only a transfer on the group's thread may become its child; one from another thread stays
    // owned by its starter.
    if (Transfer->thread() == thread())
        Transfer->setParent(this);
    // Each transfer enters as queued (false). Started moves it to running, and Retrying moves it
    // back to queued while it waits.
    FUnfinished.insert(Transfer, false);
    ++FCounts.Queued;
    connect(Transfer, &TTransfer::Started, this, [this, Transfer] { Move(Transfer, true); });
    connect(Transfer, &TTransfer::Retrying, this, [this, Transfer] { Move(Transfer, false); });
    connect(Transfer, &TTransfer::Finished, this,
            [this, Transfer](const TTransferResult& Result) { Finish(Transfer, Result.Succeeded()); });
    // A transfer deleted before it finished was cancelled without a word.
    connect(Transfer, &QObject::destroyed, this, [this, Transfer] { Finish(Transfer, false); });
    Changed();
}

void TTransferGroup::Move(TTransfer* Transfer, bool Running) {
    const auto found = FUnfinished.find(Transfer);
    // An unknown transfer, or one already in that state, changes nothing, such as a second Started
    // with no Retrying between.
    if (found == FUnfinished.end() || found.value() == Running)
        return;
    found.value() = Running;
    (Running ? FCounts.Queued : FCounts.Running) -= 1;
    (Running ? FCounts.Running : FCounts.Queued) += 1;
    Changed();
}

void TTransferGroup::Finish(TTransfer* Transfer, bool Succeeded) {
    const auto found = FUnfinished.find(Transfer);
    // Finished and destroyed both lead here; the lookup makes the second a no-op, so each transfer
    // is counted once.
    if (found == FUnfinished.end())
        return;
    (found.value() ? FCounts.Running : FCounts.Queued) -= 1;
    FUnfinished.erase(found);
    (Succeeded ? FCounts.Succeeded : FCounts.Failed) += 1;
    Changed();
    // Fires each time the last unfinished transfer ends, so a group that gets more transfers later
    // can go idle again.
    if (FUnfinished.isEmpty())
        emit Idle();
}

void TTransferGroup::Changed() {
    emit CountsChanged(FCounts);
}

// ---- Engine ----------------------------------------------------------------

TTransferEngine::TTransferEngine(TTransferEngineOptions Options) {
    // Registered so both types can travel through queued signal connections.
    qRegisterMetaType<TTransferResult>();
    qRegisterMetaType<TTransferCounts>();
    FWorker = std::make_unique<TWorker>(std::move(Options));
}

TTransferEngine::~TTransferEngine() = default;

TTransferEngine& TTransferEngine::Instance() {
    static TTransferEngine engine;
    return engine;
}

TTransfer* TTransferEngine::Start(TTransferRequest Request, TTransferGroup* Group) {
    // A transfer without a group gets group id 0.
    const std::shared_ptr<TLink> link = FWorker->NewLink(Group ? Group->Id() : 0);
    auto* transfer = new TTransfer(Request, link);
    // Attached, and tracked when it has a group, before Submit, so the group has counted it before
    // any report about it.
    link->Attach(transfer);
    if (Group)
        Track(Group, transfer);
    // A refused submission still ends in one Finished(Cancelled), posted through the link. It
    // carries zero attempts and the request's URL and target, so the caller sees the same shape as
    // any cancel.
    if (!FWorker->Submit(link, std::move(Request))) {
        TTransferResult result;
        result.Outcome = TTransferOutcome::Cancelled;
        result.Failure = TTransferFailure::Cancelled;
        result.Reason = QStringLiteral("cancelled");
        result.Url = transfer->Request().Url;
        result.TargetFile = transfer->Request().TargetFile;
        link->PostFinished(std::move(result));
    }
    return transfer;
}

void TTransferEngine::CancelGroup(quint64 GroupId) {
    FWorker->CancelGroup(GroupId);
}

void TTransferEngine::SetParallelTransfers(int Count) {
    // A count below 1 is raised to 1, so 0 gives one slot.
    FWorker->UpdateOptions(
        [&](TTransferEngineOptions& options) { options.ParallelTransfers = std::max(1, Count); });
}

void TTransferEngine::SetCaFile(const QString& Path) {
    FWorker->UpdateOptions([&](TTransferEngineOptions& options) { options.CaFile = Path; });
}

void TTransferEngine::SetUserAgent(const QString& Agent) {
    FWorker->UpdateOptions([&](TTransferEngineOptions& options) { options.UserAgent = Agent; });
}

void TTransferEngine::SetEndpoints(const QList<TTransferEndpoint>& Endpoints) {
    FWorker->UpdateOptions([&](TTransferEngineOptions& options) { options.Endpoints = Endpoints; });
}

TTransferEngineOptions TTransferEngine::Options() const {
    return FWorker->Options();
}

quint64 TTransferEngine::NewGroupId() {
    return FWorker->NewId();
}
