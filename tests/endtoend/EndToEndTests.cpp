// The main window against the local photo service, over real HTTP on 127.0.0.1.
#include "search/Credits.h"
#include "search/FlickrXMLParser.h"
#include "search/Licences.h"
#include "app/FormFlickr.h"
#include "app/PreviewImage.h"
#include "platform/MessageDialogs.h"
#include "viewer/OrvoThumbViewerM.h"
#include "PhotoServiceProcess.h"
#include "QtPrinters.h"
#include "foundation/cIO.h"
#include "app/frmFullPreview.h"
#include "search/uPhotoList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "FileSizeLimit.h"

#include <functional>
#include <memory>

namespace {

class EndToEndTest : public ::testing::Test {
  protected:
    // A catalogue of 96 photos: "photo" matches all of them, three pages of 32.
    static constexpr int CataloguePhotos = 96;

    void SetUp() override {
        ASSERT_TRUE(FHome.isValid());
        FOldHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.path()));
        TPhotoServiceProcess::TOptions options;
        options.Photos = CataloguePhotos;
        FService = std::make_unique<TPhotoServiceProcess>(options);
        ASSERT_TRUE(FService->Start()) << FService->Error().toStdString();
        OpenWindow();
        FService->Reset();
    }

    // A window whose settings point at the service, in the demo profile's way;
    // Service adds to the [Service] section.
    void OpenWindow(const QString& Service = QString()) {
        W.reset();
        QDir().mkpath(FHome.path() + "/Zenfara Framehaul");
        QFile ini(FHome.path() + "/Zenfara Framehaul/Zenfara Framehaul.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            QStringLiteral("[MainTab]\nedtSearchText=photo\n[Service]\nRestHost=%1\nImageHostPattern=%1\n%2")
                .arg(FService->BaseUrl(), Service)
                .toUtf8());
        ini.close();

        W = std::make_unique<TfrmFlickr>();
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        // A viewer client area of 528 x 356 shows 4 x 4 cells of 132 x 89.
        W->resize(W->size() + QSize(528, 356) - W->ThumbViewer->viewport()->size());
        ASSERT_TRUE(QTest::qWaitFor([this] { return W->ThumbViewer->VisibleCells == 16; }, 3000));
    }

    void TearDown() override {
        W.reset();
        FService.reset();
        qputenv("XDG_DATA_HOME", FOldHome);
    }

    // Commands run in the background: the window's state, not a timer, says
    // when they are over.
    // The deadline is far above a normal run's seconds: ThreadSanitizer runs
    // these tests too, ten times slower.
    void WaitIdle(int Ms = 60000) {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !W->Busy(); }, Ms)) << W->StatusText().toStdString();
    }

    void Search() {
        W->btnSearch->click();
        WaitIdle();
    }

    void Click() {
        W->ThumbViewer->OnClick(W->ThumbViewer);
        WaitIdle();
    }

    void DoubleClick() {
        W->ThumbViewer->OnDblClick(W->ThumbViewer);
        WaitIdle();
    }

    int ThumbnailsShown() const {
        int shown = 0;
        for (int i = 0; i < W->ThumbViewer->ThumbList->Count(); ++i)
            shown += W->ThumbViewer->HasThumb(i) ? 1 : 0;
        return shown;
    }

    QStringList FilesIn(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // FilesIn without the ones a transfer is still writing: a picture stays
    // "<name>.part-XXXXXX" until it is whole and checked.
    QStringList StoredFiles(const QString& folder) const {
        QStringList files = FilesIn(folder);
        files.removeIf([](const QString& name) { return name.contains(".part-"); });
        return files;
    }

    static QByteArray FileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    int ImageRequests() const {
        int count = 0;
        for (const QString& r : FService->Requests())
            if (!r.startsWith("/services/rest/"))
                ++count;
        return count;
    }

    void SelectCell(int col, int row) {
        W->ThumbViewer->SetCol(col);
        W->ThumbViewer->SetRow(row);
    }

    void ExpectIdleButtons() {
        EXPECT_TRUE(W->btnSearch->isEnabled());
        EXPECT_TRUE(W->btnDownAll->isEnabled());
        EXPECT_FALSE(W->btnStop->isEnabled());
        EXPECT_FALSE(W->CommandRunning());
    }

    QTemporaryDir FHome;
    QByteArray FOldHome;
    std::unique_ptr<TPhotoServiceProcess> FService;
    TMessageRecorder FMessages;
    std::unique_ptr<TfrmFlickr> W;
};

} // namespace

TEST_F(EndToEndTest, SearchFillsTheFirstBatchAndScrollingFetchesTheNext) {
    Search();
    EXPECT_EQ(FService->LastSearchValue("per_page"), "32");
    EXPECT_EQ(FService->LastSearchValue("page"), "1");
    EXPECT_EQ(FService->LastSearchValue("text"), "photo");
    EXPECT_EQ(FService->LastSearchValue("sort"), "interestingness-desc");
    EXPECT_EQ(W->PhotoList->Count(), 32);
    EXPECT_EQ(W->ThumbViewer->ThumbList->Count(), 32);
    EXPECT_EQ(FilesIn(W->ThumbsFolder()).size(), 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(W->ThumbViewer->HasThumb(i)) << i;
    EXPECT_EQ(W->StatusText(), QStringLiteral("Search complete. Total results: %1").arg(CataloguePhotos));
    EXPECT_TRUE(FMessages.Messages().empty());
    ExpectIdleButtons();
    // A picture of the filled window, for a look by eye.
    SelectCell(1, 0);
    Click();
    W->grab().save(QStringLiteral(FRAMEHAUL_BINARY_DIR "/endtoend-search.png"));

    // 32 thumbnails in 4 columns are 8 rows, 4 of them shown: the bar ends at 4.
    ASSERT_EQ(W->ScrollBar->maximum(), 4);
    W->ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return W->ThumbViewer->ThumbList->Count() == 64 && !W->Busy(); }, 60000));
    EXPECT_EQ(ThumbnailsShown(), 64);
    EXPECT_EQ(FService->LastSearchValue("page"), "2");
    EXPECT_EQ(W->PhotoList->Count(), 64);
    EXPECT_EQ(W->StatusText(), "Update complete.");
    EXPECT_TRUE(W->ScrollBar->isVisible());
    EXPECT_FALSE(W->btnStop->isEnabled());

    // Page 3 is the last one; after it, scrolling to the end asks for nothing.
    W->ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(QTest::qWaitFor([this] { return W->PhotoList->Count() == 96 && !W->Busy(); }, 60000));
    const int requests = FService->SearchRequests().size();
    W->ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCoreApplication::processEvents(); // the scroll bar's handler is queued
    EXPECT_FALSE(W->CommandRunning());
    EXPECT_EQ(FService->SearchRequests().size(), requests);
}

TEST_F(EndToEndTest, EmptySortEntryAndSizeFilterReachTheRequests) {
    W->cmbSortList->setCurrentIndex(7);
    W->chkResFilter->setChecked(true);
    W->spnPicsMinW->setValue(1500);
    W->spnPicsMinH->setValue(1000);
    Search();
    const auto search = FService->LastSearch();
    bool sortSeen = false;
    for (const auto& [key, value] : search)
        if (key == "sort") {
            sortSeen = true;
            EXPECT_EQ(value, "");
        }
    EXPECT_TRUE(sortSeen);
    ASSERT_GT(W->PhotoList->Count(), 0);
    for (int i = 0; i < W->PhotoList->Count(); ++i) {
        const TPhotoDetail* photo = W->PhotoList->getRecord(i);
        EXPECT_GE(W->PhotoList->LargestWidth(photo), 1500);
        EXPECT_GE(W->PhotoList->LargestHeight(photo), 1000);
    }
    EXPECT_LT(W->PhotoList->Count(), CataloguePhotos) << "the filter dropped the smaller photos";
}

TEST_F(EndToEndTest, ClickShowsThePreviewAndASecondClickMakesNoTransfer) {
    Search();
    // A real click on the second cell of the first row.
    const QPoint centre = W->ThumbViewer->CellRect(1, 0).center();
    QTest::mouseClick(W->ThumbViewer->viewport(), Qt::LeftButton, {}, centre);
    WaitIdle();
    ASSERT_TRUE(W->imgPreview->HasPicture());
    const QString name = W->PhotoList->GetName(1);
    // The status gives the photo's own size; the pane holds it at most at the
    // size of the screen (800 x 600 here), which is all it can show.
    const TPhotoDetail* photo = W->PhotoList->getRecord(1);
    const QSize own(W->PhotoList->LargestWidth(photo), W->PhotoList->LargestHeight(photo));
    EXPECT_EQ(W->StatusText(), QStringLiteral("File: %1 |  Resolution: %2x%3")
                                   .arg(ExtractOnlyName(name))
                                   .arg(own.width())
                                   .arg(own.height()));
    const QImage picture = W->imgPreview->Picture();
    const QSize box = PreviewBox();
    ASSERT_FALSE(own.boundedTo(box) == own) << "this photo is larger than the screen";
    EXPECT_TRUE(picture.width() <= box.width() && picture.height() <= box.height());
    EXPECT_TRUE(picture.width() == box.width() || picture.height() == box.height());
    EXPECT_TRUE(QFile::exists(W->FullResFolder() + name));

    const int before = ImageRequests();
    QTest::mouseClick(W->ThumbViewer->viewport(), Qt::LeftButton, {}, centre);
    WaitIdle();
    EXPECT_EQ(ImageRequests(), before);
    EXPECT_TRUE(W->StatusText().startsWith("File: "));

    // An empty cell does nothing.
    W->ThumbViewer->Clear();
    W->ThumbViewer->ComputeScrollBar();
    W->imgPreview->Clear();
    W->ThumbViewer->OnClick(W->ThumbViewer);
    EXPECT_FALSE(W->imgPreview->HasPicture());
}

TEST_F(EndToEndTest, DoubleClickStoresThePhotoInTheOutputFolder) {
    Search();
    // Never clicked: the photo goes straight into the output folder.
    SelectCell(2, 0);
    int before = ImageRequests();
    DoubleClick();
    const QString first = W->OutputPath(2);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(ImageRequests(), before + 1);
    EXPECT_FALSE(W->imgPreview->HasPicture());
    EXPECT_EQ(W->StatusText(), "Saved " + first);

    // Clicked before: the cached picture is copied, no transfer.
    SelectCell(3, 0);
    Click();
    ASSERT_TRUE(W->imgPreview->HasPicture());
    before = ImageRequests();
    DoubleClick();
    EXPECT_EQ(ImageRequests(), before);
    const QString second = W->OutputPath(3);
    QFile cached(W->FullResPath(3)), stored(second);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), stored.readAll());
    EXPECT_EQ(W->StatusText(), "Saved " + second);
    EXPECT_EQ(FilesIn(W->OutputFolder()).size(), 2) << "no temporary file is left";

    // A double-click is a click first: the original the click asks for is
    // fetched once and copied, not fetched again by the double-click.
    SelectCell(0, 1);
    before = ImageRequests();
    W->ThumbViewer->OnClick(W->ThumbViewer);
    DoubleClick();
    EXPECT_EQ(ImageRequests(), before + 1);
    EXPECT_TRUE(W->imgPreview->HasPicture());
    EXPECT_EQ(FileBytes(W->OutputPath(4)), FileBytes(W->FullResPath(4)));
    EXPECT_EQ(W->StatusText(), "Saved " + W->OutputPath(4));

    // A second double-click while the first one's transfer runs waits for it.
    SelectCell(1, 1);
    before = ImageRequests();
    W->ThumbViewer->OnDblClick(W->ThumbViewer);
    DoubleClick();
    EXPECT_EQ(ImageRequests(), before + 1);
    EXPECT_EQ(W->StatusText(), "Saved " + W->OutputPath(5));
}

TEST_F(EndToEndTest, DownloadAllStoresEveryPhotoOfThreePages) {
    Search();
    W->btnDownAll->click();
    EXPECT_TRUE(W->CommandRunning());
    WaitIdle();
    ExpectIdleButtons();
    EXPECT_EQ(W->StatusText(), "Download complete.");
    EXPECT_EQ(W->PhotoList->Count(), 32) << "the viewer's results stay as they were";
    EXPECT_EQ(ImageRequests(), 32 + CataloguePhotos) << "32 thumbnails, then one transfer a photo";
    EXPECT_EQ(W->ProBarPicsLoading->maximum(), CataloguePhotos);
    EXPECT_EQ(W->ProBarPicsLoading->value(), CataloguePhotos);

    // One file a record, also for records that share a title; the ones shown
    // under the names the viewer's records give.
    const QStringList files = FilesIn(W->OutputFolder());
    EXPECT_EQ(files.size(), CataloguePhotos);
    QHash<QString, int> titles;
    for (int i = 0; i < W->PhotoList->Count(); ++i) {
        EXPECT_TRUE(files.contains(QFileInfo(W->OutputPath(i)).fileName())) << i;
        ++titles[W->PhotoList->getRecord(i)->Title];
    }
    bool sharedTitle = false;
    for (int count : titles)
        sharedTitle = sharedTitle || count > 1;
    EXPECT_TRUE(sharedTitle) << "the catalogue repeats titles";

    // The viewer's cells still lead to their own photos.
    SelectCell(0, 1);
    const QString expected = QFileInfo(W->ThumbViewer->SelectedFile()).fileName();
    Click();
    EXPECT_EQ(W->StatusText().section(" |", 0, 0), "File: " + ExtractOnlyName(expected));
}

TEST_F(EndToEndTest, StopDuringASearchKeepsTheRecordsAndReturnsToIdle) {
    ASSERT_TRUE(FService->SetFault("slow", {{"scope", "image"}, {"delay_ms", "400"}}));
    W->btnSearch->click();
    // Stop once the page is in and its thumbnails are on their way.
    ASSERT_TRUE(QTest::qWaitFor([this] { return W->PhotoList->Count() == 32; }, 10000));
    ASSERT_TRUE(W->btnStop->isEnabled());
    W->btnStop->click();
    // Stop ends the command at once; nothing waits for the service.
    ExpectIdleButtons();
    EXPECT_EQ(W->StatusText(), QStringLiteral("Search complete. Total results: %1").arg(CataloguePhotos));
    EXPECT_EQ(W->ProBarPicsLoading->value(), 0);
    WaitIdle(5000);
    EXPECT_EQ(W->PhotoList->Count(), 32);
    EXPECT_EQ(W->ThumbViewer->ThumbList->Count(), 32) << "a cell for each record";
    EXPECT_LT(ThumbnailsShown(), 32);
    EXPECT_TRUE(StoredFiles(W->ThumbsFolder()) == FilesIn(W->ThumbsFolder())) << "no temporary file left";

    // A search after a stopped one works normally.
    FService->ClearFaults();
    Search();
    EXPECT_EQ(ThumbnailsShown(), 32);
}

TEST_F(EndToEndTest, StopDuringDownloadAllLeavesWhatWasStored) {
    Search();
    ASSERT_TRUE(FService->SetFault("slow", {{"scope", "image"}, {"delay_ms", "300"}}));
    W->btnDownAll->click();
    // Stop once a few photos are stored, whatever the machine's pace.
    ASSERT_TRUE(QTest::qWaitFor([this] { return StoredFiles(W->OutputFolder()).size() >= 3; }, 60000));
    EXPECT_TRUE(W->btnStop->isEnabled());
    EXPECT_FALSE(W->btnSearch->isEnabled());
    EXPECT_FALSE(W->btnDownAll->isEnabled());
    // Other commands are refused while one runs.
    W->btnSearch->setEnabled(true);
    W->btnSearchClick();
    W->btnSearch->setEnabled(false);
    W->btnStop->click();
    WaitIdle(5000);

    // The status counts exactly the files there are, and each is whole.
    const QStringList stored = FilesIn(W->OutputFolder());
    EXPECT_EQ(W->StatusText(), QStringLiteral("Download stopped: %1 saved, 0 skipped.").arg(stored.size()));
    EXPECT_LT(stored.size(), CataloguePhotos);
    static const QRegularExpression picture(QStringLiteral("\\.(jpg|png|gif)$"));
    for (const QString& file : stored)
        EXPECT_TRUE(picture.match(file).hasMatch()) << "no half-written file: " << file.toStdString();
    EXPECT_EQ(W->ProBarPicsLoading->value(), 0);
    ExpectIdleButtons();
    EXPECT_EQ(W->ThumbViewer->ThumbList->Count(), 32) << "the refused search cleared nothing";
}

TEST_F(EndToEndTest, NoCommandStartsWhileASearchRuns) {
    Search();
    ASSERT_GT(W->ScrollBar->maximum(), 0);
    ASSERT_TRUE(FService->SetFault("slow", {{"scope", "image"}, {"delay_ms", "300"}}));
    const struct {
        const char* Name;
        std::function<void()> Start;
    } others[] = {
        {"search", [this] { W->btnSearchClick(); }},
        {"download all", [this] { W->btnDownloadAllClick(); }},
        {"more pictures", [this] { W->ScrollBarScroll(); }},
    };
    W->btnSearch->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return W->PhotoList->Count() == 32; }, 10000));
    for (const auto& other : others) {
        SCOPED_TRACE(other.Name);
        ASSERT_TRUE(W->CommandRunning());
        const int requests = FService->SearchRequests().size();
        const int shown = ThumbnailsShown();
        W->ScrollBar->setValue(W->ScrollBar->maximum());
        other.Start();
        EXPECT_EQ(FService->SearchRequests().size(), requests);
        EXPECT_EQ(W->ThumbViewer->ThumbList->Count(), 32) << "nothing was cleared";
        EXPECT_GE(ThumbnailsShown(), shown);
        EXPECT_TRUE(W->CommandRunning());
    }
    WaitIdle();
    EXPECT_EQ(ThumbnailsShown(), 32);
    EXPECT_TRUE(FilesIn(W->OutputFolder()).isEmpty());
    EXPECT_TRUE(FMessages.Messages().empty());
    ExpectIdleButtons();
}

TEST_F(EndToEndTest, ImageThatAnswers404LeavesNoFile) {
    Search();
    const QString id = W->PhotoList->getRecord(5)->ID;
    ASSERT_TRUE(FService->SetFault("image-404", {{"id", id}}));
    SelectCell(1, 1);
    DoubleClick();
    const QString target = W->OutputPath(5);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(W->StatusText(), "Cannot download " + target);
    EXPECT_TRUE(FilesIn(W->OutputFolder()).isEmpty());

    Click();
    EXPECT_FALSE(QFile::exists(W->FullResPath(5)));
    EXPECT_FALSE(W->imgPreview->HasPicture());
    EXPECT_EQ(W->StatusText(), "Cannot download " + W->FullResPath(5));
}

TEST_F(EndToEndTest, FullScreenOpensAndAnyKeyClosesIt) {
    W->btnPrevFull->click(); // nothing to show yet: nothing happens
    EXPECT_EQ(W->FullPreview(), nullptr);

    Search();
    SelectCell(0, 0);
    Click();
    ASSERT_TRUE(W->imgPreview->HasPicture());
    const QImage picture = W->imgPreview->Picture();

    // The full-screen view runs its own loop: the checks run inside it, once it is up.
    const auto whenShown = [this](const std::function<void()>& Then) {
        QTimer::singleShot(0, W.get(), [this, Then] {
            EXPECT_TRUE(
                QTest::qWaitFor([this] { return W->FullPreview() && W->FullPreview()->isVisible(); }, 5000));
            Then();
        });
    };
    bool shown = false;
    whenShown([&] {
        TfrmPreview* preview = W->FullPreview();
        shown = preview && W->imgPreview->window() == preview &&
                preview->lblClose->text() == "Press any key to close";
        if (preview)
            QTest::keyClick(preview, Qt::Key_Space);
    });
    W->btnPrevFull->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(W->FullPreview(), nullptr);
    EXPECT_EQ(W->imgPreview->parentWidget(), W->pnlRight);
    EXPECT_EQ(W->imgPreview->Picture(), picture);

    // A click on the picture opens it too, and a click on it closes it.
    shown = false;
    whenShown([&] {
        shown = W->FullPreview() != nullptr;
        QTest::mouseClick(W->imgPreview, Qt::LeftButton, {}, W->imgPreview->rect().center());
    });
    QTest::mouseClick(W->imgPreview, Qt::LeftButton, {}, W->imgPreview->rect().center());
    EXPECT_TRUE(shown);
    EXPECT_EQ(W->FullPreview(), nullptr);
    EXPECT_EQ(W->imgPreview->parentWidget(), W->pnlRight);
}

TEST_F(EndToEndTest, ClosingDuringACommandEndsItAtOnce) {
    // A search answer that trickles for minutes used to hold the window open as long.
    ASSERT_TRUE(FService->SetFault("trickle", {{"bytes_per_s", "20"}}));
    W->btnSearch->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return FService->SearchRequests().size() == 1; }, 5000));
    ASSERT_TRUE(W->CommandRunning());
    EXPECT_TRUE(W->close());
    EXPECT_FALSE(W->isVisible());
    EXPECT_FALSE(W->CommandRunning());
    WaitIdle(5000);
    EXPECT_TRUE(FMessages.Messages().empty());
}

TEST_F(EndToEndTest, FailedImageTransfersLeaveNoFile) {
    Search();
    const struct {
        const char* Fault;
        TPhotoServiceProcess::TParams Params;
    } cases[] = {
        {"redirect", {{"scope", "image"}}},
        {"error-status", {{"scope", "image"}, {"status", "503"}}},
        {"truncate", {{"scope", "image"}}},
    };
    int cell = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        ASSERT_TRUE(FService->SetFault(c.Fault, c.Params));
        SelectCell(cell, 0);
        DoubleClick();
        EXPECT_FALSE(QFile::exists(W->OutputPath(cell)));
        EXPECT_EQ(W->StatusText(), "Cannot download " + W->OutputPath(cell));
        FService->ClearFaults();
        ++cell;
    }
    EXPECT_TRUE(FilesIn(W->OutputFolder()).isEmpty()) << "no partial or temporary file";
}

// A picture that arrives empty, cut short (its end never came) or as a page in
// its place never replaces the file it was meant for: the photo stored before
// under that name stays as it was, and no temporary file is left.
TEST_F(EndToEndTest, AFailedPictureLeavesTheFileOfTheSameNameAsItWas) {
    Search();
    SelectCell(0, 0);
    DoubleClick();
    const QString target = W->OutputPath(0);
    const QByteArray stored = FileBytes(target);
    ASSERT_FALSE(stored.isEmpty());
    for (const char* fault : {"empty", "cut-close", "not-picture"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(FService->SetFault(fault, {{"scope", "image"}}));
        const int requests = ImageRequests();
        DoubleClick();
        EXPECT_GT(ImageRequests(), requests) << "the picture was asked for again";
        EXPECT_EQ(W->StatusText(), "Cannot download " + target);
        EXPECT_EQ(FileBytes(target), stored);
        EXPECT_EQ(FilesIn(W->OutputFolder()), QStringList{QFileInfo(target).fileName()});
        ASSERT_TRUE(FService->ClearFaults());
    }
    EXPECT_TRUE(FMessages.Messages().empty());
}

// A picture that cannot be written says why in the system's words (a full disk:
// "No space left on device"; here a file size limit: "File too large"), and the
// photo stored before under that name stays: whether the double-click fetches
// the picture or copies the one a click left in the cache.
TEST_F(EndToEndTest, AWriteErrorIsShownWithTheSystemsReason) {
    Search();
    const struct {
        const char* Name;
        int Cell;
        bool ClickedBefore;
    } cases[] = {{"fetched", 0, false}, {"copied from the cache", 1, true}};
    QStringList names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.Clear();
        SelectCell(c.Cell, 0);
        if (c.ClickedBefore) {
            Click();
            ASSERT_TRUE(QFile::exists(W->FullResPath(c.Cell)));
        }
        DoubleClick();
        const QString target = W->OutputPath(c.Cell);
        names << QFileInfo(target).fileName();
        const QByteArray stored = FileBytes(target);
        ASSERT_GT(stored.size(), 4096) << "the limit below must stop the picture";

        TFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.IsSet());
        W->ThumbViewer->OnDblClick(W->ThumbViewer);
        const bool idle = QTest::qWaitFor([this] { return !W->Busy(); }, 20000);
        limit.Lift();
        ASSERT_TRUE(idle);

        ASSERT_EQ(FMessages.Messages().size(), 1u);
        EXPECT_EQ(FMessages.Messages()[0].Caption, "Error");
        const QString box = FMessages.Messages()[0].Text;
        EXPECT_TRUE(box.startsWith("Cannot write " + target + ".part-")) << box.toStdString();
        EXPECT_TRUE(box.endsWith(": File too large")) << box.toStdString();
        if (!c.ClickedBefore) {
            EXPECT_EQ(W->StatusText(), "Cannot download " + target);
        }
        EXPECT_EQ(FileBytes(target), stored);
        names.sort();
        EXPECT_EQ(FilesIn(W->OutputFolder()), names);
    }
}

// An answer may point its pictures anywhere. On this machine and the local
// network the window fetches only from the addresses its settings name: a
// record that leads to another local service is refused before any request.
TEST_F(EndToEndTest, APictureAddressOnAnotherLocalPortIsRefused) {
    TPhotoServiceProcess::TOptions options;
    options.Photos = CataloguePhotos;
    TPhotoServiceProcess other(options);
    ASSERT_TRUE(other.Start()) << other.Error().toStdString();
    Search();
    // The same catalogue: the other service would serve this very picture.
    const QString path = QUrl(W->PhotoList->GetURL(0)).path();
    int status = 0;
    ASSERT_FALSE(other.Get(path, &status).isEmpty());
    ASSERT_EQ(status, 200);
    ASSERT_TRUE(other.Reset());

    W->PhotoList->getRecord(0)->URLo = other.BaseUrl() + path;
    const QString target = W->OutputPath(0);
    W->DownloadPhoto(0, target);
    WaitIdle();
    EXPECT_EQ(W->StatusText(), "Cannot download " + target);
    EXPECT_TRUE(other.Requests().isEmpty());
    EXPECT_TRUE(FilesIn(W->OutputFolder()).isEmpty());
    EXPECT_TRUE(FMessages.Messages().empty());
}

// Over HTTPS the window trusts the certificate authorities its settings name
// ([Service] CaFile); without them only the system's, which do not know the
// test authority: the search then fails as one without an answer does.
TEST_F(EndToEndTest, OverHttpsTheAuthoritiesTheSettingsNameAreTrusted) {
    const QString tls = QStringLiteral(FRAMEHAUL_SOURCE_DIR "/tests/support/tls/");
    TPhotoServiceProcess::TOptions options;
    options.Photos = CataloguePhotos;
    options.TlsCert = tls + "server.pem";
    options.TlsKey = tls + "server.key";
    W.reset();
    FService = std::make_unique<TPhotoServiceProcess>(options);
    ASSERT_TRUE(FService->Start()) << FService->Error().toStdString();
    ASSERT_TRUE(FService->BaseUrl().startsWith("https://"));

    OpenWindow();
    Search();
    EXPECT_EQ(W->ThumbViewer->ThumbList->Count(), 0);
    EXPECT_TRUE(FService->Requests().isEmpty());
    ASSERT_EQ(FMessages.Messages().size(), 2u);
    EXPECT_EQ(FMessages.Messages()[0].Text, "Search failed. Please check your internet conection/firewall.");
    FMessages.Clear();

    OpenWindow("CaFile=" + tls + "ca.pem\n");
    Search();
    EXPECT_EQ(W->ThumbViewer->ThumbList->Count(), 32);
    SelectCell(1, 0);
    DoubleClick();
    EXPECT_EQ(W->StatusText(), "Saved " + W->OutputPath(1));
    EXPECT_FALSE(FileBytes(W->OutputPath(1)).isEmpty());
    EXPECT_TRUE(FMessages.Messages().empty());
}

TEST_F(EndToEndTest, ATransferRunsInTheBackgroundAndStopEndsIt) {
    Search();
    const QString target = W->OutputPath(0);

    // A picture the service holds back for 20 s: the call returns at once,
    // and Stop ends the transfer instead of waiting for the answer.
    ASSERT_TRUE(FService->SetFault("slow", {{"scope", "image"}, {"delay_ms", "20000"}, {"count", "1"}}));
    W->DownloadPhoto(0, target);
    EXPECT_TRUE(W->Busy());
    EXPECT_EQ(W->StatusText(), "Downloading " + target);
    ASSERT_TRUE(QTest::qWaitFor([this] { return ImageRequests() == 33; }, 5000));
    W->AbortWork();
    WaitIdle(5000);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(FilesIn(W->OutputFolder()).isEmpty()) << "no temporary file";

    W->DownloadPhoto(0, target);
    WaitIdle();
    EXPECT_EQ(W->StatusText(), "Download done: " + QFileInfo(target).fileName());
    EXPECT_FALSE(FileBytes(target).isEmpty());
}

TEST_F(EndToEndTest, AnErrorInASearchIsShownAndTheButtonsComeBack) {
    const struct {
        const char* Name;
        const char* Fault;
        TPhotoServiceProcess::TParams Params;
        QStringList Boxes;
        QString Status;
    } cases[] = {
        {"no photos element",
         "no-photos",
         {{"count", "1"}},
         {"Page 1: the answer has no photos element"},
         "Search failed: page 1: the answer has no photos element"},
        {"the service refuses",
         "fail",
         {{"count", "1"}, {"code", "100"}, {"msg", "Invalid API Key (Key has invalid format)"}},
         {"Flickr server was unable to respond. Please try again.\nInvalid API Key (Key has invalid format)",
          "The search failed"},
         "Search failed: page 1: the service refused the search: Invalid API Key (Key has invalid format) "
         "(code 100)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.Clear();
        ASSERT_TRUE(FService->SetFault(c.Fault, c.Params));
        Search();
        QStringList boxes;
        for (const auto& message : FMessages.Messages())
            boxes << message.Text;
        EXPECT_EQ(boxes, c.Boxes);
        EXPECT_EQ(W->StatusText(), c.Status);
        ExpectIdleButtons();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        // The window goes on working.
        FMessages.Clear();
        ASSERT_TRUE(FService->ClearFaults());
        Search();
        EXPECT_EQ(ThumbnailsShown(), 32);
        EXPECT_TRUE(FMessages.Messages().empty());
    }
}

TEST_F(EndToEndTest, MorePicturesEndingInAnErrorGivesTheScrollBarBack) {
    Search();
    ASSERT_TRUE(FService->SetFault("no-photos", {{"count", "1"}}));
    W->ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !FMessages.Messages().empty() && !W->Busy(); }, 10000));
    EXPECT_EQ(FMessages.Messages()[0].Text, "Page 2: the answer has no photos element");
    EXPECT_EQ(W->StatusText(), "Search failed: page 2: the answer has no photos element");
    EXPECT_TRUE(W->ScrollBar->isVisible());
    EXPECT_FALSE(W->btnStop->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Scrolling again asks for the failed page once more, and goes on from there.
    W->ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(QTest::qWaitFor([this] { return W->PhotoList->Count() == 64 && !W->Busy(); }, 60000));
    EXPECT_EQ(FService->LastSearchValue("page"), "2");
    EXPECT_EQ(W->StatusText(), "Update complete.");
}

TEST_F(EndToEndTest, CellsLeadToTheirOwnPhotoAfterAMissedThumbnail) {
    Search();
    const QString missedId = W->PhotoList->getRecord(2)->ID;
    ASSERT_TRUE(FService->SetFault("image-404", {{"id", missedId}}));
    Search();
    ASSERT_EQ(W->ThumbViewer->ThumbList->Count(), 32);
    EXPECT_EQ(ThumbnailsShown(), 31);
    EXPECT_FALSE(W->ThumbViewer->HasThumb(2)) << "the missed thumbnail's cell stays empty";
    EXPECT_TRUE(W->ThumbViewer->HasThumb(3));
    EXPECT_EQ(W->PhotoList->getRecord(2)->ID, missedId);
    FService->ClearFaults();

    // Every cell keeps its own record: the empty third cell leads to the third.
    for (int cell : {2, 3}) {
        SCOPED_TRACE(cell);
        SelectCell(cell, 0);
        EXPECT_EQ(W->ThumbViewer->SelectedFile(), W->ThumbPath(cell));
        Click();
        EXPECT_EQ(W->StatusText().section(" |", 0, 0),
                  "File: " + ExtractOnlyName(W->PhotoList->GetName(cell)));
        DoubleClick();
        EXPECT_TRUE(QFile::exists(W->OutputPath(cell)));
    }
}

TEST_F(EndToEndTest, PreviewShowsOriginalsDeliveredAsPngOrGif) {
    Search();
    for (int more = 0; more < 2; ++more) {
        const int count = W->PhotoList->Count();
        W->ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
        ASSERT_TRUE(QTest::qWaitFor([&] { return W->PhotoList->Count() > count && !W->Busy(); }, 60000));
    }
    ASSERT_EQ(W->ThumbViewer->ThumbList->Count(), W->PhotoList->Count());
    int shown = 0;
    for (int i = 0; i < W->PhotoList->Count(); ++i) {
        const QString url = W->PhotoList->GetURL(i);
        if (!url.endsWith(".png") && !url.endsWith(".gif"))
            continue;
        W->ScrollBar->setValue(i / 4); // held at the bar's end for the last rows
        SelectCell(i % 4, i / 4 - W->ScrollBar->value());
        ASSERT_EQ(W->ThumbViewer->SelectedFile(), W->ThumbPath(i));
        W->imgPreview->Clear();
        Click();
        EXPECT_TRUE(W->imgPreview->HasPicture()) << url.toStdString();
        EXPECT_TRUE(W->StatusText().startsWith("File: ")) << W->StatusText().toStdString();
        ++shown;
    }
    EXPECT_GT(shown, 0) << "the catalogue holds PNG and GIF originals";
    EXPECT_TRUE(FMessages.Messages().empty());
}

TEST_F(EndToEndTest, LargerThumbnailsMakeSmallerBatches) {
    W->trkThumbSize->setValue(5); // 320 x 320 boxes: 2 x 1 cells in the same area
    EXPECT_EQ(W->ThumbViewer->VisibleCells, 2);
    Search();
    EXPECT_EQ(FService->LastSearchValue("per_page"), "4");
    EXPECT_EQ(W->PhotoList->Count(), 4);
    EXPECT_TRUE(FService->Requests().last().contains("_n.jpg")) << "thumbnails at the chosen size";
}

TEST_F(EndToEndTest, ScrollingAfterTheViewerChangedContinuesTheResultsWithoutGapOrRepeat) {
    // The search pages by 32; the viewer then shows fewer or more cells.
    const struct {
        const char* Name;
        std::function<void()> Change;
        int VisibleCells;
    } cases[] = {
        {"larger thumbnails", [this] { W->trkThumbSize->setValue(3); }, 6},
        {"taller viewer", [this] { W->resize(W->size() + QSize(0, 2 * 89)); }, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        W->trkThumbSize->setValue(1);
        W->ThumbViewer->SetThumbWidth(128); // back to the start-up boxes of 4 x 4 cells
        W->ThumbViewer->SetThumbHeight(72);
        W->resize(W->size() + QSize(528, 356) - W->ThumbViewer->viewport()->size());
        ASSERT_TRUE(QTest::qWaitFor([this] { return W->ThumbViewer->VisibleCells == 16; }, 3000));
        Search();
        ASSERT_EQ(W->PhotoList->Count(), 32);
        c.Change();
        ASSERT_TRUE(QTest::qWaitFor([&] { return W->ThumbViewer->VisibleCells == c.VisibleCells; }, 3000));
        ASSERT_GT(W->ScrollBar->maximum(), 0);
        W->ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
        ASSERT_TRUE(QTest::qWaitFor([this] { return W->PhotoList->Count() > 32 && !W->Busy(); }, 60000));
        EXPECT_EQ(FService->LastSearchValue("page"), "2");
        EXPECT_EQ(FService->LastSearchValue("per_page"), "32");
        QSet<QString> ids;
        for (int i = 0; i < W->PhotoList->Count(); ++i)
            ids.insert(W->PhotoList->getRecord(i)->ID);
        EXPECT_EQ(ids.size(), 64) << "no photo twice";
    }
}

TEST_F(EndToEndTest, StopWhileThePageIsFetchedKeepsItsRecordsAndAddsNoThumbnail) {
    ASSERT_TRUE(FService->SetFault("slow", {{"scope", "rest"}, {"delay_ms", "20000"}, {"count", "1"}}));
    W->btnSearch->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return FService->SearchRequests().size() == 1; }, 5000));
    W->btnStop->click();
    ExpectIdleButtons();
    EXPECT_EQ(W->StatusText(), "Search stopped.");
    WaitIdle(5000);
    EXPECT_EQ(W->PhotoList->Count(), 0);
    EXPECT_EQ(W->ThumbViewer->ThumbList->Count(), 0);
    EXPECT_EQ(ImageRequests(), 0);
    EXPECT_TRUE(FMessages.Messages().empty());

    // The window is usable: the scroll bar has nothing to scroll, scrolling to
    // the end asks for the stopped page again, and a new search works.
    EXPECT_EQ(W->ScrollBar->maximum(), 0);
    W->ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(QTest::qWaitFor([this] { return W->PhotoList->Count() == 32 && !W->Busy(); }, 60000));
    EXPECT_EQ(FService->LastSearchValue("page"), "1");
    EXPECT_EQ(ThumbnailsShown(), 32);
    EXPECT_EQ(W->ScrollBar->maximum(), 4) << "8 rows of thumbnails, 4 shown";
    Search();
    EXPECT_EQ(ThumbnailsShown(), 32);
}

TEST_F(EndToEndTest, EmptyOrUnreadableCachedFilesAreNotShown) {
    Search();
    SelectCell(0, 0);
    Click();
    ASSERT_TRUE(W->imgPreview->HasPicture());
    const QImage before = W->imgPreview->Picture();
    const QString status = W->StatusText();

    const struct {
        const char* Name;
        QByteArray Content;
        bool Error;
    } cases[] = {{"empty", QByteArray(), false},
                 {"not a picture", QByteArray("<html>not a picture</html>"), true}};
    int cell = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FMessages.Clear();
        QFile cached(W->FullResPath(cell));
        ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
        cached.write(c.Content);
        cached.close();
        const int requests = ImageRequests();
        SelectCell(cell, 0);
        W->ThumbViewer->OnClick(W->ThumbViewer);
        WaitIdle();
        EXPECT_EQ(ImageRequests(), requests) << "the cached file is used";
        EXPECT_EQ(W->imgPreview->Picture(), before) << "the previous picture stays";
        EXPECT_EQ(W->StatusText(), status);
        EXPECT_EQ(FMessages.Messages().size(), c.Error ? 1u : 0u);
        if (c.Error) {
            EXPECT_EQ(FMessages.Messages()[0].Caption, "Error");
            EXPECT_TRUE(FMessages.Messages()[0].Text.contains(W->FullResPath(cell)));
        }
        ++cell;
    }
}

// The thumbnails of a batch come over several connections at once, and each
// lands in the cell of its own record whatever order they arrive in.
TEST_F(EndToEndTest, ThumbnailsComeInParallelIntoTheirOwnCells) {
    ASSERT_TRUE(FService->SetFault("slow", {{"scope", "image"}, {"delay_ms", "200"}}));
    Search();
    const QByteArray connections = FService->Get("/_control/connections");
    const QRegularExpressionMatch peak =
        QRegularExpression("peak_active=(\\d+)").match(QString::fromLatin1(connections));
    ASSERT_TRUE(peak.hasMatch()) << connections.toStdString();
    EXPECT_GT(peak.captured(1).toInt(), 1) << "more than one thumbnail at a time";
    ASSERT_EQ(W->ThumbViewer->ThumbList->Count(), 32);
    // Made on decoding threads, two at a time: pixel for pixel what a viewer
    // set up as the window's makes of the same file on its own thread.
    TOrvoThumbs own(nullptr);
    QScrollBar bar;
    own.SetScrollBar(&bar);
    own.SetThumbWidth(W->ThumbViewer->ThumbWidth);
    own.SetThumbHeight(W->ThumbViewer->ThumbHeight);
    own.LoadOrigSize = W->ThumbViewer->LoadOrigSize;
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(W->ThumbViewer->Thumb(i).FileName, W->ThumbPath(i)) << i;
        ASSERT_TRUE(W->ThumbViewer->HasThumb(i)) << i;
        own.AddPicture(W->ThumbPath(i));
        ASSERT_TRUE(own.HasThumb(i)) << i;
        EXPECT_EQ(W->ThumbViewer->Thumb(i).BMP->Image(), own.Thumb(i).BMP->Image()) << i;
    }
}

// "Download all" takes the search as it ran: a text typed since, or a filter
// switched on since, changes nothing until the next search.
TEST_F(EndToEndTest, DownloadAllTakesTheLastSearchNotTheBoxes) {
    Search();
    W->edtSearchText->setText("something else");
    W->chkResFilter->setChecked(true);
    W->spnPicsMinW->setValue(5000);
    W->btnDownAll->click();
    WaitIdle();
    EXPECT_EQ(FService->LastSearchValue("text"), "photo");
    EXPECT_EQ(W->StatusText(), "Download complete.");
    EXPECT_EQ(FilesIn(W->OutputFolder()).size(), CataloguePhotos);
}

// A page of results that fails ends the job with one box that names it, and
// the status says what was saved; never a box for each page still to come.
TEST_F(EndToEndTest, APageThatFailsEndsDownloadAllWithOneBox) {
    Search();
    ASSERT_TRUE(FService->SetFault("no-photos"));
    W->btnDownAll->click();
    WaitIdle();
    ASSERT_EQ(FMessages.Messages().size(), 1u);
    EXPECT_EQ(FMessages.Messages()[0].Caption, "Error");
    EXPECT_EQ(FMessages.Messages()[0].Text,
              "Page 1 of the results could not be read: the answer has no photos element");
    EXPECT_EQ(W->StatusText(), "Download ended: 0 saved, 0 skipped, 0 failed.");
    ExpectIdleButtons();
    EXPECT_TRUE(FilesIn(W->OutputFolder()).isEmpty());
}

// With "Skip photos already in the output folder" a photo whose file is there
// is left alone; without it, the file is replaced as before.
TEST_F(EndToEndTest, SkipExistingLeavesFilesThatAreThereAlone) {
    Search();
    const struct {
        const char* Name;
        bool Skip;
        bool Kept;
        QString Status;
    } cases[] = {
        {"off: overwritten", false, false, "Download complete."},
        {"on: kept", true, true, "Download complete."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(W->OutputFolder()).removeRecursively();
        QDir().mkpath(W->OutputFolder());
        const QString existing = W->OutputPath(0);
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept as it was");
        file.close();
        W->chkSkipExisting->setChecked(c.Skip);
        const int before = ImageRequests();
        W->btnDownAll->click();
        WaitIdle();
        EXPECT_EQ(W->StatusText(), c.Status);
        EXPECT_EQ(FileBytes(existing) == "kept as it was", c.Kept);
        EXPECT_EQ(ImageRequests() - before, c.Skip ? CataloguePhotos - 1 : CataloguePhotos);
        EXPECT_EQ(FilesIn(W->OutputFolder()).size(), CataloguePhotos);
    }
}

// With the size filter on, more pictures continue after the last page asked
// for: every page once, every photo once.
TEST_F(EndToEndTest, PagingWithTheSizeFilterNeverRepeatsAPage) {
    W->chkResFilter->setChecked(true);
    W->spnPicsMinW->setValue(1500);
    Search();
    while (!W->Session()->IsExhausted()) {
        const int count = W->PhotoList->Count();
        W->ScrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !W->Busy() && W->PhotoList->Count() >= count; }, 60000));
        QCoreApplication::processEvents();
        if (!W->CommandRunning() && W->PhotoList->Count() == count && !W->Session()->IsExhausted())
            FAIL() << "scrolling fetched nothing while results remain";
    }
    QStringList pages;
    for (const QString& request : FService->SearchRequests())
        pages << QUrlQuery(QUrl(request).query()).queryItemValue("page");
    EXPECT_EQ(pages, (QStringList{"1", "2", "3"}));
    QSet<QString> ids;
    for (int i = 0; i < W->PhotoList->Count(); ++i)
        ids.insert(W->PhotoList->getRecord(i)->ID);
    EXPECT_EQ(ids.size(), W->PhotoList->Count()) << "no photo twice";
    EXPECT_EQ(ThumbnailsShown(), W->PhotoList->Count());
}

namespace {

// Takes the addresses the window hands to the desktop, in place of a browser
// and a file manager.
class TUrlCatcher : public QObject {
    Q_OBJECT
  public:
    TUrlCatcher() {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    ~TUrlCatcher() override {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> Opened;

  public slots:
    void Open(const QUrl& Url) { Opened << Url; }
};

} // namespace

// The selected photo's commands come the same from its context menu, from the
// keys and from the mouse: each runs the handler the mouse runs.
TEST_F(EndToEndTest, TheMenuAndTheKeysRunThePhotoCommands) {
    Search();
    TUrlCatcher catcher;
    EXPECT_FALSE(W->btnOpenOutput->isVisible()) << "nothing was saved yet";

    // The menu comes up over the cell it was asked for, which it selects.
    const QPoint inCell = W->ThumbViewer->CellRect(2, 1).center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, inCell,
                              W->ThumbViewer->viewport()->mapToGlobal(inCell));
    QApplication::sendEvent(W->ThumbViewer->viewport(), &request);
    ASSERT_TRUE(QTest::qWaitFor([this] { return W->mnuThumb->isVisible(); }, 3000));
    EXPECT_EQ(W->ThumbViewer->Col(), 2);
    EXPECT_EQ(W->ThumbViewer->Row(), 1);
    W->mnuThumb->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !W->mnuThumb->isVisible(); }, 3000));

    const int photo = 6; // the cell at column 2, row 1 of four columns
    const QString page = QStringLiteral("https://www.flickr.com/photos/%1/%2/")
                             .arg(W->PhotoList->getRecord(photo)->Owner, W->PhotoList->getRecord(photo)->ID);
    const struct {
        const char* Name;
        std::function<void()> Run;
        std::function<void()> Check;
    } cases[] = {
        {"Preview from the menu", [this] { W->actPreview->trigger(); },
         [&] {
             EXPECT_TRUE(W->imgPreview->HasPicture());
             EXPECT_EQ(W->StatusText().section(" |", 0, 0),
                       "File: " + ExtractOnlyName(W->PhotoList->GetName(photo)));
         }},
        {"Preview with Enter in the grid", [this] { QTest::keyClick(W->ThumbViewer, Qt::Key_Return); },
         [&] {
             EXPECT_TRUE(W->imgPreview->HasPicture());
             EXPECT_EQ(W->StatusText().section(" |", 0, 0),
                       "File: " + ExtractOnlyName(W->PhotoList->GetName(photo)));
         }},
        {"Download from the menu", [this] { W->actDownload->trigger(); },
         [&] {
             EXPECT_TRUE(QFile::exists(W->OutputPath(photo)));
             EXPECT_EQ(W->StatusText(), "Saved " + W->OutputPath(photo));
         }},
        {"Download with Ctrl+S", [this] { QTest::keyClick(W.get(), Qt::Key_S, Qt::ControlModifier); },
         [&] {
             EXPECT_TRUE(QFile::exists(W->OutputPath(photo)));
             EXPECT_EQ(W->StatusText(), "Saved " + W->OutputPath(photo));
         }},
        {"Open the page", [this] { W->actOpenPage->trigger(); },
         [&] { EXPECT_EQ(catcher.Opened.value(0), QUrl(page)); }},
        {"Copy the link", [this] { W->actCopyLink->trigger(); },
         [&] { EXPECT_EQ(QGuiApplication::clipboard()->text(), page); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        W->imgPreview->Clear();
        QFile::remove(W->OutputPath(photo));
        QFile::remove(W->FullResPath(photo));
        catcher.Opened.clear();
        SelectCell(2, 1);
        W->activateWindow(); // back from the menu
        ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
        W->ThumbViewer->setFocus();
        c.Run();
        WaitIdle();
        c.Check();
    }
    EXPECT_TRUE(FMessages.Messages().empty());

    // Once a photo is saved, the status area leads to the output folder.
    EXPECT_TRUE(W->btnOpenOutput->isVisible());
    catcher.Opened.clear();
    W->btnOpenOutput->click();
    EXPECT_EQ(catcher.Opened, QList<QUrl>{QUrl::fromLocalFile(W->OutputFolder())});
}

// The search box has the focus at start: typing and Enter search at once.
TEST_F(EndToEndTest, TheSearchBoxHasTheFocusAtStart) {
    EXPECT_EQ(W->focusWidget(), W->edtSearchText);
    QTest::keyClick(W->focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(W->CommandRunning());
    WaitIdle();
    EXPECT_EQ(ThumbnailsShown(), 32);
}

#include "EndToEndTests.moc"

// A licence group and "Record author and licence" reach the search, the
// preview's status line, a single download and "Download all".
TEST_F(EndToEndTest, LicenceFilterAndCreditsFromTheWindow) {
    W->cmbLicence->setCurrentIndex(1); // "All Creative Commons"
    ASSERT_EQ(W->cmbLicence->currentText(), "All Creative Commons");
    W->chkCredits->setChecked(true);
    Search();
    const QStringList licences = FService->LastSearchValue("license").split(',');
    EXPECT_TRUE(licences.contains("4") && licences.contains("9") && !licences.contains("0") &&
                !licences.contains("7"))
        << FService->LastSearchValue("license").toStdString();
    EXPECT_TRUE(FService->LastSearchValue("extras").contains("owner_name"));
    ASSERT_GT(W->PhotoList->Count(), 0);

    SelectCell(0, 0);
    Click();
    const TPhotoDetail& first = *W->PhotoList->getRecord(0);
    EXPECT_FALSE(first.OwnerName.isEmpty());
    EXPECT_TRUE(W->StatusText().endsWith(" |  " + ShortCredit(first, TLicenceTable::Shared().Licences())))
        << W->StatusText().toStdString();

    // The double-click copies the cached original, credited; the next cell is fetched, credited too.
    DoubleClick();
    SelectCell(1, 0);
    DoubleClick();
    for (int i : {0, 1}) {
        const QString file = W->OutputPath(i);
        const QByteArray bytes = FileBytes(file.endsWith(".gif") ? file + ".xmp" : file);
        EXPECT_TRUE(bytes.contains("xmpRights:WebStatement") || bytes.contains("WebStatement")) << i;
    }
    const auto rows = [this] { return ReadCsv(FileBytes(W->OutputFolder() + CreditsFileName())); };
    EXPECT_EQ(rows().size(), 3) << "the header and a row for each saved photo";

    // "Download all" saves both again: one row per file when it ends.
    W->btnDownAll->click();
    WaitIdle();
    EXPECT_EQ(W->StatusText(), "Download complete.");
    QStringList pictures = FilesIn(W->OutputFolder()).filter(QRegularExpression("\\.(jpg|png|gif)$"));
    QSet<QString> listed;
    const QList<QStringList> table = rows();
    for (qsizetype i = 1; i < table.size(); ++i)
        listed.insert(table[i].value(0));
    EXPECT_EQ(table.size() - 1, pictures.size());
    EXPECT_EQ(listed, QSet<QString>(pictures.begin(), pictures.end()));
    EXPECT_TRUE(FMessages.Messages().empty());
}

// Pictures bigger than their cell: the viewer starts with 128 x 72 boxes and
// shows the service's thumbnails at their own size; thumbnails saved larger
// (a size of the settings page) or a hostile one are shrunk to the box.
TEST_F(EndToEndTest, ThumbnailsLargerThanTheBoxAreShrunkToIt) {
    W->PhotoList->ThumbSize = 5; // 320 on the longest side, into the start-up box
    ASSERT_EQ(W->ThumbViewer->ThumbWidth, 128);
    ASSERT_EQ(W->ThumbViewer->ThumbHeight, 72);
    Search();
    ASSERT_EQ(ThumbnailsShown(), 32);
    for (int i = 0; i < 32; ++i) {
        const TBitmap& picture = *W->ThumbViewer->Thumb(i).BMP;
        EXPECT_LE(picture.Width(), 128) << i;
        EXPECT_LE(picture.Height(), 72) << i;
        EXPECT_TRUE(picture.Width() == 128 || picture.Height() == 72) << "fills the box on one side: " << i;
    }
}

// A hostile service answers every picture with a PNG that announces millions
// of pixels in a few hundred kilobytes: each thumbnail becomes a black picture
// of the box, resampled while it decodes, and the preview one of the screen. An interlaced one too large to
// decode in a few bands leaves its cell empty, and the window goes on as after any missed thumbnail.
TEST_F(EndToEndTest, GiantThumbnailsCostTheirBoxOrLeaveTheirCellEmpty) {
    ASSERT_TRUE(FService->SetFault("giant", {{"width", "3000"}, {"height", "3000"}}));
    Search();
    EXPECT_EQ(W->StatusText(), QStringLiteral("Search complete. Total results: %1").arg(CataloguePhotos));
    ASSERT_EQ(ThumbnailsShown(), 32);
    for (int i = 0; i < 32; ++i) {
        const TBitmap& picture = *W->ThumbViewer->Thumb(i).BMP;
        EXPECT_EQ(picture.Width(), 72) << i;
        EXPECT_EQ(picture.Height(), 72) << i;
        EXPECT_EQ(picture.Image().pixel(36, 36), qRgb(0, 0, 0)) << i;
    }
    // The original is as giant: the preview holds it at the screen's size,
    // and the status gives the size it announces.
    SelectCell(2, 0);
    Click();
    EXPECT_TRUE(W->StatusText().endsWith(QStringLiteral(" |  Resolution: 3000x3000")))
        << W->StatusText().toStdString();
    const QSize box = PreviewBox();
    const int side = qMin(box.width(), box.height());
    EXPECT_EQ(W->imgPreview->Picture().size(), QSize(side, side));

    ASSERT_TRUE(FService->SetFault("giant", {{"width", "10000"}, {"height", "9000"}, {"interlaced", "1"}}));
    Search();
    EXPECT_EQ(W->StatusText(), QStringLiteral("Search complete. Total results: %1").arg(CataloguePhotos));
    EXPECT_EQ(W->ThumbViewer->ThumbList->Count(), 32);
    EXPECT_EQ(ThumbnailsShown(), 0);

    ASSERT_TRUE(FService->ClearFaults());
    Search();
    EXPECT_EQ(ThumbnailsShown(), 32);
}
