// The main window's controls: what is where on each page, with its caption,
// hint and limits, and which handler each control calls.

#include "app/FormFlickr.h"

#include "app/Artwork.h"
#include "app/PreviewImage.h"
#include "controls/InternetLabel.h"
#include "controls/OrvoSplitter.h"
#include "controls/OrvoStatusBar.h"
#include "search/Licences.h"
#include "search/ServiceDefaults.h"
#include "viewer/OrvoThumbViewerM.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The page the key group's "Learn More" label opens; CreateSettingsPage hands it to lblInternet
// with SetLink.
const QString LearnMoreLink = QStringLiteral("https://www.flickr.com/services/api/misc.api_keys.html");
// The page the About page's "Home page" label opens.
const QString HomePageLink = QStringLiteral("https://www.zenfara.com/framehaul");

// Bounds of both minimum-size boxes: makeSizeBox gives each this range, and QSpinBox clamps any
// value set or typed outside it, including one loaded from the settings.
constexpr int MinBoxSize = 32;
constexpr int MaxBoxSize = 12000;

// The sort list's entries in the order of the service's sort codes; the empty
// last one asks for no particular order.
const char* const SortCaptions[] = {
    "Popularity (Best first)",
    "Popularity (Less popular first)",
    "Relevance",
    "Date posted  (Oldest first)",
    "Date posted  (Newest first)",
    "Date taken  (Oldest first)",
    "Date taken  (Newest first)",
    "",
};

} // namespace

// font() returns a copy, so the bold flag only takes effect once the copy is set back. The About
// page uses this for its title and its home-page label.
void TfrmFlickr::SetBold(QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

// Puts one tab widget over the whole window, with no margin, and fills it with the three pages.
// The page builders assign the public control fields, so those fields stay null until this runs,
// and BindHandlers and ConfigureViewer can only follow it.
void TfrmFlickr::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pgCtrl = new QTabWidget(this);
    pgCtrl->setObjectName(QStringLiteral("pgCtrl"));
    layout->addWidget(pgCtrl);

    // Each page is built without a parent; addTab reparents it into pgCtrl, which then owns it.
    // The add order fixes the tab indexes: Wallpapers 0, Settings 1, About 2.
    tabMain = CreateMainPage();
    tabSettings = CreateSettingsPage();
    tabAbout = CreateAboutPage();
    pgCtrl->addTab(tabMain, QStringLiteral("Wallpapers"));
    pgCtrl->addTab(tabSettings, QStringLiteral("Settings"));
    pgCtrl->addTab(tabAbout, QStringLiteral("About"));
}

// Builds the search bar on top, the viewer row in the middle with all the spare height, and the
// status bar below. It also builds the thumbnail menu and its actions. Nothing is connected here;
// BindHandlers does that once every control exists.
QWidget* TfrmFlickr::CreateMainPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabMain"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(2, 0, 4, 0);
    lblSearch = new QLabel(QStringLiteral("  Search:"), page);
    lblSearch->setObjectName(QStringLiteral("lblSearch"));
    edtSearchText = new QLineEdit(page);
    edtSearchText->setObjectName(QStringLiteral("edtSearchText"));
    edtSearchText->setToolTip(QStringLiteral("Search for images"));
    lblSearch->setBuddy(edtSearchText);
    // An icon-only button, so its tooltip and minimum width are what make it findable and
    // clickable.
    btnSearch = new QPushButton(SearchIcon(), QString(), page);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setToolTip(QStringLiteral("Search"));
    btnSearch->setIconSize(QSize(20, 20));
    btnSearch->setMinimumWidth(40);
    // The ampersands give Alt mnemonics: D for "Download all", P for Stop.
    btnDownAll = new QPushButton(DownloadIcon(), QStringLiteral("&Download all"), page);
    btnDownAll->setObjectName(QStringLiteral("btnDownAll"));
    btnDownAll->setToolTip(QStringLiteral("Download ALL images."));
    btnStop = new QPushButton(StopIcon(), QStringLiteral("Sto&p"), page);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setToolTip(QStringLiteral("Stop searching or downloading any more pictures"));
    // Stop starts disabled, because nothing is running before the first command.
    btnStop->setEnabled(false);
    bar->addWidget(lblSearch);
    // Stretch 1 gives the search box all the bar's spare width; the buttons keep their natural
    // size.
    bar->addWidget(edtSearchText, 1);
    bar->addWidget(btnSearch);
    bar->addWidget(btnDownAll);
    bar->addWidget(btnStop);
    layout->addLayout(bar);

    // Viewer, its scroll bar, the splitter and the preview pane side by side
    // with no gaps: the splitter finds the pane as the control that touches it.
    auto* middle = new QWidget(page);
    middle->setObjectName(QStringLiteral("pnlMiddle"));
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The viewer is added with stretch 1, so a wider window widens the grid while the preview pane
    // keeps its width.
    ThumbViewer = new TOrvoThumbs(middle);
    ThumbViewer->setObjectName(QStringLiteral("ThumbViewer"));
    ThumbViewer->setToolTip(QStringLiteral(
        "Press Click to show picture into 'Preview Panel' and Press Double Click to download that image"));
    ScrollBar = new QScrollBar(Qt::Vertical, middle);
    ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    ScrollBar->setMinimum(0);
    // Only the minimum and page step are set here. ConfigureViewer hands the bar to the viewer
    // with SetScrollBar, so the viewer handles the rest of the range.
    ScrollBar->setPageStep(1);
    OrvoSplitter = new TOrvoSplitter(middle);
    OrvoSplitter->setObjectName(QStringLiteral("OrvoSplitter"));
    // With right alignment the splitter works on its right-hand neighbour. The adds below must
    // therefore keep it directly before pnlRight, with zero spacing between them.
    OrvoSplitter->SetAlign(TOrvoSplitter::TAlign::alRight);
    OrvoSplitter->setFixedWidth(5);
    pnlRight = new QWidget(middle);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    pnlRight->setAutoFillBackground(true);
    {
        // The pane's grey background only shows because autofill is on; without it the Window
        // colour in the palette is not painted.
        QPalette palette = pnlRight->palette();
        palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        pnlRight->setPalette(palette);
    }
    // The pane starts 300 pixels wide and gets no stretch in the row.
    pnlRight->setFixedWidth(300);
    auto* pane = new QVBoxLayout(pnlRight);
    pane->setContentsMargins(2, 2, 2, 2);
    pane->setSpacing(2);
    imgPreview = new TPreviewImage(pnlRight);
    btnPrevFull = new QPushButton(QStringLiteral("Fullscreen preview"), pnlRight);
    btnPrevFull->setObjectName(QStringLiteral("btnPrevFull"));
    // The preview takes the pane's spare height; the Fullscreen button keeps its natural height
    // beneath it.
    pane->addWidget(imgPreview, 1);
    pane->addWidget(btnPrevFull);
    row->addWidget(ThumbViewer, 1);
    row->addWidget(ScrollBar);
    row->addWidget(OrvoSplitter);
    row->addWidget(pnlRight);
    layout->addWidget(middle, 1);

    StatusBar = new TorvoStatusBar(page);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->SetSimpleText(QStringLiteral("Ready.."));
    // The progress bar and the open-folder button are children of the status bar, which places
    // them through AddControl. ConfigureViewer gives the 0..100 bar to the viewer as its Progress.
    ProBarPicsLoading = new QProgressBar(StatusBar);
    ProBarPicsLoading->setObjectName(QStringLiteral("ProBarPicsLoading"));
    ProBarPicsLoading->setFixedSize(73, 17);
    ProBarPicsLoading->setTextVisible(false);
    ProBarPicsLoading->setRange(0, 100);
    ProBarPicsLoading->setValue(0);
    btnOpenOutput = new QPushButton(QStringLiteral("Open output folder"), StatusBar);
    btnOpenOutput->setObjectName(QStringLiteral("btnOpenOutput"));
    btnOpenOutput->setFlat(true);
    btnOpenOutput->setToolTip(QStringLiteral("Shows the output folder in the file manager"));
    btnOpenOutput->hide();
    StatusBar->AddControl(btnOpenOutput);
    StatusBar->AddControl(ProBarPicsLoading);
    layout->addWidget(StatusBar);

    // The menu is parented to the viewer, so it goes away with it. ThumbViewerContextMenu pops it
    // up after selecting the cell under the pointer.
    mnuThumb = new QMenu(ThumbViewer);
    mnuThumb->setObjectName(QStringLiteral("mnuThumb"));
    actPreview = mnuThumb->addAction(QStringLiteral("Preview"));
    actPreview->setObjectName(QStringLiteral("actPreview"));
    // Return and keypad Enter both preview. They fire only while the viewer has focus, since the
    // action carries a widget shortcut and is added to the viewer. Enter in the search box
    // therefore still reaches edtSearchTextKeyDown through the event filter.
    actPreview->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    actPreview->setShortcutContext(Qt::WidgetShortcut);
    ThumbViewer->addAction(actPreview);
    actDownload = mnuThumb->addAction(QStringLiteral("Download"));
    actDownload->setObjectName(QStringLiteral("actDownload"));
    // Save is a window shortcut added to the window itself, so it works wherever focus is in the
    // window, and it saves the selected photo the way a double-click does.
    actDownload->setShortcut(QKeySequence::Save);
    actDownload->setShortcutContext(Qt::WindowShortcut);
    addAction(actDownload);
    mnuThumb->addSeparator();
    actOpenPage = mnuThumb->addAction(QStringLiteral("Open the photo's page in the browser"));
    actOpenPage->setObjectName(QStringLiteral("actOpenPage"));
    actCopyLink = mnuThumb->addAction(QStringLiteral("Copy the photo's page link"));
    actCopyLink->setObjectName(QStringLiteral("actCopyLink"));
    // With a custom policy the viewer emits customContextMenuRequested instead of showing a
    // default menu; BindHandlers routes that signal to ThumbViewerContextMenu.
    ThumbViewer->setContextMenuPolicy(Qt::CustomContextMenu);
    return page;
}

// Lays the page out as a two-column grid. The filter and thumb-size groups sit on the left; the
// download and key groups sit on the right, with the sample-key note under them. The empty row 3
// takes all the spare height, so the groups stay at the top.
QWidget* TfrmFlickr::CreateSettingsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabSettings"));
    auto* layout = new QGridLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(8);

    // Filter options
    grboxSearchParam = new QGroupBox(QStringLiteral("Filter Options"), page);
    grboxSearchParam->setObjectName(QStringLiteral("grboxSearchParam"));
    auto* filter = new QGridLayout(grboxSearchParam);
    lblSortBy = new QLabel(QStringLiteral("Sort result by:"), grboxSearchParam);
    lblSortBy->setObjectName(QStringLiteral("lblSortBy"));
    lblSortBy->setToolTip(QStringLiteral("Sets the order in which to sort returned photos"));
    cmbSortList = new QComboBox(grboxSearchParam);
    cmbSortList->setObjectName(QStringLiteral("cmbSortList"));
    cmbSortList->setToolTip(QStringLiteral("Sort results by..."));
    // The placeholder shows only while no entry is current.
    cmbSortList->setPlaceholderText(QStringLiteral("Choose..."));
    // Entry i stands for the service's sort code i, so the captions must keep SortCaptions' order;
    // the trailing empty entry asks for no order.
    for (const char* caption : SortCaptions)
        cmbSortList->addItem(QString::fromUtf8(caption));
    lblSortBy->setBuddy(cmbSortList);
    chkResFilter = new QCheckBox(QStringLiteral("Show only pictures with resolution over"), grboxSearchParam);
    chkResFilter->setObjectName(QStringLiteral("chkResFilter"));
    // Both boxes get the same bounds and start value. They start disabled, matching the resolution
    // checkbox, which starts unchecked.
    const auto makeSizeBox = [this](const QString& name) {
        auto* box = new QSpinBox(grboxSearchParam);
        box->setObjectName(name);
        box->setRange(MinBoxSize, MaxBoxSize);
        box->setValue(777);
        box->setEnabled(false);
        return box;
    };
    lblPicsMinW = new QLabel(QStringLiteral("Width"), grboxSearchParam);
    lblPicsMinW->setObjectName(QStringLiteral("lblPicsMinW"));
    spnPicsMinW = makeSizeBox(QStringLiteral("spnPicsMinW"));
    lblPicsMinH = new QLabel(QStringLiteral("Height"), grboxSearchParam);
    lblPicsMinH->setObjectName(QStringLiteral("lblPicsMinH"));
    spnPicsMinH = makeSizeBox(QStringLiteral("spnPicsMinH"));
    lblPicsMinW->setBuddy(spnPicsMinW);
    lblPicsMinH->setBuddy(spnPicsMinH);
    filter->addWidget(lblSortBy, 0, 0);
    // Row 0 holds the sort label with the list spanning columns 1 to 3. Row 2 pairs Width and
    // Height across columns 0 to 3. Columns 1 and 3 stretch so the boxes share the spare width.
    filter->addWidget(cmbSortList, 0, 1, 1, 3);
    filter->addWidget(chkResFilter, 1, 0, 1, 4);
    filter->addWidget(lblPicsMinW, 2, 0, Qt::AlignRight);
    filter->addWidget(spnPicsMinW, 2, 1);
    filter->addWidget(lblPicsMinH, 2, 2, Qt::AlignRight);
    filter->addWidget(spnPicsMinH, 2, 3);
    lblLicence = new QLabel(QStringLiteral("Licence:"), grboxSearchParam);
    lblLicence->setObjectName(QStringLiteral("lblLicence"));
    cmbLicence = new QComboBox(grboxSearchParam);
    cmbLicence->setObjectName(QStringLiteral("cmbLicence"));
    cmbLicence->setToolTip(QStringLiteral("Only photos whose licence allows what you need"));
    // Items are added in LicenceGroups() order, so combo index i is the group at position i of
    // that list.
    for (const TLicenceGroup group : LicenceGroups())
        cmbLicence->addItem(LicenceGroupCaption(group));
    lblLicence->setBuddy(cmbLicence);
    filter->addWidget(lblLicence, 3, 0);
    filter->addWidget(cmbLicence, 3, 1, 1, 3);
    filter->setColumnStretch(1, 1);
    filter->setColumnStretch(3, 1);

    // Thumb size
    grboxThumbSize = new QGroupBox(QStringLiteral("Thumb size"), page);
    grboxThumbSize->setObjectName(QStringLiteral("grboxThumbSize"));
    auto* thumbs = new QVBoxLayout(grboxThumbSize);
    trkThumbSize = new QSlider(Qt::Horizontal, grboxThumbSize);
    trkThumbSize->setObjectName(QStringLiteral("trkThumbSize"));
    // Positions 1 to 5 are the ones ThumbSizeLabel and ThumbSizeSide take. setValue(4) runs before
    // any handler can be connected, so trkThumbSizeChange does not run here and the label is built
    // with ThumbSizeLabel(4) to match.
    trkThumbSize->setRange(1, 5);
    trkThumbSize->setPageStep(1);
    trkThumbSize->setTickPosition(QSlider::TicksBelow);
    trkThumbSize->setTickInterval(1);
    trkThumbSize->setValue(4);
    lblThumbSize = new QLabel(ThumbSizeLabel(4), grboxThumbSize);
    lblThumbSize->setObjectName(QStringLiteral("lblThumbSize"));
    lblThumbSize->setAlignment(Qt::AlignCenter);
    thumbs->addWidget(trkThumbSize);
    thumbs->addWidget(lblThumbSize);

    // Download
    grpDownload = new QGroupBox(QStringLiteral("Download"), page);
    grpDownload->setObjectName(QStringLiteral("grpDownload"));
    auto* download = new QGridLayout(grpDownload);
    Label1 = new QLabel(QStringLiteral("Output folder"), grpDownload);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtOutput = new QLineEdit(grpDownload);
    edtOutput->setObjectName(QStringLiteral("edtOutput"));
    Label1->setBuddy(edtOutput);
    btnBrowser = new QPushButton(QStringLiteral("Browse"), grpDownload);
    btnBrowser->setObjectName(QStringLiteral("btnBrowser"));
    lblNoteDownload = new QLabel(
        QStringLiteral(
            "Note : Pictures with resolution under the minimum resolution will not be downloaded."),
        grpDownload);
    lblNoteDownload->setObjectName(QStringLiteral("lblNoteDownload"));
    lblNoteDownload->setWordWrap(true);
    download->addWidget(Label1, 0, 0, 1, 2);
    download->addWidget(edtOutput, 1, 0);
    download->addWidget(btnBrowser, 1, 1);
    // Rows 2 to 4 under the folder row hold the note and the two checkboxes, each spanning both
    // columns.
    chkSkipExisting = new QCheckBox(QStringLiteral("Skip photos already in the output folder"), grpDownload);
    chkSkipExisting->setObjectName(QStringLiteral("chkSkipExisting"));
    chkSkipExisting->setToolTip(QStringLiteral(
        "\"Download all\" leaves a photo alone when its file is already in the output folder"));
    download->addWidget(lblNoteDownload, 2, 0, 1, 2);
    download->addWidget(chkSkipExisting, 3, 0, 1, 2);
    chkCredits = new QCheckBox(QStringLiteral("Record author and licence"), grpDownload);
    chkCredits->setObjectName(QStringLiteral("chkCredits"));
    chkCredits->setToolTip(QStringLiteral(
        "Writes the author and the licence into each saved photo and into credits.csv in the output folder"));
    download->addWidget(chkCredits, 4, 0, 1, 2);

    // Flickr key
    grpKey = new QGroupBox(QStringLiteral("Flickr key"), page);
    grpKey->setObjectName(QStringLiteral("grpKey"));
    auto* key = new QGridLayout(grpKey);
    lblFlikrAPI = new QLabel(QStringLiteral("Your Flickr key:"), grpKey);
    lblFlikrAPI->setObjectName(QStringLiteral("lblFlikrAPI"));
    // The key box starts with ServiceDefaults::ApiKey, which is the key the sample-key note below
    // refers to.
    edtFlikrAPI = new QLineEdit(ServiceDefaults::ApiKey, grpKey);
    edtFlikrAPI->setObjectName(QStringLiteral("edtFlikrAPI"));
    const QString keyHint = QStringLiteral(
        "Your Flickr API key. You can easily get one from Flickr if you don't already have one.");
    edtFlikrAPI->setToolTip(keyHint);
    lblFlikrAPI->setToolTip(keyHint);
    lblFlikrAPI->setBuddy(edtFlikrAPI);
    lblInternet = new TInternetLabel(grpKey);
    lblInternet->setObjectName(QStringLiteral("lblInternet"));
    lblInternet->setText(QStringLiteral("Learn More"));
    lblInternet->SetLink(LearnMoreLink);
    key->addWidget(lblFlikrAPI, 0, 0, 1, 2);
    key->addWidget(edtFlikrAPI, 1, 0);
    key->addWidget(lblInternet, 1, 1);
    key->setColumnStretch(0, 1);

    // The note is a direct child of the page and sits under the key group in column 1, row 2.
    lblSampleKey = new QLabel(
        QStringLiteral("The key above is a sample key. If searching fails, get a personal key from "
                       "the Flickr web site and enter it here."),
        page);
    lblSampleKey->setObjectName(QStringLiteral("lblSampleKey"));
    lblSampleKey->setAlignment(Qt::AlignCenter);
    lblSampleKey->setWordWrap(true);

    layout->addWidget(grboxSearchParam, 0, 0);
    layout->addWidget(grboxThumbSize, 1, 0);
    layout->addWidget(grpDownload, 0, 1);
    layout->addWidget(grpKey, 1, 1);
    layout->addWidget(lblSampleKey, 2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    // Row 3 holds nothing; stretching it pushes every group to the top of the page.
    layout->setRowStretch(3, 1);
    return page;
}

// Stacks the logo, name, version and home-page link on the left, and puts read-only usage text on
// the right with all the spare width. lblVersion is left empty here.
QWidget* TfrmFlickr::CreateAboutPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabAbout"));
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);

    auto* left = new QVBoxLayout;
    imgFramehaulLogo = new QLabel(page);
    imgFramehaulLogo->setObjectName(QStringLiteral("imgFramehaulLogo"));
    imgFramehaulLogo->setFixedSize(128, 128);
    imgFramehaulLogo->setPixmap(Logo());
    Label2 = new QLabel(QStringLiteral("FRAMEHAUL"), page);
    Label2->setObjectName(QStringLiteral("Label2"));
    SetBold(Label2);
    Label2->setAlignment(Qt::AlignHCenter);
    lblVersion = new QLabel(page);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignHCenter);
    lblHomePage = new TInternetLabel(page);
    lblHomePage->setObjectName(QStringLiteral("lblHomePage"));
    lblHomePage->setText(QStringLiteral("Home page"));
    lblHomePage->SetLink(HomePageLink);
    SetBold(lblHomePage);
    lblHomePage->setAlignment(Qt::AlignHCenter);
    left->addWidget(imgFramehaulLogo, 0, Qt::AlignHCenter);
    left->addWidget(Label2);
    left->addWidget(lblVersion);
    left->addWidget(lblHomePage);
    left->addStretch(1);

    mmoInfo = new QPlainTextEdit(page);
    mmoInfo->setObjectName(QStringLiteral("mmoInfo"));
    mmoInfo->setReadOnly(true);
    mmoInfo->setFrameShape(QFrame::NoFrame);
    {
        QPalette palette = mmoInfo->palette();
        palette.setColor(QPalette::Base, QColor(0xFD, 0xFD, 0xFD));
        mmoInfo->setPalette(palette);
    }
    // Each list entry becomes one line once joined with '\n'; the empty QStrings give the blank
    // lines between sections.
    mmoInfo->setPlainText(QStringList{
        QStringLiteral("HOW TO  USE IT"),
        QString(),
        QStringLiteral("Enter the search text and press 'Search'."),
        QStringLiteral("Click an image to view it in 'Preview Panel' or to see more details about it."),
        QStringLiteral("Click on 'Preview Fullscreen' button to view it fullscreen. "),
        QStringLiteral("Double click an image to download it."),
        QStringLiteral("Click the 'Download all' button to download all images returned by your search "
                       "(attention there might be thousands of images)."),
        QString(),
        QStringLiteral(
            "Use the 'Show only pictures with resolution over' checkbox to filter out low resolution "
            "images."),
    }
                              .join(QLatin1Char('\n')));

    layout->addLayout(left);
    layout->addWidget(mmoInfo, 1);
    return page;
}

// Ties the viewer to the scroll bar and the progress bar, then sets the spacing and the 128×72
// thumb box. ComputeCellCount comes after those setters, so the count it makes uses them. It can
// only run after CreateMainPage has made both the viewer and the bar.
void TfrmFlickr::ConfigureViewer() {
    ThumbViewer->SetScrollBar(ScrollBar);
    ThumbViewer->Progress = ProBarPicsLoading;
    ThumbViewer->SetCellSpacing(2);
    ThumbViewer->SetThumbHeight(72);
    ThumbViewer->SetThumbWidth(128);
    ThumbViewer->ComputeCellCount();
    ThumbViewer->LoadOrigSize = true;
}

// Which handler each control calls. Every handler runs through RunHandler, so
// an exception it raises is shown and the window stays usable.
void TfrmFlickr::BindHandlers() {
    // Connects a signal to a member handler with the window as context, so the connection ends
    // when the window is destroyed. The handler takes no arguments, so a signal's text, index or
    // checked value is dropped and each handler reads the control itself.
    const auto bind = [this](auto* sender, auto signal, void (TfrmFlickr::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    bind(edtSearchText, &QLineEdit::textChanged, &TfrmFlickr::edtSearchTextChange);
    // textChanged carries no keys, so key presses in the search box come in through eventFilter.
    edtSearchText->installEventFilter(this);
    bind(btnSearch, &QPushButton::clicked, &TfrmFlickr::btnSearchClick);
    bind(btnDownAll, &QPushButton::clicked, &TfrmFlickr::btnDownloadAllClick);
    bind(btnStop, &QPushButton::clicked, &TfrmFlickr::btnStopClick);
    // The check runs once the scroll bar has taken its new position.
    connect(ScrollBar, &QScrollBar::actionTriggered, this, [this](int) {
        // The action code is ignored; every step, page or drag action queues one ScrollBarScroll
        // call.
        QMetaObject::invokeMethod(
            this, [this] { RunHandler([this] { ScrollBarScroll(); }); }, Qt::QueuedConnection);
    });
    // OnClick and OnDblClick are the viewer's own callbacks rather than Qt signals, so bind cannot
    // be used; the sender argument is ignored.
    ThumbViewer->OnClick = [this](QObject*) { RunHandler([this] { ThumbViewerClick(); }); };
    ThumbViewer->OnDblClick = [this](QObject*) { RunHandler([this] { ThumbViewerDblClick(); }); };
    // Clicking the preview image and pressing the Fullscreen button run the same handler.
    bind(imgPreview, &TPreviewImage::Clicked, &TfrmFlickr::btnPrevFullClick);
    bind(btnPrevFull, &QPushButton::clicked, &TfrmFlickr::btnPrevFullClick);
    bind(trkThumbSize, &QSlider::valueChanged, &TfrmFlickr::trkThumbSizeChange);
    bind(chkResFilter, &QCheckBox::toggled, &TfrmFlickr::chkResFilterClick);
    bind(cmbSortList, &QComboBox::currentIndexChanged, &TfrmFlickr::cmbSortListChange);
    bind(spnPicsMinH, &QSpinBox::valueChanged, &TfrmFlickr::spnPicsMinHChange);
    bind(spnPicsMinW, &QSpinBox::valueChanged, &TfrmFlickr::spnPicsMinWChange);
    bind(edtFlikrAPI, &QLineEdit::textChanged, &TfrmFlickr::edtFlikrAPIChange);
    bind(btnBrowser, &QPushButton::clicked, &TfrmFlickr::btnBrowserClick);
    bind(btnOpenOutput, &QPushButton::clicked, &TfrmFlickr::btnOpenOutputClick);
    // The menu and keyboard actions reuse the click and double-click handlers, so preview and save
    // behave the same whichever way the user asks for them.
    bind(actPreview, &QAction::triggered, &TfrmFlickr::ThumbViewerClick);
    bind(actDownload, &QAction::triggered, &TfrmFlickr::ThumbViewerDblClick);
    bind(actOpenPage, &QAction::triggered, &TfrmFlickr::OpenPhotoPage);
    bind(actCopyLink, &QAction::triggered, &TfrmFlickr::CopyPhotoLink);
    // Pos is copied into the inner lambda and stays in viewer coordinates, as
    // ThumbViewerContextMenu expects.
    connect(ThumbViewer, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { RunHandler([this, Pos] { ThumbViewerContextMenu(Pos); }); });
}

// Only key presses in the search box are acted on: each one's key code goes to
// edtSearchTextKeyDown. The event is never consumed, because the base filter returns false, so the
// box still receives and types the key.
bool TfrmFlickr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtSearchText && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        RunHandler([this, key] { edtSearchTextKeyDown(key); });
    }
    return QWidget::eventFilter(watched, event);
}
