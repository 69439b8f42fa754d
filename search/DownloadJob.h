#pragma once

#include "net/TransferEngine.h"
#include "search/Credits.h"
#include "search/Licences.h"
#include "search/SearchSession.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <limits>
#include <memory>
#include <optional>

// The results of one search saved as files in a folder, through the transfer
// engine: photos download in parallel while the next page of results is
// fetched. The job shows nothing; a front end connects to its signals.
//
//     TDownloadJob job(engine, {.Search = parameters, .Folder = folder, .Limit = 500});
//     connect(&job, &TDownloadJob::PhotoFinished, ...);   // each photo once: saved, skipped or failed
//     connect(&job, &TDownloadJob::Finished, ...);        // once, with the summary
//     job.Start();
//     job.Cancel();                                       // every transfer of the job, at once
//
// The engine's endpoints are the front end's to set: they must let it reach
// the REST host and the image host. A photo whose transfer a stop or a write
// error cut short is not reported: it was neither saved nor tried in full.

// The size a photo is saved at: the first of url_o, url_l, url_m, url_s that
// has an address.
struct TPhotoSize {
    QString Url; // empty when the service gave no address for any size
    qint32 Width = 0;
    qint32 Height = 0;
};
TPhotoSize LargestSize(const TPhotoDetail& Photo);

// The name (without folder) a photo is saved under when fetched from Url: the
// photo list's naming rule, with the extension of the file Url names ("_o.png"
// gives ".png"); JPEGs, and addresses without an extension, keep ".jpg".
QString PhotoFileName(const TPhotoDetail& Photo, const QString& Url);

// Feeds the outcome of a page transfer to Session: the body when the transfer
// succeeded, its reason otherwise. Outcome.Reason says why a page was not
// usable, without the page number.
TPageOutcome FeedPage(TSearchSession& Session, qint32 Page, const TTransferResult& Result);

struct TDownloadOptions {
    TSearchParameters Search;
    // Created when missing.
    QString Folder;
    // Results to save at most; the service's own cap is the session's.
    qsizetype Limit = std::numeric_limits<qsizetype>::max();
    // A photo whose file is already in the folder, not empty, is not fetched again.
    bool SkipExisting = false;
    // Pages are fetched at Interactive priority, so that a page never waits
    // behind the photos of the pages before it.
    TTransferPriority PhotoPriority = TTransferPriority::Visible;
    TTransferLimits PageLimits = TTransferLimits::ForAnswer();
    TTransferLimits PhotoLimits = TTransferLimits::ForPicture();
    // Each saved photo carries its credit: the search asks for the licence and
    // the owner's name as well, the credit goes into the picture's own metadata
    // (beside a GIF: "<file>.xmp") before the file appears, and a row into the
    // folder's credits.csv once it has. Off, files are the bytes the service sent.
    bool Credits = false;
    // The licences credits are named from (TLicenceTable::Shared().Licences()).
    QList<TLicence> Licences = BuiltInLicences();
};

enum class TPhotoOutcome { Saved, Skipped, Failed };

struct TPhotoReport {
    qsizetype Index = 0; // among the search's results, from 0
    QString ID;
    QString RawTitle;
    TPhotoSize Size; // the size fetched
    QString File;    // full path; empty when no size has an address
    TPhotoOutcome Outcome = TPhotoOutcome::Failed;
    QString Reason;   // skipped or failed: why
    qint64 Bytes = 0; // saved: the file's size
};

struct TDownloadProgress {
    qsizetype Saved = 0;
    qsizetype Skipped = 0;
    qsizetype Failed = 0;
    qsizetype Running = 0; // photos being fetched
    qsizetype Found = 0;   // results so far, up to the limit
    // The photos the job will have handled when it completes: exact once
    // ExpectedKnown, else what the service's total promises (0 before it answered).
    qsizetype Expected = 0;
    bool ExpectedKnown = false;
    qint64 BytesSaved = 0;   // bodies of the saved photos
    qint64 BytesRunning = 0; // received so far by the running ones
    qint64 ElapsedMs = 0;

    qsizetype Done() const { return Saved + Skipped + Failed; }
};

enum class TDownloadEnd {
    Complete,    // every result wanted was handled
    Stopped,     // Cancel()
    PageFailed,  // a page of results failed after the engine's retries; the photos found before it were
                 // handled
    WriteFailed, // the folder could not be written: the job ended at once
};

struct TDownloadSummary {
    TDownloadEnd End = TDownloadEnd::Complete;
    qsizetype Found = 0;
    qsizetype Saved = 0;
    qsizetype Skipped = 0;
    qsizetype Failed = 0;
    qint64 Bytes = 0;
    qint64 ElapsedMs = 0;
    // The page of results that failed; 0 when none did.
    qint32 FailedPage = 0;
    // PageFailed: the page's failure; WriteFailed: the system's words; Complete:
    // why there were no more results; Stopped: empty, unless a page had failed before.
    QString Reason;
    // Set when the service itself refused the search (stat="fail").
    std::optional<TServiceError> ServiceError;

    bool EveryPhotoDone() const { return End == TDownloadEnd::Complete && Failed == 0; }
};

class TDownloadJob : public QObject {
    Q_OBJECT
  public:
    TDownloadJob(TTransferEngine& Engine, TDownloadOptions Options, QObject* Parent = nullptr);
    // Cancels what still runs; no signal follows.
    ~TDownloadJob() override;

    // Once; the signals follow from the event loop.
    void Start();
    // The running and queued transfers end at once, their temporary files
    // gone; Finished(Stopped) follows when they have.
    void Cancel();

    const TDownloadOptions& Options() const { return FOptions; }
    bool IsStarted() const { return FStarted; }
    bool IsFinished() const { return FFinished; }
    TDownloadProgress Progress() const;
    // Valid once finished.
    const TDownloadSummary& Summary() const { return FSummary; }
    const TSearchSession& Session() const { return FSession; }

  signals:
    // A page of results was read; emitted before the next page is asked for.
    void PageLoaded(qint32 Page, qsizetype Added);
    void PhotoFinished(const TPhotoReport& Report);
    // At most ten times a second while bytes arrive, and on every photo's end.
    void ProgressChanged(const TDownloadProgress& Progress);
    // Once, last.
    void Finished(const TDownloadSummary& Summary);

  private:
    qsizetype Wanted() const;
    void Pump();
    void StartPage();
    void PageDone(qint32 Page, const TTransferResult& Result);
    void PageRead(qint32 Page, const TPageOutcome& Outcome);
    void StartPhoto(qsizetype Index);
    void PhotoDone(TTransfer* Transfer, TPhotoReport Photo, const TTransferResult& Result);
    void Report(const TPhotoReport& Photo);
    void EndNow(TDownloadEnd End, const QString& Reason);
    void FinishWhenIdle();
    void EmitProgress(bool Always);

    TTransferEngine& FEngine;
    TDownloadOptions FOptions;
    TSearchSession FSession;
    std::unique_ptr<TTransferGroup> FGroup;
    QElapsedTimer FClock;
    qint64 FLastProgressMs = -1;

    bool FStarted = false;
    bool FEnding = false; // no more transfers start
    bool FFinished = false;
    bool FSearchDone = false; // no more pages will be asked for
    bool FPumping = false;
    TTransfer* FPage = nullptr;
    std::unique_ptr<QFutureWatcher<TServiceAnswer>> FReading; // the page being read
    qint32 FReadingPage = 0;
    qsizetype FNextPhoto = 0;
    int FMaxRunning = 1;
    QHash<TTransfer*, qint64> FRunning; // bytes received by each running photo
    qint64 FBytesRunning = 0;
    QSet<QString> FNames;
    std::unique_ptr<TCreditsFile> FCredits; // with Credits, once started
    TDownloadSummary FSummary;
};
