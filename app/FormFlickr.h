#pragma once

#include "net/TransferEngine.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QTabWidget;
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
    std::unique_ptr<TPhotoList> PhotoList;
    std::unique_ptr<TFlicker> Flicker;
    // The window's own stop request, read by the fetch and download loops.
    bool DownloadAborted = false;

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

    // --- "Settings" ---
    QGroupBox* grboxSearchParam = nullptr;
    QLabel* lblSortBy = nullptr;
    QComboBox* cmbSortList = nullptr;
    QCheckBox* chkResFilter = nullptr;
    QLabel* lblPicsMinW = nullptr;
    QSpinBox* spnPicsMinW = nullptr;
    QLabel* lblPicsMinH = nullptr;
    QSpinBox* spnPicsMinH = nullptr;
    QGroupBox* grboxThumbSize = nullptr;
    QSlider* trkThumbSize = nullptr;
    QLabel* lblThumbSize = nullptr;
    QGroupBox* grpDownload = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edtOutput = nullptr;
    QPushButton* btnBrowser = nullptr;
    QLabel* lblNoteDownload = nullptr;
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
    // Fetches a picture into FileName; Stop ends it. A failure says "Cannot
    // download" on the status bar and leaves an existing file as it was; a
    // file that cannot be written raises EFileError with the system's reason.
    bool HttpGetToFile(const QString& URL, const QString& FileName,
                       TTransferPriority Priority = TTransferPriority::Interactive);
    bool DownloadPhoto(int Index, const QString& FileName);
    bool DownloadThumb(int Index, const QString& FileName);
    int SelectedIndex() const;
    bool DownloadSelected(const QString& FileName);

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

    // A command (search, more pictures, "Download all") is running.
    bool CommandRunning() const { return FCommandRunning; }
    // The full-screen window while it is shown.
    TfrmPreview* FullPreview() const;
    // The status bar's text.
    QString StatusText() const;

    // Runs a handler; an exception it raises is shown in an error box and the
    // window stays usable.
    static void RunHandler(const std::function<void()>& handler);

    // The folder that holds the per-user data (trailed).
    static QString DataFolder();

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
    // Runs a command; no other one may be running.
    void RunCommand(const std::function<void()>& command);

    // Copies of the records whose thumbnails the viewer shows, in viewer order,
    // with the thumbnail file's path as key: a cell leads to its own photo also
    // when a thumbnail was missed or the result list was rebuilt since.
    std::unique_ptr<TPhotoList> FShownPhotos;
    QHash<QString, int> FShownByThumb;

    bool FCommandRunning = false;
    int FTransfers = 0; // transfers in flight, nested ones included
    // Every transfer of the window: Stop cancels the ones in flight at once.
    std::unique_ptr<TTransferGroup> FTransferGroup;
    // [Service] values that only the engine uses, kept to be written back.
    int FParallelTransfers = 6;
    QString FCaFile;
    bool FCloseRequested = false;
    bool FSettingsSaved = false;
    QPointer<TfrmPreview> FPreview;
};
