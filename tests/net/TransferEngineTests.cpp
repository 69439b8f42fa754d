/*
 * Exercises the transfer engine against a local photo service process. The areas covered are whole
 * transfers into files and into memory, connection reuse, faults the service injects with their
 * outcome, reason, attempt count and retry wait, transfers started from other threads, cancelling,
 * queue priority, refusal of local addresses other than the configured service, certificate checks
 * and write failures. Each fixture test starts from a reset service and a fresh engine built by
 * OptionsFor. A request with a target writes a file; one with an empty target returns its Body.
 * WaitFinished, QSignalSpy waits and QTest::qWaitFor run the event loop until the engine reports.
 * Many tests end by checking that no part files remain.
 */
#include "FileSizeLimit.h"
#include "TransferTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

namespace {

// The shared service stays running across tests; the engine and the temporary folder are new for
// each test.
class TransferEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stops at once with the service's own error text when the process is not running, instead
        // of failing every transfer later.
        ASSERT_TRUE(NetService().IsRunning()) << NetService().Error().toStdString();
        ASSERT_TRUE(NetService().Reset());
        ASSERT_TRUE(FFolder.isValid());
        // The service is reset before the engine exists. FEngine is a unique_ptr so that a test
        // can replace it with other options or destroy it while transfers still run.
        FEngine = std::make_unique<TTransferEngine>(OptionsFor(NetService()));
    }
    TPhotoServiceProcess& Service() { return NetService(); }
    TTransferEngine& Engine() { return *FEngine; }
    QString Folder() const { return FFolder.path(); }
    QString Target(const QString& Name) const { return FFolder.filePath(Name); }
    // The reference bytes, fetched from the service directly by the URL's path and compared with
    // what the engine produced.
    QByteArray Expected(const QString& Url) const { return NetService().Get(PathOf(Url)); }
    // Counts the entries in the service's request log equal to the URL's path; after a reset this
    // is the number of attempts made for it.
    int RequestsFor(const QString& Url) const { return int(NetService().Requests().count(PathOf(Url))); }

    // An original of the given format from the first answer page.
    QString Original(const QString& Suffix, int Skip = 0) const {
        // Skip only counts down on URLs with the suffix, because && short-circuits. Skip 1 gives
        // the second match: 1 == 0 fails and leaves 0, then the next match passes. Fewer matches
        // than asked gives an empty string, which callers check.
        for (const QString& url : ImageUrls(NetService(), QStringLiteral("url_o"), 200))
            if (url.endsWith(Suffix) && Skip-- == 0)
                return url;
        return QString();
    }

    QTemporaryDir FFolder;
    std::unique_ptr<TTransferEngine> FEngine;
};

TTransferRequest PictureRequest(const QString& Url, const QString& Target,
                                TTransferPriority Priority = TTransferPriority::Visible) {
    // The fourth argument makes it a picture. QuickLimits replaces the default limits so that
    // timeouts and retry waits stay short in tests.
    TTransferRequest request(Url, Target, Priority, TTransferKind::Picture);
    request.Limits = QuickLimits(TTransferKind::Picture);
    return request;
}

// ---- Whole transfers -------------------------------------------------------

TEST_F(TransferEngineTest, FilesAreByteIdenticalToWhatTheServiceSent) {
    // 40 thumbnails plus four originals make 44 URLs, mixing small and large bodies and three
    // formats.
    QStringList urls = ImageUrls(Service(), QStringLiteral("url_s"), 40);
    urls << Original(QStringLiteral("_o.jpg")) << Original(QStringLiteral("_o.jpg"), 1)
         << Original(QStringLiteral("_o.png")) << Original(QStringLiteral("_o.gif"));
    ASSERT_EQ(urls.size(), 44);
    // Original returns an empty string when the page has too few originals of a suffix.
    ASSERT_FALSE(urls.contains(QString())) << "the first page should hold PNG and GIF originals";

    TTransferGroup group(Engine());
    QSignalSpy idle(&group, &TTransferGroup::Idle);
    // The highest Running count any CountsChanged reported, to show the engine never ran more than
    // six at once.
    int mostRunning = 0;
    QObject::connect(&group, &TTransferGroup::CountsChanged, [&mostRunning](const TTransferCounts& Counts) {
        mostRunning = std::max(mostRunning, Counts.Running);
    });
    // The last Progress of each URL, keyed by URL. At the end it must read (size, size), so the
    // final report carries the whole body with a known total.
    std::map<QString, std::pair<qint64, qint64>> lastProgress;
    for (int i = 0; i < urls.size(); ++i) {
        // Numbered .bin names, since the formats differ and only the bytes are compared.
        TTransfer* transfer = group.Start(PictureRequest(urls[i], Target(QStringLiteral("%1.bin").arg(i))));
        QObject::connect(transfer, &TTransfer::Progress,
                         [&lastProgress, url = urls[i]](qint64 Done, qint64 All) {
                             lastProgress[url] = {Done, All};
                         });
    }
    // On timeout, the message shows how many transfers never finished.
    ASSERT_TRUE(idle.wait(60000)) << "still running: " << group.Counts().Unfinished();

    // Every transfer must be in the first count and none in the other three.
    EXPECT_EQ(group.Counts(), (TTransferCounts{44, 0, 0, 0}));
    EXPECT_LE(mostRunning, 6);
    for (int i = 0; i < urls.size(); ++i) {
        const QByteArray expected = Expected(urls[i]);
        ASSERT_FALSE(expected.isEmpty());
        // Byte for byte: a file that is short, padded or decoded again would differ here.
        EXPECT_EQ(FileBytes(Target(QStringLiteral("%1.bin").arg(i))), expected) << urls[i].toStdString();
        EXPECT_EQ(lastProgress[urls[i]], std::make_pair(qint64(expected.size()), qint64(expected.size())))
            << urls[i].toStdString();
    }
    // No temporary part file may outlive a finished transfer.
    EXPECT_EQ(PartFiles(Folder()), QStringList());
}

// The service's count of connections that carried a request since its last reset.
int ConnectionsOpened(const TPhotoServiceProcess& Service) {
    // Parses the whitespace-separated answer for "opened=N": "opened=3 ..." gives 3. Without such
    // an entry it returns -1, which then fails the check for at least one connection.
    const QByteArray counts = Service.Get(QStringLiteral("/_control/connections"));
    for (const QByteArray& entry : counts.simplified().split(' '))
        if (entry.startsWith("opened="))
            return entry.mid(7).toInt();
    return -1;
}

TEST_F(TransferEngineTest, ConnectionsAreKeptAndReused) {
    const QStringList urls = ImageUrls(Service(), QStringLiteral("url_s"), 30);
    ASSERT_EQ(urls.size(), 30);
    // One slot, then three. The service is reset for each, so the count covers only the engine
    // built next.
    for (const int parallel : {1, 3}) {
        SCOPED_TRACE(parallel);
        ASSERT_TRUE(Service().Reset());
        TTransferEngine engine(OptionsFor(Service(), parallel));
        // Two rounds with a new group each on the same engine. Connections kept from the first
        // round must carry the second round too.
        for (int round = 0; round < 2; ++round) {
            TTransferGroup group(engine);
            QSignalSpy idle(&group, &TTransferGroup::Idle);
            for (int i = 0; i < urls.size(); ++i)
                group.Start(PictureRequest(urls[i], Target(QStringLiteral("%1.jpg").arg(i))));
            ASSERT_TRUE(idle.wait(30000));
            EXPECT_EQ(group.Counts().Succeeded, urls.size());
        }
        const int opened = ConnectionsOpened(Service());
        EXPECT_GE(opened, 1);
        // 30 URLs over 2 rounds make 60 pictures, yet no more connections than slots may be
        // opened.
        EXPECT_LE(opened, parallel) << "60 pictures over at most one connection a slot";
    }
}

TEST_F(TransferEngineTest, AnAnswerComesIntoMemoryFollowingRedirectsWithinItsSizeLimit) {
    // The search answer names thumbnails and originals of 100 photos, which makes a body large
    // enough to be worth limiting.
    const QString url = Service().BaseUrl() + SearchPath(100, QStringLiteral("url_s,url_o"));
    const QByteArray expected = Service().Get(PathOf(url));
    ASSERT_TRUE(expected.startsWith("<?xml"));

    // An empty target keeps the answer in memory, in the result's Body.
    const TTransferResult plain = WaitFinished(Engine().Start(TTransferRequest(url, QString())));
    EXPECT_TRUE(plain.Succeeded()) << Describe(plain);
    EXPECT_EQ(plain.Body, expected);
    EXPECT_EQ(plain.HttpStatus, 200);

    // With the redirect fault, an answer follows the redirect, and the service's last logged
    // request is the redirected path. Pictures refuse redirects, as the fault cases show.
    ASSERT_TRUE(Service().SetFault(QStringLiteral("redirect")));
    const TTransferResult redirected = WaitFinished(Engine().Start(TTransferRequest(url, QString())));
    EXPECT_TRUE(redirected.Succeeded()) << Describe(redirected);
    EXPECT_EQ(redirected.Body, expected);
    EXPECT_TRUE(Service().Requests().last().startsWith(QStringLiteral("/_redirected/")));
    ASSERT_TRUE(Service().ClearFaults());

    TTransferRequest small(url, QString());
    // One byte below the real size is enough to fail the answer as TooLarge, and no partial body
    // is kept.
    small.Limits.MaxMemoryBytes = expected.size() - 1;
    const TTransferResult tooLarge = WaitFinished(Engine().Start(small));
    EXPECT_EQ(tooLarge.Failure, TTransferFailure::TooLarge) << Describe(tooLarge);
    EXPECT_EQ(tooLarge.Reason, QStringLiteral("the answer is too large"));
    EXPECT_TRUE(tooLarge.Body.isEmpty());
}

// ---- Faults ----------------------------------------------------------------

struct TFaultCase {
    const char* Name;
    TTransferKind Kind;
    const char* Fault;
    // Parameters passed to the service with the fault, such as the status to answer or the parts
    // of the service it hits.
    TPhotoServiceProcess::TParams Params;
    TTransferOutcome Outcome;
    TTransferFailure Failure;
    const char* Reason; // the whole reason, or a part of it after '~'
    // The number of requests the engine must make; the Retrying signal fires one time fewer.
    int Attempts;
    // Zero keeps the QuickLimits value; another value replaces the stall or total timeout for this
    // case only.
    int StallMs = 0;
    int TotalMs = 0;
    // Makes gtest print the case's name instead of the raw bytes of the struct.
    friend void PrintTo(const TFaultCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

// Retryable faults expect 4 attempts, the first plus three retries: a 500, 429 or 503 status, a
// truncated body, a body cut at close, and a stall. A 404, an empty body, a body that is not a
// picture and a redirected picture fail at the first attempt. A truncated answer counts as a
// Connection failure, while a truncated picture counts as a Body failure. The two total-timeout
// cases give up after one attempt.
const TFaultCase kFaultCases[] = {
    {"Status404",
     TTransferKind::Picture,
     "error-status",
     {{"status", "404"}, {"scope", "image"}},
     TTransferOutcome::Failed,
     TTransferFailure::HttpStatus,
     "the service answered 404 Not Found",
     1},
    {"Status500GivesUpAfterThreeRetries",
     TTransferKind::Picture,
     "error-status",
     {{"status", "500"}, {"scope", "image"}},
     TTransferOutcome::Failed,
     TTransferFailure::HttpStatus,
     "~the service answered 500",
     4},
    {"Status429GivesUpAfterThreeRetries",
     TTransferKind::Picture,
     "retry-after",
     {{"scope", "image"}},
     TTransferOutcome::Failed,
     TTransferFailure::HttpStatus,
     "~the service answered 429",
     4},
    {"ImageNotFound",
     TTransferKind::Picture,
     "image-404",
     {},
     TTransferOutcome::Failed,
     TTransferFailure::HttpStatus,
     "~404",
     1},
    {"Empty",
     TTransferKind::Picture,
     "empty",
     {{"scope", "image"}},
     TTransferOutcome::Failed,
     TTransferFailure::Body,
     "the service sent an empty answer",
     1},
    {"Truncated",
     TTransferKind::Picture,
     "truncate",
     {{"scope", "image"}},
     TTransferOutcome::Failed,
     TTransferFailure::Body,
     "the answer was cut short",
     4},
    {"CutAtClose",
     TTransferKind::Picture,
     "cut-close",
     {{"scope", "image"}},
     TTransferOutcome::Failed,
     TTransferFailure::Body,
     "the answer was cut short",
     4},
    {"NotAPicture",
     TTransferKind::Picture,
     "not-picture",
     {{"scope", "image"}},
     TTransferOutcome::Failed,
     TTransferFailure::Body,
     "the answer is not a picture",
     1},
    {"Redirect",
     TTransferKind::Picture,
     "redirect",
     {{"scope", "image"}},
     TTransferOutcome::Failed,
     TTransferFailure::Redirect,
     "~pictures are not fetched through redirects",
     1},
    {"Stalled",
     TTransferKind::Picture,
     "slow",
     {{"scope", "image"}, {"delay_ms", "2000"}},
     TTransferOutcome::Failed,
     TTransferFailure::Timeout,
     "~stalled: under one byte a second for 0.3 s",
     4,
     300},
    {"WholeUntilClose",
     TTransferKind::Picture,
     "close-no-length",
     {{"scope", "image"}},
     TTransferOutcome::Succeeded,
     TTransferFailure::None,
     "",
     1},
    {"AnswerStatus503",
     TTransferKind::Answer,
     "error-status",
     {{"status", "503"}},
     TTransferOutcome::Failed,
     TTransferFailure::HttpStatus,
     "~the service answered 503",
     4},
    {"AnswerOverItsSizeLimit",
     TTransferKind::Answer,
     "huge",
     {},
     TTransferOutcome::Failed,
     TTransferFailure::TooLarge,
     "the answer is too large",
     1},
    {"AnswerEmpty",
     TTransferKind::Answer,
     "empty",
     {},
     TTransferOutcome::Failed,
     TTransferFailure::Body,
     "the service sent an empty answer",
     1},
    {"AnswerTruncated",
     TTransferKind::Answer,
     "truncate",
     {},
     TTransferOutcome::Failed,
     TTransferFailure::Connection,
     "the answer was cut short",
     4},
    {"AnswerSlowerThanItsLimit",
     TTransferKind::Answer,
     "slow",
     {{"delay_ms", "2000"}},
     TTransferOutcome::Failed,
     TTransferFailure::Timeout,
     "no complete answer within 0.4 s",
     1,
     0,
     400},
    {"AnswerTricklingPastItsLimit",
     TTransferKind::Answer,
     "trickle",
     {{"bytes_per_s", "500"}},
     TTransferOutcome::Failed,
     TTransferFailure::Timeout,
     "no complete answer within 0.6 s",
     1,
     0,
     600},
};

// Each run pairs a fault case with whether a file of the target's name exists beforehand.
class FaultCase : public TransferEngineTest,
                  public ::testing::WithParamInterface<std::tuple<TFaultCase, bool>> {};

TEST_P(FaultCase, GivesItsOutcomeAndLeavesNoFileButAWholeOne) {
    const auto& [c, existing] = GetParam();
    const bool picture = c.Kind == TTransferKind::Picture;
    // A picture case fetches a JPEG original; an answer case fetches a search of 20 photos into
    // memory.
    const QString url = picture ? Original(QStringLiteral("_o.jpg"))
                                : Service().BaseUrl() + SearchPath(20, QStringLiteral("url_s"));
    const QByteArray expected = Expected(url);
    ASSERT_FALSE(expected.isEmpty());
    const QString target = picture ? Target(QStringLiteral("photo.jpg")) : QString();
    const QByteArray oldPicture = "an earlier, good copy";
    // Answers have no target, so a file is only placed for picture runs.
    if (existing && picture)
        WriteFile(target, oldPicture);
    // Reset comes after Expected fetched its copy and before the fault is set, so the log holds
    // only the engine's requests.
    ASSERT_TRUE(Service().Reset()) << "the request log counts the attempts";

    // A fault the service does not offer skips the run rather than failing it.
    if (!Service().SetFault(QString::fromLatin1(c.Fault), c.Params))
        GTEST_SKIP() << "the photo service does not offer the fault " << c.Fault << " yet";

    TTransferRequest request(url, target, TTransferPriority::Visible, c.Kind);
    request.Limits = QuickLimits(c.Kind);
    if (c.StallMs)
        request.Limits.StallTimeout = std::chrono::milliseconds(c.StallMs);
    if (c.TotalMs)
        request.Limits.TotalTimeout = std::chrono::milliseconds(c.TotalMs);
    TTransfer* transfer = Engine().Start(request);
    QSignalSpy retries(transfer, &TTransfer::Retrying);
    const TTransferResult result = WaitFinished(transfer);

    EXPECT_EQ(result.Outcome, c.Outcome) << Describe(result);
    EXPECT_EQ(result.Failure, c.Failure) << Describe(result);
    const QString reason = QString::fromUtf8(c.Reason);
    // A leading '~' marks a part that must appear in the reason; without it the whole reason must
    // match.
    if (reason.startsWith(QLatin1Char('~')))
        EXPECT_TRUE(result.Reason.contains(reason.mid(1))) << Describe(result);
    else
        EXPECT_EQ(result.Reason, reason) << Describe(result);
    EXPECT_EQ(result.Attempts, c.Attempts) << Describe(result);
    EXPECT_EQ(retries.count(), c.Attempts - 1);
    // For pictures, the log must show one request per attempt. On success the file holds the new
    // bytes; on failure an earlier file stays untouched and no file appears where none was.
    if (picture) {
        EXPECT_EQ(RequestsFor(url), c.Attempts) << Service().Requests().join(QLatin1Char('\n')).toStdString();
        if (c.Outcome == TTransferOutcome::Succeeded)
            EXPECT_EQ(FileBytes(target), expected);
        else if (existing)
            EXPECT_EQ(FileBytes(target), oldPicture);
        else
            EXPECT_FALSE(QFileInfo::exists(target));
    } else {
        // An answer keeps its body only when it succeeded.
        EXPECT_EQ(result.Body.isEmpty(), c.Outcome != TTransferOutcome::Succeeded);
    }
    // No part file may remain, whatever the outcome.
    EXPECT_EQ(PartFiles(Folder()), QStringList());
}

// A picture runs into an empty folder and over an existing file of its name;
// an answer has no file to spare.
std::vector<std::tuple<TFaultCase, bool>> FaultRuns() {
    // Picture cases run twice, into an empty folder and over an existing file; answer cases run
    // once. With 11 picture and 6 answer cases this makes 28 runs.
    std::vector<std::tuple<TFaultCase, bool>> runs;
    for (const TFaultCase& c : kFaultCases) {
        runs.emplace_back(c, false);
        if (c.Kind == TTransferKind::Picture)
            runs.emplace_back(c, true);
    }
    return runs;
}

// Names each run after its case, with the suffix for picture runs, such as
// Status404_IntoAnEmptyFolder.
INSTANTIATE_TEST_SUITE_P(Faults, FaultCase, ::testing::ValuesIn(FaultRuns()), [](const auto& Info) {
    const TFaultCase& c = std::get<0>(Info.param);
    if (c.Kind == TTransferKind::Answer)
        return std::string(c.Name);
    return std::string(c.Name) + (std::get<1>(Info.param) ? "_OverAnExistingFile" : "_IntoAnEmptyFolder");
});

// ---- Retries ---------------------------------------------------------------

struct TRetryCase {
    const char* Name;
    const char* Fault;
    TPhotoServiceProcess::TParams Params;
    // The wait the retry announced lies in [MinDelayMs, MaxDelayMs].
    qint64 MinDelayMs;
    qint64 MaxDelayMs;
    friend void PrintTo(const TRetryCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

// A 503 or a cut body expects a wait of 5 to 10 ms, and Retry-After of one second expects exactly
// 1000 ms. The date form of Retry-After expects 900 to 2000 ms: the wait comes from comparing a
// date of whole seconds with the clock at the time it is read.
const TRetryCase kRetryCases[] = {
    {"AfterOne503", "error-status", {{"status", "503"}, {"scope", "image"}, {"count", "1"}}, 5, 10},
    {"AfterOne429WithRetryAfterSeconds",
     "retry-after",
     {{"scope", "image"}, {"count", "1"}, {"seconds", "1"}},
     1000,
     1000},
    {"AfterOne429WithRetryAfterDate",
     "retry-after",
     {{"scope", "image"}, {"count", "1"}, {"seconds", "2"}, {"date", "1"}},
     900,
     2000},
    {"AfterOneTruncatedBody", "truncate", {{"scope", "image"}, {"count", "1"}}, 5, 10},
    {"AfterOneBodyCutAtClose", "cut-close", {{"scope", "image"}, {"count", "1"}}, 5, 10},
};

class RetryCase : public TransferEngineTest, public ::testing::WithParamInterface<TRetryCase> {};

TEST_P(RetryCase, SucceedsOnTheSecondAttempt) {
    const TRetryCase& c = GetParam();
    // The third JPEG original, so that it does not match the URL of any other test.
    const QString url = Original(QStringLiteral("_o.jpg"), 2);
    const QByteArray expected = Expected(url);
    if (!Service().SetFault(QString::fromLatin1(c.Fault), c.Params))
        GTEST_SKIP() << "the photo service does not offer the fault " << c.Fault << " yet";

    TTransferRequest request = PictureRequest(url, Target(QStringLiteral("retried.jpg")));
    // Raised so the cap in QuickLimits cannot shorten the Retry-After wait being measured.
    request.Limits.RetryAfterCap = std::chrono::seconds(60);
    TTransfer* transfer = Engine().Start(request);
    QSignalSpy retries(transfer, &TTransfer::Retrying);
    const TTransferResult result = WaitFinished(transfer);

    EXPECT_TRUE(result.Succeeded()) << Describe(result);
    EXPECT_EQ(result.Attempts, 2);
    EXPECT_EQ(FileBytes(Target(QStringLiteral("retried.jpg"))), expected);
    ASSERT_EQ(retries.count(), 1);
    // The first argument of Retrying is 2, the attempt about to run; the third is the wait it
    // announced in milliseconds.
    EXPECT_EQ(retries[0][0].toInt(), 2);
    const qint64 delay = retries[0][2].toLongLong();
    EXPECT_GE(delay, c.MinDelayMs);
    EXPECT_LE(delay, c.MaxDelayMs);
    EXPECT_EQ(PartFiles(Folder()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Retries, RetryCase, ::testing::ValuesIn(kRetryCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TransferEngineTest, TransfersStartFromAnyThreadAndReportToIt) {
    const QStringList urls = ImageUrls(Service(), QStringLiteral("url_s"), 4);
    ASSERT_EQ(urls.size(), 4);
    std::vector<TTransferResult> results(4);
    // Not vector<bool>: its elements share bytes, and four threads write them.
    std::vector<char> reportedInItsThread(4, 0);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 4; ++i) {
        // Each thread creates its transfer, runs its own event loop until Finished, and deletes
        // the transfer when the lambda ends.
        threads.emplace_back(QThread::create([&, i] {
            QEventLoop loop;
            std::unique_ptr<TTransfer> transfer(
                Engine().Start(PictureRequest(urls[i], Target(QStringLiteral("t%1.jpg").arg(i)))));
            // The handler's context is the loop in that thread. It records whether it ran in the
            // thread the transfer belongs to.
            QObject::connect(transfer.get(), &TTransfer::Finished, &loop, [&](const TTransferResult& Result) {
                results[size_t(i)] = Result;
                reportedInItsThread[size_t(i)] = char(QThread::currentThread() == transfer->thread());
                loop.quit();
            });
            loop.exec();
        }));
        threads.back()->start();
    }
    for (int i = 0; i < 4; ++i) {
        // Results are read only after each thread has ended, so the main thread never reads them
        // while a thread is still writing.
        ASSERT_TRUE(threads[size_t(i)]->wait(QDeadlineTimer(20000)));
        EXPECT_TRUE(results[size_t(i)].Succeeded()) << Describe(results[size_t(i)]);
        EXPECT_TRUE(reportedInItsThread[size_t(i)]);
        EXPECT_EQ(FileBytes(Target(QStringLiteral("t%1.jpg").arg(i))), Expected(urls[i]));
    }
}

// ---- Cancelling ------------------------------------------------------------

TEST_F(TransferEngineTest, CancelAtRandomMomentsLeavesNothingBehind) {
    // 12 originals, larger than thumbnails, so cancels often catch a transfer mid-body.
    const QStringList urls = ImageUrls(Service(), QStringLiteral("url_o"), 20).mid(0, 12);
    ASSERT_EQ(urls.size(), 12);
    // A new seed each run, printed in every round's trace, so a failing round can be run again
    // with that seed.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    // Three slots leave several of the 12 transfers queued when the cancel comes.
    Engine().SetParallelTransfers(3);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        ASSERT_TRUE(Service().Reset());
        // Two slow bodies keep something running whenever the cancel comes.
        ASSERT_TRUE(Service().SetFault(QStringLiteral("trickle"),
                                       {{"scope", "image"}, {"count", "2"}, {"bytes_per_s", "200000"}}));
        const QString folder = Target(QStringLiteral("round%1").arg(round));
        ASSERT_TRUE(QDir().mkpath(folder));
        TTransferGroup group(Engine());
        QSignalSpy idle(&group, &TTransferGroup::Idle);
        // The moment: after a random number of transfers have finished, and
        // a random number of bytes into one of those still running.
        const int finishedBefore = int(random.bounded(0, 10));
        const qint64 bytesInto = random.bounded(0, 65536);
        int finished = 0;
        bool cancelled = false;
        std::map<int, int> finishedTimes;
        std::vector<TTransfer*> transfers;
        for (int i = 0; i < urls.size(); ++i) {
            // Every third transfer (0, 3, 6, 9) is Visible and the rest are Background, so the
            // queue holds both priorities.
            TTransfer* transfer = group.Start(
                PictureRequest(urls[i], folder + QStringLiteral("/%1.jpg").arg(i),
                               i % 3 ? TTransferPriority::Background : TTransferPriority::Visible));
            QObject::connect(transfer, &TTransfer::Progress, [&](qint64 Done) {
                // Cancels the whole group once, from within a Progress report, the first time both
                // thresholds are met.
                if (!cancelled && finished >= finishedBefore && Done >= bytesInto) {
                    cancelled = true;
                    group.Cancel();
                }
            });
            QObject::connect(transfer, &TTransfer::Finished, [&finishedTimes, &finished, i] {
                ++finishedTimes[i];
                ++finished;
            });
            transfers.push_back(transfer);
        }
        // If the moment never came, for example when too few transfers finished before the last
        // running body ended, the group is cancelled here so the checks still run.
        if (!idle.wait(20000)) {
            group.Cancel();
            ASSERT_TRUE(idle.wait(5000)) << "cancelled transfers did not finish";
        }
        EXPECT_EQ(PartFiles(folder), QStringList());
        for (int i = 0; i < urls.size(); ++i) {
            // Finished must come exactly once per transfer, cancelled or not.
            EXPECT_EQ(finishedTimes[i], 1) << i;
            const QString file = folder + QStringLiteral("/%1.jpg").arg(i);
            const TTransferResult& result = transfers[size_t(i)]->Result();
            // Each transfer either succeeded with a whole file, or was cancelled and left no file.
            if (result.Succeeded()) {
                EXPECT_EQ(FileBytes(file), Expected(urls[i])) << i;
            } else {
                EXPECT_FALSE(QFileInfo::exists(file)) << i << ": " << Describe(result);
                EXPECT_EQ(result.Outcome, TTransferOutcome::Cancelled) << Describe(result);
            }
        }
        EXPECT_EQ(group.Counts().Unfinished(), 0);
    }
}

TEST_F(TransferEngineTest, DestroyingTheEngineCancelsEverythingCleanly) {
    // 2000 bytes a second keeps the originals running for as long as the test needs.
    ASSERT_TRUE(Service().SetFault(QStringLiteral("trickle"), {{"scope", "image"}, {"bytes_per_s", "2000"}}));
    const QStringList urls = ImageUrls(Service(), QStringLiteral("url_o"), 20).mid(0, 10);
    // The test owns the transfers, so they outlive the engine and can report after it is gone.
    std::vector<std::unique_ptr<TTransfer>> transfers;
    for (int i = 0; i < urls.size(); ++i)
        transfers.emplace_back(
            Engine().Start(PictureRequest(urls[i], Target(QStringLiteral("%1.jpg").arg(i)))));
    QSignalSpy started(transfers.front().get(), &TTransfer::Started);
    // Waits until the first transfer is actually running, so destroying the engine interrupts live
    // work.
    ASSERT_TRUE(started.wait(5000));
    FEngine.reset();
    for (const auto& transfer : transfers) {
        // qWaitFor processes events, so finishing reports queued by the engine's destruction are
        // delivered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return transfer->IsFinished(); }, 5000));
        EXPECT_EQ(transfer->Result().Outcome, TTransferOutcome::Cancelled) << Describe(transfer->Result());
    }
    EXPECT_EQ(PartFiles(Folder()), QStringList());
    // Nothing at all may remain in the folder, neither part files nor whole ones.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), QStringList());
}

// ---- Queue -----------------------------------------------------------------

TEST_F(TransferEngineTest, BackgroundTransfersLeaveASlotForInteractiveOnes) {
    ASSERT_TRUE(Service().SetFault(QStringLiteral("trickle"), {{"scope", "image"}, {"bytes_per_s", "1000"}}));
    const QStringList urls = ImageUrls(Service(), QStringLiteral("url_o"), 20).mid(0, 6);
    ASSERT_EQ(urls.size(), 6);
    Engine().SetParallelTransfers(3);
    TTransferGroup group(Engine());
    // Five Background transfers with three slots: only two may run, and one slot stays free.
    for (int i = 0; i < 5; ++i)
        group.Start(
            PictureRequest(urls[i], Target(QStringLiteral("b%1.jpg").arg(i)), TTransferPriority::Background));
    ASSERT_TRUE(QTest::qWaitFor([&] { return group.Counts().Running == 2; }, 5000));
    EXPECT_EQ(group.Counts().Queued, 3);

    TTransfer* preview = group.Start(
        PictureRequest(urls[5], Target(QStringLiteral("preview.jpg")), TTransferPriority::Interactive));
    QSignalSpy started(preview, &TTransfer::Started);
    EXPECT_TRUE(started.wait(5000));
    EXPECT_EQ(group.Counts().Running, 3);
    EXPECT_EQ(group.Counts().Queued, 3);

    QSignalSpy idle(&group, &TTransferGroup::Idle);
    group.Cancel();
    ASSERT_TRUE(idle.wait(5000));
    // After the cancel, every one of the six is in the second count.
    EXPECT_EQ(group.Counts(), (TTransferCounts{0, 6, 0, 0}));
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), QStringList());
}

TEST_F(TransferEngineTest, TheQueueRunsByPriorityThenInTheOrderOfStarting) {
    const QStringList urls = ImageUrls(Service(), QStringLiteral("url_s"), 6);
    // Only the first image request trickles, at 100 bytes a second, which keeps the single slot
    // busy.
    ASSERT_TRUE(Service().SetFault(QStringLiteral("trickle"),
                                   {{"scope", "image"}, {"count", "1"}, {"bytes_per_s", "100"}}));
    // One slot, so the order of Started signals is exactly the queue's order.
    Engine().SetParallelTransfers(1);
    TTransferGroup group(Engine());
    TTransfer* blocker = group.Start(PictureRequest(urls[0], Target(QStringLiteral("blocker.jpg"))));
    // Its slow body is on the way, so the fault is used up and what follows runs at full speed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocker->BytesDone() > 0; }, 5000));

    const std::pair<const char*, TTransferPriority> queued[] = {{"B1", TTransferPriority::Background},
                                                                {"V1", TTransferPriority::Visible},
                                                                {"B2", TTransferPriority::Background},
                                                                {"I1", TTransferPriority::Interactive},
                                                                {"V2", TTransferPriority::Visible}};
    QStringList order;
    for (int i = 0; i < 5; ++i) {
        const QString name = QString::fromLatin1(queued[i].first);
        TTransfer* transfer =
            group.Start(PictureRequest(urls[i + 1], Target(name + ".jpg"), queued[i].second));
        QObject::connect(transfer, &TTransfer::Started, [&order, name] { order << name; });
    }
    QSignalSpy idle(&group, &TTransferGroup::Idle);
    // Cancelling the blocker frees the slot, and the queued five then run one by one.
    blocker->Cancel();
    ASSERT_TRUE(idle.wait(10000)) << "started: " << order.join(QLatin1Char(' ')).toStdString() << ", running "
                                  << group.Counts().Running << ", queued " << group.Counts().Queued;
    // Interactive first, then Visible, then Background, each in the order started.
    EXPECT_EQ(order, (QStringList{"I1", "V1", "V2", "B1", "B2"}));
    // Five succeed, and the cancelled blocker is the one in the second count.
    EXPECT_EQ(group.Counts(), (TTransferCounts{5, 1, 0, 0}));
}

// ---- Address policy --------------------------------------------------------

TEST_F(TransferEngineTest, AnAddressOnThisMachineOtherThanTheServiceIsRefused) {
    // A second service on this machine that is not configured, so any request reaching it is one
    // the engine should have refused.
    TPhotoServiceProcess secret;
    ASSERT_TRUE(secret.Start()) << secret.Error().toStdString();
    const QString port = QString::number(secret.Port());
    const QString servicePort = QString::number(Service().Port());
    const QString secretImage =
        secret.BaseUrl() + PathOf(ImageUrls(secret, QStringLiteral("url_s"), 1).value(0));
    // Reset after ImageUrls fetched its page, so its request log starts empty for the refusal
    // check at the end.
    ASSERT_TRUE(secret.Reset());
    // Two names for 127.0.0.1: one the configured service goes by, one that only leads there.
    TTransferEngineOptions options = OptionsFor(Service());
    options.FixedAddresses = {QStringLiteral("photos.example:%1:127.0.0.1").arg(port),
                              QStringLiteral("service.example:%1:127.0.0.1").arg(servicePort)};
    options.Endpoints << TTransferEndpoint::FromUrl(
        QStringLiteral("http://service.example:%1").arg(servicePort));
    FEngine = std::make_unique<TTransferEngine>(options);

    const struct {
        const char* Name;
        QString Url;
        QString Address; // the address the reason names
    } cases[] = {
        {"AnotherPort", QStringLiteral("http://127.0.0.1:%1/secret").arg(port), QStringLiteral("127.0.0.1")},
        {"AnotherPortOfAnImage", secretImage, QStringLiteral("127.0.0.1")},
        {"TheServicesPortByAnotherName", QStringLiteral("http://localhost:%1/secret").arg(servicePort),
         QStringLiteral("localhost")},
        {"ANameThatLeadsHome", QStringLiteral("http://photos.example:%1/secret").arg(port),
         QStringLiteral("127.0.0.1")},
        {"AnAddressWrittenAsOneNumber", QStringLiteral("http://2130706433:%1/secret").arg(port),
         QStringLiteral("127.0.0.1")},
        {"LoopbackInsideIpv6", QStringLiteral("http://[::ffff:127.0.0.1]:%1/secret").arg(port),
         QStringLiteral("::ffff:127.0.0.1")},
    };
    for (const auto& c : cases) {
        for (const TTransferKind kind : {TTransferKind::Picture, TTransferKind::Answer}) {
            SCOPED_TRACE(std::string(c.Name) + (kind == TTransferKind::Picture ? " picture" : " answer"));
            const QString target =
                kind == TTransferKind::Picture ? Target(QStringLiteral("secret.jpg")) : QString();
            TTransferRequest request(c.Url, target, TTransferPriority::Interactive, kind);
            const TTransferResult result = WaitFinished(Engine().Start(request));
            // Refused for both pictures and answers, with a reason that names the address as
            // written or resolved.
            EXPECT_EQ(result.Failure, TTransferFailure::Refused) << Describe(result);
            EXPECT_TRUE(
                result.Reason.contains(QStringLiteral(" leads to %1 on this computer or the local network, "
                                                      "which is not a configured service address")
                                           .arg(c.Address)))
                << Describe(result);
            // A refused request is never retried.
            EXPECT_LE(result.Attempts, 1);
        }
    }
    // The secret service must have received nothing at all.
    EXPECT_EQ(secret.Requests(), QStringList()) << "the refused requests must not have been sent";
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), QStringList());

    // The same path is allowed through the service's base URL and through the added endpoint's
    // name.
    const QString path = PathOf(Original(QStringLiteral("_o.jpg")));
    for (const QString& host :
         {Service().BaseUrl(), QStringLiteral("http://service.example:%1").arg(servicePort)}) {
        const TTransferResult result =
            WaitFinished(Engine().Start(PictureRequest(host + path, Target(QStringLiteral("allowed.jpg")))));
        EXPECT_TRUE(result.Succeeded()) << host.toStdString() << ": " << Describe(result);
    }
}

// ---- TLS -------------------------------------------------------------------

TEST(TransferEngineTls, CertificatesAreCheckedAgainstTheGivenAuthorities) {
    // The test certificates live in the source tree; without them the test is skipped.
    const QString tls = QStringLiteral(FRAMEHAUL_SOURCE_DIR "/tests/support/tls/");
    if (!QFileInfo::exists(tls + QStringLiteral("ca.pem")))
        GTEST_SKIP() << "no test certificates yet";
    const struct {
        const char* Name;
        const char* Certificate;
        const char* TrustedAuthorities; // empty: the system's
        bool Succeeds;
    } cases[] = {
        {"OurAuthority", "server", "ca.pem", true},
        {"SystemAuthoritiesDoNotKnowOurs", "server", "", false},
        {"ACertificateOfSomebodyElse", "wrong", "ca.pem", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPhotoServiceProcess::TOptions options;
        options.Photos = 50;
        options.TlsCert = tls + QString::fromLatin1(c.Certificate) + QStringLiteral(".pem");
        options.TlsKey = tls + QString::fromLatin1(c.Certificate) + QStringLiteral(".key");
        TPhotoServiceProcess service(options);
        ASSERT_TRUE(service.Start()) << service.Error().toStdString();
        ASSERT_TRUE(service.BaseUrl().startsWith(QStringLiteral("https://")));
        TTransferEngineOptions engineOptions = OptionsFor(service);
        // An empty name leaves CaFile unset, so the system's authorities decide.
        if (*c.TrustedAuthorities)
            engineOptions.CaFile = tls + QString::fromLatin1(c.TrustedAuthorities);
        TTransferEngine engine(engineOptions);
        QTemporaryDir folder;

        const QString answerUrl = service.BaseUrl() + SearchPath(5, QStringLiteral("url_s"));
        const TTransferResult answer = WaitFinished(engine.Start(TTransferRequest(answerUrl, QString())));
        const QString pictureUrl = ImageUrls(service, QStringLiteral("url_s"), 1).value(0);
        const TTransferResult picture =
            WaitFinished(engine.Start(PictureRequest(pictureUrl, folder.filePath(QStringLiteral("p.jpg")))));
        if (c.Succeeds) {
            EXPECT_TRUE(answer.Succeeded()) << Describe(answer);
            EXPECT_EQ(answer.Body, service.Get(PathOf(answerUrl)));
            EXPECT_TRUE(picture.Succeeded()) << Describe(picture);
            EXPECT_EQ(FileBytes(folder.filePath(QStringLiteral("p.jpg"))), service.Get(PathOf(pictureUrl)));
        } else {
            // Both an answer and a picture must fail as Tls, after one attempt and with the
            // address in the reason, and no file may be written.
            for (const TTransferResult& result : {answer, picture}) {
                EXPECT_EQ(result.Failure, TTransferFailure::Tls) << Describe(result);
                EXPECT_TRUE(result.Reason.contains(QStringLiteral("the certificate of 127.0.0.1:")))
                    << Describe(result);
                EXPECT_EQ(result.Attempts, 1);
            }
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
        }
    }
}

// ---- Writing ---------------------------------------------------------------

TEST_F(TransferEngineTest, ATargetThatCannotBeWrittenIsNamedWithTheSystemsReason) {
    const QString url = Original(QStringLiteral("_o.jpg"));
    // Sets up a folder to use as a target and a plain file to use as a folder.
    ASSERT_TRUE(QDir().mkpath(Target(QStringLiteral("a-folder"))));
    WriteFile(Target(QStringLiteral("a-file")), "not a folder");
    const struct {
        const char* Name;
        QString Target;
        QString Reason;
        // Missing folder and file-as-folder fail before any request, giving 0 attempts and no
        // request in the log. A folder as target is only found when the file is saved, after one
        // request.
        int Requests; // nothing is fetched that could not be kept
    } cases[] = {
        {"MissingFolder", Target(QStringLiteral("missing/photo.jpg")),
         QStringLiteral("Cannot create a file in %1: No such file or directory").arg(Target("missing")), 0},
        {"FileAsFolder", Target(QStringLiteral("a-file/photo.jpg")),
         QStringLiteral("Cannot create a file in %1: Not a directory").arg(Target("a-file")), 0},
        {"FolderAsTarget", Target(QStringLiteral("a-folder")),
         QStringLiteral("Cannot save %1: Is a directory").arg(Target("a-folder")), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Service().Reset());
        const TTransferResult result = WaitFinished(Engine().Start(PictureRequest(url, c.Target)));
        EXPECT_EQ(result.Failure, TTransferFailure::Write) << Describe(result);
        EXPECT_EQ(result.Reason, c.Reason);
        EXPECT_EQ(result.Attempts, c.Requests);
        EXPECT_EQ(RequestsFor(url), c.Requests);
    }
    // Even a failed save may leave no part file.
    EXPECT_EQ(PartFiles(Folder()), QStringList());
}

TEST_F(TransferEngineTest, AWriteThatFailsSaysWhyAndKeepsTheOldFile) {
    const QString url = Original(QStringLiteral("_o.jpg"));
    // The body must exceed 8192 bytes, twice the 4096-byte limit, so the write surely fails.
    ASSERT_GT(Expected(url).size(), 8192);
    const QString target = Target(QStringLiteral("photo.jpg"));
    WriteFile(target, "old");
    // A file size limit fails the write as a full disk would, with the system's own words.
    TFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.IsSet());
    const TTransferResult result = WaitFinished(Engine().Start(PictureRequest(url, target)));
    // Lifted straight away, so the checks and the cleanup after them can write again.
    limit.Lift();

    EXPECT_EQ(result.Failure, TTransferFailure::Write) << Describe(result);
    // The reason names the part file, which is the target's name followed by ".part-" and more,
    // and ends with the system's words.
    EXPECT_TRUE(result.Reason.startsWith(QStringLiteral("Cannot write ") + target + QStringLiteral(".part-")))
        << Describe(result);
    EXPECT_TRUE(result.Reason.endsWith(QStringLiteral(": File too large"))) << Describe(result);
    EXPECT_EQ(result.Attempts, 1);
    // The earlier file is kept, and the failed part file is removed.
    EXPECT_EQ(FileBytes(target), QByteArray("old"));
    EXPECT_EQ(PartFiles(Folder()), QStringList());
}

TEST_F(TransferEngineTest, OnlyHttpAndHttpsAreFetched) {
    for (const char* url :
         {"file:///etc/passwd", "ftp://127.0.0.1/x.jpg", "gopher://127.0.0.1/", "not a url"}) {
        const TTransferResult result =
            WaitFinished(Engine().Start(PictureRequest(QString::fromLatin1(url), Target("x.jpg"))));
        EXPECT_EQ(result.Failure, TTransferFailure::BadRequest) << url << ": " << Describe(result);
        EXPECT_EQ(result.Attempts, 0) << url;
    }
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), QStringList());
}

TEST_F(TransferEngineTest, AClosedPortFailsAfterItsRetries) {
    const QString url = QStringLiteral("http://127.0.0.1:%1/x.jpg").arg(ClosedPort());
    // Adds the closed port as an endpoint, keeping the service as one too, so the address policy
    // lets the request through and it fails only at connecting.
    FEngine->SetEndpoints({TTransferEndpoint::FromUrl(url), TTransferEndpoint::FromUrl(Service().BaseUrl())});
    const TTransferResult result =
        WaitFinished(Engine().Start(PictureRequest(url, Target(QStringLiteral("x.jpg")))));
    EXPECT_EQ(result.Failure, TTransferFailure::Connection) << Describe(result);
    EXPECT_TRUE(result.Reason.startsWith(QStringLiteral("Cannot connect to 127.0.0.1:"))) << Describe(result);
    // A refused connection is retried like other retryable faults: the first attempt plus three
    // retries.
    EXPECT_EQ(result.Attempts, 4);
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), QStringList());
}

} // namespace
