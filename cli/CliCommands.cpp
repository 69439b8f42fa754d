/*
 * Runs framehaul-get's three commands. Thumbnail works synchronously, without network or event
 * loop. Search and download share one TTransferEngine built from the options and one
 * TInterruptWatch, and run on the Qt event loop until QCoreApplication::exit supplies their
 * status. Both wait through WhenLicencesKnown before building their worker, a TSearchListing or a
 * TDownloadJob, inside that callback. An interrupt cancels the worker once it exists; before that,
 * it ends the loop at once with 128 plus the signal number.
 */
#include "cli/CliCommands.h"

#include "cli/Interrupt.h"
#include "cli/Progress.h"
#include "graphics/cGraphics.h"
#include "net/TransferEngine.h"
#include "platform/OrvoExceptions.h"
#include "platform/BuildVersion.h"
#include "search/DownloadJob.h"
#include "search/Licences.h"
#include "search/SearchSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

// The service's own page size; the largest it gives is 500, but 100 keeps
// the first results coming soon.
constexpr qint32 kPerPage = 100;

// Flushing after each write keeps stdout and stderr in order and gets each line to a pipe at once.
void Print(std::FILE* Stream, const QString& Text) {
    const QByteArray bytes = Text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), Stream);
    std::fflush(Stream);
}

void Problem(const QString& Text) {
    Print(stderr, QStringLiteral("framehaul-get: %1\n").arg(Printable(Text)));
}

TSearchParameters SearchParameters(const TCliOptions& Options) {
    TSearchParameters parameters;
    parameters.Text = Options.Text;
    parameters.Sort = Options.Sort;
    parameters.FilterBySize = Options.FilterBySize;
    parameters.MinWidth = Options.MinWidth;
    parameters.MinHeight = Options.MinHeight;
    parameters.PerPage = kPerPage;
    parameters.ApiKey = Options.ApiKey;
    parameters.RestHost = Options.RestHost;
    // Both callers reach this only from inside the WhenLicencesKnown callback, so the shared table
    // may already hold the service's list.
    parameters.Licences = TLicenceTable::Shared().Ids(Options.Licence);
    return parameters;
}

// Runs Then once the licences a run needs are known: at once (from the event
// loop) when it needs none, else after the service's list was asked for. A
// list that cannot be had leaves the built-in one, which is said on stderr.
void WhenLicencesKnown(TTransferService& Service, const TCliOptions& Options, QObject* Context,
                       std::function<void()> Then) {
    // Without a licence filter or credits the table is not needed, and no request is made.
    if (Options.Licence == TLicenceGroup::Any && !Options.Credits) {
        // Queued, so that Then, which may end the loop, runs inside exec() rather than before it
        // starts.
        QMetaObject::invokeMethod(Context, std::move(Then), Qt::QueuedConnection);
        return;
    }
    LoadLicences(Service, Options.RestHost, Options.ApiKey, Context,
                 [Then = std::move(Then)](const QString& Reason) {
                     // An empty Reason means the list was read.
                     if (!Reason.isEmpty())
                         Problem(QStringLiteral("the service's licence list could not be read (%1); the "
                                                "built-in one is used")
                                     .arg(Reason));
                     Then();
                 });
}

TTransferEngineOptions EngineOptions(const TCliOptions& Options) {
    TTransferEngineOptions engine;
    engine.ParallelTransfers = Options.Jobs;
    engine.CaFile = Options.CaFile;
    engine.UserAgent = QStringLiteral("framehaul-get/" FRAMEHAUL_VERSION_TEXT);
    // A service on this machine or the local network is reached only at the
    // addresses the user named.
    for (const QString& host : {Options.RestHost, Options.ImageHost})
        if (const TTransferEndpoint endpoint = TTransferEndpoint::FromUrl(host); endpoint.IsValid())
            engine.Endpoints << endpoint;
    return engine;
}

// The exit status for a run a signal ended: 130 for Ctrl-C, as shells report it.
int SignalStatus(int Signal) {
    // For example, SIGINT is 2, giving 128 + 2 = 130, the value of ExitStatus::Interrupted.
    return 128 + Signal;
}

QString ResultLine(const TFoundPhoto& Photo, bool Json) {
    const TPhotoSize size = LargestSize(Photo.Detail);
    if (Json) {
        const QJsonObject object{
            {QStringLiteral("id"), Photo.Detail.ID},   {QStringLiteral("owner"), Photo.Detail.Owner},
            {QStringLiteral("title"), Photo.RawTitle}, {QStringLiteral("width"), size.Width},
            {QStringLiteral("height"), size.Height},   {QStringLiteral("url"), size.Url}};
        // Compact output keeps each result on one line.
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    }
    // Tab-separated: id, width x height, title, url; a size without a url prints "-".
    return QStringLiteral("%1\t%2x%3\t%4\t%5\n")
        .arg(Printable(Photo.Detail.ID))
        .arg(size.Width)
        .arg(size.Height)
        .arg(Printable(Photo.RawTitle).trimmed(),
             size.Url.isEmpty() ? QStringLiteral("-") : Printable(size.Url));
}

// framehaul-get search: the session's pages fetched one after another, each
// result printed as its page comes.
class TSearchListing {
  public:
    // Keeps a reference to Options, so the caller's options must outlive the listing.
    TSearchListing(TTransferEngine& Engine, const TCliOptions& Options, std::function<void(int)> Done)
        : FOptions(Options), FSession(SearchParameters(Options)), FGroup(Engine), FDone(std::move(Done)) {}

    void Start() { NextPage(); }
    // Cancelling the group first stops further pages; End makes a second call harmless.
    void Cancel(int Status) {
        FGroup.Cancel();
        End(Status);
    }

  private:
    void NextPage() {
        // The session decides from the limit whether another page is needed.
        const TNextStep next = FSession.Next(FOptions.Limit);
        switch (next.Step) {
        case TSearchStep::Request: {
            TTransfer* transfer = FGroup.Start(
                TTransferRequest(next.Url, QString(), TTransferPriority::Interactive, TTransferKind::Answer));
            // deleteLater, because the transfer is still emitting; the connection dies with
            // FGroup.
            QObject::connect(transfer, &TTransfer::Finished, &FGroup,
                             [this, transfer, page = next.Page](const TTransferResult& Result) {
                                 transfer->deleteLater();
                                 PageDone(page, Result);
                             });
            return;
        }
        case TSearchStep::Failed:
            Problem(next.Reason);
            // A failing step is reported with the usage status, like a failed first search.
            End(ExitStatus::Usage);
            return;
        case TSearchStep::Exhausted:
            // Running out with no results at all is reported but still counts as done.
            if (FSession.Results().empty())
                Problem(next.Reason);
            End(ExitStatus::Done);
            return;
        case TSearchStep::Enough:
        case TSearchStep::Waiting:
            End(ExitStatus::Done);
            return;
        }
    }

    void PageDone(qint32 Page, const TTransferResult& Result) {
        // Pages that finish after Cancel or an earlier end are dropped.
        if (FEnded)
            return;
        const TPageOutcome outcome = FeedPage(FSession, Page, Result);
        if (!outcome.Ok) {
            Problem(Page == 1
                        ? QStringLiteral("the search failed: %1").arg(outcome.Reason)
                        : QStringLiteral("page %1 of the results failed: %2").arg(Page).arg(outcome.Reason));
            // Results of earlier pages have already been printed when a later page fails.
            End(Page == 1 ? ExitStatus::Usage : ExitStatus::Incomplete);
            return;
        }
        const auto& results = FSession.Results();
        // The limit caps printing: with 200 results held, FirstAdded 100 and Limit 150, only
        // indices 100 to 149 are printed.
        const qsizetype last = std::min<qsizetype>(qsizetype(results.size()), FOptions.Limit);
        QString lines;
        for (qsizetype i = outcome.FirstAdded; i < last; ++i)
            lines += ResultLine(results[size_t(i)], FOptions.Json);
        Print(stdout, lines);
        NextPage();
    }

    void End(int Status) {
        // Guarantees FDone, and so the loop's exit, happens once.
        if (FEnded)
            return;
        FEnded = true;
        FDone(Status);
    }

    const TCliOptions& FOptions;
    TSearchSession FSession;
    TTransferGroup FGroup;
    std::function<void(int)> FDone;
    bool FEnded = false;
};

int RunSearch(TTransferEngine& Engine, TInterruptWatch& Interrupts, const TCliOptions& Options) {
    std::unique_ptr<TSearchListing> listing;
    // Goes first, and with it what it still waits for.
    QObject context;
    QObject::connect(&Interrupts, &TInterruptWatch::Interrupted, &context, [&](int Signal) {
        if (listing)
            listing->Cancel(SignalStatus(Signal));
        else
            QCoreApplication::exit(SignalStatus(Signal));
    });
    // The listing is created only here, so an interrupt that comes earlier exits directly.
    WhenLicencesKnown(Engine, Options, &context, [&] {
        listing = std::make_unique<TSearchListing>(Engine, Options,
                                                   [](int Status) { QCoreApplication::exit(Status); });
        listing->Start();
    });
    return QCoreApplication::exec();
}

int RunDownload(TTransferEngine& Engine, TInterruptWatch& Interrupts, const TCliOptions& Options) {
    std::unique_ptr<TDownloadJob> job;
    std::unique_ptr<TProgressPrinter> printer;
    QObject context;
    QObject::connect(&Interrupts, &TInterruptWatch::Interrupted, &context, [&](int Signal) {
        if (job)
            job->Cancel();
        else
            QCoreApplication::exit(SignalStatus(Signal));
    });
    WhenLicencesKnown(Engine, Options, &context, [&] {
        TDownloadOptions download;
        download.Search = SearchParameters(Options);
        download.Folder = Options.OutFolder;
        download.Limit = Options.Limit;
        download.SkipExisting = Options.SkipExisting;
        download.Credits = Options.Credits;
        download.Licences = TLicenceTable::Shared().Licences();
        job = std::make_unique<TDownloadJob>(Engine, download);
        // The printer is told whether stderr is a terminal.
        printer = std::make_unique<TProgressPrinter>(*job, stderr, ::isatty(STDERR_FILENO) == 1);
        QObject::connect(job.get(), &TDownloadJob::Finished, &context, [&](const TDownloadSummary& Summary) {
            // Progress output is closed before the summary or problem line is printed.
            printer->Close();
            // A caught signal decides the status even when every photo was done.
            if (Interrupts.Caught() != 0) {
                Print(stderr, SummaryLine(Summary) + QLatin1Char('\n'));
                QCoreApplication::exit(SignalStatus(Interrupts.Caught()));
            } else if (Summary.End == TDownloadEnd::PageFailed && Summary.FailedPage == 1 &&
                       Summary.Found == 0) {
                Problem(QStringLiteral("the search failed: %1").arg(Summary.Reason));
                QCoreApplication::exit(ExitStatus::Usage);
            } else {
                Print(stderr, SummaryLine(Summary) + QLatin1Char('\n'));
                QCoreApplication::exit(Summary.EveryPhotoDone() ? ExitStatus::Done : ExitStatus::Incomplete);
            }
        });
        // Started only after Finished is connected, so the end cannot be missed.
        job->Start();
    });
    return QCoreApplication::exec();
}

// The thumbnail of one picture, or the reason there is none.
std::unique_ptr<TBitmap> Thumbnail(const QString& FileName, const TCliOptions& Options, QString& Reason) {
    const QFileInfo info(FileName);
    // Checking first gives plain reasons instead of decoder errors.
    if (!info.exists()) {
        Reason = QStringLiteral("no such file");
        return nullptr;
    }
    if (info.isDir()) {
        Reason = QStringLiteral("a folder, not a picture");
        return nullptr;
    }
    try {
        return MakeThumbnailBitmap(FileName, Options.BoxWidth, Options.BoxHeight, Options.FilterIndex);
    } catch (const EOrvoError& Error) {
        Reason = Error.Message();
    } catch (const std::exception& Error) {
        Reason = QString::fromLocal8Bit(Error.what());
    }
    return nullptr;
}

// framehaul-get thumbnail: one picture after another, each failure reported
// as it comes so that the rest are still written.
int RunThumbnail(const TCliOptions& Options) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(Options.OutFolder)) {
        Problem(QStringLiteral("cannot create the folder \"%1\"").arg(Options.OutFolder));
        return ExitStatus::Incomplete;
    }
    const QDir folder(Options.OutFolder);
    int status = ExitStatus::Done;
    for (const QString& file : Options.Files) {
        QString reason;
        const std::unique_ptr<TBitmap> thumbnail = Thumbnail(file, Options, reason);
        if (!thumbnail) {
            Problem(QStringLiteral("%1: %2").arg(file, reason));
            status = ExitStatus::Incomplete;
            continue;
        }
        // completeBaseName drops only the last suffix: "a.b.jpg" becomes "a.b.png".
        const QString target = folder.filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".png"));
        QImageWriter writer(target, "png");
        if (!writer.write(thumbnail->Image())) {
            Problem(QStringLiteral("%1: cannot write \"%2\": %3").arg(file, target, writer.errorString()));
            status = ExitStatus::Incomplete;
        }
    }
    // Incomplete when any file failed, though the others were still written.
    return status;
}

} // namespace

int RunCommand(const TCliOptions& Options) {
    // Thumbnails need neither the engine nor the event loop.
    if (Options.Command == TCliCommand::Thumbnail)
        return RunThumbnail(Options);
    // The engine and the interrupt watch live until the command's loop has returned.
    TTransferEngine engine(EngineOptions(Options));
    TInterruptWatch interrupts;
    return Options.Command == TCliCommand::Search ? RunSearch(engine, interrupts, Options)
                                                  : RunDownload(engine, interrupts, Options);
}
