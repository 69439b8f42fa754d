// The main window's state and the commands of its Wallpapers page: search,
// more pictures, Stop, "Download all", the preview and the saving of a photo.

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
#include "search/uPhotoList.h"
#include "viewer/OrvoThumbViewerM.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString AppName = QStringLiteral("Zenfara Framehaul");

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
    // Settings normally go when the window closes; a window destroyed without
    // closing (its owner ended) still keeps the user's choices.
    if (!FSettingsSaved) {
        try {
            SaveSettings();
        } catch (const std::exception& e) {
            qWarning("Settings not saved: %s", e.what());
        }
    }
    // The client refers to the list: it goes first.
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
    PhotoList = std::make_unique<TPhotoList>();
    FShownPhotos = std::make_unique<TPhotoList>();
    Flicker = std::make_unique<TFlicker>();
    Flicker->PhotoList = PhotoList.get();
    LoadSettings();
    ConfigureViewer();
    ForceFolderMsg(ThumbsFolder());
    ForceFolderMsg(FullResFolder());
    lblVersion->setText(QStringLiteral("Version: ") + AppVersion());
}

void TfrmFlickr::closeEvent(QCloseEvent* event) {
    // A command runs in a nested loop below this event: the window must outlive
    // it. Stop it and close when it has returned.
    if (FCommandRunning || FTransfers > 0) {
        FCloseRequested = true;
        AbortWork();
        event->ignore();
        return;
    }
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
}

void TfrmFlickr::StepProgress() {
    const int next = ProBarPicsLoading->value() + 1;
    ProBarPicsLoading->setValue(next > ProBarPicsLoading->maximum() ? ProBarPicsLoading->minimum() : next);
}

// ---------------------------------------------------------------------------
// Transfers

bool TfrmFlickr::HttpGetToFile(const QString& URL, const QString& FileName, TTransferPriority Priority) {
    ORVO_ASSERT(!URL.isEmpty(), "FormFlickr");
    SetStatus(QStringLiteral("Downloading ") + FileName);
    ++FTransfers;
    const auto ended = qScopeGuard([this] {
        --FTransfers;
        if (FCloseRequested && FTransfers == 0 && !FCommandRunning)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    const TTransferResult result = FetchPicture(*FTransferGroup, URL, FileName, Priority);
    if (result.Succeeded()) {
        SetStatus(QStringLiteral("Download done: ") + QFileInfo(FileName).fileName());
        return true;
    }
    SetStatus(QStringLiteral("Cannot download ") + FileName);
    // Not the service's fault but the disk's (full, no rights): the user needs the reason to act on it.
    if (result.Failure == TTransferFailure::Write)
        throw EFileError(result.Reason);
    return false;
}

bool TfrmFlickr::DownloadPhoto(int Index, const QString& FileName) {
    return HttpGetToFile(PhotoList->GetURL(Index), FileName, TTransferPriority::Background);
}

bool TfrmFlickr::DownloadThumb(int Index, const QString& FileName) {
    return HttpGetToFile(PhotoList->GetThumbURL(Index), FileName, TTransferPriority::Visible);
}

int TfrmFlickr::SelectedIndex() const {
    ORVO_ASSERT(!ThumbViewer->SelectedFile().isEmpty(), "FormFlickr");
    const TGridRect selection = ThumbViewer->Selection();
    return selection.Top * ThumbViewer->ColCount() + selection.Left + ThumbViewer->ThumbList->ViewStart;
}

int TfrmFlickr::SelectedShownPhoto() const {
    if (ThumbViewer->ThumbList->ViewEnd < 0)
        return -1;
    const QString file = ThumbViewer->SelectedFile();
    if (file.isEmpty())
        return -1;
    return FShownByThumb.value(file, -1);
}

bool TfrmFlickr::DownloadSelected(const QString& FileName) {
    const int shown = SelectedShownPhoto();
    ORVO_ASSERT(shown >= 0, "FormFlickr");
    return HttpGetToFile(FShownPhotos->GetURL(shown), FileName);
}

// ---------------------------------------------------------------------------
// Commands

void TfrmFlickr::RunCommand(const std::function<void()>& command) {
    // Commands let the event loop run; one started from inside another would
    // clear the lists the outer one is still walking. Callers refuse it first.
    ORVO_ASSERT(!FCommandRunning, "FormFlickr");
    FCommandRunning = true;
    const auto finished = qScopeGuard([this] {
        FCommandRunning = false;
        if (FCloseRequested && FTransfers == 0)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    command();
}

void TfrmFlickr::SetIdleButtons() {
    btnSearch->setEnabled(true);
    btnDownAll->setEnabled(true);
    btnStop->setEnabled(false);
}

void TfrmFlickr::btnSearchClick() {
    if (FCommandRunning) {
        ErrorBeep();
        return;
    }
    if (!ValidateInput())
        return;
    RunCommand([this] {
        DownloadAborted = false;
        Flicker->SkipedPics = 0;
        CursorBusy();
        btnDownAll->setEnabled(false);
        btnStop->setEnabled(true);
        btnSearch->setEnabled(false);
        const auto restore = qScopeGuard([this] {
            CursorNotBusy();
            SetIdleButtons();
        });
        // A cache folder removed behind the program's back is made again rather
        // than failing every search.
        for (const QString& folder : {ThumbsFolder(), FullResFolder()}) {
            ForceFolder(folder);
            EmptyFolder(folder);
        }
        imgPreview->Clear();
        PhotoList->Clear();
        FShownPhotos->Clear();
        FShownByThumb.clear();
        ThumbViewer->Clear();
        ThumbViewer->ComputeScrollBar();
        Flicker->PicsPerPage = qMax(1, ThumbViewer->VisibleCells * 2);
        SetStatus(QStringLiteral("Searching ..."));
        FetchThumbRange(0, Flicker->PicsPerPage);
        SetStatus(QStringLiteral("Search complete. Total results: ") + Int2Str(Flicker->FTotalPhotos));
    });
}

void TfrmFlickr::edtSearchTextKeyDown(int Key) {
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && btnSearch->isEnabled())
        btnSearchClick();
}

void TfrmFlickr::edtSearchTextChange() {
    Flicker->SearchString = edtSearchText->text();
}

void TfrmFlickr::FetchThumbRange(int First, int Last) {
    CursorBusy();
    const auto restore = qScopeGuard([] { CursorNotBusy(); });
    int start = PhotoList->Count();
    // Pages are counted in the page size the requests carry, which the search
    // fixed: a viewer resized since (window or thumbnail size) would otherwise
    // ask for a page that repeats or skips results.
    const int pageSize = qMax(1, Flicker->PicsPerPage);
    const int firstPage = (First + Flicker->SkipedPics) / pageSize + 1;
    const int lastPage = int(double(Flicker->SkipedPics + Last) / double(pageSize));
    ORVO_ASSERT(lastPage >= firstPage, "FormFlickr");
    ProBarPicsLoading->setMaximum(pageSize);
    Flicker->CurPage = firstPage;
    for (int page = firstPage; page <= lastPage; ++page) {
        Flicker->BuildPhotoList();
        for (int i = start; i < PhotoList->Count(); ++i) {
            if (DownloadAborted)
                return;
            const QString path = ThumbPath(i);
            if (DownloadThumb(i, path)) {
                ThumbViewer->AddPicture(path);
                FShownByThumb.insert(
                    path, FShownPhotos->Add(std::make_unique<TPhotoDetail>(*PhotoList->getRecord(i))));
            }
            // A transfer that Stop ended leaves the bar where Stop put it.
            if (DownloadAborted)
                return;
            StepProgress();
            QCoreApplication::processEvents();
        }
        start = PhotoList->Count();
    }
}

void TfrmFlickr::ScrollBarScroll() {
    if (ScrollBar->value() < ScrollBar->maximum() - 2)
        return;
    if (Flicker->CurPage > Flicker->FTotalPages)
        return;
    if (FCommandRunning)
        return;
    RunCommand([this] {
        DownloadAborted = false;
        CursorBusy();
        btnStop->setEnabled(true);
        ScrollBar->hide();
        SetStatus(QStringLiteral("Searching for more pictures ..."));
        // Also after an error: the scroll bar is the only way to the next batch.
        const auto restore = qScopeGuard([this] {
            ScrollBar->show();
            btnStop->setEnabled(false);
            CursorNotBusy();
        });
        const int count = PhotoList->Count();
        FetchThumbRange(count, count + qMax(1, Flicker->PicsPerPage));
        SetStatus(QStringLiteral("Update complete."));
    });
}

void TfrmFlickr::btnStopClick() {
    AbortWork();
}

void TfrmFlickr::AbortWork() {
    DownloadAborted = true;
    Flicker->DownloadAborted = true;
    FTransferGroup->Cancel(); // the transfer in flight, and one a handler started meanwhile
    btnStop->setEnabled(false);
    // A running command gives the buttons back when it has ended.
    if (!FCommandRunning) {
        btnDownAll->setEnabled(true);
        btnSearch->setEnabled(true);
    }
    ProBarPicsLoading->setValue(0);
}

void TfrmFlickr::btnDownloadAllClick() {
    if (FCommandRunning) {
        ErrorBeep();
        return;
    }
    if (!ValidateInput())
        return;
    RunCommand([this] {
        PhotoList->Clear();
        // A bar whose maximum is 0 would show the busy animation instead.
        ProBarPicsLoading->setMaximum(qMax(1, Flicker->FTotalPhotos));
        DownloadAborted = false;
        CursorBusy();
        btnSearch->setEnabled(false);
        btnStop->setEnabled(true);
        btnDownAll->setEnabled(false);
        const auto restore = qScopeGuard([this] {
            SetStatus(QStringLiteral("Download complete."));
            SetIdleButtons();
            CursorNotBusy();
        });
        Flicker->CurPage = 1;
        const int pages = Flicker->FTotalPages;
        bool completed = true;
        for (int pass = 0; pass < pages && completed; ++pass) {
            if (DownloadAborted) {
                completed = false;
                break;
            }
            // A filtered batch can use up several pages; past the last one
            // there is nothing more to fetch.
            if (Flicker->CurPage > Flicker->FTotalPages)
                break;
            const int before = PhotoList->Count();
            Flicker->BuildPhotoList();
            for (int i = before; i < PhotoList->Count(); ++i) {
                if (DownloadAborted) {
                    completed = false;
                    break;
                }
                DownloadPhoto(i, OutputPath(i));
                if (DownloadAborted) {
                    completed = false;
                    break;
                }
                StepProgress();
            }
        }
        if (completed)
            ProBarPicsLoading->setValue(ProBarPicsLoading->maximum());
    });
}

void TfrmFlickr::ThumbViewerDblClick() {
    const int shown = SelectedShownPhoto();
    if (shown < 0) {
        // The double-click always ends on a "Saved" text; this one claims no file.
        SetStatus(QStringLiteral("Saved nothing: no photo selected."));
        return;
    }
    CursorBusy();
    const auto restore = qScopeGuard([] { CursorNotBusy(); });
    const QString name = FShownPhotos->GetName(shown, FShownPhotos->LargestURL(shown));
    const QString target = OutputFolder() + name;
    const QString cached = FullResFolder() + name;
    bool saved = false;
    if (!QFileInfo::exists(cached)) {
        saved = DownloadSelected(target);
    } else {
        QFile source(cached);
        if (!source.open(QIODevice::ReadOnly))
            throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(cached, source.errorString()));
        WriteFileAtomically(target, source.readAll());
        saved = true;
        imgPreview->LoadFromFile(cached);
    }
    // A failed transfer keeps its "Cannot download" text: "Saved" would claim a file that is not there.
    if (saved)
        SetStatus(QStringLiteral("Saved ") + target);
}

void TfrmFlickr::ThumbViewerClick() {
    const int shown = SelectedShownPhoto();
    if (shown < 0)
        return;
    CursorBusy();
    const auto restore = qScopeGuard([] { CursorNotBusy(); });
    const QString cached = FullResFolder() + FShownPhotos->GetName(shown, FShownPhotos->LargestURL(shown));
    const QString url = FShownPhotos->GetURL(shown);
    if (!QFileInfo::exists(cached))
        HttpGetToFile(url, cached);
    if (QFileInfo::exists(cached) && QFileInfo(cached).size() > 0) {
        imgPreview->LoadFromFile(cached);
        SetStatus(QStringLiteral("File: ") + ExtractOnlyName(cached) + QStringLiteral(" |  Resolution: ") +
                  Int2Str(imgPreview->Picture().width()) + QStringLiteral("x") +
                  Int2Str(imgPreview->Picture().height()));
    }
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
