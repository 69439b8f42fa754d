/*
 * Tests the cIO file-system helpers inside a fresh temporary folder that the cIOTest fixture makes
 * for each test. They cover trailing paths and checking folders, creating folders with a 0, 1 or
 * -1 result, cleaning file names, probing write access, writing and copying files, emptying
 * folders, listing files by masks, and per-user data folders. Helpers that report through message
 * boxes are checked with a TMessageRecorder, and two derived fixtures add a small file tree and a
 * redirected XDG_DATA_HOME.
 */
#include "foundation/cIO.h"

#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

namespace {

// Gives each test its own QTemporaryDir, removed with the fixture; SetUp stops the test if it
// could not be made.
class cIOTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }

    // A trailed folder that exists for the test only.
    QString Root() const { return FTemp.path() + QLatin1Char('/'); }

    // The ASSERTs fail the calling test when the file cannot be created or not every byte is
    // written, but as this returns void the caller goes on afterwards.
    static void WriteFile(const QString& fileName, const QByteArray& bytes) {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Returns a marker text for an unreadable file so a comparison fails visibly instead of
    // matching an empty file.
    static QByteArray ReadFile(const QString& fileName) {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Root ignores file permissions, so the read-only tests would see no refusal.
    static bool RunningAsRoot() { return geteuid() == 0; }

    QTemporaryDir FTemp;
};

// Trail adds a slash only when the path lacks one, and an empty path throws EOrvoError instead of
// becoming a bare slash.
TEST_F(cIOTest, TrailAddsExactlyOneDelimiter) {
    EXPECT_EQ(Trail(QStringLiteral("/data")), QStringLiteral("/data/"));
    EXPECT_EQ(Trail(QStringLiteral("/data/")), QStringLiteral("/data/"));
    EXPECT_EQ(Trail(QStringLiteral("/")), QStringLiteral("/"));
    try {
        Trail(QString());
        FAIL() << "no exception";
    } catch (const EOrvoError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Empty path cannot be trailed."));
    }
}

// A trailing slash is accepted, but a trailing blank names something else, and a file is not a
// folder. The second argument decides whether a symbolic link to a folder counts; with it false
// even link/ is refused.
TEST_F(cIOTest, FolderExists) {
    const QString folder = FTemp.path();
    EXPECT_TRUE(FolderExists(folder));
    EXPECT_TRUE(FolderExists(folder + QLatin1Char('/')));
    EXPECT_FALSE(FolderExists(folder + QLatin1Char(' ')));
    EXPECT_FALSE(FolderExists(QString()));
    EXPECT_FALSE(FolderExists(Root() + QStringLiteral("missing")));
    WriteFile(Root() + QStringLiteral("file"), "x");
    EXPECT_FALSE(FolderExists(Root() + QStringLiteral("file")));

    ASSERT_TRUE(QDir().mkdir(Root() + QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(Root() + QStringLiteral("real"), Root() + QStringLiteral("link")));
    EXPECT_TRUE(FolderExists(Root() + QStringLiteral("link"), true));
    EXPECT_FALSE(FolderExists(Root() + QStringLiteral("link"), false));
    EXPECT_FALSE(FolderExists(Root() + QStringLiteral("link/"), false));
    EXPECT_TRUE(FolderExists(Root() + QStringLiteral("real"), false));
}

// ForceFolder returns 0 when the folder already exists, 1 when it made it however many levels that
// took, and -1 on failure. Doubled slashes are tolerated, and a path through or onto a plain file
// fails whatever the permissions.
TEST_F(cIOTest, ForceFolderResults) {
    EXPECT_EQ(ForceFolder(FTemp.path()), 0);
    EXPECT_EQ(QDir(FTemp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);

    const QString twoLevels = Root() + QStringLiteral("one/two");
    EXPECT_EQ(ForceFolder(twoLevels), 1);
    EXPECT_TRUE(FolderExists(Root() + QStringLiteral("one")));
    EXPECT_TRUE(FolderExists(twoLevels));
    EXPECT_EQ(ForceFolder(twoLevels + QLatin1Char('/')), 0);

    EXPECT_EQ(ForceFolder(Root() + QStringLiteral("three/four//")), 1);
    EXPECT_TRUE(FolderExists(Root() + QStringLiteral("three/four")));

    // Below a file no folder can be made, whoever runs the test.
    WriteFile(Root() + QStringLiteral("plain"), "x");
    EXPECT_EQ(ForceFolder(Root() + QStringLiteral("plain/sub")), -1);
    EXPECT_EQ(ForceFolder(Root() + QStringLiteral("plain")), -1);
}

// An empty path is an assertion naming the unit cIO, not a -1 result.
TEST_F(cIOTest, ForceFolderOfEmptyPathIsAnAssertion) {
    try {
        ForceFolder(QString());
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Unit(), QStringLiteral("cIO"));
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Assertion failure")));
    }
}

// ForceFolderMsg returns what ForceFolder would and shows an error box, naming the folder, only
// for -1.
TEST_F(cIOTest, ForceFolderMsgReportsOnlyFailure) {
    TMessageRecorder recorder;
    EXPECT_EQ(ForceFolderMsg(Root() + QStringLiteral("new")), 1);
    EXPECT_EQ(ForceFolderMsg(Root() + QStringLiteral("new")), 0);
    EXPECT_TRUE(recorder.Messages().empty());

    WriteFile(Root() + QStringLiteral("plain"), "x");
    const QString bad = Root() + QStringLiteral("plain/sub");
    EXPECT_EQ(ForceFolderMsg(bad), -1);
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].Kind, TMessageKind::Error);
    EXPECT_EQ(
        recorder.Messages()[0].Text,
        QStringLiteral("Cannot create folder: ") + bad +
            QStringLiteral("\r\nProbably you are trying to write to a folder to which you don't have write "
                           "permissions, or, the folder you want to create is invalid."));
}

// Only a dot in the file's own name starts an extension, so /x.y/bare drops its folder and keeps
// bare, while an input with no dot at all comes back whole, folder included.
TEST_F(cIOTest, ExtractOnlyName) {
    EXPECT_EQ(ExtractOnlyName(QStringLiteral("/x/photo.big.jpg")), QStringLiteral("photo.big"));
    EXPECT_EQ(ExtractOnlyName(QStringLiteral("photo.jpg")), QStringLiteral("photo"));
    EXPECT_EQ(ExtractOnlyName(QStringLiteral("bare")), QStringLiteral("bare"));
    EXPECT_EQ(ExtractOnlyName(QStringLiteral("/x/bare")), QStringLiteral("/x/bare"));
    EXPECT_EQ(ExtractOnlyName(QStringLiteral("/x.y/bare")), QStringLiteral("bare"));
}

TEST_F(cIOTest, CorrectFileName) {
    struct {
        QString Text;
        QChar Replacement;
        QString Expected;
    } const cases[] = {
        {QStringLiteral("a/b: c?"), QLatin1Char(' '), QStringLiteral("a b  c")},
        {QStringLiteral("\"*/:<>?\\|"), QLatin1Char('_'), QStringLiteral("_________")},
        {QStringLiteral("\tTitle\x01"), QLatin1Char(' '), QStringLiteral("Title")},
        {QStringLiteral("x\ny"), QLatin1Char('-'), QStringLiteral("x-y")},
        {QStringLiteral("Café 日本 \u00ff"), QLatin1Char(' '), QStringLiteral("Café 日本 \u00ff")},
        {QStringLiteral("  .  "), QLatin1Char(' '), QStringLiteral(".")},
        {QStringLiteral("??"), QLatin1Char(' '), QString()},
        {QString(), QLatin1Char(' '), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorrectFileName(c.Text, c.Replacement), c.Expected) << c.Text.toStdString();
}

// FileSizeOf gives the byte count, 0 for an empty file, and -1 with a plain message for a missing
// path or a folder; FileExistsMsg of an empty name says no file was given. Three messages are
// expected, in call order.
TEST_F(cIOTest, FileExistsMsgAndFileSizeOf) {
    TMessageRecorder recorder;
    WriteFile(Root() + QStringLiteral("empty"), QByteArray());
    WriteFile(Root() + QStringLiteral("five"), "12345");
    EXPECT_TRUE(FileExistsMsg(Root() + QStringLiteral("five")));
    EXPECT_EQ(FileSizeOf(Root() + QStringLiteral("empty")), 0);
    EXPECT_EQ(FileSizeOf(Root() + QStringLiteral("five")), 5);
    EXPECT_TRUE(recorder.Messages().empty());

    const QString missing = Root() + QStringLiteral("missing.jpg");
    EXPECT_EQ(FileSizeOf(missing), -1);
    EXPECT_FALSE(FileExistsMsg(QString()));
    EXPECT_EQ(FileSizeOf(FTemp.path()), -1); // a folder is no file
    ASSERT_EQ(recorder.Messages().size(), 3u);
    EXPECT_EQ(recorder.Messages()[0].Kind, TMessageKind::Plain);
    EXPECT_EQ(recorder.Messages()[0].Text,
              QStringLiteral("File \"") + missing + QStringLiteral("\" does not exist"));
    EXPECT_EQ(recorder.Messages()[1].Text, QStringLiteral("No file specified!"));
}

// For a folder, with or without its slash, the probe file made to test writing is removed again,
// leaving the folder empty.
TEST_F(cIOTest, TestWriteAccessOfWritableFolderLeavesNoProbe) {
    EXPECT_TRUE(TestWriteAccess(FTemp.path()));
    EXPECT_TRUE(TestWriteAccess(Root()));
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("WriteAccessTest.DeleteMe")));
    EXPECT_EQ(QDir(FTemp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(), 0);
}

// An existing file keeps its bytes, a file not yet there is not left behind, and a probe file that
// was there before keeps its content. A path in a missing folder or a bare relative name gives
// false.
TEST_F(cIOTest, TestWriteAccessOfFiles) {
    const QString file = Root() + QStringLiteral("existing.txt");
    WriteFile(file, "keep me");
    EXPECT_TRUE(TestWriteAccess(file));
    EXPECT_EQ(ReadFile(file), QByteArray("keep me"));

    const QString notYet = Root() + QStringLiteral("not-yet.txt");
    EXPECT_TRUE(TestWriteAccess(notYet));
    EXPECT_FALSE(QFileInfo::exists(notYet));

    // A probe file that was there before is somebody's file: it stays.
    WriteFile(Root() + QStringLiteral("WriteAccessTest.DeleteMe"), "old");
    EXPECT_TRUE(TestWriteAccess(FTemp.path()));
    EXPECT_EQ(ReadFile(Root() + QStringLiteral("WriteAccessTest.DeleteMe")), QByteArray("old"));

    EXPECT_FALSE(TestWriteAccess(Root() + QStringLiteral("missing/file.txt")));
    EXPECT_FALSE(TestWriteAccess(QStringLiteral("relative-without-folder")));
}

// The owner's write bit is taken from a file and a folder so a refusal can be seen; the folder's
// rights are given back at the end so the temporary folder can be removed.
TEST_F(cIOTest, TestWriteAccessOfReadOnlyPlaces) {
    if (RunningAsRoot())
        GTEST_SKIP() << "permissions do not bind root";
    const QString file = Root() + QStringLiteral("readonly.txt");
    WriteFile(file, "fixed");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
    EXPECT_FALSE(TestWriteAccess(file));
    EXPECT_EQ(ReadFile(file), QByteArray("fixed"));

    const QString folder = Root() + QStringLiteral("locked");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_FALSE(TestWriteAccess(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The failure message is CannotWriteText of the path, shown as a plain box; the success shows
// nothing.
TEST_F(cIOTest, TestWriteAccessMsgShowsCannotWriteText) {
    TMessageRecorder recorder;
    const QString path = Root() + QStringLiteral("missing/x.txt");
    EXPECT_FALSE(TestWriteAccessMsg(path));
    EXPECT_TRUE(TestWriteAccessMsg(FTemp.path()));
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].Kind, TMessageKind::Plain);
    const QString expected =
        QStringLiteral("Cannot write to \"") + path +
        QStringLiteral("\" because you don't have necessary privileges or the drive is not ready!\r\n\r\n"
                       "You can try to:\r\n"
                       " * change the privileges of this folder/file\r\n"
                       " * contact your system administrator to change the permissions\r\n"
                       " * move your files to a different folder\r\n"
                       " * run the program with elevated rights (as administrator)");
    EXPECT_EQ(recorder.Messages()[0].Text, expected);
    EXPECT_EQ(CannotWriteText(path), expected);
}

// The third argument chooses overwriting over appending, and appending to a missing file creates
// it. Raw bytes, zero, 0xff and CR LF included, are written unchanged, and overwriting with
// nothing leaves an empty file.
TEST_F(cIOTest, StringToFileAppendsOrOverwrites) {
    const QString file = Root() + QStringLiteral("data.bin");
    const QByteArray raw("a\0b\xff\r\n", 6);
    EXPECT_TRUE(StringToFile(file, raw, false, true)); // missing file: created
    EXPECT_EQ(ReadFile(file), raw);
    EXPECT_TRUE(StringToFile(file, "tail", false, true));
    EXPECT_EQ(ReadFile(file), raw + "tail");
    EXPECT_TRUE(StringToFile(file, "new", true, true));
    EXPECT_EQ(ReadFile(file), QByteArray("new"));
    EXPECT_TRUE(StringToFile(file, QByteArray(), true, true));
    EXPECT_EQ(ReadFile(file), QByteArray());
}

// With the last argument false a failure shows nothing; with it true an error box says the file
// may be locked. No file is left at the unreachable path.
TEST_F(cIOTest, StringToFileFailures) {
    TMessageRecorder recorder;
    const QString unreachable = Root() + QStringLiteral("missing/data.txt");
    EXPECT_FALSE(StringToFile(unreachable, "x", true, false));
    EXPECT_TRUE(recorder.Messages().empty());

    EXPECT_FALSE(StringToFile(unreachable, "x", true, true));
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(recorder.Messages()[0].Text.endsWith(
        QStringLiteral("\r\nFile may be read-only, hidden or locked by other programs.\r\n"
                       "Some antivirus programs are also known to be the reason for this error.")));
    EXPECT_FALSE(QFileInfo::exists(unreachable));
}

// /dev/full opens but refuses every write, so this failure comes from writing and is reported with
// the plain CannotWriteText box, not the error box of a failed open.
TEST_F(cIOTest, StringToFileOnFullDeviceIsNoSuccess) {
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    TMessageRecorder recorder;
    EXPECT_FALSE(StringToFile(QStringLiteral("/dev/full"), "some bytes", true, true));
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].Kind, TMessageKind::Plain);
    EXPECT_EQ(recorder.Messages()[0].Text, CannotWriteText(QStringLiteral("/dev/full")));
}

// The copy keeps the source's name inside the destination folder. An existing copy is replaced
// only when the last argument is true, a missing source fails, and copying a file onto itself is
// refused without touching it.
TEST_F(cIOTest, CopyFileTo) {
    const QString source = Root() + QStringLiteral("photo.jpg");
    const QString dest = Root() + QStringLiteral("out/");
    WriteFile(source, "picture");
    ASSERT_EQ(ForceFolder(dest), 1);
    EXPECT_TRUE(CopyFileTo(source, dest, false));
    EXPECT_EQ(ReadFile(dest + QStringLiteral("photo.jpg")), QByteArray("picture"));

    WriteFile(source, "changed");
    EXPECT_FALSE(CopyFileTo(source, dest, false));
    EXPECT_EQ(ReadFile(dest + QStringLiteral("photo.jpg")), QByteArray("picture"));
    EXPECT_TRUE(CopyFileTo(source, dest, true));
    EXPECT_EQ(ReadFile(dest + QStringLiteral("photo.jpg")), QByteArray("changed"));

    EXPECT_FALSE(CopyFileTo(Root() + QStringLiteral("missing.jpg"), dest, true));
    // Onto itself: refused, and the file keeps its bytes.
    EXPECT_FALSE(CopyFileTo(source, Root(), true));
    EXPECT_EQ(ReadFile(source), QByteArray("changed"));
}

// Contents at every depth are removed, and afterwards the folder itself exists and is empty.
TEST_F(cIOTest, EmptyFolderRecreatesItEmpty) {
    const QString folder = Root() + QStringLiteral("cache");
    ASSERT_EQ(ForceFolder(folder + QStringLiteral("/sub/deeper")), 1);
    WriteFile(folder + QStringLiteral("/a.jpg"), "a");
    WriteFile(folder + QStringLiteral("/sub/deeper/b.jpg"), "b");
    EmptyFolder(folder);
    EXPECT_TRUE(FolderExists(folder));
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(), 0);
}

// Each refusal throws EFileError with a message saying why; only the file system root gets the
// EFileWriteError subclass. A missing folder is not created along the way.
TEST_F(cIOTest, EmptyFolderRefusesWhatItCannotEmptyAndSaysWhy) {
    const QString missing = Root() + QStringLiteral("missing");
    const struct {
        QString Path;
        QString Message;
        bool Write;
    } cases[] = {
        {missing, QStringLiteral("The folder \"%1\" does not exist").arg(missing), false},
        {QString(), QStringLiteral("No folder was given to empty"), false},
        {QStringLiteral("/"),
         QStringLiteral("The folder \"/\" is the root of a file system and is never emptied"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        try {
            EmptyFolder(c.Path);
            ADD_FAILURE() << "no error raised";
        } catch (const EFileError& error) {
            EXPECT_EQ(error.Message(), c.Message);
            EXPECT_EQ(dynamic_cast<const EFileWriteError*>(&error) != nullptr, c.Write);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// Builds files with mixed extension case, one without an extension and two in subfolders;
// ForceFolder on each parent must not fail, giving 0 for the root itself and 1 for new subfolders.
class ListFilesOfTest : public cIOTest {
  protected:
    void SetUp() override {
        cIOTest::SetUp();
        for (const char* name :
             {"a.JPG", "b.png", "c.txt", "ab.jpg", "noext", "sub/d.jpg", "sub/deeper/e.PNG"}) {
            const QString path = Root() + QString::fromLatin1(name);
            ASSERT_NE(ForceFolder(QFileInfo(path).path()), -1);
            WriteFile(path, "x");
        }
    }
};

// A folder that does not exist gives a null pointer, not an empty list.
TEST_F(ListFilesOfTest, MissingFolderGivesNothing) {
    EXPECT_EQ(ListFilesOf(Root() + QStringLiteral("missing"), QStringLiteral("*.*"), true, false), nullptr);
}

// Masks are split at semicolons and matched ignoring case; * takes names without a dot while *.*
// does not, an empty mask matches nothing, and a repeated mask lists a file once. Results are
// sorted before comparing, so these cases do not depend on listing order.
TEST_F(ListFilesOfTest, MasksMatchNamesIgnoringCase) {
    struct {
        const char* Masks;
        QStringList Expected;
    } const cases[] = {
        {"*.jpg;*.PNG", {"a.JPG", "ab.jpg", "b.png"}},
        {"?.jpg", {"a.JPG"}},
        {"a*", {"a.JPG", "ab.jpg"}},
        {"*", {"a.JPG", "ab.jpg", "b.png", "c.txt", "noext"}},
        {"*.*", {"a.JPG", "ab.jpg", "b.png", "c.txt"}},
        {"*.txt;", {"c.txt"}},
        {"", {}},
        {"*b*g", {"ab.jpg", "b.png"}},
        {"noext;noext", {"noext"}},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<QStringList> found =
            ListFilesOf(FTemp.path(), QString::fromLatin1(c.Masks), false, false);
        ASSERT_NE(found, nullptr);
        QStringList sorted = *found;
        sorted.sort(Qt::CaseInsensitive);
        EXPECT_EQ(sorted, c.Expected) << c.Masks;
    }
}

// The folder may be given with or without its slash. A recursive listing puts the top folder's
// files first, in the same order as the flat one, and without full paths the names found in
// subfolders are bare, such as e.PNG.
TEST_F(ListFilesOfTest, FullPathAndRecursion) {
    const std::unique_ptr<QStringList> flat =
        ListFilesOf(FTemp.path(), QStringLiteral("*.jpg;*.png"), true, false);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(*flat, (QStringList{Root() + QStringLiteral("a.JPG"), Root() + QStringLiteral("ab.jpg"),
                                  Root() + QStringLiteral("b.png")}));

    const std::unique_ptr<QStringList> deep = ListFilesOf(Root(), QStringLiteral("*.jpg;*.png"), true, true);
    ASSERT_NE(deep, nullptr);
    ASSERT_EQ(deep->size(), 5);
    // The files of the folder itself come first, then those of the folders below.
    EXPECT_EQ(deep->mid(0, 3), *flat);
    EXPECT_TRUE(deep->contains(Root() + QStringLiteral("sub/d.jpg")));
    EXPECT_TRUE(deep->contains(Root() + QStringLiteral("sub/deeper/e.PNG")));

    const std::unique_ptr<QStringList> names = ListFilesOf(Root(), QStringLiteral("*.png"), false, true);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(*names, (QStringList{QStringLiteral("b.png"), QStringLiteral("e.PNG")}));
}

// Points XDG_DATA_HOME at the temporary folder for each test and in TearDown puts the old value
// back, or unsets it.
class DataHomeTest : public cIOTest {
  protected:
    void SetUp() override {
        cIOTest::SetUp();
        // Both the value and whether it was set are saved, as a variable set to an empty value
        // differs from one that is absent.
        FOldDataHome = qgetenv("XDG_DATA_HOME");
        FHadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", FTemp.path().toUtf8());
    }
    void TearDown() override {
        if (FHadDataHome)
            qputenv("XDG_DATA_HOME", FOldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    QByteArray FOldDataHome;
    bool FHadDataHome = false;
};

// SpecialFolder of CSIDL_APPDATA follows XDG_DATA_HOME and is trailed. AppDataFolder only builds
// the path, while AppDataFolderForced also creates the folder.
TEST_F(DataHomeTest, AppDataFolderFollowsXdgDataHome) {
    EXPECT_EQ(SpecialFolder(CSIDL_APPDATA), Root());
    EXPECT_EQ(AppDataFolder(QStringLiteral("Zenfara Framehaul")),
              Root() + QStringLiteral("Zenfara Framehaul/"));
    EXPECT_FALSE(FolderExists(Root() + QStringLiteral("Zenfara Framehaul")));
    EXPECT_EQ(AppDataFolderForced(QStringLiteral("Zenfara Framehaul")),
              Root() + QStringLiteral("Zenfara Framehaul/"));
    EXPECT_TRUE(FolderExists(Root() + QStringLiteral("Zenfara Framehaul")));
}

// GetIniFile puts name.ini in a folder of the same name under the data home, creating the folder
// but not the file.
TEST_F(DataHomeTest, GetIniFileCreatesItsFolder) {
    const QString ini = GetIniFile(QStringLiteral("Test App"));
    EXPECT_EQ(ini, Root() + QStringLiteral("Test App/Test App.ini"));
    EXPECT_TRUE(FolderExists(Root() + QStringLiteral("Test App")));
    EXPECT_FALSE(QFileInfo::exists(ini));
}

// Each known number gives a non-empty path ending in exactly one slash, an unknown number gives an
// empty string, and DesktopFolder matches the desktop entry.
TEST(SpecialFolders, KnownNumbersAreTrailed) {
    for (int csidl : {CSIDL_PERSONAL, CSIDL_DESKTOPDIRECTORY, CSIDL_APPDATA}) {
        const QString folder = SpecialFolder(csidl);
        ASSERT_FALSE(folder.isEmpty()) << csidl;
        EXPECT_TRUE(folder.endsWith(QLatin1Char('/'))) << csidl;
        EXPECT_FALSE(folder.endsWith(QStringLiteral("//"))) << csidl;
    }
    EXPECT_EQ(SpecialFolder(12345), QString());
    EXPECT_EQ(DesktopFolder(), SpecialFolder(CSIDL_DESKTOPDIRECTORY));
}

} // namespace
