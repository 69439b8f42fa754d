#include "search/DownloadJob.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Enough transfers waiting in the engine that a slot never idles while the
// next photo is handed over, few enough that a page never queues behind many.
constexpr int kQueuedPerSlot = 2;
constexpr qint64 kProgressIntervalMs = 100;

// Creates Folder and its parents; the system's words when it cannot.
QString MakeFolder(const QString& Folder) {
    std::error_code error;
    const std::filesystem::path path(QFile::encodeName(Folder).toStdString());
    std::filesystem::create_directories(path, error);
    if (!error && !std::filesystem::is_directory(path, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (!error)
        return {};
    return QStringLiteral("Cannot create the folder %1: %2")
        .arg(QDir::toNativeSeparators(Folder), QString::fromLocal8Bit(error.message()));
}

TDownloadOptions WithCreditExtras(TDownloadOptions Options) {
    Options.Search.CreditExtras = Options.Search.CreditExtras || Options.Credits;
    return Options;
}

} // namespace

TPhotoSize LargestSize(const TPhotoDetail& Photo) {
    if (!Photo.URLo.isEmpty())
        return {Photo.URLo, Photo.WidthO, Photo.HeightO};
    if (!Photo.URLl.isEmpty())
        return {Photo.URLl, Photo.WidthL, Photo.HeightL};
    if (!Photo.URLm.isEmpty())
        return {Photo.URLm, Photo.WidthM, Photo.HeightM};
    if (!Photo.URLs.isEmpty())
        return {Photo.URLs, Photo.WidthS, Photo.HeightS};
    return {};
}

QString PhotoFileName(const TPhotoDetail& Photo, const QString& Url) {
    TPhotoList list;
    list.Add(std::make_unique<TPhotoDetail>(Photo));
    return list.GetName(0, Url);
}

TPageOutcome FeedPage(TSearchSession& Session, qint32 Page, const TTransferResult& Result) {
    if (Result.Succeeded())
        return Session.Feed(Page, Result.Body);
    TPageOutcome outcome;
    outcome.Page = Page;
    outcome.Accepted = Session.Abandon(Page, Result.Reason);
    outcome.Reason = Result.Reason;
    return outcome;
}

// ---------------------------------------------------------------------------

TDownloadJob::TDownloadJob(TTransferEngine& Engine, TDownloadOptions Options, QObject* Parent)
    : QObject(Parent), FEngine(Engine), FOptions(WithCreditExtras(std::move(Options))),
      FSession(FOptions.Search), FGroup(std::make_unique<TTransferGroup>(Engine)) {
    FOptions.Limit = std::max<qsizetype>(FOptions.Limit, 0);
}

TDownloadJob::~TDownloadJob() {
    // The group cancels its transfers as it goes; their signals die with them.
    FGroup.reset();
}

void TDownloadJob::Start() {
    if (FStarted)
        return;
    FStarted = true;
    FClock.start();
    FMaxRunning = std::max(1, FEngine.Options().ParallelTransfers) * kQueuedPerSlot;
    if (const QString problem = MakeFolder(FOptions.Folder); !problem.isEmpty()) {
        EndNow(TDownloadEnd::WriteFailed, problem);
        return;
    }
    if (FOptions.Credits) {
        // Here, before the engine's thread first writes a credit.
        PrepareCreditMetadata();
        FCredits = std::make_unique<TCreditsFile>(FOptions.Folder);
    }
    // Deferred, so that what Start finds (an empty search, a limit of 0) is
    // still told from the event loop, after the caller's connections.
    QMetaObject::invokeMethod(this, &TDownloadJob::Pump, Qt::QueuedConnection);
}

void TDownloadJob::Cancel() {
    if (FFinished || FEnding)
        return;
    if (!FStarted) {
        FStarted = true;
        FClock.start();
    }
    EndNow(TDownloadEnd::Stopped, QString());
}

qsizetype TDownloadJob::Wanted() const {
    return std::min<qsizetype>(qsizetype(FSession.Results().size()), FOptions.Limit);
}

TDownloadProgress TDownloadJob::Progress() const {
    TDownloadProgress progress;
    progress.Saved = FSummary.Saved;
    progress.Skipped = FSummary.Skipped;
    progress.Failed = FSummary.Failed;
    progress.Running = FRunning.size();
    progress.Found = Wanted();
    progress.ExpectedKnown = FSearchDone;
    progress.Expected = progress.Found;
    if (!FSearchDone && FSession.Total() > 0) {
        const qint64 promised = std::min(FSession.Total(), TSearchSession::DistinctResults);
        progress.Expected = std::max<qsizetype>(progress.Found, std::min<qint64>(promised, FOptions.Limit));
    }
    progress.BytesSaved = FSummary.Bytes;
    progress.BytesRunning = FBytesRunning;
    progress.ElapsedMs = FClock.isValid() ? FClock.elapsed() : 0;
    return progress;
}

void TDownloadJob::Pump() {
    // A signal handler that cancels, or a photo skipped at once, would
    // otherwise come back in here.
    if (FPumping || FFinished)
        return;
    FPumping = true;
    while (!FEnding && FRunning.size() < FMaxRunning && FNextPhoto < Wanted())
        StartPhoto(FNextPhoto++);
    // The next page is asked for while the photos of the pages before it
    // download: as soon as fewer than a page's worth wait to start.
    if (!FEnding && !FSearchDone && !FPage && !FReading &&
        Wanted() - FNextPhoto < FSession.Parameters().PerPage)
        StartPage();
    FPumping = false;
    FinishWhenIdle();
}

void TDownloadJob::StartPage() {
    const TNextStep next = FSession.Next(FOptions.Limit);
    switch (next.Step) {
    case TSearchStep::Request: {
        TTransferRequest request(next.Url, QString(), TTransferPriority::Interactive, TTransferKind::Answer);
        request.Limits = FOptions.PageLimits;
        FPage = FGroup->Start(std::move(request));
        const qint32 page = next.Page;
        connect(FPage, &TTransfer::Finished, this,
                [this, page](const TTransferResult& Result) { PageDone(page, Result); });
        return;
    }
    case TSearchStep::Enough:
        FSearchDone = true;
        FSummary.Reason = QStringLiteral("the limit of %1 results was reached").arg(FOptions.Limit);
        return;
    case TSearchStep::Exhausted:
    case TSearchStep::Failed:
        // Failed only for a search that could not start (nothing to search for).
        FSearchDone = true;
        FSummary.Reason = next.Reason;
        if (next.Step == TSearchStep::Failed) {
            FSummary.FailedPage = std::max<qint32>(next.Page, 1);
            if (FSummary.End == TDownloadEnd::Complete)
                FSummary.End = TDownloadEnd::PageFailed;
        }
        return;
    case TSearchStep::Waiting:
        return;
    }
}

void TDownloadJob::PageDone(qint32 Page, const TTransferResult& Result) {
    FPage->deleteLater();
    FPage = nullptr;
    if (FEnding) {
        FSession.Abandon(Page, Result.Reason);
        FinishWhenIdle();
        return;
    }
    if (!Result.Succeeded()) {
        PageRead(Page, FeedPage(FSession, Page, Result));
        return;
    }
    // Read on a pool thread: a large answer must not hold up the thread the
    // job runs on, which is a window's. The reading holds copies only, so it
    // may outlive the job; a stop drops it (EndNow).
    FReading = std::make_unique<QFutureWatcher<TServiceAnswer>>();
    FReadingPage = Page;
    connect(FReading.get(), &QFutureWatcherBase::finished, this, [this, Page] {
        TServiceAnswer answer = FReading->result();
        FReading.release()->deleteLater(); // it is in its own signal
        PageRead(Page, FSession.Feed(Page, std::move(answer)));
    });
    FReading->setFuture(QtConcurrent::run(
        [](const QByteArray& Body, const TAnswerLimits& Limits) { return ReadServiceAnswer(Body, Limits); },
        Result.Body, FSession.AnswerLimits()));
}

void TDownloadJob::PageRead(qint32 Page, const TPageOutcome& outcome) {
    if (!outcome.Ok) {
        // The engine has tried again already; the photos found so far are still saved.
        FSearchDone = true;
        FSummary.End = TDownloadEnd::PageFailed;
        FSummary.FailedPage = Page;
        FSummary.Reason = outcome.Reason;
        FSummary.ServiceError = FSession.ServiceError();
    } else {
        if (FSession.IsExhausted() && Wanted() < FOptions.Limit) {
            FSearchDone = true;
            FSummary.Reason = FSession.Reason();
        }
        emit PageLoaded(Page, outcome.Added);
    }
    Pump();
}

void TDownloadJob::StartPhoto(qsizetype Index) {
    const TFoundPhoto& photo = FSession.Results()[size_t(Index)];
    TPhotoReport report;
    report.Index = Index;
    report.ID = photo.Detail.ID;
    report.RawTitle = photo.RawTitle;
    report.Size = LargestSize(photo.Detail);
    if (report.Size.Url.isEmpty()) {
        report.Outcome = TPhotoOutcome::Skipped;
        report.Reason = QStringLiteral("the service gave no address for any size of it");
        Report(report);
        return;
    }
    const QString name = PhotoFileName(photo.Detail, report.Size.Url);
    report.File = QDir(FOptions.Folder).filePath(name);
    if (FNames.contains(name)) {
        // Distinct identifiers can clean to one name; the second must not replace the first.
        report.Outcome = TPhotoOutcome::Failed;
        report.Reason = QStringLiteral("another photo of this search is saved under the same name");
        Report(report);
        return;
    }
    FNames.insert(name);
    if (FOptions.SkipExisting) {
        const QFileInfo existing(report.File);
        if (existing.isFile() && existing.size() > 0) {
            report.Outcome = TPhotoOutcome::Skipped;
            report.Reason = QStringLiteral("already in the folder");
            report.Bytes = 0;
            Report(report);
            return;
        }
    }
    TTransferRequest request(report.Size.Url, report.File, FOptions.PhotoPriority, TTransferKind::Picture);
    request.Limits = FOptions.PhotoLimits;
    if (FOptions.Credits)
        request.BeforeCommit = [credit = CreditOf(photo.Detail, FOptions.Licences)](const QString& PartFile,
                                                                                    const QString& Target) {
            return WriteCreditMetadata(PartFile, Target, credit);
        };
    TTransfer* transfer = FGroup->Start(std::move(request));
    FRunning.insert(transfer, 0);
    connect(transfer, &TTransfer::Progress, this, [this, transfer](qint64 Done, qint64) {
        const auto found = FRunning.find(transfer);
        if (found == FRunning.end())
            return;
        FBytesRunning += Done - found.value();
        found.value() = Done;
        EmitProgress(false);
    });
    connect(transfer, &TTransfer::Finished, this,
            [this, transfer, report](const TTransferResult& Result) { PhotoDone(transfer, report, Result); });
}

void TDownloadJob::PhotoDone(TTransfer* Transfer, TPhotoReport Photo, const TTransferResult& Result) {
    Transfer->deleteLater();
    FBytesRunning -= FRunning.take(Transfer);
    if (Result.Outcome == TTransferOutcome::Cancelled && FEnding) {
        // Not a failure of the photo: the job stopped before it was whole.
        FinishWhenIdle();
        return;
    }
    if (Result.Succeeded()) {
        Photo.Outcome = TPhotoOutcome::Saved;
        Photo.Bytes = Result.Bytes;
    } else {
        Photo.Outcome = TPhotoOutcome::Failed;
        Photo.Reason = Result.Reason;
    }
    QString creditProblem;
    if (Result.Succeeded() && FCredits) {
        const TPhotoDetail& detail = FSession.Results()[size_t(Photo.Index)].Detail;
        creditProblem =
            FCredits->Append(QFileInfo(Photo.File).fileName(), CreditOf(detail, FOptions.Licences));
    }
    Report(Photo);
    // Every later photo would meet the same full disk or closed folder.
    if (Result.Failure == TTransferFailure::Write && !FEnding)
        EndNow(TDownloadEnd::WriteFailed, Result.Reason);
    else if (!creditProblem.isEmpty() && !FEnding)
        EndNow(TDownloadEnd::WriteFailed, creditProblem);
    Pump();
}

void TDownloadJob::Report(const TPhotoReport& Photo) {
    switch (Photo.Outcome) {
    case TPhotoOutcome::Saved:
        ++FSummary.Saved;
        FSummary.Bytes += Photo.Bytes;
        break;
    case TPhotoOutcome::Skipped:
        ++FSummary.Skipped;
        break;
    case TPhotoOutcome::Failed:
        ++FSummary.Failed;
        break;
    }
    emit PhotoFinished(Photo);
    EmitProgress(true);
}

void TDownloadJob::EndNow(TDownloadEnd End, const QString& Reason) {
    FEnding = true;
    FSummary.End = End;
    // A stop keeps the reason of a page that had failed before it.
    if (End != TDownloadEnd::Stopped || FSummary.FailedPage == 0)
        FSummary.Reason = Reason;
    FGroup->Cancel();
    if (FReading) {
        // The page being read is dropped; its reading ends on its own.
        FReading.reset();
        FSession.Abandon(FReadingPage, QStringLiteral("stopped"));
    }
    // Finished waits for the cancelled transfers, so that no temporary file
    // outlives it; deferred so that it never comes from inside Cancel().
    QMetaObject::invokeMethod(this, &TDownloadJob::FinishWhenIdle, Qt::QueuedConnection);
}

void TDownloadJob::FinishWhenIdle() {
    if (FFinished || FPumping || !FStarted || FPage || FReading || !FRunning.isEmpty())
        return;
    if (!FEnding && (!FSearchDone || FNextPhoto < Wanted()))
        return;
    FFinished = true;
    if (FCredits) {
        // Once a job, and only when a file got a second row.
        const QString problem = FCredits->Close();
        if (!problem.isEmpty() && FSummary.End == TDownloadEnd::Complete) {
            FSummary.End = TDownloadEnd::WriteFailed;
            FSummary.Reason = problem;
        }
    }
    FSummary.Found = Wanted();
    FSummary.ElapsedMs = FClock.elapsed();
    EmitProgress(true);
    emit Finished(FSummary);
}

void TDownloadJob::EmitProgress(bool Always) {
    const qint64 now = FClock.elapsed();
    if (!Always && FLastProgressMs >= 0 && now - FLastProgressMs < kProgressIntervalMs)
        return;
    FLastProgressMs = now;
    emit ProgressChanged(Progress());
}
