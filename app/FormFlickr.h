#pragma once

#include "app/PreviewImage.h"
#include "net/TransferEngine.h"
#include "search/Credits.h"
#include "search/DownloadJob.h"
#include "search/SearchSession.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QTabWidget;
class QThreadPool;
class TBitmap;
class TFlicker;
class TInternetLabel;
class TOrvoSplitter;
class TOrvoThumbs;
class TPhotoList;
class TPreviewImage;
class TfrmPreview;
class TorvoStatusBar;

// The main window: the result grid with its preview pane, the settings and the
// About page. The controls are public fields, as the window's owner and its
// tests reach them by name. The class is written in three files: FormFlickr.cpp
// (its state and the commands of the Wallpapers page), FormFlickrLayout.cpp (the
// controls, where they are and which handler each calls) and
// FormFlickrSettings.cpp (the settings kept between runs and the Settings page).
class TfrmFlickr : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmFlickr(QWidget* parent = nullptr);
    ~TfrmFlickr() override;

    // --- Owned objects ---
    // The results of the search the viewer shows, in the viewer's order: the
    // viewer's entry i shows the thumbnail of record i.
    std::unique_ptr<TPhotoList> PhotoList;
    // The search parameters as the settings page sets them.
    std::unique_ptr<TFlicker> Flicker;

    // --- Page control ---
    QTabWidget* pgCtrl = nullptr;
    QWidget* tabMain = nullptr;
    QWidget* tabSettings = nullptr;
    QWidget* tabAbout = nullptr;

    // --- "Wallpapers" ---
    QLabel* lblSearch = nullptr;
    QLineEdit* edtSearchText = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnDownAll = nullptr;
    QPushButton* btnStop = nullptr;
    TOrvoThumbs* ThumbViewer = nullptr;
    QScrollBar* ScrollBar = nullptr;
    TOrvoSplitter* OrvoSplitter = nullptr;
    QWidget* pnlRight = nullptr;
    TPreviewImage* imgPreview = nullptr;
    QPushButton* btnPrevFull = nullptr;
    TorvoStatusBar* StatusBar = nullptr;
    QProgressBar* ProBarPicsLoading = nullptr;
    // Shown in the status area once a photo was saved.
    QPushButton* btnOpenOutput = nullptr;

    // --- The selected photo's commands: its context menu, the keys (Enter
    // in the grid, Ctrl+S) and the mouse (click, double-click) all run the
    // same handlers.
    QMenu* mnuThumb = nullptr;
    QAction* actPreview = nullptr;
    QAction* actDownload = nullptr;
    QAction* actOpenPage = nullptr;
    QAction* actCopyLink = nullptr;

    // --- "Settings" ---
    QGroupBox* grboxSearchParam = nullptr;
    QLabel* lblSortBy = nullptr;
    QComboBox* cmbSortList = nullptr;
    QCheckBox* chkResFilter = nullptr;
    QLabel* lblPicsMinW = nullptr;
    QSpinBox* spnPicsMinW = nullptr;
    QLabel* lblPicsMinH = nullptr;
    QSpinBox* spnPicsMinH = nullptr;
    QLabel* lblLicence = nullptr;
    QComboBox* cmbLicence = nullptr; // a TLicenceGroup, in LicenceGroups() order
    QGroupBox* grboxThumbSize = nullptr;
    QSlider* trkThumbSize = nullptr;
    QLabel* lblThumbSize = nullptr;
    QGroupBox* grpDownload = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edtOutput = nullptr;
    QPushButton* btnBrowser = nullptr;
    QLabel* lblNoteDownload = nullptr;
    QCheckBox* chkSkipExisting = nullptr;
    QCheckBox* chkCredits = nullptr;
    QGroupBox* grpKey = nullptr;
    QLabel* lblFlikrAPI = nullptr; // the key box's own label
    QLineEdit* edtFlikrAPI = nullptr;
    TInternetLabel* lblInternet = nullptr;
    QLabel* lblSampleKey = nullptr;

    // --- "About" ---
    QLabel* imgFramehaulLogo = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblVersion = nullptr;
    QPlainTextEdit* mmoInfo = nullptr;
    TInternetLabel* lblHomePage = nullptr;

    // --- Start, end, settings ---
    void FormCreate();
    void LoadSettings();
    void SaveSettings();
    bool ValidateInput();
    QString SettingsFile() const;

    // --- Folders and paths (folders end with one "/") ---
    QString OutputFolder() const;
    QString ThumbsFolder() const;
    QString FullResFolder() const;
    QString ThumbPath(int Index) const;
    QString FullResPath(int Index) const;
    QString OutputPath(int Index) const;

    // --- Transfers ---
    // Points the program's transfer engine at the service the settings name
    // (RestHost, ImageHostPattern, ParallelTransfers, CaFile). LoadSettings
    // calls it; so must code that changes them afterwards.
    void ApplyTransferSettings();
    // Fetches the picture at URL into FileName in the background, as one of
    // the window's transfers (Stop ends it); Done runs on this thread with the
    // result. The status bar says "Downloading", then "Download done: " or
    // "Cannot download "; an existing file stays as it was unless the picture
    // came whole. Done is not called once Stop has ended the transfer.
    // BeforeCommit, when given, runs on the whole picture before it takes its
    // name (TTransferRequest::BeforeCommit).
    void FetchPicture(const QString& URL, const QString& FileName, TTransferPriority Priority,
                      std::function<void(const TTransferResult&)> Done = {},
                      std::function<QString(const QString&, const QString&)> BeforeCommit = {});
    // Saves the photo Index of the result list into FileName in the background.
    void DownloadPhoto(int Index, const QString& FileName);

    // --- Handlers ---
    void btnSearchClick();
    void edtSearchTextKeyDown(int Key);
    void edtSearchTextChange();
    void FetchThumbRange(int First, int Last);
    void ScrollBarScroll();
    void btnStopClick();
    void AbortWork();
    void trkThumbSizeChange();
    void chkResFilterClick();
    void cmbSortListChange();
    void spnPicsMinHChange();
    void spnPicsMinWChange();
    void edtFlikrAPIChange();
    void btnDownloadAllClick();
    void ThumbViewerDblClick();
    void ThumbViewerClick();
    void btnBrowserClick();
    void btnPrevFullClick();
    // Selects the cell under Pos (viewer coordinates) and shows its menu there.
    void ThumbViewerContextMenu(const QPoint& Pos);
    void OpenPhotoPage();
    void CopyPhotoLink();
    void btnOpenOutputClick();

    // A command (search, more pictures, "Download all") is running.
    bool CommandRunning() const { return FCommand != TCommand::None; }
    // A command, a transfer or a thumbnail of the window is still under way.
    bool Busy() const;
    // The search whose results the viewer shows; none before the first.
    const TSearchSession* Session() const { return FSession.get(); }
    // The full-screen window while it is shown.
    TfrmPreview* FullPreview() const;
    // The status bar's text.
    QString StatusText() const;

    // Runs a handler; an exception it raises is shown in an error box and the
    // window stays usable.
    static void RunHandler(const std::function<void()>& handler);

    // The folder that holds the per-user data (trailed).
    static QString DataFolder();

  signals:
    // Each text the status bar shows, as it is set.
    void StatusChanged(const QString& Text);
    // Nothing of the window is under way any more (Busy() turned false).
    void Idle();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    QWidget* CreateMainPage();
    QWidget* CreateSettingsPage();
    QWidget* CreateAboutPage();
    void BindHandlers();
    void ConfigureViewer();
    void ApplyWindowPlacement(int Top, int Left, int Height, int Width);
    void SetStatus(const QString& Text);
    void StepProgress();
    void SetIdleButtons();
    // The size label and the viewer box side of a thumb-size position 1..5.
    static QString ThumbSizeLabel(int Position);
    static int ThumbSizeSide(int Position);
    static void SetBold(QWidget* widget);
    // The photo whose thumbnail the selected cell shows; -1 when none.
    int SelectedShownPhoto() const;
    // A photo is in the output folder now: the way to the folder shows.
    void PhotoSaved();

    enum class TCommand { None, Search, More, DownloadAll };
    // Marks Command as running; the caller has refused overlapping ones.
    void BeginCommand(TCommand Command);
    // The running command is over: buttons, cursor and the close that waited.
    void EndCommand();
    // Once nothing runs, tells Idle; a close asked for meanwhile goes on.
    void CheckIdle();

    // --- Search and more pictures ---
    TSearchParameters SearchParameters() const;
    // The search itself, once the licence list it may need is there.
    void StartSearch();
    // Fetches pages until the session holds Wanted results, showing each
    // page's results as it comes.
    void FetchBatch(qsizetype Wanted);
    void ContinueBatch();
    void PageArrived(quint64 Generation, qint32 Page, const TTransferResult& Result);
    void PageRead(quint64 Generation, qint32 Page, TServiceAnswer Answer);
    void ShowNewResults(qsizetype First);
    void FetchThumb(int Index);
    void ThumbArrived(quint64 Generation, int Index, const QString& Path, const TTransferResult& Result);
    void ThumbDecoded(quint64 Generation, int Index, const QString& Path, std::unique_ptr<TBitmap> Picture);
    void ThumbDone();
    void EndBatchIfDone();
    // The boxes for a page that failed: NoAnswer when its transfer did.
    void ReportSearchFailure(bool NoAnswer);

    // --- "Download all" ---
    void JobProgress();
    void JobPhotoFinished(const TPhotoReport& Report);
    void JobFinished(const TDownloadSummary& Summary);

    // --- Preview and saving a photo ---
    // Shows the cached original of photo Index once it is decoded off this
    // thread, with its size and credit in the status when WithStatus.
    void ShowPreview(const QString& Cached, int Index, bool WithStatus = true);
    void PreviewDecoded(quint64 Request, const QString& Cached, int Index, bool WithStatus,
                        const TPreviewPicture& Picture, const QString& Failure);
    // Copies the cached original of photo Index to Target, credited when asked.
    void SaveFromCache(const QString& Cached, const QString& Target, int Index);
    // The credit of photo Index when "Record author and licence" is on.
    std::optional<TCredit> CreditFor(int Index) const;
    // The credits.csv row of a photo saved on its own.
    void RecordCredit(const QString& Target, const std::optional<TCredit>& Credit);

    std::unique_ptr<TSearchSession> FSession;
    TCommand FCommand = TCommand::None;
    // Counts searches and stops: what arrives for an earlier one is dropped.
    quint64 FGeneration = 0;
    qsizetype FBatchWanted = 0;
    bool FPageInFlight = false;
    bool FLicencesLoading = false;
    qint32 FPageAsked = 0;
    bool FBatchPagesDone = false; // the batch asks for no more pages
    int FThumbsPending = 0;       // thumbnails of the batch being fetched or made
    bool FNoResultsSaid = false;
    QHash<QString, int> FShownByThumb; // thumbnail path -> record
    // Thumbnails are made here, off the window's thread.
    std::unique_ptr<QThreadPool> FDecoders;
    // And the preview, on a pool of its own that a new search leaves alone.
    std::unique_ptr<QThreadPool> FPreviewDecoder;
    quint64 FPreviewRequest = 0; // the latest preview asked for; earlier ones are dropped
    int FPreviewsDecoding = 0;
    std::unique_ptr<TDownloadJob> FJob;
    int FJobPagesLoaded = 0;
    // The cached original the preview waits for; and for each original on
    // its way to the cache, the saves (double-clicks) that wait for it.
    QString FPreviewWanted;
    QHash<QString, QStringList> FSavesAwaitingCache;
    QSet<QString> FSavesInFlight; // double-clicked photos on their way to the output folder

    // Every transfer of the window: Stop cancels the ones in flight at once.
    std::unique_ptr<TTransferGroup> FTransferGroup;
    // [Service] values that only the engine uses, kept to be written back.
    int FParallelTransfers = 6;
    QString FCaFile;
    bool FCloseRequested = false;
    bool FSettingsSaved = false;
    bool FWasBusy = false;
    QPointer<TfrmPreview> FPreview;
};
