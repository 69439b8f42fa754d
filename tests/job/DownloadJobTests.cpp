// The download job over real HTTP against the local photo service: what ends
// in the folder, what the summary says, and what the service was asked for.
#include "search/DownloadJob.h"

#include "PhotoServiceProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

const QString kKey = QStringLiteral("4b8b5c6e3d8e1229def878803aad1711");

// Called at namespace scope only for its side effect, so the shared service is registered before
// any test asks for it; the flag itself is never read.
[[maybe_unused]] const bool Registered = RegisterSharedPhotoService(1000);

TPhotoServiceProcess& Service() {
    return SharedPhotoService();
}

// Keeps the defaults of the kind but allows two retries, three attempts in all, with backoff from
// 10 ms up to 40 ms and any Retry-After cut to 100 ms, so failing pages and photos give up
// quickly.
TTransferLimits QuickLimits(TTransferKind Kind) {
    TTransferLimits limits =
        Kind == TTransferKind::Answer ? TTransferLimits::ForAnswer() : TTransferLimits::ForPicture();
    limits.MaxRetries = 2;
    limits.BackoffBase = std::chrono::milliseconds(10);
    limits.BackoffMax = std::chrono::milliseconds(40);
    limits.RetryAfterCap = std::chrono::milliseconds(100);
    return limits;
}

// One endpoint at the service's base URL, with Parallel transfers at a time; DownloadJobTest uses
// the default of 4, some tests fewer.
std::unique_ptr<TTransferEngine> EngineFor(const TPhotoServiceProcess& Server, int Parallel = 4) {
    TTransferEngineOptions options;
    options.ParallelTransfers = Parallel;
    options.Endpoints = {TTransferEndpoint::FromUrl(Server.BaseUrl())};
    return std::make_unique<TTransferEngine>(options);
}

// Searches the local service for photo by relevance, PerPage results a page, for at most Limit
// photos saved into Folder, with the quick limits for both pages and photos.
TDownloadOptions JobOptions(const TPhotoServiceProcess& Server, const QString& Folder, qsizetype Limit,
                            qint32 PerPage) {
    TDownloadOptions options;
    options.Search.Text = QStringLiteral("photo");
    options.Search.Sort = QStringLiteral("relevance");
    options.Search.PerPage = PerPage;
    options.Search.ApiKey = kKey;
    options.Search.RestHost = Server.BaseUrl();
    options.Folder = Folder;
    options.Limit = Limit;
    options.PageLimits = QuickLimits(TTransferKind::Answer);
    options.PhotoLimits = QuickLimits(TTransferKind::Picture);
    return options;
}

// A job run to its end, with every photo report it gave.
struct TRun {
    std::vector<TPhotoReport> Photos;
    TDownloadSummary Summary;
    bool Finished = false;
};

// The job is the connection's context, so the slot goes away with the job; Run must outlive the
// job's last report.
void Follow(TDownloadJob& Job, TRun& Run) {
    QObject::connect(&Job, &TDownloadJob::PhotoFinished, &Job,
                     [&Run](const TPhotoReport& Report) { Run.Photos.push_back(Report); });
}

// Connects and arms the spy before Start so no report or Finished signal is missed; the spy's wait
// runs the event loop, and on time-out Finished stays false but the summary is still read.
TRun RunJob(TDownloadJob& Job, int TimeoutMs = 60000) {
    TRun run;
    Follow(Job, run);
    QSignalSpy finished(&Job, &TDownloadJob::Finished);
    Job.Start();
    run.Finished = finished.wait(TimeoutMs);
    run.Summary = Job.Summary();
    return run;
}

QString PathOf(const QString& Url) {
    const QUrl url(Url);
    return url.path(QUrl::FullyEncoded) +
           (url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyEncoded) : QString());
}

// Every request outside /services/rest/ counts as a photo fetch.
QStringList ImageRequests() {
    QStringList images;
    for (const QString& target : Service().Requests())
        if (!target.startsWith(QLatin1String("/services/rest/")))
            images << target;
    return images;
}

// The recorded target is only a path, so a placeholder scheme and host make it a parseable URL; a
// missing page parameter reads as 0.
QList<int> SearchPages() {
    QList<int> pages;
    for (const QString& target : Service().SearchRequests())
        pages << QUrlQuery(QUrl(QStringLiteral("http://x") + target))
                     .queryItemValue(QStringLiteral("page"))
                     .toInt();
    return pages;
}

// Files of the folder, and the temporary files transfers write into.
QStringList FilesIn(const QString& Folder) {
    // Folders and hidden names count too, sorted by name, so a folder made in a photo's place
    // shows up and indexes into the list stay stable between calls.
    return QDir(Folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QStringList PartFiles(const QString& Folder) {
    return FilesIn(Folder).filter(QStringLiteral(".part-"));
}

// Used only in failure messages, to show the whole summary at once.
std::string Describe(const TDownloadSummary& Summary) {
    return QStringLiteral("end %1, page %2 (%3); %4 found, %5 saved, %6 skipped, %7 failed")
        .arg(int(Summary.End))
        .arg(Summary.FailedPage)
        .arg(Summary.Reason)
        .arg(Summary.Found)
        .arg(Summary.Saved)
        .arg(Summary.Skipped)
        .arg(Summary.Failed)
        .toStdString();
}

class DownloadJobTest : public ::testing::Test {
  protected:
    // Stops the test if the shared service is down, showing its error, and gives each test its own
    // empty folder and a new engine with four parallel transfers.
    void SetUp() override {
        ASSERT_TRUE(Service().IsRunning()) << Service().Error().toStdString();
        ASSERT_TRUE(Service().Reset());
        ASSERT_TRUE(FFolder.isValid());
        FEngine = EngineFor(Service());
    }
    QString Folder() const { return FFolder.path(); }

    QTemporaryDir FFolder;
    std::unique_ptr<TTransferEngine> FEngine;
};

// ---- Names and sizes -------------------------------------------------------

struct TNameCase {
    const char* Name;
    const char* UrlO;
    const char* UrlL;
    const char* UrlM;
    const char* UrlS;
    const char* Url;      // the size LargestSize picks
    const char* FileName; // PhotoFileName for it
};
void PrintTo(const TNameCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// The size taken is the first non-empty of the original, large, medium and small addresses; the
// name is Title - ID plus the extension of that address's last path segment, with JPEG written as
// jpg, and an extension only in the query or on a folder does not count, so jpg is used.
const TNameCase kNameCases[] = {
    {"OriginalPng", "http://h/1/7_a_o.png", "http://h/1/7_b_b.jpg", "", "", "http://h/1/7_a_o.png",
     "Lake - 7.png"},
    {"OriginalGif", "http://h/1/7_a_o.gif", "", "", "", "http://h/1/7_a_o.gif", "Lake - 7.gif"},
    {"OriginalJpeg", "http://h/1/7_a_o.JPEG", "", "", "", "http://h/1/7_a_o.JPEG", "Lake - 7.jpg"},
    {"EmptyOriginalTakesLarge", "", "http://h/1/7_b_b.jpg", "http://h/1/7_b.jpg", "", "http://h/1/7_b_b.jpg",
     "Lake - 7.jpg"},
    {"MediumWhenNoLarge", "", "", "http://h/1/7_b.jpg", "http://h/1/7_b_m.jpg", "http://h/1/7_b.jpg",
     "Lake - 7.jpg"},
    {"SmallLast", "", "", "", "http://h/1/7_b_m.png", "http://h/1/7_b_m.png", "Lake - 7.png"},
    {"QueryIsNotTheExtension", "http://h/1/7_a_o?f=x.png", "", "", "", "http://h/1/7_a_o?f=x.png",
     "Lake - 7.jpg"},
    {"ExtensionOnTheFolderOnly", "http://h/1.png/7_a_o", "", "", "", "http://h/1.png/7_a_o", "Lake - 7.jpg"},
};

class PhotoNames : public ::testing::TestWithParam<TNameCase> {};

TEST_P(PhotoNames, TakeTheLargestSizeAndItsExtension) {
    const TNameCase& c = GetParam();
    TPhotoDetail photo;
    photo.ID = QStringLiteral("7");
    photo.Title = QStringLiteral("Lake");
    photo.URLo = QString::fromLatin1(c.UrlO);
    photo.URLl = QString::fromLatin1(c.UrlL);
    photo.URLm = QString::fromLatin1(c.UrlM);
    photo.URLs = QString::fromLatin1(c.UrlS);
    const TPhotoSize size = LargestSize(photo);
    EXPECT_EQ(size.Url, QString::fromLatin1(c.Url));
    EXPECT_EQ(PhotoFileName(photo, size.Url), QString::fromLatin1(c.FileName));
}

INSTANTIATE_TEST_SUITE_P(DownloadJob, PhotoNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A record with original dimensions but no address gets no URL and a width of 0, so dimensions
// alone do not make a size.
TEST(PhotoNamesOfRecords, WithoutAnyAddressHaveNoSize) {
    TPhotoDetail photo;
    photo.WidthO = 4000;
    photo.HeightO = 3000;
    const TPhotoSize size = LargestSize(photo);
    EXPECT_TRUE(size.Url.isEmpty());
    EXPECT_EQ(size.Width, 0);
}

// ---- A page that fails -----------------------------------------------------

struct TPageFault {
    const char* Name;
    const char* Fault;
    TPhotoServiceProcess::TParams Params;
    const char* ReasonHas;
    int ServiceCode; // 0: the service did not refuse the search itself
};
void PrintTo(const TPageFault& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// Each fault lasts count answers; the truncate case has an empty ReasonHas, which every reason
// contains, so for it only the non-empty check of the reason holds.
const TPageFault kPageFaults[] = {
    // Five answers of 500: more than the engine's three attempts.
    {"ServerErrorOutlastsTheRetries", "error-status", {{"status", "500"}, {"count", "5"}}, "500", 0},
    {"ServiceRefuses", "fail", {{"code", "105"}, {"count", "1"}}, "Service currently unavailable", 105},
    {"AnswerIsNotXml", "not-xml", {{"count", "1"}}, "no rsp element", 0},
    {"AnswerCutShort", "truncate", {{"count", "5"}}, "", 0},
};

class PageFailures : public DownloadJobTest, public ::testing::WithParamInterface<TPageFault> {};

TEST_P(PageFailures, EndTheJobAfterThePhotosAlreadyFound) {
    const TPageFault& fault = GetParam();
    TDownloadJob job(*FEngine, JobOptions(Service(), Folder(), 100, 20));
    // The fault goes on once page 1 is in, before page 2 is asked for.
    bool faultSet = false;
    // Every page of 20 adds 20 photos; the fault starts when page 1 is loaded, so page 2 is the
    // one that fails and nothing from page 1 is lost.
    QObject::connect(&job, &TDownloadJob::PageLoaded, &job, [&](qint32 Page, qsizetype Added) {
        EXPECT_EQ(Added, 20);
        if (Page == 1)
            faultSet = Service().SetFault(QString::fromLatin1(fault.Fault), fault.Params);
    });
    const TRun run = RunJob(job);
    ASSERT_TRUE(run.Finished);
    ASSERT_TRUE(faultSet);

    const TDownloadSummary& summary = run.Summary;
    EXPECT_EQ(summary.End, TDownloadEnd::PageFailed) << Describe(summary);
    EXPECT_EQ(summary.FailedPage, 2);
    EXPECT_TRUE(summary.Reason.contains(QString::fromLatin1(fault.ReasonHas)))
        << summary.Reason.toStdString();
    EXPECT_FALSE(summary.Reason.isEmpty());
    // Only the refusal by the service itself fills ServiceError, with the service's code, 105
    // here.
    EXPECT_EQ(summary.ServiceError.has_value(), fault.ServiceCode != 0);
    if (summary.ServiceError) {
        EXPECT_EQ(summary.ServiceError->Code, fault.ServiceCode);
    }
    // Every photo of page 1 was still saved, and nothing past page 2 was asked for.
    EXPECT_EQ(summary.Found, 20);
    EXPECT_EQ(summary.Saved, 20) << Describe(summary);
    EXPECT_EQ(summary.Failed, 0);
    EXPECT_EQ(qsizetype(run.Photos.size()), 20);
    EXPECT_EQ(FilesIn(Folder()).size(), 20);
    EXPECT_FALSE(SearchPages().contains(3));
    // With 20 of up to 100 photos found, the job ended early, so not every photo counts as done
    // even though all found ones were saved.
    EXPECT_FALSE(summary.EveryPhotoDone());
}

INSTANTIATE_TEST_SUITE_P(DownloadJob, PageFailures, ::testing::ValuesIn(kPageFaults),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DownloadJobTest, PagesAreFetchedWhilePhotosDownload) {
    // Limit 60 at 20 per page needs exactly pages 1 to 3 and no fourth search request.
    TDownloadJob job(*FEngine, JobOptions(Service(), Folder(), 60, 20));
    // When page 2 arrives, photos of page 1 must still be on their way or waiting.
    qsizetype doneAtPage2 = -1;
    QObject::connect(&job, &TDownloadJob::PageLoaded, &job, [&](qint32 Page, qsizetype) {
        if (Page == 2)
            doneAtPage2 = job.Progress().Done();
    });
    const TRun run = RunJob(job);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.Summary.End, TDownloadEnd::Complete) << Describe(run.Summary);
    EXPECT_EQ(run.Summary.Saved + run.Summary.Skipped, 60);
    EXPECT_EQ(SearchPages(), (QList<int>{1, 2, 3}));
    // Fewer than 20 photos done when page 2 arrives shows the second page was fetched before page
    // 1's photos had all finished.
    EXPECT_GE(doneAtPage2, 0);
    EXPECT_LT(doneAtPage2, 20);
    // The summary's bytes are the files' bytes.
    qint64 bytes = 0;
    for (const QString& name : FilesIn(Folder()))
        bytes += QFileInfo(QDir(Folder()).filePath(name)).size();
    EXPECT_EQ(run.Summary.Bytes, bytes);
}

// ---- Resuming --------------------------------------------------------------

TEST_F(DownloadJobTest, ResumedJobFetchesOnlyWhatIsMissing) {
    {
        // A first run of 30 photos at 10 per page fills the folder.
        TDownloadJob first(*FEngine, JobOptions(Service(), Folder(), 30, 10));
        const TRun run = RunJob(first);
        ASSERT_TRUE(run.Finished);
        ASSERT_EQ(run.Summary.Saved, 30) << Describe(run.Summary);
    }
    // What a stopped download leaves behind: some photos never came, one file is empty.
    QStringList files = FilesIn(Folder());
    ASSERT_EQ(files.size(), 30);
    std::set<QString> missing;
    // FilesIn sorts by name, so indexes 0, 7 and 29 pick three distinct files to delete and index
    // 12 one to empty: four to fetch again.
    for (const int index : {0, 7, 29}) {
        ASSERT_TRUE(QFile::remove(QDir(Folder()).filePath(files[index])));
        missing.insert(files[index]);
    }
    QFile emptied(QDir(Folder()).filePath(files[12]));
    ASSERT_TRUE(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
    emptied.close();
    missing.insert(files[12]);
    // Clears what the first run asked for, so ImageRequests counts only the second run.
    ASSERT_TRUE(Service().Reset());

    TDownloadOptions options = JobOptions(Service(), Folder(), 30, 10);
    // SkipExisting keeps the 26 whole files but not the emptied one, which is fetched again with
    // the three deleted ones.
    options.SkipExisting = true;
    TDownloadJob second(*FEngine, options);
    const TRun run = RunJob(second);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.Summary.End, TDownloadEnd::Complete) << Describe(run.Summary);
    EXPECT_EQ(run.Summary.Saved, 4);
    EXPECT_EQ(run.Summary.Skipped, 26);
    EXPECT_EQ(run.Summary.Failed, 0);

    std::set<QString> fetched;
    std::set<QString> expectedRequests;
    for (const TPhotoReport& photo : run.Photos) {
        if (photo.Outcome != TPhotoOutcome::Saved)
            continue;
        fetched.insert(QFileInfo(photo.File).fileName());
        expectedRequests.insert(PathOf(photo.Size.Url));
    }
    EXPECT_EQ(fetched, missing);
    const QStringList images = ImageRequests();
    // The photo requests are exactly the addresses of the four saved photos, each asked for once.
    EXPECT_EQ(std::set<QString>(images.begin(), images.end()), expectedRequests);
    EXPECT_EQ(images.size(), 4);
    for (const QString& name : FilesIn(Folder()))
        EXPECT_GT(QFileInfo(QDir(Folder()).filePath(name)).size(), 0) << name.toStdString();
}

// ---- Formats ---------------------------------------------------------------

struct TFormatCase {
    const char* Name;
    const char* Extension;
    QByteArray Magic;
};
void PrintTo(const TFormatCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// Magic holds the leading bytes a saved file of that extension must start with.
const TFormatCase kFormats[] = {
    {"Png", ".png", QByteArray("\x89PNG\r\n\x1a\n", 8)},
    {"Gif", ".gif", QByteArray("GIF8")},
    {"Jpeg", ".jpg", QByteArray("\xff\xd8\xff", 3)},
};

class SavedFormats : public ::testing::TestWithParam<TFormatCase> {
  protected:
    // One download for every format case: 200 photos hold originals of all three.
    static void SetUpTestSuite() {
        ASSERT_TRUE(Service().Reset());
        Folder = std::make_unique<QTemporaryDir>();
        auto engine = EngineFor(Service());
        TDownloadJob job(*engine, JobOptions(Service(), Folder->path(), 200, 100));
        Run = std::make_unique<TRun>(RunJob(job));
    }
    static void TearDownTestSuite() {
        Run.reset();
        Folder.reset();
    }
    static inline std::unique_ptr<QTemporaryDir> Folder;
    static inline std::unique_ptr<TRun> Run;
};

TEST_P(SavedFormats, KeepTheExtensionOfTheOriginal) {
    const TFormatCase& format = GetParam();
    ASSERT_TRUE(Run && Run->Finished);
    ASSERT_EQ(Run->Summary.Saved, 200) << Describe(Run->Summary);
    int files = 0;
    for (const TPhotoReport& photo : Run->Photos) {
        // Files and addresses must agree on the extension both ways: a file ends in it exactly
        // when the photo's address does.
        const bool urlHasIt = photo.Size.Url.endsWith(QString::fromLatin1(format.Extension));
        EXPECT_EQ(photo.File.endsWith(QString::fromLatin1(format.Extension)), urlHasIt)
            << photo.File.toStdString();
        if (!urlHasIt)
            continue;
        ++files;
        QFile file(photo.File);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << photo.File.toStdString();
        // Only the first bytes are compared, and the file's size must equal the bytes the report
        // gave.
        EXPECT_EQ(file.read(format.Magic.size()), format.Magic) << photo.File.toStdString();
        EXPECT_EQ(file.size(), photo.Bytes);
    }
    EXPECT_GT(files, 0) << "no " << format.Extension << " among the results";
}

INSTANTIATE_TEST_SUITE_P(DownloadJob, SavedFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Stopping --------------------------------------------------------------

struct TCancelCase {
    const char* Name;
    bool WhilePhotosDownload; // else while the first page is on its way
};
void PrintTo(const TCancelCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

class Cancelling : public ::testing::TestWithParam<TCancelCase> {
  protected:
    // Originals large enough, and a network slow enough, that a cancel finds
    // transfers half done.
    static void SetUpTestSuite() {
        // A service of its own: 200 photos, 20 ms round trips and 16 MiB originals.
        TPhotoServiceProcess::TOptions options;
        options.Photos = 200;
        options.RttMs = 20;
        options.OriginalBytes = 16 * 1024 * 1024;
        Slow = std::make_unique<TPhotoServiceProcess>(options);
        Slow->Start();
    }
    static void TearDownTestSuite() { Slow.reset(); }
    static inline std::unique_ptr<TPhotoServiceProcess> Slow;
};

TEST_P(Cancelling, LeavesNoPartialOrTemporaryFile) {
    ASSERT_TRUE(Slow->IsRunning()) << Slow->Error().toStdString();
    ASSERT_TRUE(Slow->Reset());
    QTemporaryDir folder;
    const bool photos = GetParam().WhilePhotosDownload;
    if (!photos) {
        // For the first-page case the search answer is held back 3 seconds, so the cancel lands
        // while page 1 is on its way.
        ASSERT_TRUE(Slow->SetFault(QStringLiteral("slow"), {{"delay_ms", "3000"}}));
    }
    auto engine = EngineFor(*Slow, 3);
    TDownloadJob job(*engine, JobOptions(*Slow, folder.path(), 20, 20));
    TRun run;
    Follow(job, run);
    QSignalSpy finished(&job, &TDownloadJob::Finished);
    job.Start();
    // QTest::qWaitFor rather than QTRY_*: a time-out must fail the GoogleTest test.
    if (photos) {
        // Cancels only once bytes are flowing and a .part- file exists, so a temporary file is
        // really there to be removed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return job.Progress().BytesRunning > 0 && !PartFiles(folder.path()).isEmpty(); }, 20000));
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Slow->SearchRequests().size() == 1; }, 5000));
    }
    job.Cancel();
    ASSERT_TRUE(finished.wait(5000));
    // Clears the slow fault so it does not carry into the next case on this shared service.
    ASSERT_TRUE(Slow->ClearFaults());

    EXPECT_EQ(job.Summary().End, TDownloadEnd::Stopped) << Describe(job.Summary());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(PartFiles(folder.path()).isEmpty()) << PartFiles(folder.path()).join(' ').toStdString();
    // What is in the folder is exactly what was reported saved, whole.
    std::set<QString> saved;
    for (const TPhotoReport& photo : run.Photos) {
        EXPECT_EQ(photo.Outcome, TPhotoOutcome::Saved) << photo.Reason.toStdString();
        saved.insert(QFileInfo(photo.File).fileName());
        EXPECT_EQ(QFileInfo(photo.File).size(), photo.Bytes);
    }
    const QStringList files = FilesIn(folder.path());
    EXPECT_EQ(std::set<QString>(files.begin(), files.end()), saved);
    // Fewer than 20 saved shows the cancel really cut the run short.
    EXPECT_LT(job.Summary().Saved, 20);
}

const TCancelCase kCancelCases[] = {{"WhilePhotosDownload", true}, {"WhileTheFirstPageIsOnItsWay", false}};

INSTANTIATE_TEST_SUITE_P(DownloadJob, Cancelling, ::testing::ValuesIn(kCancelCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- A folder that cannot be written ---------------------------------------

struct TWriteCase {
    const char* Name;
    bool FolderIsAFile; // else the first photo's name is taken by a folder
    const char* ReasonHas;
};
void PrintTo(const TWriteCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

class WriteFailures : public DownloadJobTest, public ::testing::WithParamInterface<TWriteCase> {};

TEST_P(WriteFailures, EndTheJobAtOnceWithTheSystemsReason) {
    const TWriteCase& c = GetParam();
    QString folder = Folder();
    if (c.FolderIsAFile) {
        // A plain file where the folder should be: the job must fail before any request, as the
        // empty request log checks.
        folder = QDir(Folder()).filePath(QStringLiteral("not-a-folder"));
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    } else {
        // The first result's file name, found the way the job finds it.
        TSearchSession session(JobOptions(Service(), folder, 1, 1).Search);
        const TNextStep next = session.Next(1);
        ASSERT_EQ(next.Step, TSearchStep::Request);
        int status = 0;
        const QByteArray body = Service().Get(PathOf(next.Url), &status);
        ASSERT_EQ(status, 200);
        ASSERT_TRUE(session.Feed(next.Page, body).Ok);
        const TPhotoDetail& first = session.Results().front().Detail;
        ASSERT_TRUE(QDir(folder).mkdir(PhotoFileName(first, LargestSize(first).Url)));
        ASSERT_TRUE(Service().Reset());
    }
    auto engine = EngineFor(Service(), 2);
    // Two parallel transfers and one page of 100 photos; ending at once keeps image requests under
    // 20 and at most one photo failed.
    TDownloadJob job(*engine, JobOptions(Service(), folder, 100, 100));
    const TRun run = RunJob(job);
    ASSERT_TRUE(run.Finished);

    EXPECT_EQ(run.Summary.End, TDownloadEnd::WriteFailed) << Describe(run.Summary);
    EXPECT_TRUE(run.Summary.Reason.contains(QString::fromLatin1(c.ReasonHas)))
        << run.Summary.Reason.toStdString();
    // Ended at once: the photos after it were never asked for.
    EXPECT_LT(ImageRequests().size(), 20);
    EXPECT_LE(run.Summary.Failed, 1);
    if (c.FolderIsAFile) {
        EXPECT_TRUE(Service().Requests().isEmpty());
    } else {
        EXPECT_TRUE(PartFiles(folder).isEmpty());
    }
}

const TWriteCase kWriteCases[] = {
    {"FolderIsAFile", true, "Cannot create the folder"},
    {"NameTakenByAFolder", false, "Is a directory"},
};

INSTANTIATE_TEST_SUITE_P(DownloadJob, WriteFailures, ::testing::ValuesIn(kWriteCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
