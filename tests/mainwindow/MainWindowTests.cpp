/*
 * Drives the main window through its widgets and public members to check how it starts, how it
 * reads and writes its settings file, how it checks input before a search or download, and how it
 * reacts to clicks, keys and thrown errors. Each test builds a fresh window through the fixture,
 * which first points XDG_DATA_HOME at a temporary folder, so the window's settings file and cache
 * folders land there and nothing carries over between tests. Tests that need a saved state either
 * write settings text before Open or close one window and open a second, since the window reads
 * the file while it is built and writes it when closed. Message boxes the window raises are
 * collected by a recorder that the tests read, and modal windows are answered by timers that poll
 * for them.
 */
#include "search/FlickrXMLParser.h"
#include "app/FormFlickr.h"
#include "app/PreviewImage.h"
#include "controls/InternetLabel.h"
#include "net/TransferEngine.h"
#include "platform/BuildVersion.h"
#include "platform/IniFile.h"
#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"
#include "controls/OrvoStatusBar.h"
#include "foundation/OrvoTPU.h"
#include "viewer/OrvoThumbViewerM.h"
#include "foundation/cIO.h"
#include "controls/cIOSelectFolder.h"
#include "app/frmFullPreview.h"
#include "search/ServiceDefaults.h"
#include "search/uPhotoList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <memory>

namespace {

// Compared against both the key box and the client's key, to show that a first start fills in the
// built-in key.
const QString DefaultKey = ServiceDefaults::ApiKey;

// Each test gets a data folder of its own through XDG_DATA_HOME.
class MainWindowTest : public ::testing::Test {
  protected:
    // Stops the test before anything runs if the temporary folder could not be made; the old value
    // is kept so TearDown can restore it for later tests in the same process.
    void SetUp() override {
        ASSERT_TRUE(FHome.isValid());
        FOldHome = qgetenv("XDG_DATA_HOME");
        // encodeName gives the path in the local 8-bit file name encoding that environment
        // variables hold.
        qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.path()));
    }
    void TearDown() override {
        // The window is destroyed while XDG_DATA_HOME still points at the test's folder, so
        // anything it does on destruction stays inside that folder; FHome, declared first, is
        // destroyed last and removes the folder.
        FWindow.reset();
        qputenv("XDG_DATA_HOME", FOldHome);
    }

    // The data folder where the tests expect the window to keep its files, with a trailing slash
    // so file names can be appended directly.
    QString DataFolder() const { return FHome.path() + QStringLiteral("/Zenfara Framehaul/"); }
    QString SettingsPath() const { return DataFolder() + QStringLiteral("Zenfara Framehaul.ini"); }

    // Writes raw settings text before Open, creating the data folder first, because the window
    // reads the file only while it is built; the text is written byte for byte, so malformed
    // values reach the window's parser unchanged.
    void WriteSettings(const QByteArray& text) {
        QDir().mkpath(DataFolder());
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Returns an empty string when the file does not exist, so a comparison against expected text
    // fails instead of stopping the test.
    QString ReadSettingsText() const {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // 840 x 450, fitted to the screen (the test platform's is 800 wide).
    static QSize DefaultSize() {
        // boundedTo takes the smaller value in each dimension: on an 800-wide screen 840 x 450
        // becomes 800 x 450, and the height is cut only on a screen shorter than 450.
        return QSize(840, 450).boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size());
    }

    // make_unique runs before the assignment, so the new window reads the settings while any
    // previous window still exists; the old one is destroyed only after that.
    TfrmFlickr& Open() {
        FWindow = std::make_unique<TfrmFlickr>();
        return *FWindow;
    }

    // The per-test data home; SetUp checks that it was created.
    QTemporaryDir FHome;
    QByteArray FOldHome;
    // Collects each message box the window raises, with its kind, caption and text; tests read it
    // through Messages() and empty it with Clear() between cases.
    TMessageRecorder FMessages;
    // Owns the window under test; Open replaces it and TearDown destroys it.
    std::unique_ptr<TfrmFlickr> FWindow;
};

} // namespace

// Opens with no settings file, so each value checked here is the window's own default.
TEST_F(MainWindowTest, FirstStartUsesTheDefaults) {
    TfrmFlickr& w = Open();
    EXPECT_EQ(w.pos(), QPoint(100, 100));
    EXPECT_EQ(w.size(), DefaultSize());
    EXPECT_EQ(w.pgCtrl->currentIndex(), 0);
    EXPECT_EQ(w.pgCtrl->tabText(0), "Wallpapers");
    EXPECT_EQ(w.edtSearchText->text(), "wallpapers");
    EXPECT_EQ(w.Flicker->SearchString, "wallpapers");
    // Both minimum boxes start at their lower limit of 32 and disabled, matching the unticked
    // resolution filter they belong to.
    for (QSpinBox* box : {w.spnPicsMinH, w.spnPicsMinW}) {
        EXPECT_EQ(box->value(), 32);
        EXPECT_FALSE(box->isEnabled());
    }
    EXPECT_FALSE(w.chkResFilter->isChecked());
    EXPECT_FALSE(w.Flicker->FilterImages);
    EXPECT_EQ(w.PhotoList->MinHeightFilter, 32);
    EXPECT_EQ(w.cmbSortList->currentIndex(), 0);
    EXPECT_EQ(w.Flicker->SortBy, 0);
    EXPECT_EQ(w.trkThumbSize->value(), 1);
    EXPECT_EQ(w.lblThumbSize->text(), "Small square 75x75");
    EXPECT_EQ(w.PhotoList->ThumbSize, 1);
    EXPECT_EQ(w.edtFlikrAPI->text(), DefaultKey);
    EXPECT_EQ(w.Flicker->ApiKey, DefaultKey);
    // The output folder defaults to a subfolder of the data folder and, like both cache folders,
    // exists on disk once the window is built.
    EXPECT_EQ(w.edtOutput->text(), DataFolder() + "Downloaded");
    EXPECT_TRUE(QFileInfo(DataFolder() + "Downloaded").isDir());
    EXPECT_TRUE(QFileInfo(w.ThumbsFolder()).isDir());
    EXPECT_TRUE(QFileInfo(w.FullResFolder()).isDir());
    EXPECT_EQ(w.ThumbsFolder(), DataFolder() + "Thumbs/");
    EXPECT_EQ(w.FullResFolder(), DataFolder() + "FullResolution/");
    EXPECT_EQ(w.pnlRight->width(), 300);
    EXPECT_FALSE(w.btnStop->isEnabled());
    EXPECT_TRUE(w.btnSearch->isEnabled());
    EXPECT_TRUE(w.btnDownAll->isEnabled());
    EXPECT_EQ(w.StatusText(), "Ready..");
    EXPECT_EQ(w.lblVersion->text(), "Version: " + AppVersion());
    EXPECT_EQ(w.Flicker->RestHost, ServiceDefaults::RestHost);
    EXPECT_EQ(w.PhotoList->ImageHostPattern, ServiceDefaults::ImageHostPattern);
    // The client must point at the very list object the window owns.
    EXPECT_TRUE(w.Flicker->PhotoList == w.PhotoList.get());
    EXPECT_FALSE(w.Busy());
    EXPECT_FALSE(w.chkSkipExisting->isChecked()) << "Download all overwrites unless asked not to";
    EXPECT_EQ(w.cmbLicence->currentText(), "Any licence");
    EXPECT_FALSE(w.chkCredits->isChecked()) << "files stay as the service sent them";
    EXPECT_TRUE(FMessages.Messages().empty());
    EXPECT_FALSE(QFile::exists(SettingsPath())) << "settings are written at exit only";
}

// Settings read at start must reach the list, the client and the label, not only the controls that
// show them.
TEST_F(MainWindowTest, LoadedValuesTakeEffectWithoutTouchingTheControls) {
    WriteSettings(
        "[Settings]\ntrkThumbSize=4\ncmbSortList=4\nchkResFilter=1\nspnPicsMinH=600\nspnPicsMinW=800\n");
    TfrmFlickr& w = Open();
    EXPECT_EQ(w.PhotoList->ThumbSize, 4);
    EXPECT_EQ(w.lblThumbSize->text(), "Small, 240 on longest side");
    EXPECT_EQ(w.Flicker->SortBy, 4);
    // Sort index 4 must produce the sort term at the end of the request URL; the URL is printed if
    // the check fails.
    EXPECT_TRUE(w.Flicker->SearchURL().endsWith("&sort=date-posted-desc"))
        << w.Flicker->SearchURL().toStdString();
    EXPECT_TRUE(w.Flicker->FilterImages);
    // The loaded filter flag also enables the minimum boxes, as ticking the box by hand does.
    EXPECT_TRUE(w.spnPicsMinH->isEnabled());
    EXPECT_EQ(w.PhotoList->MinHeightFilter, 600);
    EXPECT_EQ(w.PhotoList->MinWidthFilter, 800);
    // The viewer starts with its own boxes whatever size the settings hold.
    EXPECT_EQ(w.ThumbViewer->ThumbWidth, 128);
    EXPECT_EQ(w.ThumbViewer->ThumbHeight, 72);
}

// Values that are not numbers (abc, an empty value, 300x) fall back to the defaults, and numbers
// outside a control's range are clamped to it.
TEST_F(MainWindowTest, ValuesOutOfRangeOrNotNumbersAreBroughtIntoRange) {
    WriteSettings("[MainForm]\nTop=abc\nLeft=\nHeight=300x\npgCtrl=9\n[MainTab]\npnlRight=-40\n"
                  "[Settings]\ntrkThumbSize=99\ncmbSortList=12\nspnPicsMinH=50000\nspnPicsMinW=-3\n");
    TfrmFlickr& w = Open();
    EXPECT_EQ(w.pos(), QPoint(100, 100));
    EXPECT_EQ(w.size(), DefaultSize());
    // pgCtrl=9 names no tab, and the window falls back to the first one.
    EXPECT_EQ(w.pgCtrl->currentIndex(), 0);
    // pnlRight=-40 gives width 0, the lower end, rather than the default 300.
    EXPECT_EQ(w.pnlRight->width(), 0);
    // 99 is clamped to the slider's maximum of 5, and the list and label follow the clamped value,
    // not the stored one.
    EXPECT_EQ(w.trkThumbSize->value(), 5);
    EXPECT_EQ(w.PhotoList->ThumbSize, 5);
    EXPECT_EQ(w.lblThumbSize->text(), "Small, 320 on longest side");
    // 50000 is clamped to the box maximum of 12000 and -3 to its minimum of 32.
    EXPECT_EQ(w.spnPicsMinH->value(), 12000);
    EXPECT_EQ(w.spnPicsMinW->value(), 32);
    // No entry chosen: the placeholder shows and the requests ask for no order.
    EXPECT_EQ(w.cmbSortList->currentIndex(), -1);
    // With no entry current, SortBy gives an empty sort term, so the URL ends in a bare sort
    // parameter.
    EXPECT_TRUE(w.Flicker->SearchURL().endsWith("&sort=")) << w.Flicker->SearchURL().toStdString();
}

// Closing the window writes each value, and a second window built from that file gets them back,
// including values set directly on the client and the list.
TEST_F(MainWindowTest, SettingsWrittenByOneWindowAreReadByTheNext) {
    // The space in the folder name checks that paths survive the trip through the settings file
    // intact.
    const QString output = FHome.path() + "/out put";
    {
        TfrmFlickr& w = Open();
        w.move(130, 90);
        w.resize(700, 500);
        w.pgCtrl->setCurrentIndex(2);
        // Leading, trailing and doubled blanks are kept as typed, both in the box and in the
        // client's search string.
        w.edtSearchText->setText("  red  car ");
        w.pnlRight->setFixedWidth(222);
        w.chkResFilter->setChecked(true);
        w.cmbSortList->setCurrentIndex(7);
        w.spnPicsMinH->setValue(640);
        w.spnPicsMinW->setValue(1280);
        w.trkThumbSize->setValue(3);
        w.edtFlikrAPI->setText("my-own-key");
        w.edtOutput->setText(output);
        w.Flicker->RestHost = "http://127.0.0.1:9";
        w.PhotoList->ImageHostPattern = "http://127.0.0.1:9/farm{farm}";
        // close() must return true, meaning the window accepted the close and wrote its settings;
        // the reset then destroys it, so the next Open reads the fresh file.
        EXPECT_TRUE(w.close());
        FWindow.reset();
    }
    TfrmFlickr& w = Open();
    EXPECT_EQ(w.pos(), QPoint(130, 90));
    EXPECT_EQ(w.size(), QSize(700, 500));
    EXPECT_EQ(w.pgCtrl->currentIndex(), 2);
    EXPECT_EQ(w.edtSearchText->text(), "  red  car ");
    EXPECT_EQ(w.Flicker->SearchString, "  red  car ");
    EXPECT_EQ(w.pnlRight->width(), 222);
    EXPECT_TRUE(w.chkResFilter->isChecked());
    EXPECT_EQ(w.cmbSortList->currentIndex(), 7);
    EXPECT_EQ(w.Flicker->SortBy, 7);
    EXPECT_EQ(w.spnPicsMinH->value(), 640);
    EXPECT_EQ(w.spnPicsMinW->value(), 1280);
    EXPECT_EQ(w.trkThumbSize->value(), 3);
    EXPECT_EQ(w.lblThumbSize->text(), "Large square 150x150");
    EXPECT_EQ(w.edtFlikrAPI->text(), "my-own-key");
    EXPECT_EQ(w.Flicker->ApiKey, "my-own-key");
    EXPECT_EQ(w.edtOutput->text(), output);
    // Start creates the folder named in the settings, not only the default one.
    EXPECT_TRUE(QFileInfo(output).isDir()) << "the output folder is made at start";
    EXPECT_EQ(w.Flicker->RestHost, "http://127.0.0.1:9");
    EXPECT_EQ(w.PhotoList->ImageHostPattern, "http://127.0.0.1:9/farm{farm}");
}

// The whole file is compared as text, so section order, key order and the exact form of each value
// are all part of what the window must write.
TEST_F(MainWindowTest, WrittenFileHoldsEveryKeyInOrder) {
    {
        TfrmFlickr& w = Open();
        w.edtSearchText->setText("sea");
        EXPECT_TRUE(w.close());
        FWindow.reset();
    }
    // arg() fills %1 to %6 in argument order, so %5 takes the width and %6 the height; with the
    // 800 x 450 default of an 800-wide screen, Height=450 is written before Width=800.
    const QString expected =
        QStringLiteral("[MainForm]\nTop=100\nLeft=100\nHeight=%6\nWidth=%5\npgCtrl=0\n"
                       "[MainTab]\nedtSearchText=sea\npnlRight=300\n"
                       "[Settings]\nchkResFilter=0\ncmbSortList=0\ncmbLicence=0\nspnPicsMinH=32\nspnPicsMinW="
                       "32\ntrkThumbSize=1\n"
                       "edtFlikrAPI=%1\nedtOutput=%2\nchkSkipExisting=0\nchkCredits=0\n"
                       "[Service]\nRestHost=%3\nImageHostPattern=%4\nParallelTransfers=6\nCaFile=\n")
            .arg(DefaultKey, DataFolder() + "Downloaded", ServiceDefaults::RestHost,
                 ServiceDefaults::ImageHostPattern, QString::number(DefaultSize().width()),
                 QString::number(DefaultSize().height()));
    EXPECT_EQ(ReadSettingsText(), expected);
}

// The [Service] values reach the program's transfer engine. The image host
// pattern that older versions wrote as their default (every file holds it, as
// the file is written whole) becomes today's; a pattern of the user's own stays.
TEST_F(MainWindowTest, ServiceSettingsReachTheTransferEngineAndTheFormerImageHostIsMoved) {
    const auto text = [](const TTransferEndpoint& Endpoint) {
        return QStringLiteral("%1://%2:%3").arg(Endpoint.Scheme, Endpoint.Host).arg(Endpoint.Port);
    };
    // Each case gives the file's [Service] text, empty for no file at all, and the values the
    // window must use and then write back at close.
    const struct {
        const char* Name;
        QByteArray Service; // the file's [Service] section; empty: no file
        QString RestHost;
        QString Pattern; // as read, and as written back at exit
        int Parallel;
        QString CaFile;
    } cases[] = {
        {"first start", "", ServiceDefaults::RestHost, ServiceDefaults::ImageHostPattern, 6, ""},
        {"former default",
         "[Service]\nImageHostPattern=https://farm{farm}.staticflickr.com\nParallelTransfers=3\n"
         "CaFile=/etc/framehaul/ca.pem\n",
         ServiceDefaults::RestHost, ServiceDefaults::ImageHostPattern, 3, "/etc/framehaul/ca.pem"},
        {"own farm pattern",
         "[Service]\nRestHost=http://127.0.0.1:8\nImageHostPattern=http://127.0.0.1:9/farm{farm}\n",
         "http://127.0.0.1:8", "http://127.0.0.1:9/farm{farm}", 6, ""},
        {"one farm of the former hosts", "[Service]\nImageHostPattern=https://farm5.staticflickr.com\n",
         ServiceDefaults::RestHost, "https://farm5.staticflickr.com", 6, ""},
    };
    // Pins today's default pattern, which the former-default case expects in place of the pattern
    // it wrote.
    EXPECT_EQ(ServiceDefaults::ImageHostPattern, "https://live.staticflickr.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the previous case's file so each case starts only from its own text; the first
        // case therefore runs as a real first start.
        QFile::remove(SettingsPath());
        if (!c.Service.isEmpty())
            WriteSettings(c.Service);
        TfrmFlickr& w = Open();
        EXPECT_EQ(w.Flicker->RestHost, c.RestHost);
        EXPECT_EQ(w.PhotoList->ImageHostPattern, c.Pattern);
        // The engine is one shared instance, so the options read after Open are the ones this
        // window set while it was built.
        const TTransferEngineOptions engine = TTransferEngine::Instance().Options();
        QStringList endpoints;
        for (const TTransferEndpoint& endpoint : engine.Endpoints)
            endpoints << text(endpoint);
        // The endpoints must list the REST host first and the image host second, each reduced from
        // its URL.
        EXPECT_EQ(endpoints, QStringList({text(TTransferEndpoint::FromUrl(c.RestHost)),
                                          text(TTransferEndpoint::FromUrl(c.Pattern))}));
        EXPECT_EQ(engine.ParallelTransfers, c.Parallel);
        EXPECT_EQ(engine.CaFile, c.CaFile);
        // FRAMEHAUL_VERSION_TEXT is a string literal, joined to the prefix at compile time.
        EXPECT_EQ(engine.UserAgent, QStringLiteral("Framehaul/" FRAMEHAUL_VERSION_TEXT));
        EXPECT_TRUE(w.close());
        FWindow.reset();
        // Reads back the file written at close: a moved pattern must be stored in its new form and
        // a user's own values unchanged.
        const TIniFile written(SettingsPath());
        EXPECT_EQ(written.ReadString("Service", "ImageHostPattern", "?"), c.Pattern);
        EXPECT_EQ(written.ReadInteger("Service", "ParallelTransfers", -1), c.Parallel);
        EXPECT_EQ(written.ReadString("Service", "CaFile", "?"), c.CaFile);
    }
}

// Each case sets the three inputs, runs ValidateInput from the first tab, and checks the result,
// the tab left showing and at most one box.
TEST_F(MainWindowTest, ValidateInputOutcomes) {
    struct Case {
        const char* Name;
        QString SearchText;
        QString Key;
        QString Output; // "<missing>" names a folder that does not exist
        bool Result;
        int Page;
        QString Caption; // empty: no box
        QString Text;
    };
    const QString missing = FHome.path() + "/not-there";
    const QString ok = FHome.path() + "/out";
    // Only the ok folder is made; the missing one is never created, so its case must fail.
    QDir().mkpath(ok);
    // Blank text stays on the first tab with a box; an empty key moves to the settings tab with no
    // box; output problems also move there, with a warning whose path gains a trailing slash.
    const Case cases[] = {
        {"blank text", "   ", DefaultKey, ok, false, 0, "Framehaul", "Please input a search criteria."},
        {"inner blanks", " red car ", DefaultKey, ok, true, 0, "", ""},
        {"empty key", "sea", "", ok, false, 1, "", ""},
        {"empty output", "sea", DefaultKey, "", false, 1, "Warning",
         "Output folder is empty.\r\nPlease choose an output folder."},
        {"missing output", "sea", DefaultKey, missing, false, 1, "Warning",
         "Folder " + missing + "/ doesn't exist!\r\nPlease select a valid output folder."},
    };
    TfrmFlickr& w = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.Clear();
        // Going back to the first tab before each case makes the page check show where
        // ValidateInput itself moved.
        w.pgCtrl->setCurrentIndex(0);
        w.edtSearchText->setText(c.SearchText);
        w.edtFlikrAPI->setText(c.Key);
        w.edtOutput->setText(c.Output);
        EXPECT_EQ(w.ValidateInput(), c.Result);
        EXPECT_EQ(w.pgCtrl->currentIndex(), c.Page);
        if (c.Caption.isEmpty()) {
            EXPECT_TRUE(FMessages.Messages().empty());
        } else {
            // ASSERT ends the case when the count is wrong, so the [0] reads below stay in range.
            ASSERT_EQ(FMessages.Messages().size(), 1u);
            EXPECT_EQ(FMessages.Messages()[0].Caption, c.Caption);
            EXPECT_EQ(FMessages.Messages()[0].Text, c.Text);
        }
    }
    // The search box feeds the client on each edit, whatever the check returns, so the last text
    // set, sea, is what the client holds.
    EXPECT_EQ(w.Flicker->SearchString, "sea");
}

// An empty key raises no box; the key note on the settings tab becomes a bold red upper-case
// prompt instead.
TEST_F(MainWindowTest, EmptyKeyMarksTheKeyNoteInBoldRed) {
    TfrmFlickr& w = Open();
    w.edtFlikrAPI->clear();
    EXPECT_FALSE(w.ValidateInput());
    EXPECT_EQ(w.pgCtrl->currentWidget(), w.tabSettings);
    EXPECT_EQ(w.lblSampleKey->text(), "PLEASE INSERT A FLICKR API KEY");
    EXPECT_TRUE(w.lblSampleKey->font().bold());
    EXPECT_EQ(w.lblSampleKey->palette().color(QPalette::WindowText), QColor(Qt::red));
}

// ValidateInput looks at the folder on each call, so the same path passes once it exists.
TEST_F(MainWindowTest, MissingOutputFolderPassesOnceCreated) {
    TfrmFlickr& w = Open();
    const QString folder = FHome.path() + "/later";
    w.edtOutput->setText(folder);
    EXPECT_FALSE(w.ValidateInput());
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(w.ValidateInput());
}

TEST_F(MainWindowTest, ViewerShowsFourByFourCellsInItsDesignedArea) {
    TfrmFlickr& w = Open();
    TOrvoThumbs* viewer = w.ThumbViewer;
    w.show();
    // The viewer's geometry settles only once the window is shown and exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The viewer takes what the window gives beyond the fixed parts around it.
    w.resize(w.size() + QSize(528, 356) - viewer->viewport()->size());
    // The resize grows the window by exactly the gap between the wanted and the current viewport
    // size, since the parts around the viewer keep theirs; layout then settles through the event
    // loop, so this waits up to three seconds and prints the actual size on failure.
    ASSERT_TRUE(QTest::qWaitFor([viewer] { return viewer->viewport()->size() == QSize(528, 356); }, 3000))
        << viewer->viewport()->width() << "x" << viewer->viewport()->height();
    EXPECT_EQ(viewer->TextHeight, 13);
    // The numbers fit together: four columns of 132 fill the width of 528 and four rows of 89 fill
    // 356; 132 is also the 128 box plus twice the spacing of 2, and 89 is 72 plus the text height
    // of 13 plus 4.
    EXPECT_EQ(viewer->DefaultColWidth(), 132);
    EXPECT_EQ(viewer->DefaultRowHeight(), 89);
    EXPECT_EQ(viewer->ColCount(), 4);
    EXPECT_EQ(viewer->RowCount(), 4);
    EXPECT_EQ(viewer->VisibleCells, 16);
    EXPECT_TRUE(viewer->LoadOrigSize);
    // The viewer drives the window's own scroll bar and progress bar rather than ones of its own.
    EXPECT_EQ(viewer->ScrollBar(), w.ScrollBar);
    EXPECT_EQ(viewer->Progress.data(), w.ProBarPicsLoading);
    EXPECT_EQ(viewer->CellSpacing, 2);
}

TEST_F(MainWindowTest, ThumbSizeTrackBarSetsLabelViewerBoxesAndList) {
    TfrmFlickr& w = Open();
    const struct {
        int Position;
        const char* Label;
        int Side;
    } cases[] = {{1, "Small square 75x75", 75},
                 {2, "Thumbnail, 100 on longest side", 100},
                 {3, "Large square 150x150", 150},
                 {4, "Small, 240 on longest side", 240},
                 {5, "Small, 320 on longest side", 320}};
    for (const auto& c : cases) {
        // Moves the slider elsewhere first, because a QSlider emits valueChanged only when the
        // value changes; without this, position 1, the start value, would update nothing.
        w.trkThumbSize->setValue(c.Position == 1 ? 2 : 1);
        w.trkThumbSize->setValue(c.Position);
        EXPECT_EQ(w.lblThumbSize->text(), c.Label);
        // Each position gives square viewer boxes with the side named in its label.
        EXPECT_EQ(w.ThumbViewer->ThumbWidth, c.Side);
        EXPECT_EQ(w.ThumbViewer->ThumbHeight, c.Side);
        EXPECT_EQ(w.PhotoList->ThumbSize, c.Position);
    }
}

// Each control updates the client or the list straight away through its signal, with no search
// run; unticking the filter disables the boxes again.
TEST_F(MainWindowTest, SettingsControlsFeedClientAndList) {
    TfrmFlickr& w = Open();
    w.edtSearchText->setText("blue  sky");
    EXPECT_EQ(w.Flicker->SearchString, "blue  sky");
    w.chkResFilter->setChecked(true);
    EXPECT_TRUE(w.Flicker->FilterImages);
    EXPECT_TRUE(w.spnPicsMinH->isEnabled());
    EXPECT_TRUE(w.spnPicsMinW->isEnabled());
    w.spnPicsMinH->setValue(700);
    w.spnPicsMinW->setValue(900);
    EXPECT_EQ(w.PhotoList->MinHeightFilter, 700);
    EXPECT_EQ(w.PhotoList->MinWidthFilter, 900);
    w.cmbSortList->setCurrentIndex(2);
    EXPECT_EQ(w.Flicker->SortBy, 2);
    w.chkResFilter->setChecked(false);
    EXPECT_FALSE(w.spnPicsMinH->isEnabled());
    EXPECT_FALSE(w.Flicker->FilterImages);
    w.edtFlikrAPI->setText("abc");
    EXPECT_EQ(w.Flicker->ApiKey, "abc");
}

// A saved position that puts the window wholly off the primary screen is moved onto it; the size
// stays the default because none was saved.
TEST_F(MainWindowTest, PositionOffEveryScreenMovesOntoThePrimaryScreen) {
    WriteSettings("[MainForm]\nTop=-9000\nLeft=25000\n");
    TfrmFlickr& w = Open();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.intersects(QRect(w.pos(), w.size())));
    EXPECT_EQ(w.size(), DefaultSize());

    // A window partly on screen stays where the user left it.
    WriteSettings("[MainForm]\nTop=-20\nLeft=-300\n");
    // A position that still overlaps the screen is kept as saved, negative coordinates included.
    TfrmFlickr& again = Open();
    EXPECT_EQ(again.pos(), QPoint(-300, -20));
}

// A size saved on a larger monitor, or one that is no size at all, is fitted
// to the screen the window opens on: every control stays reachable.
TEST_F(MainWindowTest, SavedSizeIsFittedToTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The second case stores the largest int value for both sides; the window must still open
    // within the screen.
    const struct {
        const char* Name;
        const char* Settings;
    } cases[] = {
        {"a larger monitor", "[MainForm]\nTop=0\nLeft=0\nWidth=7680\nHeight=4320\n"},
        {"no size at all", "[MainForm]\nTop=0\nLeft=0\nWidth=2147483647\nHeight=2147483647\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteSettings(c.Settings);
        TfrmFlickr& w = Open();
        EXPECT_LE(w.width(), screen.width());
        EXPECT_LE(w.height(), screen.height());
        // Fitting to the screen must not take the window below its own minimum width.
        EXPECT_GE(w.width(), w.minimumWidth());
        EXPECT_TRUE(screen.contains(QRect(w.pos(), w.size()))) << "the whole window is on the screen";
    }
}

// Every search empties the program's caches: an output folder inside them is
// refused before anything is downloaded there.
TEST_F(MainWindowTest, AnOutputFolderInsideTheCachesIsRefused) {
    TfrmFlickr& w = Open();
    // Both the thumbs folder itself and a folder nested in the full-resolution cache are refused,
    // so the check covers paths below a cache, not only equal ones.
    for (const QString& cache : {w.ThumbsFolder(), w.FullResFolder() + "mine/"}) {
        SCOPED_TRACE(cache.toStdString());
        FMessages.Clear();
        QDir().mkpath(cache);
        w.edtOutput->setText(cache);
        EXPECT_FALSE(w.ValidateInput());
        ASSERT_EQ(FMessages.Messages().size(), 1u);
        EXPECT_TRUE(FMessages.Messages()[0].Text.contains("inside the program's cache"))
            << FMessages.Messages()[0].Text.toStdString();
        EXPECT_EQ(w.pgCtrl->currentWidget(), w.tabSettings);
    }
    FMessages.Clear();
    // A sibling of the caches under the same data folder is accepted; this DataFolder() is the
    // window's static one, not the fixture's.
    w.edtOutput->setText(TfrmFlickr::DataFolder() + "Downloaded/");
    QDir().mkpath(w.edtOutput->text());
    EXPECT_TRUE(w.ValidateInput());
    EXPECT_TRUE(FMessages.Messages().empty());
}

TEST_F(MainWindowTest, LayoutCaptionsHintsAndLimits) {
    TfrmFlickr& w = Open();
    EXPECT_EQ(w.windowTitle(), "Framehaul utility for Zenfara Wallpaper");
    EXPECT_EQ(w.minimumSize(), QSize(500, 446));
    EXPECT_EQ(QStringList({w.pgCtrl->tabText(0), w.pgCtrl->tabText(1), w.pgCtrl->tabText(2)}),
              QStringList({"Wallpapers", "Settings", "About"}));
    EXPECT_EQ(w.pgCtrl->widget(0), w.tabMain);
    EXPECT_EQ(w.pgCtrl->widget(1), w.tabSettings);
    EXPECT_EQ(w.pgCtrl->widget(2), w.tabAbout);

    struct Text {
        QWidget* Control;
        QString Caption;
        QString Hint;
    };
    // Returns the visible text of labels, buttons, group boxes and line edits and an empty string
    // for any other widget, so the rows for the viewer and the combo box check only their hints.
    const auto caption = [](QWidget* c) -> QString {
        if (auto* l = qobject_cast<QLabel*>(c))
            return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(c))
            return b->text();
        if (auto* g = qobject_cast<QGroupBox*>(c))
            return g->title();
        if (auto* e = qobject_cast<QLineEdit*>(c))
            return e->text();
        return QString();
    };
    const Text texts[] = {
        {w.lblSearch, "  Search:", ""},
        {w.edtSearchText, "wallpapers", "Search for images"},
        {w.btnSearch, "", "Search"},
        {w.btnDownAll, "&Download all", "Download ALL images."},
        {w.btnStop, "Sto&p", "Stop searching or downloading any more pictures"},
        {w.ThumbViewer, "",
         "Press Click to show picture into 'Preview Panel' and Press Double Click to download that image"},
        {w.btnPrevFull, "Fullscreen preview", ""},
        {w.grboxSearchParam, "Filter Options", ""},
        {w.lblSortBy, "Sort result by:", "Sets the order in which to sort returned photos"},
        {w.cmbSortList, "", "Sort results by..."},
        {w.chkResFilter, "Show only pictures with resolution over", ""},
        {w.lblPicsMinW, "Width", ""},
        {w.lblPicsMinH, "Height", ""},
        {w.grboxThumbSize, "Thumb size", ""},
        {w.grpDownload, "Download", ""},
        {w.Label1, "Output folder", ""},
        {w.btnBrowser, "Browse", ""},
        {w.lblNoteDownload,
         "Note : Pictures with resolution under the minimum resolution will not be downloaded.", ""},
        {w.grpKey, "Flickr key", ""},
        {w.lblFlikrAPI, "Your Flickr key:", ""},
        {w.edtFlikrAPI, DefaultKey,
         "Your Flickr API key. You can easily get one from Flickr if you don't already have one."},
        {w.lblInternet, "Learn More", ""},
        {w.Label2, "FRAMEHAUL", ""},
        {w.lblHomePage, "Home page", ""},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.Control->objectName().toStdString());
        EXPECT_EQ(caption(t.Control), t.Caption);
        // An empty hint in the table means the tool tip is not checked, not that it must be empty.
        if (!t.Hint.isEmpty()) {
            EXPECT_EQ(t.Control->toolTip(), t.Hint);
        }
    }

    // Sort list: seven orders and an empty entry under a placeholder.
    ASSERT_EQ(w.cmbSortList->count(), 8);
    EXPECT_EQ(w.cmbSortList->itemText(0), "Popularity (Best first)");
    EXPECT_EQ(w.cmbSortList->itemText(3), "Date posted  (Oldest first)");
    EXPECT_EQ(w.cmbSortList->itemText(6), "Date taken  (Newest first)");
    EXPECT_EQ(w.cmbSortList->itemText(7), "");
    // The eighth entry is empty; the placeholder shows when no entry is current, as after the
    // out-of-range sort index in the test above.
    EXPECT_EQ(w.cmbSortList->placeholderText(), "Choose...");
    for (QSpinBox* box : {w.spnPicsMinH, w.spnPicsMinW}) {
        // These are the limits the out-of-range test clamps to.
        EXPECT_EQ(box->minimum(), 32);
        EXPECT_EQ(box->maximum(), 12000);
    }
    EXPECT_EQ(w.trkThumbSize->minimum(), 1);
    EXPECT_EQ(w.trkThumbSize->maximum(), 5);
    EXPECT_EQ(w.lblThumbSize->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(w.lblSampleKey->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(w.ScrollBar->orientation(), Qt::Vertical);
    EXPECT_EQ(w.ProBarPicsLoading->size(), QSize(73, 17));
    EXPECT_EQ(w.ProBarPicsLoading->parentWidget(), w.StatusBar);
    EXPECT_TRUE(w.Label2->font().bold());
    EXPECT_TRUE(w.lblHomePage->font().bold());
    EXPECT_EQ(w.imgFramehaulLogo->size(), QSize(128, 128));
    EXPECT_FALSE(w.imgFramehaulLogo->pixmap().isNull());

    EXPECT_TRUE(w.mmoInfo->isReadOnly());
    EXPECT_EQ(w.mmoInfo->palette().color(QPalette::Base), QColor(0xFD, 0xFD, 0xFD));
    // The help text, split on newlines, must have exactly nine lines, the second one empty.
    const QStringList lines = w.mmoInfo->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "HOW TO  USE IT");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[4], "Click on 'Preview Fullscreen' button to view it fullscreen. ");
    EXPECT_EQ(
        lines[8],
        "Use the 'Show only pictures with resolution over' checkbox to filter out low resolution images.");
}

TEST_F(MainWindowTest, AccessKeysReachTheirButtons) {
    TfrmFlickr& w = Open();
    w.show();
    w.activateWindow();
    // Key events reach the window only once it is active, so the test waits for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.edtOutput->clear(); // the input check then stops both commands at once
    EXPECT_EQ(w.btnDownAll->shortcut(), QKeySequence("Alt+D"));
    EXPECT_EQ(w.btnStop->shortcut(), QKeySequence("Alt+P"));
    // Sent to the window handle so the key press goes through the window and is matched against
    // the shortcuts.
    QTest::keyClick(w.windowHandle(), Qt::Key_D, Qt::AltModifier);
    // A button pressed by its access key clicks after a short animation.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !FMessages.Messages().empty(); }, 2000));
    // Only Download all ran: Stop was never pressed, and the empty output stopped the command at
    // its input check with one box.
    ASSERT_EQ(FMessages.Messages().size(), 1u);
    EXPECT_EQ(FMessages.Messages()[0].Text, "Output folder is empty.\r\nPlease choose an output folder.");
}

TEST_F(MainWindowTest, AnExceptionInAHandlerIsShownAndTheWindowStaysUsable) {
    TfrmFlickr& w = Open();
    // RunHandler runs the callable and turns the EOrvoError thrown inside it into one Error box
    // whose text is the exception's message.
    TfrmFlickr::RunHandler([] { throw EOrvoError("Cannot obtain photo nodes"); });
    ASSERT_EQ(FMessages.Messages().size(), 1u);
    EXPECT_EQ(FMessages.Messages()[0].Kind, TMessageKind::Error);
    EXPECT_EQ(FMessages.Messages()[0].Caption, "Error");
    EXPECT_EQ(FMessages.Messages()[0].Text, "Cannot obtain photo nodes");
    // The slider still updates the label afterwards, so the window goes on working.
    w.trkThumbSize->setValue(2);
    EXPECT_EQ(w.lblThumbSize->text(), "Thumbnail, 100 on longest side");
}

TEST_F(MainWindowTest, CacheFolderThatCannotBeMadeIsReportedAndStartGoesOn) {
    // A file where the cache folder belongs makes the folder impossible.
    QDir().mkpath(DataFolder());
    // An empty file named Thumbs sits where the cache folder goes, so the window cannot create
    // that folder.
    QFile blocker(DataFolder() + "Thumbs");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TfrmFlickr& w = Open();
    // The failure gives exactly one Error box, and start carries on: the other cache folder is
    // made and the version label is set.
    ASSERT_EQ(FMessages.Messages().size(), 1u);
    EXPECT_EQ(FMessages.Messages()[0].Caption, "Error");
    EXPECT_TRUE(FMessages.Messages()[0].Text.startsWith("Cannot create folder: "))
        << FMessages.Messages()[0].Text.toStdString();
    EXPECT_TRUE(QFileInfo(w.FullResFolder()).isDir());
    EXPECT_EQ(w.lblVersion->text(), "Version: " + AppVersion());
}

TEST_F(MainWindowTest, LongTitlesGiveNamesWithinTheFileSystemLimit) {
    TfrmFlickr& w = Open();
    auto photo = std::make_unique<TPhotoDetail>();
    photo->ID = "9876543210";
    // 300 characters of two bytes each make 600 bytes in UTF-8, so the title has to be shortened
    // to fit.
    photo->Title = QString(300, QChar(0x00E9)); // two bytes each in UTF-8
    w.PhotoList->Add(std::move(photo));
    const QString name = QFileInfo(w.OutputPath(0)).fileName();
    // The title part is cut while the separator, photo ID and extension stay whole, and the length
    // is counted in UTF-8 bytes, not characters.
    EXPECT_TRUE(name.endsWith(" - 9876543210.jpg"));
    EXPECT_LE(name.toUtf8().size(), MaxFileNameBytes);
    QFile file(w.OutputPath(0));
    // Opening the file for writing shows the file system accepts the shortened name; the file
    // lands under the temporary data home.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << "the shortened name must be usable";

    auto shortOne = std::make_unique<TPhotoDetail>();
    shortOne->ID = "42";
    shortOne->Title = "a b c";
    w.PhotoList->Add(std::move(shortOne));
    // A short title is kept whole: title, space-dash-space, ID, then .jpg, inside the thumbs
    // folder.
    EXPECT_EQ(w.ThumbPath(1), w.ThumbsFolder() + "a b c - 42.jpg");
}

TEST_F(MainWindowTest, ClicksOnAViewerWithoutPicturesDoNothingButSayNothingWasSaved) {
    TfrmFlickr& w = Open();
    // With an empty list, a click changes neither the status nor the preview.
    w.ThumbViewer->OnClick(w.ThumbViewer);
    EXPECT_EQ(w.StatusText(), "Ready..");
    EXPECT_FALSE(w.imgPreview->HasPicture());
    w.ThumbViewer->OnDblClick(w.ThumbViewer);
    // A double click still sets a status starting with Saved, while the output folder stays empty
    // and no box appears.
    EXPECT_TRUE(w.StatusText().startsWith("Saved ")) << w.StatusText().toStdString();
    EXPECT_TRUE(QDir(w.OutputFolder()).isEmpty());
    EXPECT_TRUE(FMessages.Messages().empty());
}

TEST_F(MainWindowTest, OnlyALeftClickOnThePreviewOpensTheFullScreenView) {
    TfrmFlickr& w = Open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    w.imgPreview->SetPicture(picture);
    // Closes the full-screen view, which waits modally, as soon as it is shown.
    int opened = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&w, &opened] {
        if (w.FullPreview() && w.FullPreview()->isVisible()) {
            ++opened;
            w.FullPreview()->close();
        }
    });
    closer.start(50);
    // Right and middle clicks must not open the view, so opened stays 0.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton})
        QTest::mouseClick(w.imgPreview, button);
    EXPECT_EQ(opened, 0);
    QTest::mouseClick(w.imgPreview, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // After closing, the window holds no full-screen view and the preview widget is back in the
    // right panel.
    EXPECT_EQ(w.FullPreview(), nullptr);
    EXPECT_EQ(w.imgPreview->parentWidget(), w.pnlRight);
}

namespace {

// Answers the folder chooser that the next command opens: with a folder to
// choose, or cancelled when Folder is empty.
void AnswerFolderChooser(const QString& Folder, QString* Caption) {
    // Polls for the chooser, which the command opens modally, and gives up
    // after a while so that it cannot answer a box of a later test.
    auto* poll = new QTimer(qApp);
    // Ten seconds from now; after that the poll reports a failure instead of waiting indefinitely.
    const QDeadlineTimer deadline(10000);
    // The timer is parented to the application, not to the caller, so it keeps polling after this
    // function returns and while the command's modal loop runs.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, Folder, Caption] {
        auto* dialog = qobject_cast<TOrvoSelectDir*>(QApplication::activeModalWidget());
        // Keeps polling until a folder chooser is the active modal widget or the time is up.
        if (!dialog && !deadline.hasExpired())
            return;
        // Stopped and scheduled for deletion before answering, so it fires no more while the
        // dialog's loop ends.
        poll->deleteLater();
        poll->stop();
        // ASSERT works here because the lambda returns void; on failure Caption is left untouched.
        // Caption points at a string of the caller, which stays alive because the caller's click
        // waits for the modal chooser.
        ASSERT_NE(dialog, nullptr) << "the folder chooser did not open";
        *Caption = dialog->windowTitle();
        if (Folder.isEmpty()) {
            dialog->reject();
        } else {
            // SetDirectory then accept answers as if the user picked Folder; reject answers as a
            // cancel.
            dialog->SetDirectory(Folder);
            dialog->accept();
        }
    });
    poll->start(10);
}

} // namespace

TEST_F(MainWindowTest, BrowseSetsTheChosenFolderTrailed) {
    TfrmFlickr& w = Open();
    const QString chosen = FHome.path() + "/chosen";
    ASSERT_TRUE(QDir().mkpath(chosen));
    QString caption;
    AnswerFolderChooser(chosen, &caption);
    QTest::mouseClick(w.btnBrowser, Qt::LeftButton);
    EXPECT_EQ(caption, "Select output folder");
    // The chosen folder comes back with a trailing slash added.
    EXPECT_EQ(w.edtOutput->text(), chosen + "/");

    // Cancelled: the box keeps its text, trailed, and the folder is made.
    const QString typed = FHome.path() + "/typed/deeper";
    w.edtOutput->setText(typed);
    AnswerFolderChooser(QString(), &caption);
    QTest::mouseClick(w.btnBrowser, Qt::LeftButton);
    EXPECT_EQ(w.edtOutput->text(), typed + "/");
    // Both levels of the typed path are created, not only the last one.
    EXPECT_TRUE(QFileInfo(typed).isDir());
    EXPECT_TRUE(FMessages.Messages().empty());
}

TEST_F(MainWindowTest, BrowseCancelledWithAnEmptyBoxReportsTheError) {
    TfrmFlickr& w = Open();
    w.edtOutput->clear();
    QString caption;
    AnswerFolderChooser(QString(), &caption);
    QTest::mouseClick(w.btnBrowser, Qt::LeftButton);
    ASSERT_EQ(FMessages.Messages().size(), 1u);
    EXPECT_EQ(FMessages.Messages()[0].Caption, "Error");
    // With nothing typed, the cancel leaves no path to trail; the error shows as one Error box and
    // the box stays empty.
    EXPECT_EQ(FMessages.Messages()[0].Text, "Empty path cannot be trailed.");
    EXPECT_EQ(w.edtOutput->text(), "");
    // The window goes on working after the error.
    w.trkThumbSize->setValue(3);
    EXPECT_EQ(w.lblThumbSize->text(), "Large square 150x150");
}

TEST_F(MainWindowTest, EnterInTheSearchBoxRunsTheSearchCommand) {
    TfrmFlickr& w = Open();
    w.edtSearchText->setText("   ");
    // Typing a letter only edits the text, adding an a after the three blanks, and runs no search;
    // Backspace then restores the three blanks.
    QTest::keyClick(w.edtSearchText, Qt::Key_A);
    EXPECT_TRUE(FMessages.Messages().empty()) << "other keys do nothing";
    QTest::keyClick(w.edtSearchText, Qt::Key_Backspace);
    // Return runs the search command, whose input check rejects the blank text with its box.
    QTest::keyClick(w.edtSearchText, Qt::Key_Return);
    ASSERT_EQ(FMessages.Messages().size(), 1u);
    EXPECT_EQ(FMessages.Messages()[0].Text, "Please input a search criteria.");

    // Not while the search button is disabled.
    FMessages.Clear();
    w.btnSearch->setEnabled(false);
    // The keypad Enter key is sent while the search button is disabled and must raise no box.
    QTest::keyClick(w.edtSearchText, Qt::Key_Enter);
    EXPECT_TRUE(FMessages.Messages().empty());
}

TEST_F(MainWindowTest, DownloadAllBeforeAnySearchEndsAtOnce) {
    TfrmFlickr& w = Open();
    // With no search done the list is empty, so the download ends at once: the status says it is
    // complete, the buttons return to their idle state and nothing is written.
    QTest::mouseClick(w.btnDownAll, Qt::LeftButton);
    EXPECT_EQ(w.StatusText(), "Download complete.");
    EXPECT_TRUE(FMessages.Messages().empty());
    EXPECT_TRUE(w.btnSearch->isEnabled());
    EXPECT_TRUE(w.btnDownAll->isEnabled());
    EXPECT_FALSE(w.btnStop->isEnabled());
    EXPECT_TRUE(QDir(w.OutputFolder()).isEmpty());
}
