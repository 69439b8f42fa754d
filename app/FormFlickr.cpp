#include "app/FormFlickr.h"

#include "platform/CurlSession.h"
#include "platformgui/ExceptionDisplay.h"
#include "search/FlickrXMLParser.h"
#include "platform/IniFile.h"
#include "controls/InternetLabel.h"
#include "platform/OrvoExceptions.h"
#include "controls/OrvoSplitter.h"
#include "controls/OrvoStatusBar.h"
#include "foundation/OrvoTPU.h"
#include "viewer/OrvoThumbViewerM.h"
#include "foundation/cIO.h"
#include "controls/cIOSelectFolder.h"
#include "platformgui/cIOGui.h"
#include "app/frmFullPreview.h"
#include "search/uPhotoList.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>

namespace {

const QString AppName = QStringLiteral("Zenfara Framehaul");
const QString BuiltInKey = QStringLiteral("4b8b5c6e3d8e1229def878803aad1711");
const QString DefaultRestHost = QStringLiteral("https://api.flickr.com");
const QString DefaultImageHostPattern = QStringLiteral("https://farm{farm}.staticflickr.com");
const QString LearnMoreLink = QStringLiteral("https://www.flickr.com/services/api/misc.api_keys.html");
const QString HomePageLink = QStringLiteral("https://www.zenfara.com/framehaul");

constexpr int MinBoxSize = 32;
constexpr int MaxBoxSize = 12000;

struct TThumbSizeEntry {
    const char* Label;
    int Side;
};
// Track-bar position 1..5 -> size label text and viewer box side.
const TThumbSizeEntry ThumbSizes[] = {
    {"Small square 75x75", 75},
    {"Thumbnail, 100 on longest side", 100},
    {"Large square 150x150", 150},
    {"Small, 240 on longest side", 240},
    {"Small, 320 on longest side", 320},
};

const char* const SortCaptions[] = {
    "Popularity (Best first)", "Popularity (Less popular first)", "Relevance",
    "Date posted  (Oldest first)", "Date posted  (Newest first)", "Date taken  (Oldest first)",
    "Date taken  (Newest first)", "",
};
constexpr int SortEntries = 8;

// The longest file name, in bytes, that the common Linux file systems take,
// less room for the suffix the atomic save adds to its temporary file.
constexpr int MaxFileNameBytes = 255 - 16;

QIcon DrawIcon(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return QIcon(pixmap);
}

QIcon SearchIcon() {
    return DrawIcon([](QPainter& p) {
        p.setPen(QPen(QColor(0x20, 0x50, 0x90), 2.5));
        p.drawEllipse(QRectF(3, 3, 10, 10));
        p.setPen(QPen(QColor(0x20, 0x50, 0x90), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12.5, 12.5), QPointF(17, 17));
    });
}

QIcon DownloadIcon() {
    return DrawIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2E, 0x8B, 0x3C));
        p.drawRect(QRectF(7.5, 2, 5, 8));
        p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(17, 9), QPointF(10, 16)}));
        p.setBrush(QColor(0x50, 0x50, 0x50));
        p.drawRect(QRectF(3, 17, 14, 2));
    });
}

QIcon StopIcon() {
    return DrawIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC0, 0x20, 0x20));
        p.drawRoundedRect(QRectF(3, 3, 14, 14), 2, 2);
    });
}

QPixmap Logo() {
    QPixmap pixmap(128, 128);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 128);
    sky.setColorAt(0, QColor(0x1E, 0x5A, 0xA8));
    sky.setColorAt(1, QColor(0x7F, 0xC4, 0xF0));
    p.setBrush(sky);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 18, 18);
    p.setBrush(QColor(0x2F, 0x6B, 0x35));
    p.drawPolygon(QPolygonF({QPointF(4, 104), QPointF(44, 56), QPointF(70, 86), QPointF(90, 66),
                             QPointF(124, 104), QPointF(124, 106), QPointF(4, 106)}));
    p.setBrush(QColor(0xFF, 0xD7, 0x4A));
    p.drawEllipse(QRectF(86, 18, 22, 22));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(54);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(4, 4, 120, 92), Qt::AlignCenter, QStringLiteral("F"));
    return pixmap;
}

void SetBold(QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

// ---------------------------------------------------------------------------
// TPreviewImage

TPreviewImage::TPreviewImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imgPreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(1, 1);
}

void TPreviewImage::SetPicture(const QImage& picture) {
    FPicture = picture;
    update();
}

void TPreviewImage::Clear() {
    FPicture = QImage();
    update();
}

void TPreviewImage::LoadFromFile(const QString& fileName) {
    QImageReader reader(fileName);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull())
        throw EOrvoError(QStringLiteral("Cannot show %1: %2").arg(fileName, reader.errorString()));
    SetPicture(picture);
}

QRect TPreviewImage::PictureRect() const {
    if (FPicture.isNull())
        return QRect();
    QSize size = FPicture.size();
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TPreviewImage::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), FPicture);
}

void TPreviewImage::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Only the left button clicks, as on the image control the pane stands for.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

// ---------------------------------------------------------------------------
// TfrmFlickr: construction, layout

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

void TfrmFlickr::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pgCtrl = new QTabWidget(this);
    pgCtrl->setObjectName(QStringLiteral("pgCtrl"));
    layout->addWidget(pgCtrl);

    tabMain = CreateMainPage();
    tabSettings = CreateSettingsPage();
    tabAbout = CreateAboutPage();
    pgCtrl->addTab(tabMain, QStringLiteral("Wallpapers"));
    pgCtrl->addTab(tabSettings, QStringLiteral("Settings"));
    pgCtrl->addTab(tabAbout, QStringLiteral("About"));
}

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
    btnSearch = new QPushButton(SearchIcon(), QString(), page);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setToolTip(QStringLiteral("Search"));
    btnSearch->setIconSize(QSize(20, 20));
    btnSearch->setMinimumWidth(40);
    btnDownAll = new QPushButton(DownloadIcon(), QStringLiteral("&Download all"), page);
    btnDownAll->setObjectName(QStringLiteral("btnDownAll"));
    btnDownAll->setToolTip(QStringLiteral("Download ALL images."));
    btnStop = new QPushButton(StopIcon(), QStringLiteral("Sto&p"), page);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setToolTip(QStringLiteral("Stop searching or downloading any more pictures"));
    btnStop->setEnabled(false);
    bar->addWidget(lblSearch);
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
    ThumbViewer = new TOrvoThumbs(middle);
    ThumbViewer->setObjectName(QStringLiteral("ThumbViewer"));
    ThumbViewer->setToolTip(
        QStringLiteral("Press Click to show picture into 'Preview Panel' and Press Double Click to download that image"));
    ScrollBar = new QScrollBar(Qt::Vertical, middle);
    ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    ScrollBar->setMinimum(0);
    ScrollBar->setPageStep(1);
    OrvoSplitter = new TOrvoSplitter(middle);
    OrvoSplitter->setObjectName(QStringLiteral("OrvoSplitter"));
    OrvoSplitter->SetAlign(TOrvoSplitter::TAlign::alRight);
    OrvoSplitter->setFixedWidth(5);
    pnlRight = new QWidget(middle);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    pnlRight->setAutoFillBackground(true);
    {
        QPalette palette = pnlRight->palette();
        palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        pnlRight->setPalette(palette);
    }
    pnlRight->setFixedWidth(300);
    auto* pane = new QVBoxLayout(pnlRight);
    pane->setContentsMargins(2, 2, 2, 2);
    pane->setSpacing(2);
    imgPreview = new TPreviewImage(pnlRight);
    btnPrevFull = new QPushButton(QStringLiteral("Fullscreen preview"), pnlRight);
    btnPrevFull->setObjectName(QStringLiteral("btnPrevFull"));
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
    ProBarPicsLoading = new QProgressBar(StatusBar);
    ProBarPicsLoading->setObjectName(QStringLiteral("ProBarPicsLoading"));
    ProBarPicsLoading->setFixedSize(73, 17);
    ProBarPicsLoading->setTextVisible(false);
    ProBarPicsLoading->setRange(0, 100);
    ProBarPicsLoading->setValue(0);
    StatusBar->AddControl(ProBarPicsLoading);
    layout->addWidget(StatusBar);
    return page;
}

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
    cmbSortList->setPlaceholderText(QStringLiteral("Choose..."));
    for (const char* caption : SortCaptions)
        cmbSortList->addItem(QString::fromUtf8(caption));
    lblSortBy->setBuddy(cmbSortList);
    chkResFilter = new QCheckBox(QStringLiteral("Show only pictures with resolution over"), grboxSearchParam);
    chkResFilter->setObjectName(QStringLiteral("chkResFilter"));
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
    filter->addWidget(cmbSortList, 0, 1, 1, 3);
    filter->addWidget(chkResFilter, 1, 0, 1, 4);
    filter->addWidget(lblPicsMinW, 2, 0, Qt::AlignRight);
    filter->addWidget(spnPicsMinW, 2, 1);
    filter->addWidget(lblPicsMinH, 2, 2, Qt::AlignRight);
    filter->addWidget(spnPicsMinH, 2, 3);
    filter->setColumnStretch(1, 1);
    filter->setColumnStretch(3, 1);

    // Thumb size
    grboxThumbSize = new QGroupBox(QStringLiteral("Thumb size"), page);
    grboxThumbSize->setObjectName(QStringLiteral("grboxThumbSize"));
    auto* thumbs = new QVBoxLayout(grboxThumbSize);
    trkThumbSize = new QSlider(Qt::Horizontal, grboxThumbSize);
    trkThumbSize->setObjectName(QStringLiteral("trkThumbSize"));
    trkThumbSize->setRange(1, 5);
    trkThumbSize->setPageStep(1);
    trkThumbSize->setTickPosition(QSlider::TicksBelow);
    trkThumbSize->setTickInterval(1);
    trkThumbSize->setValue(4);
    lblThumbSize = new QLabel(QString::fromUtf8(ThumbSizes[3].Label), grboxThumbSize);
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
        QStringLiteral("Note : Pictures with resolution under the minimum resolution will not be downloaded."),
        grpDownload);
    lblNoteDownload->setObjectName(QStringLiteral("lblNoteDownload"));
    lblNoteDownload->setWordWrap(true);
    download->addWidget(Label1, 0, 0, 1, 2);
    download->addWidget(edtOutput, 1, 0);
    download->addWidget(btnBrowser, 1, 1);
    download->addWidget(lblNoteDownload, 2, 0, 1, 2);

    // Flickr key
    grpKey = new QGroupBox(QStringLiteral("Flickr key"), page);
    grpKey->setObjectName(QStringLiteral("grpKey"));
    auto* key = new QGridLayout(grpKey);
    lblFlikrAPI = new QLabel(QStringLiteral("Your Flickr key:"), grpKey);
    lblFlikrAPI->setObjectName(QStringLiteral("lblFlikrAPI"));
    edtFlikrAPI = new QLineEdit(BuiltInKey, grpKey);
    edtFlikrAPI->setObjectName(QStringLiteral("edtFlikrAPI"));
    const QString keyHint =
        QStringLiteral("Your Flickr API key. You can easily get one from Flickr if you don't already have one.");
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
    layout->setRowStretch(3, 1);
    return page;
}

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
        QStringLiteral("Use the 'Show only pictures with resolution over' checkbox to filter out low resolution "
                       "images."),
    }.join(QLatin1Char('\n')));

    layout->addLayout(left);
    layout->addWidget(mmoInfo, 1);
    return page;
}

void TfrmFlickr::BindHandlers() {
    const auto bind = [this](auto* sender, auto signal, void (TfrmFlickr::*handler)()) {
        connect(sender, signal, this, [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    bind(edtSearchText, &QLineEdit::textChanged, &TfrmFlickr::edtSearchTextChange);
    edtSearchText->installEventFilter(this);
    bind(btnSearch, &QPushButton::clicked, &TfrmFlickr::btnSearchClick);
    bind(btnDownAll, &QPushButton::clicked, &TfrmFlickr::btnDownloadAllClick);
    bind(btnStop, &QPushButton::clicked, &TfrmFlickr::btnStopClick);
    // The check runs once the scroll bar has taken its new position.
    connect(ScrollBar, &QScrollBar::actionTriggered, this, [this](int) {
        QMetaObject::invokeMethod(
            this, [this] { RunHandler([this] { ScrollBarScroll(); }); }, Qt::QueuedConnection);
    });
    ThumbViewer->OnClick = [this](QObject*) { RunHandler([this] { ThumbViewerClick(); }); };
    ThumbViewer->OnDblClick = [this](QObject*) { RunHandler([this] { ThumbViewerDblClick(); }); };
    bind(imgPreview, &TPreviewImage::Clicked, &TfrmFlickr::btnPrevFullClick);
    bind(btnPrevFull, &QPushButton::clicked, &TfrmFlickr::btnPrevFullClick);
    bind(trkThumbSize, &QSlider::valueChanged, &TfrmFlickr::trkThumbSizeChange);
    bind(chkResFilter, &QCheckBox::toggled, &TfrmFlickr::chkResFilterClick);
    bind(cmbSortList, &QComboBox::currentIndexChanged, &TfrmFlickr::cmbSortListChange);
    bind(spnPicsMinH, &QSpinBox::valueChanged, &TfrmFlickr::spnPicsMinHChange);
    bind(spnPicsMinW, &QSpinBox::valueChanged, &TfrmFlickr::spnPicsMinWChange);
    bind(edtFlikrAPI, &QLineEdit::textChanged, &TfrmFlickr::edtFlikrAPIChange);
    bind(btnBrowser, &QPushButton::clicked, &TfrmFlickr::btnBrowserClick);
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

bool TfrmFlickr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtSearchText && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        RunHandler([this, key] { edtSearchTextKeyDown(key); });
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Start and end

QString TfrmFlickr::DataFolder() {
    return AppDataFolder(AppName);
}

QString TfrmFlickr::SettingsFile() const {
    return GetIniFile(AppName);
}

void TfrmFlickr::FormCreate() {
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

void TfrmFlickr::ConfigureViewer() {
    ThumbViewer->SetScrollBar(ScrollBar);
    ThumbViewer->Progress = ProBarPicsLoading;
    ThumbViewer->SetCellSpacing(2);
    ThumbViewer->SetThumbHeight(72);
    ThumbViewer->SetThumbWidth(128);
    ThumbViewer->ComputeCellCount();
    ThumbViewer->LoadOrigSize = true;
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

void TfrmFlickr::ApplyWindowPlacement(int Top, int Left, int Height, int Width) {
    resize(Width, Height);
    QRect frame(QPoint(Left, Top), size());
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame))
            onScreen = true;
    // A position saved on a screen that is gone would open the window where no
    // one can reach it.
    if (!onScreen && QGuiApplication::primaryScreen()) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const int x = area.left() + qMax(0, (area.width() - frame.width()) / 2);
        const int y = area.top() + qMax(0, (area.height() - frame.height()) / 2);
        frame.moveTopLeft(QPoint(x, y));
    }
    move(frame.topLeft());
}

void TfrmFlickr::LoadSettings() {
    const TIniFile ini(SettingsFile());
    const QSignalBlocker blockers[] = {
        QSignalBlocker(edtSearchText), QSignalBlocker(chkResFilter), QSignalBlocker(cmbSortList),
        QSignalBlocker(edtFlikrAPI),   QSignalBlocker(spnPicsMinH),  QSignalBlocker(spnPicsMinW),
        QSignalBlocker(trkThumbSize),  QSignalBlocker(edtOutput),
    };

    const int top = ini.ReadInteger("MainForm", "Top", 100);
    const int left = ini.ReadInteger("MainForm", "Left", 100);
    const int height = ini.ReadInteger("MainForm", "Height", 450);
    const int width = ini.ReadInteger("MainForm", "Width", 840);
    ApplyWindowPlacement(top, left, height, width);
    const int page = ini.ReadInteger("MainForm", "pgCtrl", 0);
    pgCtrl->setCurrentIndex(page >= 0 && page < pgCtrl->count() ? page : 0);
    edtSearchText->setText(ini.ReadString("MainTab", "edtSearchText", QStringLiteral("wallpapers")));
    pnlRight->setFixedWidth(qMax(0, ini.ReadInteger("MainTab", "pnlRight", 300)));
    chkResFilter->setChecked(ini.ReadBool("Settings", "chkResFilter", false));
    const int sort = ini.ReadInteger("Settings", "cmbSortList", 0);
    // An index the list does not hold selects nothing, as the list would.
    cmbSortList->setCurrentIndex(sort >= 0 && sort < SortEntries ? sort : -1);
    edtFlikrAPI->setText(ini.ReadString("Settings", "edtFlikrAPI", BuiltInKey));
    spnPicsMinH->setValue(ini.ReadInteger("Settings", "spnPicsMinH", 0));
    spnPicsMinW->setValue(ini.ReadInteger("Settings", "spnPicsMinW", 0));
    trkThumbSize->setValue(ini.ReadInteger("Settings", "trkThumbSize", 1));
    edtOutput->setText(ini.ReadString("Settings", "edtOutput", DataFolder() + QStringLiteral("Downloaded")));
    Flicker->RestHost = ini.ReadString("Service", "RestHost", DefaultRestHost);
    PhotoList->ImageHostPattern = ini.ReadString("Service", "ImageHostPattern", DefaultImageHostPattern);
    FShownPhotos->ImageHostPattern = PhotoList->ImageHostPattern;

    if (!edtOutput->text().isEmpty())
        ForceFolder(edtOutput->text()); // a failure shows later, in the input check

    // The loaded values take effect as the controls' change handlers apply them.
    Flicker->SearchString = edtSearchText->text();
    Flicker->FilterImages = chkResFilter->isChecked();
    spnPicsMinH->setEnabled(chkResFilter->isChecked());
    spnPicsMinW->setEnabled(chkResFilter->isChecked());
    cmbSortListChange();
    Flicker->ApiKey = edtFlikrAPI->text();
    PhotoList->MinHeightFilter = spnPicsMinH->value();
    PhotoList->MinWidthFilter = spnPicsMinW->value();
    const int position = trkThumbSize->value();
    lblThumbSize->setText(QString::fromUtf8(ThumbSizes[position - 1].Label));
    PhotoList->ThumbSize = position;
}

void TfrmFlickr::SaveSettings() {
    TIniFile ini(SettingsFile());
    ini.WriteInteger("MainForm", "Top", y());
    ini.WriteInteger("MainForm", "Left", x());
    ini.WriteInteger("MainForm", "Height", height());
    ini.WriteInteger("MainForm", "Width", width());
    ini.WriteInteger("MainForm", "pgCtrl", pgCtrl->currentIndex());
    ini.WriteString("MainTab", "edtSearchText", edtSearchText->text());
    ini.WriteInteger("MainTab", "pnlRight", pnlRight->width());
    ini.WriteBool("Settings", "chkResFilter", chkResFilter->isChecked());
    ini.WriteInteger("Settings", "cmbSortList", cmbSortList->currentIndex());
    ini.WriteInteger("Settings", "spnPicsMinH", spnPicsMinH->value());
    ini.WriteInteger("Settings", "spnPicsMinW", spnPicsMinW->value());
    ini.WriteInteger("Settings", "trkThumbSize", trkThumbSize->value());
    ini.WriteString("Settings", "edtFlikrAPI", edtFlikrAPI->text());
    ini.WriteString("Settings", "edtOutput", edtOutput->text());
    ini.WriteString("Service", "RestHost", Flicker->RestHost);
    ini.WriteString("Service", "ImageHostPattern", PhotoList->ImageHostPattern);
    ini.UpdateFile();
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

QString TfrmFlickr::FitFileName(const QString& Name) {
    if (Name.toUtf8().size() <= MaxFileNameBytes)
        return Name;
    // The " - ID.jpg" tail tells photos apart: the title gives way.
    const qsizetype tailStart = Name.lastIndexOf(QStringLiteral(" - "));
    const QString tail = tailStart >= 0 ? Name.mid(tailStart) : Name.right(16);
    QString title = tailStart >= 0 ? Name.left(tailStart) : Name.left(Name.size() - tail.size());
    while (!title.isEmpty() && (title + tail).toUtf8().size() > MaxFileNameBytes) {
        title.chop(1);
        if (!title.isEmpty() && title.back().isHighSurrogate())
            title.chop(1);
    }
    return title.trimmed() + tail;
}

QString TfrmFlickr::ThumbPath(int Index) const {
    return ThumbsFolder() + FitFileName(PhotoList->GetName(Index));
}

QString TfrmFlickr::FullResPath(int Index) const {
    return FullResFolder() + FitFileName(PhotoList->GetName(Index));
}

QString TfrmFlickr::OutputPath(int Index) const {
    return OutputFolder() + FitFileName(PhotoList->GetName(Index));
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

namespace {

// GETs URL into Body on a worker thread while the window goes on handling its
// events (every few milliseconds, well within 250 ms), so that Stop and the
// other handlers work during the wait. Only a 2xx answer is a success: error
// statuses and redirects (which are not followed) fail, as does a transfer
// that Cancelled() ends.
bool HttpGet(const QString& URL, QByteArray& Body, const std::function<bool()>& Cancelled) {
    TCurlSession session;
    session.UserAgent = QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
    session.MaxRedirects = 0;
    TCurlResult result;
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = session.Get(URL, Body);
        done.store(true);
    }));
    worker->start();
    bool cancelled = false;
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!cancelled && Cancelled()) {
            session.Abort();
            cancelled = true;
        }
        worker->wait(QDeadlineTimer(20));
    }
    worker->wait();
    const bool ok = !cancelled && result.Complete && result.HttpStatus >= 200 && result.HttpStatus < 300;
    if (!ok)
        Body.clear();
    return ok;
}

} // namespace

void TfrmFlickr::WriteFileAtomically(const QString& FileName, const QByteArray& Data) {
    // The file appears under its name only when complete.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(Data) != Data.size() || !file.commit())
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
}

bool TfrmFlickr::HttpGetToFile(const QString& URL, const QString& FileName) {
    ORVO_ASSERT(!URL.isEmpty(), "FormFlickr");
    SetStatus(QStringLiteral("Downloading ") + FileName);
    QByteArray body;
    const int stopsBefore = FStops;
    ++FTransfers;
    bool ok = false;
    try {
        ok = HttpGet(URL, body, [this, stopsBefore] { return FStops != stopsBefore; });
    } catch (...) {
        --FTransfers;
        throw;
    }
    --FTransfers;
    if (FCloseRequested && FTransfers == 0 && !FCommandRunning)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    if (!ok) {
        SetStatus(QStringLiteral("Cannot download ") + FileName);
        return false;
    }
    WriteFileAtomically(FileName, body);
    SetStatus(QStringLiteral("Download done: ") + QFileInfo(FileName).fileName());
    return true;
}

bool TfrmFlickr::DownloadPhoto(int Index, const QString& FileName) {
    return HttpGetToFile(PhotoList->GetURL(Index), FileName);
}

bool TfrmFlickr::DownloadThumb(int Index, const QString& FileName) {
    return HttpGetToFile(PhotoList->GetThumbURL(Index), FileName);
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
                FShownByThumb.insert(path, FShownPhotos->Add(std::make_unique<TPhotoDetail>(*PhotoList->getRecord(i))));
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
    ++FStops; // ends the transfer in flight
    btnStop->setEnabled(false);
    // A running command gives the buttons back when it has ended.
    if (!FCommandRunning) {
        btnDownAll->setEnabled(true);
        btnSearch->setEnabled(true);
    }
    ProBarPicsLoading->setValue(0);
}

void TfrmFlickr::trkThumbSizeChange() {
    const int position = trkThumbSize->value();
    const TThumbSizeEntry& entry = ThumbSizes[position - 1];
    lblThumbSize->setText(QString::fromUtf8(entry.Label));
    ThumbViewer->SetScrollBar(ScrollBar);
    ThumbViewer->SetThumbWidth(entry.Side);
    ThumbViewer->SetThumbHeight(entry.Side);
    ThumbViewer->ComputeCellCount();
    PhotoList->ThumbSize = position;
}

void TfrmFlickr::chkResFilterClick() {
    Flicker->FilterImages = chkResFilter->isChecked();
    spnPicsMinH->setEnabled(chkResFilter->isChecked());
    spnPicsMinW->setEnabled(chkResFilter->isChecked());
}

void TfrmFlickr::cmbSortListChange() {
    // No entry chosen asks for no particular order, as the empty entry does.
    const int index = cmbSortList->currentIndex();
    Flicker->SortBy = quint8(index >= 0 ? index : SortEntries - 1);
}

void TfrmFlickr::spnPicsMinHChange() {
    PhotoList->MinHeightFilter = spnPicsMinH->value();
}

void TfrmFlickr::spnPicsMinWChange() {
    PhotoList->MinWidthFilter = spnPicsMinW->value();
}

void TfrmFlickr::edtFlikrAPIChange() {
    Flicker->ApiKey = edtFlikrAPI->text();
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
    const QString name = FitFileName(FShownPhotos->GetName(shown));
    const QString target = OutputFolder() + name;
    const QString cached = FullResFolder() + name;
    bool saved = false;
    if (!QFileInfo::exists(cached)) {
        saved = DownloadSelected(target);
    } else {
        QFile source(cached);
        if (!source.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(cached, source.errorString()));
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
    const QString cached = FullResFolder() + FitFileName(FShownPhotos->GetName(shown));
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

void TfrmFlickr::btnBrowserClick() {
    QString folder = RemoveSpaces(edtOutput->text()).isEmpty() ? DesktopFolder() : edtOutput->text();
    if (SelectFolder(QStringLiteral("Select output folder"), folder, sdAllowCreate))
        edtOutput->setText(folder);
    edtOutput->setText(Trail(edtOutput->text()));
    ForceFolder(edtOutput->text());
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
