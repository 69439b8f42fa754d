// framehaul-get run as a user runs it, its output read from pipes, against the
// local photo service over real HTTP.
#include "PhotoServiceProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// The key every test treats as good, passed through WithService or written into the settings file;
// a key given as "not-a-key" must instead be refused with exit 2.
const QString kKey = QStringLiteral("4b8b5c6e3d8e1229def878803aad1711");

// Runs during static initialisation, before any test, so the shared service is registered by the
// time SetUp asks for it; the bool exists only to hold the call and is never read.
[[maybe_unused]] const bool Registered = RegisterSharedPhotoService(1000);

// Every fixture test reaches the same server through this, which is why CliTest::SetUp resets it
// before each test instead of starting a new one.
TPhotoServiceProcess& Service() {
    return SharedPhotoService();
}

QString Program() {
    // FRAMEHAUL_BINARY_DIR is a string-literal macro, so the path is joined at compile time; SetUp
    // checks the file is executable before any run.
    return QStringLiteral(FRAMEHAUL_BINARY_DIR "/cli/framehaul-get");
}

// A process of framehaul-get whose settings live in DataHome (none unless a
// test writes them), never in the user's own.
std::unique_ptr<QProcess> StartCli(const QStringList& Arguments, const QString& DataHome) {
    // Held through a pointer because QProcess can be neither copied nor moved; start is
    // asynchronous, so the caller must wait on the process, as Finish does.
    auto process = std::make_unique<QProcess>();
    // Copies the whole environment and overrides only XDG_DATA_HOME, so PATH and the rest stay as
    // the test runner has them while the CLI looks for its settings in the temporary folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), DataHome);
    process->setProcessEnvironment(environment);
    process->start(Program(), Arguments);
    return process;
}

struct TCliRun {
    // True only when the process ended on its own within the timeout; a crash, a signal or a
    // timeout leaves it false, and ExitCode then tells nothing.
    bool Finished = false;
    int ExitCode = -1;
    // Both lists drop empty lines, so a trailing newline adds no element and the line counts in
    // the tests count only lines with text.
    QStringList Out; // lines
    QStringList Err;
};

// Waits, then reads both pipes at once, which works because QProcess keeps what the process writes
// while it waits; a minute covers the downloads, and the interrupt test passes 10 s instead.
TCliRun Finish(QProcess& Process, int TimeoutMs = 60000) {
    TCliRun run;
    // The normal exit is required as well as the wait, so a CLI killed by a signal is not taken
    // for one that returned a code.
    run.Finished = Process.waitForFinished(TimeoutMs) && Process.exitStatus() == QProcess::NormalExit;
    run.ExitCode = Process.exitCode();
    run.Out = QString::fromUtf8(Process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.Err = QString::fromUtf8(Process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// Added to each failure message so that a failing assertion shows the exit code and both streams
// together.
std::string Describe(const TCliRun& Run) {
    return ("exit " + QString::number(Run.ExitCode) + "\nstdout:\n" + Run.Out.join(QLatin1Char('\n')) +
            "\nstderr:\n" + Run.Err.join(QLatin1Char('\n')))
        .toStdString();
}

// The command's own arguments with the service's address and a good key right
// after the command word, so that a key the arguments give later wins.
QStringList WithService(QStringList Arguments) {
    // For {"search","photo"} this gives {"search","--rest-host",url,"--key",kKey,"photo"}; index 0
    // must already hold the command word, so Arguments must not be empty.
    Arguments.insert(1, QStringLiteral("--rest-host"));
    Arguments.insert(2, Service().BaseUrl());
    Arguments.insert(3, QStringLiteral("--key"));
    Arguments.insert(4, kKey);
    return Arguments;
}

// gtest builds a fresh fixture for each test, so each test gets new, empty temporary folders while
// sharing one service.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // These checks come first so that a missing binary or a service that did not start stops
        // the test with its reason rather than as an unclear exit code later.
        ASSERT_TRUE(QFileInfo(Program()).isExecutable()) << Program().toStdString();
        ASSERT_TRUE(Service().IsRunning()) << Service().Error().toStdString();
        // Puts the shared service back before each test, since every test in this binary talks to
        // the same server.
        ASSERT_TRUE(Service().Reset());
        ASSERT_TRUE(FDataHome.isValid() && FFolder.isValid());
    }
    // Blocks until the CLI ends or a minute passes; the QProcess is destroyed on return.
    TCliRun Run(const QStringList& Arguments) {
        auto process = StartCli(Arguments, FDataHome.path());
        return Finish(*process);
    }
    // Not created by the fixture; downloads write into it and the tests count its files
    // afterwards.
    QString Out() const { return FFolder.filePath(QStringLiteral("saved")); }

    // Passed as XDG_DATA_HOME; it holds nothing unless a test writes a settings file into it.
    QTemporaryDir FDataHome;
    QTemporaryDir FFolder;
};

// ---- Exit statuses ---------------------------------------------------------

struct TStatusCase {
    // Also becomes the test's name in gtest output, so it must be unique and valid as a test name.
    const char* Name;
    QStringList Arguments; // after the command's own; "OUT" stands for the folder
    const char* Fault;     // as /_control/fault takes it; empty: none
    // Handed to SetFault together with Fault; unused when no fault is set.
    TPhotoServiceProcess::TParams FaultParams;
    // The cases use 0 for success, 1 when some photos failed and 2 when the key, the service's
    // answer or the arguments are refused.
    int ExitCode;
    // Must occur somewhere in stderr, with its lines joined by newlines.
    const char* ErrHas;
    int OutLines; // -1: not checked
};
// gtest prints a failing parameter with this, showing the case's name instead of the struct's raw
// bytes.
void PrintTo(const TStatusCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// Each entry becomes its own test; in DownloadOnePhotoFails the image-404 fault makes one of 15
// photos fail, so the summary reads "Ended: 14 saved, 0 skipped, 1 failed" and the exit code is 1,
// while the bad-key cases give --key after WithService's good one so the later, bad key is used.
const TStatusCase kStatusCases[] = {
    {"DownloadEveryPhotoSaved",
     {"download", "photo", "--out", "OUT", "--limit", "15"},
     "",
     {},
     0,
     "Complete: 15 saved, 0 skipped, 0 failed",
     0},
    {"DownloadOnePhotoFails",
     {"download", "photo", "--out", "OUT", "--limit", "15"},
     "image-404",
     {{"count", "1"}},
     1,
     "Ended: 14 saved, 0 skipped, 1 failed",
     0},
    {"DownloadWithABadKey",
     {"download", "photo", "--out", "OUT", "--key", "not-a-key"},
     "",
     {},
     2,
     "Invalid API Key (Key has invalid format)",
     0},
    {"DownloadRefusedByTheService",
     {"download", "photo", "--out", "OUT"},
     "fail",
     {{"code", "105"}},
     2,
     "Service currently unavailable",
     0},
    {"SearchLists", {"search", "photo", "--limit", "5"}, "", {}, 0, "", 5},
    {"SearchWithABadKey",
     {"search", "photo", "--key", "not-a-key"},
     "",
     {},
     2,
     "Invalid API Key (Key has invalid format)",
     0},
    {"SearchNothingFound", {"search", "zzzqqq"}, "", {}, 0, "the service found no photos", 0},
    {"BadUsage", {"search", "photo", "--sort", "sideways"}, "", {}, 2, "--sort", 0},
    {"SearchUnderALicenceGroup",
     {"search", "photo", "--license", "public", "--limit", "5"},
     "",
     {},
     0,
     "",
     5},
    {"LicenceGroupNotKnown",
     {"download", "photo", "--out", "OUT", "--license", "free"},
     "",
     {},
     2,
     "--license",
     0},
};

// Combines CliTest, for the shared service and folders, with WithParamInterface, for GetParam.
class ExitStatuses : public CliTest, public ::testing::WithParamInterface<TStatusCase> {};

TEST_P(ExitStatuses, TellHowTheRunEnded) {
    const TStatusCase& c = GetParam();
    if (*c.Fault) {
        // Set before the CLI starts, so its very first request already meets the fault.
        ASSERT_TRUE(Service().SetFault(QString::fromLatin1(c.Fault), c.FaultParams));
    }
    QStringList arguments;
    // "OUT" is replaced here because the folder's path exists only once the fixture is built, not
    // when the static table is.
    for (const QString& argument : c.Arguments)
        arguments << (argument == QLatin1String("OUT") ? Out() : argument);
    // WithService runs after the substitution, so the address and good key sit right after the
    // command word, before the case's own arguments.
    const TCliRun run = Run(WithService(arguments));
    ASSERT_TRUE(run.Finished) << Describe(run);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << Describe(run);
    EXPECT_TRUE(run.Err.join(QLatin1Char('\n')).contains(QString::fromLatin1(c.ErrHas))) << Describe(run);
    if (c.OutLines >= 0) {
        EXPECT_EQ(run.Out.size(), c.OutLines) << Describe(run);
    }
}

// Names each instance after the case, e.g. Cli/ExitStatuses.TellHowTheRunEnded/BadUsage.
INSTANTIATE_TEST_SUITE_P(Cli, ExitStatuses, ::testing::ValuesIn(kStatusCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Output in a pipe ------------------------------------------------------

TEST_F(CliTest, PipeGetsALinePerPhotoThenTheSummary) {
    struct TPass {
        const char* Name;
        bool SkipExisting;
        // Both words are padded to eight characters ("saved   ", "skipped "), so the prefix check
        // also checks the padding after the word.
        const char* Word; // what every photo line starts with
        const char* Summary;
    };
    const TPass passes[] = {
        {"first", false, "saved   ", "Complete: 12 saved, 0 skipped, 0 failed"},
        {"resumed", true, "skipped ", "Complete: 0 saved, 12 skipped, 0 failed"},
    };
    // Both passes use the same Out folder within one test, so the resumed pass finds the first
    // pass's 12 files and skips all of them, and the count stays 12 after each pass.
    for (const TPass& pass : passes) {
        SCOPED_TRACE(pass.Name);
        QStringList arguments =
            WithService({QStringLiteral("download"), QStringLiteral("photo"), QStringLiteral("--out"), Out(),
                         QStringLiteral("--limit"), QStringLiteral("12")});
        if (pass.SkipExisting)
            arguments << QStringLiteral("--skip-existing");
        const TCliRun run = Run(arguments);
        ASSERT_TRUE(run.Finished) << Describe(run);
        EXPECT_EQ(run.ExitCode, 0) << Describe(run);
        // A download writes nothing to stdout; each photo line and the summary go to stderr, so 12
        // photos give 12 + 1 = 13 lines.
        EXPECT_TRUE(run.Out.isEmpty()) << Describe(run);
        ASSERT_EQ(run.Err.size(), 13) << Describe(run);
        for (int i = 0; i < 12; ++i) {
            EXPECT_TRUE(run.Err[i].startsWith(QString::fromLatin1(pass.Word))) << run.Err[i].toStdString();
            // stderr is a pipe here, so a carriage return would mean a progress bar was drawn
            // anyway.
            EXPECT_FALSE(run.Err[i].contains(QLatin1Char('\r'))) << "no progress bar in a pipe";
        }
        EXPECT_TRUE(run.Err.last().startsWith(QString::fromLatin1(pass.Summary))) << Describe(run);
        EXPECT_EQ(QDir(Out()).entryList(QDir::Files).size(), 12);
    }
}

TEST_F(CliTest, SearchPrintsTabSeparatedLinesOrJsonLines) {
    const QStringList search = WithService({QStringLiteral("search"), QStringLiteral("photo"),
                                            QStringLiteral("--limit"), QStringLiteral("130")});
    // The same search runs twice; comparing line i with line i relies on both runs listing the
    // photos in the same order.
    const TCliRun plain = Run(search);
    const TCliRun json = Run(search + QStringList{QStringLiteral("--json")});
    ASSERT_TRUE(plain.Finished && json.Finished);
    ASSERT_EQ(plain.ExitCode, 0) << Describe(plain);
    ASSERT_EQ(json.ExitCode, 0) << Describe(json);
    ASSERT_EQ(plain.Out.size(), 130);
    ASSERT_EQ(json.Out.size(), 130);
    for (int i = 0; i < 130; ++i) {
        // Four tab-separated fields: the id, WxH from the JSON width and height, a third field not
        // checked here, and the URL.
        const QStringList fields = plain.Out[i].split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 4) << plain.Out[i].toStdString();
        const QJsonObject object = QJsonDocument::fromJson(json.Out[i].toUtf8()).object();
        EXPECT_EQ(fields[0], object.value(QStringLiteral("id")).toString());
        EXPECT_EQ(fields[1], QStringLiteral("%1x%2")
                                 .arg(object.value(QStringLiteral("width")).toInt())
                                 .arg(object.value(QStringLiteral("height")).toInt()));
        EXPECT_EQ(fields[3], object.value(QStringLiteral("url")).toString());
        // The listed URLs must point at the local service's address.
        EXPECT_TRUE(fields[3].startsWith(Service().BaseUrl())) << fields[3].toStdString();
    }
}

// ---- Licences and credits ----------------------------------------------------

struct TCreditsCase {
    const char* Name;
    QStringList Arguments;  // after the download's own
    const char* LicenseIds; // the search's license parameter; empty: none sent
    // When true, --credits is among Arguments and credits.csv must appear in the folder.
    bool Credits;
};
void PrintTo(const TCreditsCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// commercial and cc become comma-separated id lists in the search's license parameter, while any
// sends none, just as giving no option does.
const TCreditsCase kCreditsCases[] = {
    {"AsBefore", {}, "", false},
    {"AnyLicence", {"--license", "any"}, "", false},
    {"CommercialUse", {"--license", "commercial"}, "4,5,6,7,8,9,10,11,12,13", false},
    {"CreditsAlone", {"--credits"}, "", true},
    {"CreativeCommonsWithCredits", {"--license", "cc", "--credits"}, "1,2,3,4,5,6,9,11,12,13,14,15,16", true},
};

class CliCredits : public CliTest, public ::testing::WithParamInterface<TCreditsCase> {};

TEST_P(CliCredits, LicenceAndCreditsReachTheServiceAndTheFolder) {
    const TCreditsCase& c = GetParam();
    const QStringList download = {QStringLiteral("download"), QStringLiteral("photo"),
                                  QStringLiteral("--out"),    Out(),
                                  QStringLiteral("--limit"),  QStringLiteral("12")};
    const TCliRun run = Run(WithService(download + c.Arguments));
    ASSERT_TRUE(run.Finished) << Describe(run);
    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_TRUE(run.Err.last().startsWith(QStringLiteral("Complete: 12 saved"))) << Describe(run);

    const QStringList requests = Service().SearchRequests();
    // licenses.getInfo must be requested exactly when a licence group other than any or credits
    // are asked for, and not on a plain download.
    const bool licencesAsked = !requests.filter(QStringLiteral("licenses.getInfo")).isEmpty();
    EXPECT_EQ(licencesAsked, *c.LicenseIds != 0 || c.Credits) << "the list is asked for only when needed";
    EXPECT_EQ(Service().LastSearchValue(QStringLiteral("license")), QString::fromLatin1(c.LicenseIds));
    // With credits the extras also name license and owner_name besides the four URL sizes.
    EXPECT_EQ(Service().LastSearchValue(QStringLiteral("extras")),
              c.Credits ? QStringLiteral("url_o,url_l,url_m,url_s,license,owner_name")
                        : QStringLiteral("url_o,url_l,url_m,url_s"));

    // credits.csv lies among the pictures; the name filter of the loop below leaves it out.
    const QString csv = QDir(Out()).filePath(QStringLiteral("credits.csv"));
    EXPECT_EQ(QFileInfo::exists(csv), c.Credits);
    if (!c.Credits)
        return;
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Only the header row is checked here, including its CRLF ending.
    EXPECT_TRUE(text.startsWith("file,title,author,licence,licence URL,photo page URL,credit line\r\n"));
    // Every saved picture has its row, which names its page; the page is in the picture or beside it.
    for (const QString& name : QDir(Out()).entryList(
             {QStringLiteral("*.jpg"), QStringLiteral("*.png"), QStringLiteral("*.gif")}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        // A row is found by the file name followed by a comma, e.g. "1234.jpg,"; the page is the
        // first photo-page URL after that point, cut at the next comma.
        const qsizetype row = text.indexOf(name.toUtf8() + ',');
        ASSERT_GE(row, 0);
        const QByteArray page =
            text.mid(text.indexOf("https://www.flickr.com/photos/", row)).split(',').first();
        // A .gif is checked through the side file with .xmp appended, e.g. anim.gif.xmp; any other
        // picture must hold the page URL itself.
        QFile picture(QDir(Out()).filePath(
            name.endsWith(QLatin1String(".gif")) ? name + QStringLiteral(".xmp") : name));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
        EXPECT_TRUE(picture.readAll().contains(page)) << page.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliCredits, ::testing::ValuesIn(kCreditsCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- The window's settings -------------------------------------------------

TEST_F(CliTest, DefaultsComeFromTheWindowsSettings) {
    // Writes the settings where the CLI, given XDG_DATA_HOME, reads the window's ones; the run
    // gives no --rest-host and no --key, so the address and key can come only from this file.
    QDir(FDataHome.path()).mkpath(QStringLiteral("Zenfara Framehaul"));
    QFile ini(FDataHome.filePath(QStringLiteral("Zenfara Framehaul/Zenfara Framehaul.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The test expects cmbSortList=2 to become sort=relevance, and chkResFilter=1 with
    // spnPicsMinW=2000 to keep only photos at least 2000 pixels wide.
    ini.write(QStringLiteral("[Settings]\nchkResFilter=1\ncmbSortList=2\nspnPicsMinW=2000\nspnPicsMinH=0\n"
                             "edtFlikrAPI=%1\n[Service]\nRestHost=%2\n")
                  .arg(kKey, Service().BaseUrl())
                  .toUtf8());
    ini.close();

    const TCliRun run = Run(
        {QStringLiteral("search"), QStringLiteral("photo"), QStringLiteral("--limit"), QStringLiteral("20")});
    ASSERT_TRUE(run.Finished);
    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_EQ(Service().LastSearchValue(QStringLiteral("sort")), QStringLiteral("relevance"));
    EXPECT_EQ(Service().LastSearchValue(QStringLiteral("api_key")), kKey);
    ASSERT_EQ(run.Out.size(), 20);
    // The width is the second field up to the 'x': "…\t2400x1600\t…" gives 2400.
    for (const QString& line : run.Out)
        EXPECT_GE(line.section(QLatin1Char('\t'), 1, 1).section(QLatin1Char('x'), 0, 0).toInt(), 2000)
            << line.toStdString();
}

// ---- Ctrl-C ----------------------------------------------------------------

TEST(CliInterrupt, StopsTheTransfersAndLeavesNoPartialFile) {
    // Large originals behind a slow network, so that Ctrl-C meets transfers half done.
    TPhotoServiceProcess::TOptions options;
    options.Photos = 200;
    options.RttMs = 20;
    options.OriginalBytes = 64 * 1024 * 1024;
    // A server of its own, so the slow settings do not touch the shared service the other tests
    // use.
    TPhotoServiceProcess slow(options);
    ASSERT_TRUE(slow.Start()) << slow.Error().toStdString();
    QTemporaryDir dataHome;
    QTemporaryDir folder;
    auto process =
        StartCli({QStringLiteral("download"), QStringLiteral("photo"), QStringLiteral("--out"), folder.path(),
                  QStringLiteral("--limit"), QStringLiteral("20"), QStringLiteral("--jobs"),
                  QStringLiteral("3"), QStringLiteral("--rest-host"), slow.BaseUrl()},
                 dataHome.path());
    // The process must have started before its processId can be signalled below.
    ASSERT_TRUE(process->waitForStarted(10000));
    // Hidden is included so names beginning with a dot are listed too; names containing ".part-"
    // are the half-written files the test looks for.
    const auto partFiles = [&] {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part-"));
    };
    // qWaitFor keeps the event loop running while it polls, for up to 30 s; a part file on disk
    // means a transfer is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !partFiles().isEmpty(); }, 30000)) << "no transfer started";
    // SIGINT is what Ctrl-C sends, delivered here with POSIX kill.
    ASSERT_EQ(::kill(pid_t(process->processId()), SIGINT), 0);
    const TCliRun run = Finish(*process, 10000);
    ASSERT_TRUE(run.Finished) << Describe(run);
    // 130 is 128 plus SIGINT's number 2, the shell's code for a run ended by Ctrl-C.
    EXPECT_EQ(run.ExitCode, 130) << Describe(run);
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(QLatin1Char(' ')).toStdString();
    ASSERT_FALSE(run.Err.isEmpty());
    EXPECT_TRUE(run.Err.last().startsWith(QStringLiteral("Stopped: "))) << Describe(run);
    // Every file left is one the run reported saved.
    const int saved = int(run.Err.filter(QRegularExpression(QStringLiteral("^saved "))).size());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), saved);
}

// ---- TLS -------------------------------------------------------------------

struct TTlsCase {
    const char* Name;
    bool CaFile; // --ca-file names the test authority
    int ExitCode;
    // Must occur in stderr; the refused case only needs the word "certificate".
    const char* ErrHas;
};
void PrintTo(const TTlsCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

const TTlsCase kTlsCases[] = {
    {"TrustedThroughCaFile", true, 0, "Complete: 3 saved"},
    {"UnknownAuthorityIsRefused", false, 2, "certificate"},
};

// Not a CliTest: it starts its own TLS server and needs neither the shared service nor its reset.
class TlsDownloads : public ::testing::TestWithParam<TTlsCase> {};

TEST_P(TlsDownloads, TrustOnlyTheAuthoritiesGiven) {
    const TTlsCase& c = GetParam();
    // The certificates live in the source tree, not the build tree, hence FRAMEHAUL_SOURCE_DIR.
    const QString tls = QStringLiteral(FRAMEHAUL_SOURCE_DIR "/tests/support/tls/");
    TPhotoServiceProcess::TOptions options;
    options.Photos = 100;
    options.TlsCert = tls + QStringLiteral("server.pem");
    options.TlsKey = tls + QStringLiteral("server.key");
    TPhotoServiceProcess secure(options);
    ASSERT_TRUE(secure.Start()) << secure.Error().toStdString();
    // Stops at once if the server did not come up on https, since the cases would then prove
    // nothing about trust.
    ASSERT_TRUE(secure.BaseUrl().startsWith(QLatin1String("https://")));
    QTemporaryDir dataHome;
    QTemporaryDir folder;
    QStringList arguments = {
        QStringLiteral("download"), QStringLiteral("photo"), QStringLiteral("--out"),       folder.path(),
        QStringLiteral("--limit"),  QStringLiteral("3"),     QStringLiteral("--rest-host"), secure.BaseUrl()};
    // Without --ca-file nothing names the test authority, and that run must end with exit 2.
    if (c.CaFile)
        arguments << QStringLiteral("--ca-file") << tls + QStringLiteral("ca.pem");
    auto process = StartCli(arguments, dataHome.path());
    const TCliRun run = Finish(*process);
    ASSERT_TRUE(run.Finished) << Describe(run);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << Describe(run);
    EXPECT_TRUE(run.Err.join(QLatin1Char('\n')).contains(QString::fromLatin1(c.ErrHas))) << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(Cli, TlsDownloads, ::testing::ValuesIn(kTlsCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
