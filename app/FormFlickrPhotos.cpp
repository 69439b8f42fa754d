// The main window's work on single photos and on all of them: a picture
// fetched into a file in the background, "Download all" on the download job,
// the preview of the clicked photo and the saving of the double-clicked one.

#include "app/FormFlickr.h"

#include "app/HttpTransfer.h"
#include "app/PreviewImage.h"
#include "app/frmFullPreview.h"
#include "foundation/OrvoTPU.h"
#include "foundation/cIO.h"
#include "platform/OrvoExceptions.h"
#include "platformgui/ExceptionDisplay.h"
#include "platformgui/cIOGui.h"
#include "search/Credits.h"
#include "search/uPhotoList.h"
#include "viewer/OrvoThumbViewerM.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// Transfers

void TfrmFlickr::FetchPicture(const QString& URL, const QString& FileName, TTransferPriority Priority,
                              std::function<void(const TTransferResult&)> Done,
                              std::function<QString(const QString&, const QString&)> BeforeCommit) {
    ORVO_ASSERT(!URL.isEmpty(), "FormFlickr");
    SetStatus(QStringLiteral("Downloading ") + FileName);
    TTransferRequest request(URL, FileName, Priority, TTransferKind::Picture);
    request.BeforeCommit = std::move(BeforeCommit);
    TTransfer* transfer = FTransferGroup->Start(std::move(request));
    FWasBusy = true;
    connect(transfer, &TTransfer::Finished, this,
            [this, transfer, FileName, Done = std::move(Done)](const TTransferResult& Result) {
                transfer->deleteLater();
                // Stop said what it ended; a late word from the transfer would cover it.
                if (Result.Outcome != TTransferOutcome::Cancelled) {
                    RunHandler([&] {
                        if (Result.Succeeded()) {
                            SetStatus(QStringLiteral("Download done: ") + QFileInfo(FileName).fileName());
                        } else {
                            SetStatus(QStringLiteral("Cannot download ") + FileName);
                            // Not the service's fault but the disk's (full, no rights): the user
                            // needs the reason to act on it.
                            if (Result.Failure == TTransferFailure::Write)
                                ShowException(EFileError(Result.Reason));
                        }
                        if (Done)
                            Done(Result);
                    });
                }
                CheckIdle();
            });
}

void TfrmFlickr::DownloadPhoto(int Index, const QString& FileName) {
    FetchPicture(PhotoList->GetURL(Index), FileName, TTransferPriority::Background);
}

// ---------------------------------------------------------------------------
// "Download all"

void TfrmFlickr::btnDownloadAllClick() {
    if (CommandRunning()) {
        ErrorBeep();
        return;
    }
    if (!ValidateInput())
        return;
    if (!FSession) {
        // Nothing was searched for: nothing to download.
        SetStatus(QStringLiteral("Download complete."));
        return;
    }
    TDownloadOptions options;
    // The search as it ran, not what the boxes hold now; in the largest pages
    // the service gives, which are the fewest requests.
    options.Search = FSession->Parameters();
    options.Search.PerPage = TSearchSession::MaxPerPage;
    options.Folder = OutputFolder();
    options.SkipExisting = chkSkipExisting->isChecked();
    options.Credits = chkCredits->isChecked();
    options.Licences = TLicenceTable::Shared().Licences();
    FJob = std::make_unique<TDownloadJob>(TTransferEngine::Instance(), options);
    FJobPagesLoaded = 0;
    connect(FJob.get(), &TDownloadJob::PageLoaded, this, [this] {
        ++FJobPagesLoaded;
        JobProgress();
    });
    connect(FJob.get(), &TDownloadJob::PhotoFinished, this,
            [this](const TPhotoReport& Report) { RunHandler([&] { JobPhotoFinished(Report); }); });
    connect(FJob.get(), &TDownloadJob::ProgressChanged, this, [this] { JobProgress(); });
    connect(FJob.get(), &TDownloadJob::Finished, this,
            [this](const TDownloadSummary& Summary) { RunHandler([&] { JobFinished(Summary); }); });
    BeginCommand(TCommand::DownloadAll);
    ProBarPicsLoading->setMaximum(1);
    ProBarPicsLoading->setValue(0);
    SetStatus(QStringLiteral("Downloading ..."));
    FJob->Start();
}

void TfrmFlickr::JobProgress() {
    if (!FJob || FJob->IsFinished())
        return;
    if (FJob->Options().Search.FilterBySize) {
        // How many photos pass the filter is known only at the end: pages count.
        const qint32 pages = FJob->Session().LastPage();
        ProBarPicsLoading->setMaximum(qMax(1, pages));
        ProBarPicsLoading->setValue(qMin(FJobPagesLoaded, ProBarPicsLoading->maximum()));
        return;
    }
    const TDownloadProgress progress = FJob->Progress();
    const int expected = int(qMin<qsizetype>(progress.Expected, TSearchSession::DistinctResults));
    ProBarPicsLoading->setMaximum(qMax(1, expected));
    ProBarPicsLoading->setValue(int(qMin<qsizetype>(progress.Done(), ProBarPicsLoading->maximum())));
}

void TfrmFlickr::JobPhotoFinished(const TPhotoReport& Report) {
    switch (Report.Outcome) {
    case TPhotoOutcome::Saved:
        SetStatus(QStringLiteral("Download done: ") + QFileInfo(Report.File).fileName());
        break;
    case TPhotoOutcome::Skipped:
        break;
    case TPhotoOutcome::Failed:
        SetStatus(QStringLiteral("Cannot download ") + (Report.File.isEmpty() ? Report.ID : Report.File));
        break;
    }
}

void TfrmFlickr::JobFinished(const TDownloadSummary& Summary) {
    // The job is in its own signal: it goes once the signal has returned.
    FJob.release()->deleteLater();
    switch (Summary.End) {
    case TDownloadEnd::Stopped:
        ProBarPicsLoading->setValue(0);
        SetStatus(QStringLiteral("Download stopped: %1 saved, %2 skipped.")
                      .arg(Summary.Saved)
                      .arg(Summary.Skipped));
        break;
    case TDownloadEnd::Complete:
        if (Summary.Failed == 0) {
            ProBarPicsLoading->setValue(ProBarPicsLoading->maximum());
            SetStatus(QStringLiteral("Download complete."));
            break;
        }
        [[fallthrough]];
    case TDownloadEnd::PageFailed:
    case TDownloadEnd::WriteFailed:
        SetStatus(QStringLiteral("Download ended: %1 saved, %2 skipped, %3 failed.")
                      .arg(Summary.Saved)
                      .arg(Summary.Skipped)
                      .arg(Summary.Failed));
        break;
    }
    if (Summary.Saved > 0)
        PhotoSaved();
    EndCommand();
    // One box for what ended the job, after the window is back to idle.
    if (Summary.End == TDownloadEnd::PageFailed) {
        QString text = QStringLiteral("Page %1 of the results could not be read: %2")
                           .arg(Summary.FailedPage)
                           .arg(Summary.Reason);
        if (Summary.ServiceError && !Summary.ServiceError->Message.isEmpty())
            text += QStringLiteral("\n") + Summary.ServiceError->Message;
        MsgError(text);
    } else if (Summary.End == TDownloadEnd::WriteFailed) {
        ShowException(EFileError(Summary.Reason));
    }
}

// ---------------------------------------------------------------------------
// Preview and saving a photo

void TfrmFlickr::ShowPreview(const QString& Cached, int Index, bool WithStatus) {
    const quint64 request = ++FPreviewRequest;
    ++FPreviewsDecoding;
    FWasBusy = true;
    FPreviewDecoder->start([this, request, Cached, Index, WithStatus, box = PreviewBox()] {
        auto picture = std::make_shared<TPreviewPicture>();
        auto failure = std::make_shared<QString>();
        try {
            *picture = DecodePreviewPicture(Cached, box);
        } catch (const EOrvoError& error) {
            *failure = error.Message();
        } catch (const std::exception& error) {
            *failure = QString::fromLocal8Bit(error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, request, Cached, Index, WithStatus, picture = std::move(picture),
             failure = std::move(failure)] {
                RunHandler([&] { PreviewDecoded(request, Cached, Index, WithStatus, *picture, *failure); });
            },
            Qt::QueuedConnection);
    });
}

void TfrmFlickr::PreviewDecoded(quint64 Request, const QString& Cached, int Index, bool WithStatus,
                                const TPreviewPicture& Picture, const QString& Failure) {
    --FPreviewsDecoding;
    const auto idle = qScopeGuard([this] { CheckIdle(); });
    if (Request != FPreviewRequest)
        return; // another photo was clicked since
    if (!Failure.isEmpty())
        throw EOrvoError(Failure);
    imgPreview->SetPicture(Picture.Picture);
    if (!WithStatus)
        return;
    QString status = QStringLiteral("File: ") + ExtractOnlyName(Cached) + QStringLiteral(" |  Resolution: ") +
                     Int2Str(Picture.Size.width()) + QStringLiteral("x") + Int2Str(Picture.Size.height());
    // The author and licence come with a search made for credits.
    if (FSession && FSession->Parameters().CreditExtras && Index >= 0 && Index < PhotoList->Count())
        status += QStringLiteral(" |  ") +
                  ShortCredit(*PhotoList->getRecord(Index), TLicenceTable::Shared().Licences());
    SetStatus(status);
}

namespace {

// The step that writes Credit into a picture before it takes its name; none
// without a credit.
TBeforeCommit CreditStamp(const std::optional<TCredit>& Credit) {
    if (!Credit)
        return {};
    return [credit = *Credit](const QString& Part, const QString& Name) {
        return WriteCreditMetadata(Part, Name, credit);
    };
}

} // namespace

std::optional<TCredit> TfrmFlickr::CreditFor(int Index) const {
    if (!chkCredits->isChecked() || Index < 0 || Index >= PhotoList->Count())
        return std::nullopt;
    return CreditOf(*PhotoList->getRecord(Index), TLicenceTable::Shared().Licences());
}

void TfrmFlickr::RecordCredit(const QString& Target, const std::optional<TCredit>& Credit) {
    if (!Credit)
        return;
    const QFileInfo file(Target);
    if (const QString problem = AppendCreditRow(file.path(), file.fileName(), *Credit); !problem.isEmpty())
        MsgError(problem);
}

void TfrmFlickr::SaveFromCache(const QString& Cached, const QString& Target, int Index) {
    const std::optional<TCredit> credit = CreditFor(Index);
    CopyFileAtomically(Cached, Target, CreditStamp(credit));
    SetStatus(QStringLiteral("Saved ") + Target);
    RecordCredit(Target, credit);
    PhotoSaved();
}

void TfrmFlickr::ThumbViewerClick() {
    const int shown = SelectedShownPhoto();
    if (shown < 0)
        return;
    const QString cached = FullResFolder() + PhotoList->GetName(shown, PhotoList->LargestURL(shown));
    if (QFileInfo::exists(cached)) {
        // An empty file is a picture that never came: nothing to show.
        if (QFileInfo(cached).size() > 0) {
            FPreviewWanted.clear();
            ShowPreview(cached, shown);
        }
        return;
    }
    FPreviewWanted = cached;
    if (FSavesAwaitingCache.contains(cached))
        return; // on its way already
    FSavesAwaitingCache.insert(cached, {});
    FetchPicture(PhotoList->GetURL(shown), cached, TTransferPriority::Interactive,
                 [this, cached, shown](const TTransferResult& Result) {
                     const QStringList targets = FSavesAwaitingCache.take(cached);
                     if (Result.Succeeded() && FPreviewWanted == cached) {
                         FPreviewWanted.clear();
                         // A save that waited for this picture has the last word in the status.
                         ShowPreview(cached, shown, targets.isEmpty());
                     }
                     for (const QString& target : targets) {
                         if (Result.Succeeded())
                             SaveFromCache(cached, target, shown);
                         else
                             SetStatus(QStringLiteral("Cannot download ") + target);
                     }
                 });
}

void TfrmFlickr::ThumbViewerDblClick() {
    const int shown = SelectedShownPhoto();
    if (shown < 0) {
        // The double-click always ends on a "Saved" text; this one claims no file.
        SetStatus(QStringLiteral("Saved nothing: no photo selected."));
        return;
    }
    const QString name = PhotoList->GetName(shown, PhotoList->LargestURL(shown));
    const QString target = OutputFolder() + name;
    const QString cached = FullResFolder() + name;
    // The click before the double-click is fetching this very picture: it is
    // copied once there, rather than fetched a second time.
    if (auto waiting = FSavesAwaitingCache.find(cached); waiting != FSavesAwaitingCache.end()) {
        *waiting << target;
        SetStatus(QStringLiteral("Downloading ") + target);
        return;
    }
    // A first double-click's transfer is under way: it ends on its own "Saved".
    if (FSavesInFlight.contains(target)) {
        SetStatus(QStringLiteral("Downloading ") + target);
        return;
    }
    if (QFileInfo::exists(cached)) {
        SaveFromCache(cached, target, shown);
        ShowPreview(cached, shown, false);
        return;
    }
    FSavesInFlight.insert(target);
    const std::optional<TCredit> credit = CreditFor(shown);
    const TBeforeCommit stamp = CreditStamp(credit);
    // A failed transfer keeps its "Cannot download" text: "Saved" would claim a file that is not there.
    FetchPicture(
        PhotoList->GetURL(shown), target, TTransferPriority::Interactive,
        [this, target, credit](const TTransferResult& Result) {
            FSavesInFlight.remove(target);
            if (Result.Succeeded()) {
                SetStatus(QStringLiteral("Saved ") + target);
                RecordCredit(target, credit);
                PhotoSaved();
            }
        },
        stamp);
}

void TfrmFlickr::btnPrevFullClick() {
    if (!imgPreview->HasPicture())
        return;
    if (FPreview) {
        FPreview->close();
        return;
    }
    auto* pane = static_cast<QVBoxLayout*>(pnlRight->layout());
    TfrmPreview preview(this);
    FPreview = &preview;
    const auto giveBack = qScopeGuard([this, pane] {
        FPreview = nullptr;
        pane->insertWidget(0, imgPreview, 1);
        imgPreview->show();
    });
    preview.Lend(imgPreview);
    preview.exec();
}

// ---------------------------------------------------------------------------
// The selected photo's menu, and the output folder

void TfrmFlickr::ThumbViewerContextMenu(const QPoint& Pos) {
    const TGridCoord cell = ThumbViewer->MouseCoord(Pos.x(), Pos.y());
    if (cell.X >= 0 && cell.Y >= 0 && cell.X < ThumbViewer->ColCount() && cell.Y < ThumbViewer->RowCount()) {
        ThumbViewer->SetCol(cell.X);
        ThumbViewer->SetRow(cell.Y);
    }
    const bool photo = SelectedShownPhoto() >= 0;
    for (QAction* action : mnuThumb->actions())
        action->setEnabled(photo);
    // Not exec(): the menu must not hold the window's work up while it is open.
    mnuThumb->popup(ThumbViewer->viewport()->mapToGlobal(Pos));
}

void TfrmFlickr::OpenPhotoPage() {
    const int shown = SelectedShownPhoto();
    if (shown < 0)
        return;
    const QString page = PhotoPageURL(*PhotoList->getRecord(shown));
    if (!QDesktopServices::openUrl(QUrl(page)))
        MsgError(QStringLiteral("Cannot open ") + page + QStringLiteral(": no browser answered."));
}

void TfrmFlickr::CopyPhotoLink() {
    const int shown = SelectedShownPhoto();
    if (shown < 0)
        return;
    const QString page = PhotoPageURL(*PhotoList->getRecord(shown));
    QGuiApplication::clipboard()->setText(page);
    SetStatus(QStringLiteral("Copied ") + page);
}

void TfrmFlickr::PhotoSaved() {
    btnOpenOutput->show();
}

void TfrmFlickr::btnOpenOutputClick() {
    const QString folder = OutputFolder();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        MsgError(QStringLiteral("Cannot open ") + folder + QStringLiteral(": no file manager answered."));
}
