#include "FileSizeLimit.h"
#include "platform/IniFile.h"
#include "platform/OrvoExceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class IniFileTest : public ::testing::Test {
  protected:
    QString PathOf(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir;
};

} // namespace

TEST_F(IniFileTest, MissingFileGivesEveryDefault) {
    const TIniFile ini(PathOf("absent.ini"));
    EXPECT_EQ(ini.ReadInteger("MainForm", "Top", 100), 100);
    EXPECT_TRUE(ini.ReadBool("Settings", "chkResFilter", true));
    EXPECT_EQ(ini.ReadString("MainTab", "edtSearchText", "wallpapers"), "wallpapers");
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_FALSE(QFile::exists(PathOf("absent.ini"))) << "reading must not create the file";
}

TEST_F(IniFileTest, WrittenValuesReadBackAfterSaving) {
    const QString path = PathOf("s.ini");
    {
        TIniFile ini(path);
        ini.WriteInteger("MainForm", "Top", -20);
        ini.WriteBool("Settings", "chkResFilter", true);
        ini.WriteBool("Settings", "Other", false);
        ini.WriteString("MainTab", "edtSearchText", "  red car = blue; [x]  ");
        ini.WriteString("Settings", "Empty", "");
        ini.WriteString("Settings", "Unicode", QString::fromUtf8("Zürich 東京"));
        ini.UpdateFile();
    }
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("MainForm", "Top", 0), -20);
    EXPECT_TRUE(ini.ReadBool("Settings", "chkResFilter", false));
    EXPECT_FALSE(ini.ReadBool("Settings", "Other", true));
    EXPECT_EQ(ini.ReadString("MainTab", "edtSearchText", ""), "  red car = blue; [x]  ");
    EXPECT_EQ(ini.ReadString("Settings", "Empty", "default"), "");
    EXPECT_EQ(ini.ReadString("Settings", "Unicode", ""), QString::fromUtf8("Zürich 東京"));
}

TEST_F(IniFileTest, FileFormIsSectionsThenKeyEqualsValueInWriteOrder) {
    TIniFile ini(PathOf("order.ini"));
    ini.WriteInteger("MainForm", "Top", 100);
    ini.WriteInteger("MainForm", "Left", 7);
    ini.WriteString("MainTab", "edtSearchText", "sea");
    ini.WriteBool("Settings", "chkResFilter", true);
    ini.WriteBool("Settings", "b", false);
    ini.WriteInteger("MainForm", "Height", 450); // joins its section, not the end of the file
    ini.WriteInteger("MainForm", "Top", 5);      // keeps its place
    EXPECT_EQ(ini.ToText(), "[MainForm]\nTop=5\nLeft=7\nHeight=450\n"
                            "[MainTab]\nedtSearchText=sea\n"
                            "[Settings]\nchkResFilter=1\nb=0\n");
    ini.UpdateFile();
    EXPECT_EQ(ReadAll(PathOf("order.ini")), ini.ToText());
}

TEST_F(IniFileTest, IntegerAndBooleanReadingTable) {
    struct Case {
        const char* Stored;
        int Integer; // read with default 42
        bool Bool;   // read with default true
    };
    const Case cases[] = {
        {"0", 0, false},          {"1", 1, true},
        {"-7", -7, true},         {" 12 ", 12, true},
        {"+3", 3, true},          {"abc", 42, true},
        {"", 42, true},           {"12abc", 42, true},
        {"1.5", 42, true},        {"2147483647", 2147483647, true},
        {"2147483648", 42, true}, {"0x10", 42, true},
    };
    for (const Case& c : cases) {
        WriteAll(PathOf("n.ini"), QByteArray("[S]\nK=") + c.Stored + "\n");
        const TIniFile ini(PathOf("n.ini"));
        EXPECT_EQ(ini.ReadInteger("S", "K", 42), c.Integer) << c.Stored;
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.Bool) << c.Stored;
    }
}

TEST_F(IniFileTest, ReadsForeignFilesTolerantly) {
    // CR LF line ends, a byte-order mark, comments, blanks around names, a
    // repeated key (the first wins) and names in another case.
    WriteAll(PathOf("f.ini"), "\xEF\xBB\xBF; made by hand\r\n[ MainForm ]\r\n Top = 5\r\n"
                              "top=9\r\n;Left=3\r\nnot a pair\r\n\r\n[settings]\r\nedtOutput=/tmp/a=b\r\n");
    TIniFile ini(PathOf("f.ini"));
    EXPECT_EQ(ini.ReadInteger("MAINFORM", "TOP", 0), 5);
    EXPECT_EQ(ini.ReadInteger("MainForm", "Left", -1), -1);
    EXPECT_EQ(ini.ReadString("Settings", "edtOutput", ""), "/tmp/a=b");
    EXPECT_EQ(ini.ReadSections(), QStringList({"MainForm", "settings"}));
    EXPECT_EQ(ini.ReadSection("MainForm"), QStringList({"Top", "top"}));

    // Comments and unknown lines survive a rewrite; a new key joins its section
    // ahead of the blank line that closes it.
    ini.WriteInteger("MainForm", "Width", 840);
    EXPECT_EQ(ini.ToText(), "; made by hand\n[MainForm]\nTop= 5\ntop=9\n;Left=3\nnot a pair\nWidth=840\n\n"
                            "[settings]\nedtOutput=/tmp/a=b\n");
}

TEST_F(IniFileTest, LineBreaksInAValueCannotForgeKeys) {
    TIniFile ini(PathOf("b.ini"));
    ini.WriteString("MainTab", "edtSearchText", "cats\n[Settings]\r\nedtOutput=/etc");
    ini.UpdateFile();
    const TIniFile back(PathOf("b.ini"));
    EXPECT_EQ(back.ReadString("MainTab", "edtSearchText", ""), "cats [Settings] edtOutput=/etc");
    EXPECT_FALSE(back.SectionExists("Settings"));
}

TEST_F(IniFileTest, DeleteKeyAndEraseSection) {
    TIniFile ini(PathOf("d.ini"));
    ini.WriteInteger("A", "x", 1);
    ini.WriteInteger("A", "y", 2);
    ini.WriteInteger("B", "z", 3);
    ini.DeleteKey("A", "X");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    EXPECT_TRUE(ini.ValueExists("A", "y"));
    ini.EraseSection("b");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.ToText(), "[A]\ny=2\n");
}

TEST_F(IniFileTest, SavingReplacesTheFileInsteadOfRewritingItInPlace) {
    // A second name for the old file keeps the old content: the new text went to
    // another file that was renamed over the target, so the target is never seen
    // truncated or half written.
    const QString path = PathOf("s.ini");
    const QString oldName = PathOf("old-link.ini");
    WriteAll(path, "[S]\nK=old\n");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(oldName).constData()), 0);

    TIniFile ini(path);
    ini.WriteString("S", "K", "new");
    ini.UpdateFile();

    EXPECT_EQ(ReadAll(path), "[S]\nK=new\n");
    EXPECT_EQ(ReadAll(oldName), "[S]\nK=old\n");
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
}

TEST_F(IniFileTest, UnwritableTargetRaisesAndLeavesTheOldFile) {
    const QString folderAsFile = PathOf("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folderAsFile));
    TIniFile onFolder(folderAsFile);
    onFolder.WriteInteger("S", "K", 1);
    EXPECT_THROW(onFolder.UpdateFile(), EFileError);
    EXPECT_TRUE(QFileInfo(folderAsFile).isDir());

    TIniFile inMissingFolder(PathOf("missing/s.ini"));
    inMissingFolder.WriteInteger("S", "K", 1);
    try {
        inMissingFolder.UpdateFile();
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + PathOf("missing/s.ini"));
    }
}

// A disk that fills up while the settings are written (here a file size limit,
// which fails the writes past it as a full disk does) raises, and the settings
// written before stay as they were: never a cut file in their place. A small
// file is written by the close alone, which must not miss the failure either.
TEST_F(IniFileTest, AFileThatCannotBeWrittenWholeLeavesTheOldOne) {
    const struct {
        const char* Name;
        qsizetype ValueSize;
        rlim_t Limit;
    } cases[] = {{"larger than a write buffer", 64 * 1024, 4096}, {"a few bytes", 20, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = PathOf("s.ini");
        WriteAll(path, "[S]\nK=old\n");
        TIniFile ini(path);
        ini.WriteString("S", "K", QString(c.ValueSize, QLatin1Char('x')));

        TFileSizeLimit limit(c.Limit);
        ASSERT_TRUE(limit.IsSet());
        bool raised = false;
        QString reason;
        try {
            ini.UpdateFile();
        } catch (const EFileError& e) {
            raised = true;
            reason = e.Message();
        }
        limit.Lift();

        EXPECT_TRUE(raised);
        EXPECT_EQ(reason, "Unable to write to " + path);
        EXPECT_EQ(ReadAll(path), "[S]\nK=old\n");
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"s.ini"})
            << "no temporary file left";
    }
}
