// The main window's settings: what it keeps between runs, and the Settings
// page, whose values reach the search client and the result list as they change.

#include "app/FormFlickrSettings.h"

#include "app/FormFlickr.h"
#include "app/HttpTransfer.h"
#include "controls/cIOSelectFolder.h"
#include "foundation/OrvoTPU.h"
#include "foundation/cIO.h"
#include "platform/IniFile.h"
#include "search/FlickrXMLParser.h"
#include "search/uPhotoList.h"
#include "viewer/OrvoThumbViewerM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// One row of the thumbnail-size table: the text shown beside the track bar and the side in pixels
// given to both the width and the height of a viewer cell.
struct TThumbSizeEntry {
    const char* Label;
    int Side;
};
// Track-bar position 1..5 -> size label text and viewer box side.
const TThumbSizeEntry ThumbSizes[] = {
    {"Small square 75x75", 75},          {"Thumbnail, 100 on longest side", 100},
    {"Large square 150x150", 150},       {"Small, 240 on longest side", 240},
    {"Small, 320 on longest side", 320},
};

} // namespace

// ---------------------------------------------------------------------------
// The settings file

TFlickrSettings ReadFlickrSettings(const QString& FileName, const QString& DefaultOutput) {
    // Each key is read with the field's current value as its fallback, so a key missing from the
    // file keeps the default of a fresh TFlickrSettings.
    const TIniFile ini(FileName);
    TFlickrSettings s;
    // Set before its key is read, so a file without edtOutput falls back to the caller's folder
    // rather than to the struct's own default.
    s.OutputFolder = DefaultOutput;
    s.Top = ini.ReadInteger("MainForm", "Top", s.Top);
    s.Left = ini.ReadInteger("MainForm", "Left", s.Left);
    s.Height = ini.ReadInteger("MainForm", "Height", s.Height);
    s.Width = ini.ReadInteger("MainForm", "Width", s.Width);
    s.Page = ini.ReadInteger("MainForm", "pgCtrl", s.Page);
    s.SearchText = ini.ReadString("MainTab", "edtSearchText", s.SearchText);
    s.PreviewWidth = ini.ReadInteger("MainTab", "pnlRight", s.PreviewWidth);
    s.ResolutionFilter = ini.ReadBool("Settings", "chkResFilter", s.ResolutionFilter);
    s.SortIndex = ini.ReadInteger("Settings", "cmbSortList", s.SortIndex);
    s.LicenceIndex = ini.ReadInteger("Settings", "cmbLicence", s.LicenceIndex);
    s.MinHeight = ini.ReadInteger("Settings", "spnPicsMinH", s.MinHeight);
    s.MinWidth = ini.ReadInteger("Settings", "spnPicsMinW", s.MinWidth);
    s.ThumbSize = ini.ReadInteger("Settings", "trkThumbSize", s.ThumbSize);
    s.ApiKey = ini.ReadString("Settings", "edtFlikrAPI", s.ApiKey);
    s.OutputFolder = ini.ReadString("Settings", "edtOutput", s.OutputFolder);
    s.SkipExisting = ini.ReadBool("Settings", "chkSkipExisting", s.SkipExisting);
    s.Credits = ini.ReadBool("Settings", "chkCredits", s.Credits);
    s.RestHost = ini.ReadString("Service", "RestHost", s.RestHost);
    // The file is written whole at exit, so every user of an older version
    // holds its default: that one follows the service, a pattern of one's own stays.
    s.ImageHostPattern = ServiceDefaults::CurrentImageHostPattern(
        ini.ReadString("Service", "ImageHostPattern", s.ImageHostPattern));
    s.ParallelTransfers = ini.ReadInteger("Service", "ParallelTransfers", s.ParallelTransfers);
    s.CaFile = ini.ReadString("Service", "CaFile", s.CaFile);
    return s;
}

// Uses the same section and key pairs as ReadFlickrSettings; a key renamed on one side only would
// lose that value at the next start.
void WriteFlickrSettings(const QString& FileName, const TFlickrSettings& Settings) {
    TIniFile ini(FileName);
    ini.WriteInteger("MainForm", "Top", Settings.Top);
    ini.WriteInteger("MainForm", "Left", Settings.Left);
    ini.WriteInteger("MainForm", "Height", Settings.Height);
    ini.WriteInteger("MainForm", "Width", Settings.Width);
    ini.WriteInteger("MainForm", "pgCtrl", Settings.Page);
    ini.WriteString("MainTab", "edtSearchText", Settings.SearchText);
    ini.WriteInteger("MainTab", "pnlRight", Settings.PreviewWidth);
    ini.WriteBool("Settings", "chkResFilter", Settings.ResolutionFilter);
    ini.WriteInteger("Settings", "cmbSortList", Settings.SortIndex);
    ini.WriteInteger("Settings", "cmbLicence", Settings.LicenceIndex);
    ini.WriteInteger("Settings", "spnPicsMinH", Settings.MinHeight);
    ini.WriteInteger("Settings", "spnPicsMinW", Settings.MinWidth);
    ini.WriteInteger("Settings", "trkThumbSize", Settings.ThumbSize);
    ini.WriteString("Settings", "edtFlikrAPI", Settings.ApiKey);
    ini.WriteString("Settings", "edtOutput", Settings.OutputFolder);
    ini.WriteBool("Settings", "chkSkipExisting", Settings.SkipExisting);
    ini.WriteBool("Settings", "chkCredits", Settings.Credits);
    ini.WriteString("Service", "RestHost", Settings.RestHost);
    ini.WriteString("Service", "ImageHostPattern", Settings.ImageHostPattern);
    ini.WriteInteger("Service", "ParallelTransfers", Settings.ParallelTransfers);
    ini.WriteString("Service", "CaFile", Settings.CaFile);
    ini.UpdateFile();
}

// ---------------------------------------------------------------------------
// The window and its settings

void TfrmFlickr::ApplyWindowPlacement(int Top, int Left, int Height, int Width) {
    // A size saved on a larger monitor, or one that is no size at all, would put
    // the controls off-screen: the window is never larger than the screen it
    // opens on (the primary one when the saved place is on none).
    QScreen* target = QGuiApplication::screenAt(QPoint(Left, Top));
    if (!target)
        target = QGuiApplication::primaryScreen();
    if (target) {
        const QSize area = target->availableGeometry().size();
        // The upper bound is raised to the minimum when the screen is smaller, because qBound
        // needs min <= max. With minimumWidth 400 on a 1366-wide screen, a saved 1920 becomes
        // 1366, a saved 0 becomes 400, and on a 300-wide screen the result stays 400.
        Width = qBound(minimumWidth(), Width, qMax(minimumWidth(), area.width()));
        Height = qBound(minimumHeight(), Height, qMax(minimumHeight(), area.height()));
    }
    resize(Width, Height);
    // Built from size() after resize, so the on-screen test below uses the clamped size, not the
    // saved one.
    QRect frame(QPoint(Left, Top), size());
    bool onScreen = false;
    // Any overlap with any screen's available area counts as reachable, even a few pixels.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame))
            onScreen = true;
    // A position saved on a screen that is gone would open the window where no
    // one can reach it.
    if (!onScreen && QGuiApplication::primaryScreen()) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Centres the window on the primary screen; qMax keeps the top-left inside the area when
        // the frame is larger. An area 1920 wide at left 0 with a 1000-wide frame gives x = 460.
        const int x = area.left() + qMax(0, (area.width() - frame.width()) / 2);
        const int y = area.top() + qMax(0, (area.height() - frame.height()) / 2);
        frame.moveTopLeft(QPoint(x, y));
    }
    move(frame.topLeft());
}

// The default output folder is DataFolder() plus "Downloaded", used only when the file has no
// edtOutput key.
void TfrmFlickr::LoadSettings() {
    const TFlickrSettings settings =
        ReadFlickrSettings(SettingsFile(), DataFolder() + QStringLiteral("Downloaded"));
    // Silences the controls' change signals while their values are set. The blockers are released
    // when the function returns, which is why the handlers' effects are applied by hand at the
    // end.
    const QSignalBlocker blockers[] = {
        QSignalBlocker(edtSearchText), QSignalBlocker(chkResFilter), QSignalBlocker(cmbSortList),
        QSignalBlocker(edtFlikrAPI),   QSignalBlocker(spnPicsMinH),  QSignalBlocker(spnPicsMinW),
        QSignalBlocker(trkThumbSize),  QSignalBlocker(edtOutput),    QSignalBlocker(chkSkipExisting),
        QSignalBlocker(cmbLicence),    QSignalBlocker(chkCredits),
    };

    ApplyWindowPlacement(settings.Top, settings.Left, settings.Height, settings.Width);
    // A saved page outside the tab control opens the first page.
    pgCtrl->setCurrentIndex(settings.Page >= 0 && settings.Page < pgCtrl->count() ? settings.Page : 0);
    edtSearchText->setText(settings.SearchText);
    // A negative saved width is clamped to zero.
    pnlRight->setFixedWidth(qMax(0, settings.PreviewWidth));
    chkResFilter->setChecked(settings.ResolutionFilter);
    // An index the list does not hold selects nothing, as the list would.
    const int sort = settings.SortIndex;
    cmbSortList->setCurrentIndex(sort >= 0 && sort < cmbSortList->count() ? sort : -1);
    edtFlikrAPI->setText(settings.ApiKey);
    spnPicsMinH->setValue(settings.MinHeight);
    spnPicsMinW->setValue(settings.MinWidth);
    trkThumbSize->setValue(settings.ThumbSize);
    edtOutput->setText(settings.OutputFolder);
    chkSkipExisting->setChecked(settings.SkipExisting);
    chkCredits->setChecked(settings.Credits);
    // An index the list does not hold asks for any licence, as a first start does.
    const int licence = settings.LicenceIndex;
    cmbLicence->setCurrentIndex(licence >= 0 && licence < cmbLicence->count() ? licence : 0);
    // These four values must be in place before ApplyTransferSettings, which reads the host and
    // pattern back from Flicker and PhotoList.
    Flicker->RestHost = settings.RestHost;
    PhotoList->ImageHostPattern = settings.ImageHostPattern;
    FParallelTransfers = settings.ParallelTransfers;
    FCaFile = settings.CaFile;
    ApplyTransferSettings();

    // An empty box creates no folder.
    if (!edtOutput->text().isEmpty())
        ForceFolder(edtOutput->text()); // a failure shows later, in the input check

    // The loaded values take effect as the controls' change handlers apply them.
    Flicker->SearchString = edtSearchText->text();
    Flicker->FilterImages = chkResFilter->isChecked();
    spnPicsMinH->setEnabled(chkResFilter->isChecked());
    spnPicsMinW->setEnabled(chkResFilter->isChecked());
    // Called directly because the blocked combo box sent no change signal; it maps an unselected
    // -1 to the last entry.
    cmbSortListChange();
    Flicker->ApiKey = edtFlikrAPI->text();
    PhotoList->MinHeightFilter = spnPicsMinH->value();
    PhotoList->MinWidthFilter = spnPicsMinW->value();
    // The position is used as the table's row number through ThumbSizeLabel, so it must be 1..5.
    const int position = trkThumbSize->value();
    lblThumbSize->setText(ThumbSizeLabel(position));
    PhotoList->ThumbSize = position;
}

// Mirrors LoadSettings. The service values come from the client, the list and the window's fields
// rather than from controls, so they are written back as they were read unless something changed
// them.
void TfrmFlickr::SaveSettings() {
    TFlickrSettings settings;
    settings.Top = y();
    settings.Left = x();
    settings.Height = height();
    settings.Width = width();
    settings.Page = pgCtrl->currentIndex();
    settings.SearchText = edtSearchText->text();
    settings.PreviewWidth = pnlRight->width();
    settings.ResolutionFilter = chkResFilter->isChecked();
    settings.SortIndex = cmbSortList->currentIndex();
    settings.MinHeight = spnPicsMinH->value();
    settings.MinWidth = spnPicsMinW->value();
    settings.ThumbSize = trkThumbSize->value();
    settings.ApiKey = edtFlikrAPI->text();
    settings.OutputFolder = edtOutput->text();
    settings.SkipExisting = chkSkipExisting->isChecked();
    settings.Credits = chkCredits->isChecked();
    settings.LicenceIndex = cmbLicence->currentIndex();
    settings.RestHost = Flicker->RestHost;
    settings.ImageHostPattern = PhotoList->ImageHostPattern;
    settings.ParallelTransfers = FParallelTransfers;
    settings.CaFile = FCaFile;
    WriteFlickrSettings(SettingsFile(), settings);
}

// Hands the host, image-host pattern, parallel count and certificate file to the shared transfer
// engine; it is called again whenever any of the four changes.
void TfrmFlickr::ApplyTransferSettings() {
    ConfigureTransfers(TTransferEngine::Instance(), Flicker->RestHost, PhotoList->ImageHostPattern,
                       FParallelTransfers, FCaFile);
}

// ---------------------------------------------------------------------------
// The Settings page: each value reaches the client or the list as it changes

QString TfrmFlickr::ThumbSizeLabel(int Position) {
    // Position is 1-based over the five entries: position 1 reads row 0, position 5 reads row 4.
    return QString::fromUtf8(ThumbSizes[Position - 1].Label);
}

int TfrmFlickr::ThumbSizeSide(int Position) {
    return ThumbSizes[Position - 1].Side;
}

// Both sides get the same value, so cells stay square. Position 3, for example, gives 150x150
// cells. ComputeCellCount runs after the sizes are set, so it counts cells for the new side.
void TfrmFlickr::trkThumbSizeChange() {
    const int position = trkThumbSize->value();
    lblThumbSize->setText(ThumbSizeLabel(position));
    ThumbViewer->SetScrollBar(ScrollBar);
    ThumbViewer->SetThumbWidth(ThumbSizeSide(position));
    ThumbViewer->SetThumbHeight(ThumbSizeSide(position));
    ThumbViewer->ComputeCellCount();
    PhotoList->ThumbSize = position;
}

// The minimum-size spin boxes are only editable while the filter is on; LoadSettings repeats these
// three lines because its signals are blocked.
void TfrmFlickr::chkResFilterClick() {
    Flicker->FilterImages = chkResFilter->isChecked();
    spnPicsMinH->setEnabled(chkResFilter->isChecked());
    spnPicsMinW->setEnabled(chkResFilter->isChecked());
}

void TfrmFlickr::cmbSortListChange() {
    // No entry chosen asks for no particular order, as the empty entry does.
    const int index = cmbSortList->currentIndex();
    // With five entries and none chosen, index -1 becomes 4, the last entry.
    Flicker->SortBy = quint8(index >= 0 ? index : cmbSortList->count() - 1);
}

// The filter value goes straight to the result list; nothing else is refreshed here.
void TfrmFlickr::spnPicsMinHChange() {
    PhotoList->MinHeightFilter = spnPicsMinH->value();
}

void TfrmFlickr::spnPicsMinWChange() {
    PhotoList->MinWidthFilter = spnPicsMinW->value();
}

void TfrmFlickr::edtFlikrAPIChange() {
    Flicker->ApiKey = edtFlikrAPI->text();
}

// The dialog starts at the desktop when the box holds only spaces. Trail and ForceFolder run on
// the box's text whether or not a folder was chosen, so a cancelled dialog still passes the typed
// path through both.
void TfrmFlickr::btnBrowserClick() {
    QString folder = RemoveSpaces(edtOutput->text()).isEmpty() ? DesktopFolder() : edtOutput->text();
    if (SelectFolder(QStringLiteral("Select output folder"), folder, sdAllowCreate))
        edtOutput->setText(folder);
    edtOutput->setText(Trail(edtOutput->text()));
    ForceFolder(edtOutput->text());
}
