/*
 * Tests the background thumbnail loader in two ways: through the viewer's LoadFolder, and
 * directly, by giving a loader an owned file list and a box size, then calling Start and WaitFor.
 * The loader queues decoded pictures for PopPicture, tagging each with its position in the list.
 * It sends the receiver object one TThumbnailReadyEvent per queued picture and reports each failed
 * file through FileFailed. The tests check which entries get bitmaps and what the progress bar
 * reaches. They also check that a stop, a clear, a new folder or a destroyed viewer discards stale
 * pictures, and that a failure report never blocks the loader on the window thread.
 */
#include "ViewerFixtures.h"

#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"
#include "viewer/cGraphBkgLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace {

// Upper bound for every wait on the loader, so a hung loader fails its test after 20 s instead of
// stalling the run.
constexpr int WaitMs = 20000;

// Counts the loader's notifications on the window thread.
class TNotificationCounter : public QObject {
  public:
    // Accepts the ready notification and returns true, so each one is counted once; any other
    // event type goes on to QObject. Count is only read after processEvents has delivered the
    // posted events.
    bool event(QEvent* event) override {
        if (event->type() == TThumbnailReadyEvent::EventType) {
            ++Count;
            return true;
        }
        return QObject::event(event);
    }
    int Count = 0;
};

// Asks for a stop while the file at StopAt is being loaded.
class TStoppingLoader : public TBkgImgLoader {
  public:
    // Lets a test ask for a stop from inside the loader thread, in the middle of a given file.
    TStoppingLoader(QObject* receiver, int stopAt) : TBkgImgLoader(receiver), FStopAt(stopAt) {}
    // The loader gives up its list when it ends, so a null FileList after WaitFor shows that it
    // ended cleanly, even after a stop.
    bool FileListWasReleased() const { return FileList == nullptr; }

  protected:
    // Terminate is called before the base call, so the picture of file FStopAt is still made after
    // the stop was asked. The test expects that picture to be dropped and no later file to be
    // tried.
    void MakeThumbnail(int Index, const QString& FileName) override {
        ++Attempts;
        if (Index == FStopAt)
            Terminate();
        TBkgImgLoader::MakeThumbnail(Index, FileName);
    }

  public:
    // Atomic because it is incremented on the loader thread and read by the test thread after
    // WaitFor.
    std::atomic<int> Attempts{0};

  private:
    int FStopAt;
};

// Puts the message sink of before back however the test ends.
class TRestoreSink {
  public:
    // Takes the sink that SetMessageSink returned and installs it again in the destructor, so a
    // sink that captures a test's locals is not left installed after those locals are gone.
    explicit TRestoreSink(TMessageSink previous) : FPrevious(std::move(previous)) {}
    ~TRestoreSink() { SetMessageSink(std::move(FPrevious)); }
    TRestoreSink(const TRestoreSink&) = delete;
    TRestoreSink& operator=(const TRestoreSink&) = delete;

  private:
    TMessageSink FPrevious;
};

class FolderLoading : public ViewerTest {
  protected:
    // Returns the folder path with a trailing slash, so callers can append bare file names.
    QString MakeFolder(const QString& name) {
        QDir(Dir.path()).mkpath(name);
        return Dir.filePath(name) + "/";
    }

    // False while the viewer has no loader, so a wait on it only ends once a loader exists and has
    // finished.
    bool LoaderDone() const {
        const TBkgImgLoader* loader = Viewer->BkgThread();
        return loader && loader->isFinished();
    }

    // Waits for the loader to end and for its notifications to be handled.
    void WaitForLoader() {
        // A finished thread can still have posted notifications that were not handled yet. The
        // second processEvents call also handles events posted while the first batch was being
        // handled.
        ASSERT_TRUE(QTest::qWaitFor([this] { return LoaderDone(); }, WaitMs));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Matches on the file name alone, not the folder, and returns the first match, or nullptr when
    // no entry has that name.
    const TThumb* Entry(const QString& fileName) const {
        for (int i = 0; i < Viewer->ThumbList->Count(); ++i)
            if (QFileInfo(Viewer->ThumbList->Items(i)->FileName).fileName() == fileName)
                return Viewer->ThumbList->Items(i);
        return nullptr;
    }

    // Builds the owned list that is handed to a loader's FileList; folder must already end in a
    // slash, as MakeFolder's result does.
    std::unique_ptr<QStringList> Files(const QString& folder, const QStringList& names) {
        auto list = std::make_unique<QStringList>();
        for (const QString& name : names)
            list->append(folder + name);
        return list;
    }
};

// The folder's masks match regardless of case and also take xjpc, while c.txt is left out. The
// progress maximum counts the three listed entries, but the value counts only the two decoded
// pictures. xjpc keeps an entry with no bitmap.
TEST_F(FolderLoading, MasksPickThePictureNames) {
    const QString folder = MakeFolder("mixed");
    WriteJpeg(folder + "a.jpg", 30, 30);
    WriteJpeg(folder + "b.JPG", 30, 30);
    WriteGarbage(folder + "c.txt");
    WriteGarbage(folder + "xjpc");
    Viewer->LoadFolder(folder);
    QSet<QString> names;
    for (int i = 0; i < Viewer->ThumbList->Count(); ++i)
        names.insert(QFileInfo(Viewer->ThumbList->Items(i)->FileName).fileName());
    EXPECT_EQ(names, QSet<QString>({"a.jpg", "b.JPG", "xjpc"}));
    EXPECT_EQ(ProgressBar->maximum(), 3);
    WaitForLoader();
    EXPECT_EQ(ProgressBar->value(), 2);
    ASSERT_NE(Entry("a.jpg"), nullptr);
    EXPECT_NE(Entry("a.jpg")->BMP, nullptr);
    EXPECT_NE(Entry("b.JPG")->BMP, nullptr);
    EXPECT_EQ(Entry("xjpc")->BMP, nullptr);
}

// The box is 128x72. A is 40x20 and scales by 3.2 to 128x64; C is 20x40 and scales by 1.8 to
// 36x72. The undecodable B between them must not shift C's picture onto B's entry.
TEST_F(FolderLoading, EachPictureReachesItsOwnEntryPastAnUndecodableFile) {
    const QString folder = MakeFolder("abc");
    WriteJpeg(folder + "A.jpg", 40, 20);
    WriteGarbage(folder + "B.jpg");
    WriteJpeg(folder + "C.jpg", 20, 40);
    Viewer->LoadFolder(folder);
    WaitForLoader();
    EXPECT_EQ(ProgressBar->value(), 2);
    ASSERT_NE(Entry("A.jpg")->BMP, nullptr);
    EXPECT_EQ(Entry("A.jpg")->BMP->Width(), 128);
    EXPECT_EQ(Entry("A.jpg")->BMP->Height(), 64);
    EXPECT_EQ(Entry("B.jpg")->BMP, nullptr);
    ASSERT_NE(Entry("C.jpg")->BMP, nullptr);
    EXPECT_EQ(Entry("C.jpg")->BMP->Width(), 36);
    EXPECT_EQ(Entry("C.jpg")->BMP->Height(), 72);
}

// Index is the position in FileList, not a count of decoded pictures, so C arrives as 2 even
// though B produced nothing. Once the queue is empty, PopPicture returns a null Picture.
TEST_F(FolderLoading, QueuedPicturesCarryTheirFilesPosition) {
    const QString folder = MakeFolder("direct");
    WriteJpeg(folder + "A.jpg", 40, 20);
    WriteGarbage(folder + "B.jpg");
    WriteJpeg(folder + "C.jpg", 20, 40);
    TNotificationCounter receiver;
    {
        TBkgImgLoader loader(&receiver);
        loader.FileList = Files(folder, {"A.jpg", "B.jpg", "C.jpg"});
        loader.ThumbWidth = 128;
        loader.ThumbHeight = 72;
        loader.Start();
        loader.WaitFor();
        EXPECT_EQ(loader.FileList, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(receiver.Count, 2);
        TReadyThumb first = loader.PopPicture();
        TReadyThumb second = loader.PopPicture();
        EXPECT_EQ(first.Index, 0);
        EXPECT_EQ(QFileInfo(first.FileName).fileName(), "A.jpg");
        EXPECT_EQ(second.Index, 2);
        // C, at 20x40, is bounded by the 72 height: 40*1.8 = 72, and 20*1.8 = 36 wide.
        EXPECT_EQ(second.Picture->Height(), 72);
        EXPECT_EQ(loader.PopPicture().Picture, nullptr);
    }
}

// With a stop asked during f2, exactly three files are tried (f0, f1, f2). Only f0 and f1 are
// queued and notified; f2's finished picture is dropped.
TEST_F(FolderLoading, AStopDuringTheThirdFileDiscardsItsPictureAndTheRest) {
    const QString folder = MakeFolder("ten");
    QStringList names;
    for (int i = 0; i < 10; ++i) {
        names << QStringLiteral("f%1.jpg").arg(i);
        WriteJpeg(folder + names.last(), 32, 32);
    }
    TNotificationCounter receiver;
    TStoppingLoader loader(&receiver, 2);
    loader.FileList = Files(folder, names);
    loader.ThumbWidth = 16;
    loader.ThumbHeight = 16;
    loader.Start();
    loader.WaitFor();
    EXPECT_TRUE(loader.FileListWasReleased());
    EXPECT_EQ(loader.Attempts, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.Count, 2);
    EXPECT_EQ(loader.PopPicture().Index, 0);
    EXPECT_EQ(loader.PopPicture().Index, 1);
    EXPECT_EQ(loader.PopPicture().Picture, nullptr);
}

// An empty list sends no notification, and the list is still released.
TEST_F(FolderLoading, AnEmptyListEndsAtOnce) {
    TNotificationCounter receiver;
    TBkgImgLoader loader(&receiver);
    loader.FileList = std::make_unique<QStringList>();
    loader.Start();
    loader.WaitFor();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.Count, 0);
    EXPECT_EQ(loader.FileList, nullptr);
}

// Without a FileList, the EAssertionFailed stays inside the loader thread and is kept as
// FatalException, which the test rethrows to check its type.
TEST_F(FolderLoading, AMissingFileListIsKeptAsTheLoadersFailure) {
    TNotificationCounter receiver;
    TBkgImgLoader loader(&receiver);
    loader.Start();
    loader.WaitFor();
    EXPECT_THROW(std::rethrow_exception(loader.FatalException()), EAssertionFailed);
}

// A zero box width fails every file. Each of the three files is shown once as an error box naming
// an assertion failure, and the progress bar never moves.
TEST_F(FolderLoading, AZeroBoxIsReportedOncePerFile) {
    const QString folder = MakeFolder("zero");
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        WriteJpeg(folder + name, 20, 20);
    TMessageRecorder recorder;
    Viewer->SetThumbWidth(0);
    Viewer->LoadFolder(folder);
    WaitForLoader();
    ASSERT_EQ(recorder.Messages().size(), 3u);
    for (const TShownMessage& message : recorder.Messages()) {
        EXPECT_EQ(message.Kind, TMessageKind::Error);
        EXPECT_TRUE(message.Text.contains("Assertion failure")) << message.Text.toStdString();
    }
    EXPECT_EQ(ProgressBar->value(), 0);
}

// FileFailed carries the file's index, its name and the message text. QSignalSpy records each
// emission as it happens, even though this thread never processes events.
TEST_F(FolderLoading, AFailingLoaderNeverWaitsForTheWindowThread) {
    const QString folder = MakeFolder("blocked");
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        WriteJpeg(folder + name, 20, 20);
    TNotificationCounter receiver;
    {
        TBkgImgLoader loader(&receiver);
        QSignalSpy failures(&loader, &TBkgImgLoader::FileFailed);
        loader.FileList = Files(folder, {"1.jpg", "2.jpg", "3.jpg"});
        loader.ThumbWidth = 0;
        loader.ThumbHeight = 72;
        loader.Start();
        // No events are processed here: a loader that waited for the window
        // thread in its failure report would never end.
        ASSERT_TRUE(loader.wait(QDeadlineTimer(WaitMs)));
        ASSERT_EQ(failures.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(failures[i][0].toInt(), i);
            EXPECT_EQ(QFileInfo(failures[i][1].toString()).fileName(), QStringLiteral("%1.jpg").arg(i + 1));
            EXPECT_TRUE(failures[i][2].toString().contains("Assertion failure"))
                << failures[i][2].toString().toStdString();
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.Count, 0);
}

// While the box of a failed file is up, the window may close or load another
// folder: neither may wait for the loader that reported the failure.
struct TWhileABoxIsUp {
    const char* Name;
    bool DestroyViewer; // else: load another folder
    friend void PrintTo(const TWhileABoxIsUp& Case, std::ostream* Out) { *Out << Case.Name; }
};

class FolderLoadingWhileABoxIsUp : public FolderLoading,
                                   public ::testing::WithParamInterface<TWhileABoxIsUp> {};

// Only the first box acts: it destroys the viewer, or it loads the good folder with a 128 box.
// Boxes from the abandoned failing folder must not be shown afterwards. Each g file is 20x40 and
// becomes 36x72.
TEST_P(FolderLoadingWhileABoxIsUp, TheWindowThreadGoesOn) {
    const QString failing = MakeFolder("failing");
    for (int i = 0; i < 5; ++i)
        WriteJpeg(failing + QStringLiteral("f%1.jpg").arg(i), 20, 20);
    const QString good = MakeFolder("good");
    for (int i = 0; i < 3; ++i)
        WriteJpeg(good + QStringLiteral("g%1.jpg").arg(i), 20, 40);

    std::vector<TShownMessage> shown;
    bool acted = false;
    // SetMessageSink returns the sink it replaces, which TRestoreSink puts back when the test
    // ends.
    const TRestoreSink restore(SetMessageSink([&](const TShownMessage& message) {
        shown.push_back(message);
        if (!acted) {
            acted = true;
            if (GetParam().DestroyViewer) {
                Host.reset();
                Viewer = nullptr;
            } else {
                Viewer->SetThumbWidth(128);
                Viewer->LoadFolder(good);
            }
        }
        return false;
    }));
    Viewer->SetThumbWidth(0);
    Viewer->LoadFolder(failing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return acted; }, WaitMs));
    // Viewer is null in the destroying case, and then there is no loader left to wait for.
    if (Viewer != nullptr) {
        WaitForLoader();
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(Viewer->ThumbList->Items(i)->BMP, nullptr);
            EXPECT_EQ(Viewer->ThumbList->Items(i)->BMP->Width(), 36);
        }
    }
    // The first failure was shown; those of the folder left behind are not.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, TMessageKind::Error);
}

// The third argument names each instance after its Name, so the test is reported as
// DestroyingTheViewer or LoadingAnotherFolder.
INSTANTIATE_TEST_SUITE_P(Actions, FolderLoadingWhileABoxIsUp,
                         ::testing::Values(TWhileABoxIsUp{"DestroyingTheViewer", true},
                                           TWhileABoxIsUp{"LoadingAnotherFolder", false}),
                         [](const auto& Case) { return std::string(Case.param.Name); });

// processEvents gives the big folder's loader a chance to start before it is replaced. Afterwards
// only the three small entries remain, each 20x40 drawn at 36x72, and the progress bar counts only
// those three.
TEST_F(FolderLoading, ANewFolderReplacesTheRunningLoader) {
    const QString big = MakeFolder("big");
    for (int i = 0; i < 20; ++i)
        WriteJpeg(big + QStringLiteral("big%1.jpg").arg(i), 300, 200);
    const QString small = MakeFolder("small");
    for (int i = 0; i < 3; ++i)
        WriteJpeg(small + QStringLiteral("s%1.jpg").arg(i), 20, 40);
    Viewer->LoadFolder(big);
    QCoreApplication::processEvents();
    Viewer->LoadFolder(small);
    WaitForLoader();
    ASSERT_EQ(Viewer->ThumbList->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(Viewer->ThumbList->Items(i)->BMP, nullptr);
        EXPECT_EQ(Viewer->ThumbList->Items(i)->BMP->Width(), 36);
    }
    EXPECT_EQ(ProgressBar->value(), 3);
}

// Clear comes right after LoadFolder, so any picture of the old folder arrives for a list that no
// longer holds it. own.jpg (50x50) fits the 128x72 box and keeps its size with LoadOrigSize. The
// dropped pictures do not count on the progress bar.
TEST_F(FolderLoading, PicturesForAClearedListAreDropped) {
    const QString folder = MakeFolder("cleared");
    for (int i = 0; i < 20; ++i)
        WriteJpeg(folder + QStringLiteral("c%1.jpg").arg(i), 300, 200);
    WriteJpeg(FilePath("own.jpg"), 50, 50);
    Viewer->LoadFolder(folder);
    Viewer->Clear();
    Viewer->LoadOrigSize = true;
    Viewer->AddPicture(FilePath("own.jpg"));
    WaitForLoader();
    ASSERT_EQ(Viewer->ThumbList->Count(), 1);
    EXPECT_EQ(Viewer->ThumbList->Items(0)->BMP->Width(), 50);
    EXPECT_EQ(ProgressBar->value(), 0);
}

// Passes if destroying the host while the loader runs returns at all, and if any events left
// behind are handled without harm.
TEST_F(FolderLoading, DestroyingTheViewerWhileItLoadsReturns) {
    const QString folder = MakeFolder("many");
    for (int i = 0; i < 30; ++i)
        WriteJpeg(folder + QStringLiteral("m%1.jpg").arg(i), 400, 300);
    Viewer->LoadFolder(folder);
    Host.reset();
    Viewer = nullptr;
    QCoreApplication::processEvents();
    SUCCEED();
}

// The order of the checks shows in the results. A missing path is refused first. Without a
// progress bar, the entry list has already been built (Count 1) but no loader is started. A
// missing scroll bar is its own EOrvoError.
TEST_F(FolderLoading, LoadFolderFailures) {
    const QString folder = MakeFolder("fail");
    WriteJpeg(folder + "a.jpg", 20, 20);
    try {
        Viewer->LoadFolder(Dir.filePath("nowhere"));
        ADD_FAILURE() << "no exception";
    } catch (const EOrvoError& e) {
        EXPECT_EQ(e.Message(), "Path does not exist.");
    }

    Viewer->Progress = nullptr;
    try {
        Viewer->LoadFolder(folder);
        ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().startsWith("The thumb viewer needs a progress bar"));
        EXPECT_EQ(e.Unit(), "OrvoThumbViewerM");
    }
    EXPECT_EQ(Viewer->ThumbList->Count(), 1);
    EXPECT_EQ(Viewer->BkgThread(), nullptr);

    Viewer->SetScrollBar(nullptr);
    try {
        Viewer->LoadFolder(folder);
        ADD_FAILURE() << "no exception";
    } catch (const EOrvoError& e) {
        EXPECT_EQ(e.Message(), "Scrollbar not assigned");
    }
}

} // namespace
