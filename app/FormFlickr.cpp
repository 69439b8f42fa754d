// The main window's state and the commands of its Wallpapers page: search,
// more pictures, Stop, "Download all", the preview and the saving of a photo.
//
// No command waits: each starts its transfers on the engine and goes on in
// the handlers of their signals, so the window repaints, resizes and answers
// Stop and its close button at every moment. What arrives for a search or a
// command that Stop ended carries an old generation and is dropped.

#include "app/FormFlickr.h"

#include "app/HttpTransfer.h"
#include "app/PreviewImage.h"
#include "app/frmFullPreview.h"
#include "controls/OrvoStatusBar.h"
#include "foundation/OrvoTPU.h"
#include "foundation/cIO.h"
#include "platform/OrvoExceptions.h"
#include "platformgui/ExceptionDisplay.h"
#include "platformgui/cIOGui.h"
#include "search/FlickrXMLParser.h"
#include "search/Credits.h"
#include "search/Licences.h"
#include "search/uPhotoList.h"
#include "viewer/OrvoThumbViewerM.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString AppName = QStringLiteral("Zenfara Framehaul");

// A thumbnail made on a decoding thread, on its way to the window's.
struct TPictureBox {
    std::unique_ptr<TBitmap> Picture;
};

void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

// ---------------------------------------------------------------------------
// Start and end

TfrmFlickr::TfrmFlickr(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFlickr"));
    setWindowTitle(QStringLiteral("Framehaul utility for Zenfara Wallpaper"));
    setMinimumSize(500, 446);
    resize(876, 434);
    CreateControls();
    FormCreate();
    BindHandlers();
}

TfrmFlickr::~TfrmFlickr() {
    // Thumbnails being made report to this window: they end before it does.
    for (QThreadPool* pool : {FDecoders.get(), FPreviewDecoder.get()})
        if (pool) {
            pool->clear();
            pool->waitForDone();
        }
    FJob.reset();
    FTransferGroup.reset();
    // Settings normally go when the window closes; a window destroyed without
    // closing (its owner ended) still keeps the user's choices.
    if (!FSettingsSaved) {
        try {
            SaveSettings();
        } catch (const std::exception& e) {
            qWarning("Settings not saved: %s", e.what());
        }
    }
    Flicker.reset();
    PhotoList.reset();
}

void TfrmFlickr::RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(EOrvoError(QStringLiteral("Unknown error")));
    }
}

QString TfrmFlickr::DataFolder() {
    return AppDataFolder(AppName);
}

QString TfrmFlickr::SettingsFile() const {
    return GetIniFile(AppName);
}

void TfrmFlickr::FormCreate() {
    FTransferGroup = std::make_unique<TTransferGroup>(TTransferEngine::Instance());
    FDecoders = std::make_unique<QThreadPool>();
    FDecoders->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
    FPreviewDecoder = std::make_unique<QThreadPool>();
    FPreviewDecoder->setMaxThreadCount(1);
    // Credits are written on the engine's thread; exiv2 is made ready on this one.
    PrepareCreditMetadata();
    PhotoList = std::make_unique<TPhotoList>();
    Flicker = std::make_unique<TFlicker>();
    Flicker->PhotoList = PhotoList.get();
    LoadSettings();
    ConfigureViewer();
    ForceFolderMsg(ThumbsFolder());
    ForceFolderMsg(FullResFolder());
    lblVersion->setText(QStringLiteral("Version: ") + AppVersion());
    // Typing and Enter search at once.
    edtSearchText->setFocus();
}

void TfrmFlickr::closeEvent(QCloseEvent* event) {
    // Nothing waits below this event: what still runs ends here, at once.
    if (Busy())
        AbortWork();
    if (FPreview)
        FPreview->close();
    RunHandler([this] { SaveSettings(); });
    FSettingsSaved = true;
    event->accept();
}

bool TfrmFlickr::ValidateInput() {
    if (RemoveSpaces(edtSearchText->text()).isEmpty()) {
        ShowMsg(QStringLiteral("Please input a search criteria."));
        return false;
    }
    if (edtFlikrAPI->text().isEmpty()) {
        pgCtrl->setCurrentWidget(tabSettings);
        lblSampleKey->setText(QStringLiteral("PLEASE INSERT A FLICKR API KEY"));
        SetBold(lblSampleKey);
        SetTextColor(lblSampleKey, Qt::red);
        return false;
    }
    if (edtOutput->text().isEmpty()) {
        pgCtrl->setCurrentWidget(tabSettings);
        MsgWarning(QStringLiteral("Output folder is empty.\r\nPlease choose an output folder."));
        return false;
    }
    if (!FolderExists(OutputFolder())) {
        pgCtrl->setCurrentWidget(tabSettings);
        MsgWarning(QStringLiteral("Folder ") + OutputFolder() + QStringLiteral(" doesn't exist!\r\n") +
                   QStringLiteral("Please select a valid output folder."));
        return false;
    }
    // Every search empties the caches: downloads kept there would go with them.
    const QString output = QFileInfo(OutputFolder()).canonicalFilePath() + QLatin1Char('/');
    for (const QString& cache : {ThumbsFolder(), FullResFolder()}) {
        const QString folder = QFileInfo(cache).canonicalFilePath() + QLatin1Char('/');
        if (folder.size() > 1 && output.startsWith(folder)) {
            pgCtrl->setCurrentWidget(tabSettings);
            MsgWarning(QStringLiteral("Folder ") + OutputFolder() +
                       QStringLiteral(" is inside the program's cache, which every search empties.\r\n") +
                       QStringLiteral("Please select another output folder."));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Folders and paths

QString TfrmFlickr::OutputFolder() const {
    return Trail(edtOutput->text());
}

QString TfrmFlickr::ThumbsFolder() const {
    return DataFolder() + QStringLiteral("Thumbs/");
}

QString TfrmFlickr::FullResFolder() const {
    return DataFolder() + QStringLiteral("FullResolution/");
}

QString TfrmFlickr::ThumbPath(int Index) const {
    return ThumbsFolder() + PhotoList->GetName(Index, PhotoList->GetThumbURL(Index));
}

QString TfrmFlickr::FullResPath(int Index) const {
    return FullResFolder() + PhotoList->GetName(Index, PhotoList->LargestURL(Index));
}

QString TfrmFlickr::OutputPath(int Index) const {
    return OutputFolder() + PhotoList->GetName(Index, PhotoList->LargestURL(Index));
}

TfrmPreview* TfrmFlickr::FullPreview() const {
    return FPreview;
}

QString TfrmFlickr::StatusText() const {
    return StatusBar->SimpleText();
}

void TfrmFlickr::SetStatus(const QString& Text) {
    StatusBar->SetSimpleText(Text);
    emit StatusChanged(Text);
}

void TfrmFlickr::StepProgress() {
    // Held at the end: a bar that starts again would say the work did too.
    ProBarPicsLoading->setValue(qMin(ProBarPicsLoading->value() + 1, ProBarPicsLoading->maximum()));
}

// ---------------------------------------------------------------------------
// The state

int TfrmFlickr::SelectedShownPhoto() const {
    if (ThumbViewer->ThumbList->ViewEnd < 0)
        return -1;
    const QString file = ThumbViewer->SelectedFile();
    if (file.isEmpty())
        return -1;
    return FShownByThumb.value(file, -1);
}

bool TfrmFlickr::Busy() const {
    return CommandRunning() || FTransferGroup->Counts().Unfinished() > 0 || FThumbsPending > 0 ||
           FPageInFlight || FLicencesLoading || FPreviewsDecoding > 0;
}

void TfrmFlickr::CheckIdle() {
    if (Busy())
        return;
    if (FWasBusy) {
        FWasBusy = false;
        emit Idle();
    }
}

// ---------------------------------------------------------------------------
// Commands

void TfrmFlickr::BeginCommand(TCommand Command) {
    ORVO_ASSERT(FCommand == TCommand::None, "FormFlickr");
    FCommand = Command;
    FWasBusy = true;
    btnStop->setEnabled(true);
    if (Command != TCommand::More) {
        btnSearch->setEnabled(false);
        btnDownAll->setEnabled(false);
    }
}

void TfrmFlickr::EndCommand() {
    if (FCommand == TCommand::More)
        ScrollBar->show();
    FCommand = TCommand::None;
    SetIdleButtons();
    CheckIdle();
}

void TfrmFlickr::SetIdleButtons() {
    btnSearch->setEnabled(true);
    btnDownAll->setEnabled(true);
    btnStop->setEnabled(false);
}

TSearchParameters TfrmFlickr::SearchParameters() const {
    TSearchParameters parameters;
    parameters.Text = Flicker->SearchString;
    parameters.Sort = SortCode(Flicker->SortBy);
    parameters.FilterBySize = Flicker->FilterImages;
    parameters.MinWidth = PhotoList->MinWidthFilter;
    parameters.MinHeight = PhotoList->MinHeightFilter;
    // Two screens of cells a batch. The search keeps this page size for good: a
    // viewer resized since would otherwise ask for pages that repeat or skip results.
    parameters.PerPage = qMax(1, ThumbViewer->VisibleCells * 2);
    parameters.ApiKey = Flicker->ApiKey;
    parameters.RestHost = Flicker->RestHost;
    const int licence = cmbLicence->currentIndex();
    if (licence > 0 && licence < LicenceGroups().size())
        parameters.Licences = TLicenceTable::Shared().Ids(LicenceGroups()[licence]);
    parameters.CreditExtras = chkCredits->isChecked();
    return parameters;
}

void TfrmFlickr::btnSearchClick() {
    if (CommandRunning()) {
        ErrorBeep();
        return;
    }
    if (!ValidateInput())
        return;
    ++FGeneration;
    FTransferGroup->Cancel(); // a preview or a save of the former results
    FDecoders->clear();
    FThumbsPending = 0;
    FPageInFlight = false;
    FPreviewWanted.clear();
    FSavesAwaitingCache.clear();
    FSavesInFlight.clear();
    // A cache folder removed behind the program's back is made again rather
    // than failing every search.
    for (const QString& folder : {ThumbsFolder(), FullResFolder()}) {
        ForceFolder(folder);
        EmptyFolder(folder);
    }
    imgPreview->Clear();
    PhotoList->Clear();
    FShownByThumb.clear();
    ThumbViewer->Clear();
    ThumbViewer->ComputeScrollBar();
    FSession.reset();
    BeginCommand(TCommand::Search);
    SetStatus(QStringLiteral("Searching ..."));
    // A licence group and credits need the service's licence list, asked once a run.
    if ((cmbLicence->currentIndex() > 0 || chkCredits->isChecked()) &&
        !TLicenceTable::Shared().IsFromService()) {
        FLicencesLoading = true;
        LoadLicences(TTransferEngine::Instance(), Flicker->RestHost, Flicker->ApiKey, this,
                     [this, generation = FGeneration](const QString&) {
                         // Without the service's list the built-in one serves.
                         FLicencesLoading = false;
                         if (generation == FGeneration)
                             RunHandler([this] { StartSearch(); });
                         CheckIdle();
                     });
        return;
    }
    StartSearch();
}

void TfrmFlickr::StartSearch() {
    FSession = std::make_unique<TSearchSession>(SearchParameters());
    FetchBatch(FSession->Parameters().PerPage);
}

void TfrmFlickr::edtSearchTextKeyDown(int Key) {
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && btnSearch->isEnabled())
        btnSearchClick();
}

void TfrmFlickr::edtSearchTextChange() {
    Flicker->SearchString = edtSearchText->text();
}

void TfrmFlickr::ScrollBarScroll() {
    if (ScrollBar->value() < ScrollBar->maximum() - 2)
        return;
    if (!FSession || FSession->IsExhausted() || CommandRunning())
        return;
    // A page that failed before is asked for again: scrolling is the way to it.
    if (FSession->IsFailed() && !FSession->Retry())
        return;
    BeginCommand(TCommand::More);
    ScrollBar->hide();
    SetStatus(QStringLiteral("Searching for more pictures ..."));
    FetchBatch(PhotoList->Count() + FSession->Parameters().PerPage);
}

void TfrmFlickr::FetchBatch(qsizetype Wanted) {
    FBatchWanted = Wanted;
    FBatchPagesDone = false;
    ProBarPicsLoading->setMaximum(FSession->Parameters().PerPage);
    ProBarPicsLoading->setValue(0);
    ContinueBatch();
}

void TfrmFlickr::ContinueBatch() {
    if (FPageInFlight || FBatchPagesDone)
        return;
    const TNextStep next = FSession->Next(FBatchWanted);
    if (next.Step != TSearchStep::Request) {
        FBatchPagesDone = true;
        EndBatchIfDone();
        return;
    }
    FPageInFlight = true;
    FPageAsked = next.Page;
    TTransfer* transfer = FTransferGroup->Start(
        TTransferRequest(next.Url, QString(), TTransferPriority::Interactive, TTransferKind::Answer));
    connect(transfer, &TTransfer::Finished, this,
            [this, transfer, generation = FGeneration, page = next.Page](const TTransferResult& Result) {
                transfer->deleteLater();
                RunHandler([&] { PageArrived(generation, page, Result); });
            });
}

void TfrmFlickr::PageArrived(quint64 Generation, qint32 Page, const TTransferResult& Result) {
    if (Generation != FGeneration)
        return;
    if (!Result.Succeeded()) {
        FPageInFlight = false;
        FBatchPagesDone = true;
        FSession->Abandon(Page, Result.Reason);
        ReportSearchFailure(true);
        EndBatchIfDone();
        return;
    }
    // Read on a decoding thread: a large or hostile answer never holds the window up.
    const TAnswerLimits limits = FSession->AnswerLimits();
    FDecoders->start([this, Generation, Page, limits, body = Result.Body] {
        TServiceAnswer answer = ReadServiceAnswer(body, limits);
        QMetaObject::invokeMethod(
            this,
            [this, Generation, Page, answer = std::move(answer)]() mutable {
                RunHandler([&] { PageRead(Generation, Page, std::move(answer)); });
            },
            Qt::QueuedConnection);
    });
}

void TfrmFlickr::PageRead(quint64 Generation, qint32 Page, TServiceAnswer Answer) {
    if (Generation != FGeneration)
        return;
    FPageInFlight = false;
    const qsizetype before = qsizetype(FSession->Results().size());
    const TPageOutcome outcome = FSession->Feed(Page, std::move(Answer));
    if (!outcome.Ok) {
        FBatchPagesDone = true;
        ReportSearchFailure(false);
        EndBatchIfDone();
        return;
    }
    if (FSession->Total() == 0 && before == 0)
        MsgInfo(QStringLiteral("No results for \"") + FSession->Parameters().Text + QLatin1Char('"'));
    ShowNewResults(before);
    ContinueBatch();
}

void TfrmFlickr::ReportSearchFailure(bool NoAnswer) {
    if (NoAnswer) {
        MsgError(QStringLiteral("Search failed. Please check your internet conection/firewall."));
        MsgInfo(QStringLiteral("The search failed"));
    } else if (const auto& said = FSession->ServiceError()) {
        QString text = QStringLiteral("Flickr server was unable to respond. Please try again.");
        if (!said->Message.isEmpty())
            text += QStringLiteral("\n") + said->Message;
        MsgError(text);
        MsgInfo(QStringLiteral("The search failed"));
    } else {
        // An answer that cannot be used says what is wrong with it.
        QString reason = FSession->Reason();
        if (!reason.isEmpty())
            reason[0] = reason[0].toUpper();
        MsgError(reason);
    }
}

void TfrmFlickr::ShowNewResults(qsizetype First) {
    const std::vector<TFoundPhoto>& results = FSession->Results();
    if (First >= qsizetype(results.size()))
        return;
    QStringList paths;
    std::vector<int> added;
    for (qsizetype i = First; i < qsizetype(results.size()); ++i) {
        const int index = PhotoList->Add(std::make_unique<TPhotoDetail>(results[size_t(i)].Detail));
        const QString path = ThumbPath(index);
        paths << path;
        FShownByThumb.insert(path, index);
        added.push_back(index);
    }
    // A filtered batch may come in several pages, and a page holds more than a batch.
    const int batch = PhotoList->Count() - int(FBatchWanted - FSession->Parameters().PerPage);
    ProBarPicsLoading->setMaximum(qMax(ProBarPicsLoading->maximum(), batch));
    ThumbViewer->AddPlaceholders(paths);
    // In the viewer's order: the cells on screen are asked for first.
    for (const int index : added)
        FetchThumb(index);
}

void TfrmFlickr::FetchThumb(int Index) {
    ++FThumbsPending;
    const QString path = ThumbPath(Index);
    TTransfer* transfer = FTransferGroup->Start(TTransferRequest(
        PhotoList->GetThumbURL(Index), path, TTransferPriority::Visible, TTransferKind::Picture));
    connect(transfer, &TTransfer::Finished, this,
            [this, transfer, generation = FGeneration, Index, path](const TTransferResult& Result) {
                transfer->deleteLater();
                RunHandler([&] { ThumbArrived(generation, Index, path, Result); });
            });
}

void TfrmFlickr::ThumbArrived(quint64 Generation, int Index, const QString& Path,
                              const TTransferResult& Result) {
    if (Generation != FGeneration)
        return;
    if (!Result.Succeeded()) {
        // The cell stays empty; it still leads to its photo.
        ThumbDone();
        return;
    }
    FDecoders->start([this, Generation, Index, Path, make = ThumbViewer->ThumbnailMaker()] {
        auto box = std::make_shared<TPictureBox>();
        try {
            box->Picture = make(Path);
        } catch (const std::exception&) {
            // A file that is no picture leaves its cell empty, as a missed one does.
        }
        // Handed over whole: the picture is the window thread's alone from here.
        QMetaObject::invokeMethod(
            this,
            [this, Generation, Index, Path, box = std::move(box)] {
                RunHandler([&] { ThumbDecoded(Generation, Index, Path, std::move(box->Picture)); });
            },
            Qt::QueuedConnection);
    });
}

void TfrmFlickr::ThumbDecoded(quint64 Generation, int Index, const QString& Path,
                              std::unique_ptr<TBitmap> Picture) {
    if (Generation != FGeneration)
        return;
    if (Picture)
        ThumbViewer->SetThumbnail(Index, Path, std::move(Picture));
    ThumbDone();
}

void TfrmFlickr::ThumbDone() {
    --FThumbsPending;
    StepProgress();
    EndBatchIfDone();
}

void TfrmFlickr::EndBatchIfDone() {
    if (FCommand != TCommand::Search && FCommand != TCommand::More)
        return;
    if (FPageInFlight || !FBatchPagesDone || FThumbsPending > 0)
        return;
    if (FSession->IsFailed())
        SetStatus(QStringLiteral("Search failed: ") + FSession->Reason());
    else if (FCommand == TCommand::Search)
        SetStatus(QStringLiteral("Search complete. Total results: ") + Int2Str(FSession->Total()));
    else
        SetStatus(QStringLiteral("Update complete."));
    EndCommand();
}

void TfrmFlickr::btnStopClick() {
    AbortWork();
}

void TfrmFlickr::AbortWork() {
    ++FGeneration; // what still arrives for the stopped work is dropped
    FTransferGroup->Cancel();
    FDecoders->clear();
    FThumbsPending = 0;
    FPreviewWanted.clear();
    FSavesAwaitingCache.clear();
    FSavesInFlight.clear();
    if (FPageInFlight && FSession) {
        FPageInFlight = false;
        // The page was not read: scrolling asks for it again.
        if (FSession->Abandon(FPageAsked, QStringLiteral("stopped")))
            FSession->Retry();
    }
    btnStop->setEnabled(false);
    ProBarPicsLoading->setValue(0);
    if (FJob) {
        // The job says what it saved once its transfers have ended (JobFinished).
        FJob->Cancel();
        return;
    }
    if (FCommand == TCommand::Search)
        SetStatus(FSession && FSession->PagesRequested() > 0 && FSession->Total() > 0
                      ? QStringLiteral("Search complete. Total results: ") + Int2Str(FSession->Total())
                      : QStringLiteral("Search stopped."));
    else if (FCommand == TCommand::More)
        SetStatus(QStringLiteral("Update complete."));
    if (FCommand != TCommand::None)
        EndCommand();
    else
        SetIdleButtons();
    CheckIdle();
}
