// Credits end to end over real HTTP against the local photo service: the
// licence list it gives, the credit read back from saved JPEG and PNG files
// and from a GIF's sidecar, the credits file across jobs, and the engine's
// step before a file appears.
#include "search/Credits.h"
#include "search/DownloadJob.h"
#include "search/Licences.h"

#include "PhotoServiceProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <map>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

const QString kKey = QStringLiteral("4b8b5c6e3d8e1229def878803aad1711");

// The call runs during static initialisation, before any test body, so every test finds the shared
// service already set up; the flag is kept only for that side effect.
[[maybe_unused]] const bool Registered = RegisterSharedPhotoService(1000);

TPhotoServiceProcess& Service() {
    return SharedPhotoService();
}

// Each fixture gets a fresh engine with four parallel transfers, and the local service is its only
// endpoint, so every download in these tests goes to that process.
std::unique_ptr<TTransferEngine> Engine() {
    TTransferEngineOptions options;
    options.ParallelTransfers = 4;
    options.Endpoints = {TTransferEndpoint::FromUrl(Service().BaseUrl())};
    return std::make_unique<TTransferEngine>(options);
}

// Builds job options that search the local service by relevance, 50 a page, with the fixed key.
// With 50 a page, a limit of 120 needs more than two pages of results. The caller decides whether
// credits are written.
TDownloadOptions JobOptions(const QString& Folder, const QString& Text, qsizetype Limit, bool Credits) {
    TDownloadOptions options;
    options.Search.Text = Text;
    options.Search.Sort = QStringLiteral("relevance");
    options.Search.PerPage = 50;
    options.Search.ApiKey = kKey;
    options.Search.RestHost = Service().BaseUrl();
    options.Folder = Folder;
    options.Limit = Limit;
    options.Credits = Credits;
    return options;
}

// What one job left behind: the reports in the order PhotoFinished came, and the session's
// results, which a report's Index points into.
struct TRun {
    bool Finished = false;
    TDownloadSummary Summary;
    std::vector<TPhotoReport> Photos;
    std::vector<TFoundPhoto> Results;
};

// Runs one job to its end on the given engine and gathers its outcome. The slot is connected and
// the spy made before Start, so a report or a Finished sent early is still caught. The job is the
// slot's context, so the connection ends with the job on return.
TRun RunJob(TTransferEngine& Engine, const TDownloadOptions& Options) {
    TRun run;
    TDownloadJob job(Engine, Options);
    QObject::connect(&job, &TDownloadJob::PhotoFinished, &job,
                     [&run](const TPhotoReport& Report) { run.Photos.push_back(Report); });
    QSignalSpy finished(&job, &TDownloadJob::Finished);
    job.Start();
    // The wait returns false after 60 seconds without Finished. Summary and results are still
    // read, and callers assert Finished first.
    run.Finished = finished.wait(60000);
    run.Summary = job.Summary();
    run.Results = job.Session().Results();
    return run;
}

// Turns a QString into text for gtest failure messages.
std::string Text(const QString& Value) {
    return Value.toStdString();
}

// The credit's properties as exiv2 reads them back from a file.
std::map<std::string, std::string> XmpOf(const QString& File) {
    // A key seen twice keeps its last value. Any property not written comes back as an empty
    // string through operator[] at the call site.
    std::map<std::string, std::string> values;
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(File).toStdString());
    image->readMetadata();
    for (const Exiv2::Xmpdatum& datum : image->xmpData()) {
        std::string value = datum.toString();
        // A language-alternative value's full string carries its language qualifier, so only the
        // first entry's text is taken, to compare with plain strings.
        if (datum.typeId() == Exiv2::langAlt)
            value = datum.value().toString(0);
        values[datum.key()] = value;
    }
    return values;
}

// Returns empty bytes when the file can't be opened, so a missing file compares equal to an empty
// body.
QByteArray ReadAll(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns 0 when stat fails. The row test uses 0 to mean "no earlier inode to compare".
ino_t InodeOf(const QString& Path) {
    struct stat info {};
    return ::stat(QFile::encodeName(Path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Each test gets its own temporary folder, removed when the fixture goes. FFolder is declared
// before FEngine, so the engine is destroyed first, before the folder is removed.
class CreditsJob : public ::testing::Test {
  protected:
    void SetUp() override {
        // The service's error text is printed when it did not start, since then every request
        // below would fail.
        ASSERT_TRUE(Service().IsRunning()) << Text(Service().Error());
        ASSERT_TRUE(Service().Reset());
        ASSERT_TRUE(FFolder.isValid());
        FEngine = Engine();
    }
    QString Folder() const { return FFolder.path(); }

    QTemporaryDir FFolder;
    std::unique_ptr<TTransferEngine> FEngine;
};

TEST_F(CreditsJob, TheServicesLicenceListIsTheBuiltInOne) {
    int status = 0;
    const QByteArray body = Service().Get(
        QStringLiteral("/services/rest/?method=flickr.photos.licenses.getInfo&api_key=") + kKey, &status);
    ASSERT_EQ(status, 200);
    const TLicencesAnswer answer = ReadLicencesAnswer(body);
    ASSERT_TRUE(answer.Ok) << Text(answer.Reason);
    EXPECT_EQ(answer.Licences, BuiltInLicences());

    // Asked once a run: a second load takes the table as it is.
    const auto asked = [] {
        // Counts the licence-list requests the service has recorded, matched by method name in the
        // request text.
        return Service().SearchRequests().filter(QStringLiteral("licenses.getInfo")).size();
    };
    // Taken after the direct Get above, so that request does not count toward the expected single
    // increase.
    const qsizetype before = asked();
    QObject context;
    for (int round = 0; round < 2; ++round) {
        // Starts non-empty so an empty problem afterwards proves the callback ran and reported
        // success.
        QString problem = QStringLiteral("not called");
        bool done = false;
        LoadLicences(*FEngine, Service().BaseUrl(), kKey, &context, [&](const QString& Problem) {
            problem = Problem;
            done = true;
        });
        // qWaitFor spins the event loop until the callback sets done, or gives up after 10
        // seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        EXPECT_EQ(problem, QString());
        EXPECT_TRUE(TLicenceTable::Shared().IsFromService());
    }
    // Two loads in a row add one request: the second round takes the shared table already filled
    // from the service.
    EXPECT_EQ(asked(), before + 1);
}

TEST_F(CreditsJob, SavedPicturesCarryTheirCredit) {
    // 120 photos at 50 a page spans three result pages. Restricting to the Creative Commons ids
    // means every result should carry a licence with a credit.
    TDownloadOptions options = JobOptions(Folder(), QStringLiteral("photo"), 120, true);
    options.Search.Licences = LicenceIds(TLicenceGroup::CreativeCommons, BuiltInLicences());
    const TRun run = RunJob(*FEngine, options);
    ASSERT_TRUE(run.Finished);
    ASSERT_TRUE(run.Summary.EveryPhotoDone()) << Text(run.Summary.Reason);
    ASSERT_EQ(run.Summary.Saved, 120);

    // The last recorded search path, joined to the base URL, so QUrlQuery can read its parameters.
    const QUrlQuery asked(QUrl(Service().BaseUrl() + Service().SearchRequests().last()));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("extras")),
              QStringLiteral("url_o,url_l,url_m,url_s,license,owner_name"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("license")),
              QStringLiteral("1,2,3,4,5,6,9,11,12,13,14,15,16"));

    std::map<QString, int> kinds; // extension: photos checked
    const QList<QStringList> rows = ReadCsv(ReadAll(QDir(Folder()).filePath(CreditsFileName())));
    // One header row and one row for each of the 120 saved files.
    ASSERT_EQ(rows.size(), 121);
    std::map<QString, QStringList> rowOf;
    // Row 0 is the header. Rows are keyed by their first column, the file name.
    for (qsizetype i = 1; i < rows.size(); ++i)
        rowOf[rows[i].value(0)] = rows[i];

    for (const TPhotoReport& report : run.Photos) {
        const TPhotoDetail& photo = run.Results[size_t(report.Index)].Detail;
        SCOPED_TRACE(Text(report.File));
        const TCredit credit = CreditOf(photo, BuiltInLicences());
        ASSERT_FALSE(credit.Licence.isEmpty()) << "every photo came with a Creative Commons licence";
        EXPECT_FALSE(photo.OwnerName.isEmpty());
        const QString extension = QFileInfo(report.File).suffix();
        std::map<std::string, std::string> xmp;
        // GIFs get their credit in a sidecar file. Every other kind has it embedded and must have
        // no sidecar.
        if (extension == QLatin1String("gif")) {
            xmp = XmpOf(CreditSidecarPath(report.File));
        } else {
            xmp = XmpOf(report.File);
            EXPECT_FALSE(QFileInfo::exists(CreditSidecarPath(report.File)));
        }
        // Counts photos by extension, so the checks below prove JPEG, PNG and GIF were each read
        // back.
        ++kinds[extension];
        EXPECT_EQ(xmp["Xmp.dc.creator"], Text(photo.OwnerName));
        EXPECT_EQ(xmp["Xmp.dc.title"], Text(photo.RawTitle));
        EXPECT_EQ(xmp["Xmp.dc.rights"], Text(credit.Line));
        EXPECT_EQ(xmp["Xmp.xmpRights.WebStatement"], Text(PhotoPageURL(photo)));
        EXPECT_EQ(xmp["Xmp.cc.license"], Text(credit.LicenceUrl));

        const QStringList row = rowOf[QFileInfo(report.File).fileName()];
        // The row's seven columns follow the header's order: file, title, author, licence, licence
        // URL, photo page URL, credit line.
        EXPECT_EQ(row, QStringList({QFileInfo(report.File).fileName(), photo.RawTitle, photo.OwnerName,
                                    credit.Licence, credit.LicenceUrl, credit.PageUrl, credit.Line}));
    }
    EXPECT_GT(kinds[QStringLiteral("jpg")], 0);
    EXPECT_GT(kinds[QStringLiteral("png")], 0);
    EXPECT_GT(kinds[QStringLiteral("gif")], 0);
}

TEST_F(CreditsJob, WithoutCreditsFilesAreWhatTheServiceSent) {
    const TRun run = RunJob(*FEngine, JobOptions(Folder(), QStringLiteral("photo"), 40, false));
    ASSERT_TRUE(run.Finished);
    ASSERT_EQ(run.Summary.Saved, 40);
    // Without credits the search carries no licence filter.
    EXPECT_FALSE(Service().SearchRequests().last().contains(QStringLiteral("license")));
    EXPECT_FALSE(QFileInfo::exists(QDir(Folder()).filePath(CreditsFileName())));
    // Exactly 40 entries means the folder holds only the pictures: no credits file and no
    // sidecars.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files).size(), 40) << "no sidecar either";
    for (const TPhotoReport& report : run.Photos) {
        // The saved bytes must equal what the service gives for the same path, so nothing was
        // written into the file.
        const QUrl url(report.Size.Url);
        EXPECT_EQ(ReadAll(report.File), Service().Get(url.path())) << Text(report.File);
    }
}

TEST_F(CreditsJob, APhotoSavedAgainKeepsOneRow) {
    const QString csv = QDir(Folder()).filePath(CreditsFileName());
    struct TJob {
        const char* Name;
        const char* Text;
        qsizetype Limit;
    };
    // The third job saves the first one's photos again, and more.
    const TJob jobs[] = {{"first", "summer", 10}, {"others", "winter", 5}, {"again", "summer", 20}};
    QSet<QString> saved;
    ino_t inode = 0;
    for (const TJob& job : jobs) {
        SCOPED_TRACE(job.Name);
        const TRun run =
            RunJob(*FEngine, JobOptions(Folder(), QString::fromLatin1(job.Text), job.Limit, true));
        ASSERT_TRUE(run.Finished);
        ASSERT_TRUE(run.Summary.EveryPhotoDone()) << Text(run.Summary.Reason);
        bool again = false;
        for (const TPhotoReport& report : run.Photos) {
            const QString name = QFileInfo(report.File).fileName();
            // Set when this job saved a name an earlier job had already saved.
            again = again || saved.contains(name);
            saved.insert(name);
        }
        const QList<QStringList> rows = ReadCsv(ReadAll(csv));
        // A file saved twice must still have a single row, so the row count tracks distinct names
        // plus the header.
        ASSERT_EQ(rows.size(), saved.size() + 1) << "one row a file";
        QSet<QString> listed;
        for (qsizetype i = 1; i < rows.size(); ++i)
            listed.insert(rows[i].value(0));
        EXPECT_EQ(listed, saved);
        // Rows are appended; the file is replaced, once, only when a file came again.
        if (inode != 0) {
            EXPECT_EQ(InodeOf(csv) != inode, again);
        }
        if (QLatin1String(job.Name) == QLatin1String("again")) {
            EXPECT_TRUE(again);
        }
        inode = InodeOf(csv);
    }
}

TEST_F(CreditsJob, ASinglePhotoAddsOrReplacesItsRow) {
    TPhotoDetail photo;
    photo.ID = QStringLiteral("77");
    photo.Owner = QStringLiteral("9@N01");
    // A title with a comma, quotes and a line feed, so the row must survive CSV quoting and come
    // back whole.
    photo.RawTitle = QStringLiteral("Lake, \"Bled\"\nat dawn");
    photo.OwnerName = QStringLiteral("Ann");
    photo.License = 9;
    // An empty string returned means the row was written.
    EXPECT_EQ(AppendCreditRow(Folder(), QStringLiteral("a.jpg"), CreditOf(photo, BuiltInLicences())),
              QString());
    photo.License = 5;
    EXPECT_EQ(AppendCreditRow(Folder(), QStringLiteral("b.jpg"), CreditOf(photo, BuiltInLicences())),
              QString());
    // Saving a.jpg again replaces its first row, so only two data rows remain.
    EXPECT_EQ(AppendCreditRow(Folder(), QStringLiteral("a.jpg"), CreditOf(photo, BuiltInLicences())),
              QString());
    const QList<QStringList> rows = ReadCsv(ReadAll(QDir(Folder()).filePath(CreditsFileName())));
    ASSERT_EQ(rows.size(), 3);
    // The replaced row moves to the end, after b.jpg, rather than staying in its old place.
    EXPECT_EQ(rows[1].value(0), QStringLiteral("b.jpg"));
    EXPECT_EQ(rows[2].value(0), QStringLiteral("a.jpg"));
    EXPECT_EQ(rows[2].value(1), photo.RawTitle);
    // The newer credit, with licence 5, is the one kept. The built-in table names it CC BY-SA 2.0.
    EXPECT_EQ(rows[2].value(3), QStringLiteral("CC BY-SA 2.0"));
}

// ---- The engine's step before a file appears ----------------------------------

TEST_F(CreditsJob, TheStepBeforeCommitSeesTheWholeFileAndMayRefuseIt) {
    // The url_m attribute's value follows its name in the answer split at quotes.
    const QList<QByteArray> parts =
        Service()
            .Get(QStringLiteral("/services/rest/?method=flickr.photos.search&api_key=") + kKey +
                 QStringLiteral("&text=photo&extras=url_m&per_page=1"))
            .split('"');
    // Scans for a part ending in url_m= and takes the next part as the value. If several match,
    // the last one wins.
    QString url;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        if (parts[i].endsWith("url_m="))
            url = QString::fromUtf8(parts[i + 1]);
    ASSERT_FALSE(url.isEmpty());
    // The direct download, used to check what the hook sees and what ends up on disk.
    const QByteArray original = Service().Get(QUrl(url).path());

    struct TCase {
        const char* Name;
        QString Refusal;
        bool Saved;
    };
    // An empty refusal lets the file through. Any other text refuses it and becomes the failure
    // reason.
    const TCase cases[] = {{"accepts", QString(), true}, {"refuses", QStringLiteral("no credit"), false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString target = QDir(Folder()).filePath(QString::fromLatin1(c.Name) + QStringLiteral(".jpg"));
        // Each case downloads to its own target name in the temporary folder.
        TTransferRequest request(url, target, TTransferPriority::Visible, TTransferKind::Picture);
        request.Limits = TTransferLimits::ForPicture();
        QString seenTarget;
        QByteArray seenBody;
        // The refusal is captured by value for this case. The hook records the target, reads the
        // part file, then appends a marker, so the saved file shows whether the part file itself
        // was committed.
        request.BeforeCommit = [&, refusal = c.Refusal](const QString& PartFile, const QString& Target) {
            seenTarget = Target;
            seenBody = ReadAll(PartFile);
            QFile part(PartFile);
            if (part.open(QIODevice::Append))
                part.write("tail");
            return refusal;
        };
        // Declared after seenTarget and seenBody, so the transfer is destroyed before the
        // variables its hook writes.
        std::unique_ptr<TTransfer> transfer(FEngine->Start(std::move(request)));
        QSignalSpy finished(transfer.get(), &TTransfer::Finished);
        ASSERT_TRUE(finished.wait(30000));
        const TTransferResult result = transfer->Result();
        EXPECT_EQ(seenTarget, target);
        // The hook saw the whole body before commit, identical to the direct download.
        EXPECT_EQ(seenBody, original);
        EXPECT_EQ(result.Succeeded(), c.Saved) << Text(result.Reason);
        if (c.Saved) {
            // The marker is in the target, so commit moves the part file as the hook left it, not
            // a fresh copy.
            EXPECT_EQ(ReadAll(target), original + "tail");
        } else {
            EXPECT_EQ(result.Failure, TTransferFailure::BeforeCommit);
            EXPECT_EQ(result.Reason, c.Refusal);
            // A refusal ends the transfer at once: one attempt, and no target file.
            EXPECT_EQ(result.Attempts, 1) << "a refusal is not tried again";
            EXPECT_FALSE(QFileInfo::exists(target));
        }
    }
    // Whichever way a case ended, no part file is left behind, hidden files included.
    EXPECT_TRUE(
        QDir(Folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part-")).isEmpty());
}

} // namespace
