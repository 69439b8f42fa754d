// framehaul-get thumbnail run as a user runs it, on pictures written into a
// temporary folder; every thumbnail must be the viewer's own, byte for byte.
#include "graphics/ResampleFilters.h"
#include "graphics/cGraphics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The same binary as the service tests; only its thumbnail command is run here.
QString Program() {
    return QStringLiteral(FRAMEHAUL_BINARY_DIR "/cli/framehaul-get");
}

// Unlike the service tests, both streams are kept whole, so a test can require stderr to be
// exactly empty or a line to end with a given text.
struct TCliRun {
    bool Finished = false;
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Puts the command word first, so Arguments holds only the thumbnail command's own; the
// environment is inherited unchanged.
TCliRun RunThumbnail(const QStringList& Arguments) {
    QProcess process;
    process.start(Program(), QStringList{QStringLiteral("thumbnail")} + Arguments);
    TCliRun run;
    // False after a minute without an exit, or on an abnormal end such as a crash.
    run.Finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    run.ExitCode = process.exitCode();
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

std::string Describe(const TCliRun& Run) {
    return ("exit " + QString::number(Run.ExitCode) + "\nstdout:\n" + Run.Out + "\nstderr:\n" + Run.Err)
        .toStdString();
}

// Shading in every channel with some texture, so that each filter gives
// different pixels and a misplaced channel shows.
QImage Picture(int Width, int Height) {
    // Three bytes per pixel, written straight into each scan line in R, G, B order.
    QImage image(Width, Height, QImage::Format_RGB888);
    for (int y = 0; y < Height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < Width; ++x) {
            // Red rises left to right and green top to bottom; integer division keeps both in
            // 0..254, e.g. x = 239 of 240 gives 253.
            line[3 * x] = uchar((x * 255) / Width);
            line[3 * x + 1] = uchar((y * 255) / Height);
            // Blue alternates between 20 and 220 in cells 7 wide and 5 high: x = 0 gives 20, x = 7
            // at y = 0 gives 220; these edges give each filter something to differ on.
            line[3 * x + 2] = uchar(((x / 7 + y / 5) % 2) * 200 + 20);
        }
    }
    return image;
}

struct TSource {
    const char* FileName;
    const char* Format;
    int Width;
    int Height;
};

// Three formats and three shapes, landscape, portrait and square, so one box is met on different
// sides.
const TSource Sources[] = {
    {"photo.jpg", "jpeg", 240, 180},
    {"drawing.png", "png", 90, 160},
    {"scan.bmp", "bmp", 130, 130},
};

class ThumbnailCommandTest : public ::testing::Test {
  protected:
    // Runs for every test on a fresh fixture, so each test starts with the three pictures and no
    // out folder.
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        for (const TSource& source : Sources) {
            QImageWriter writer(In(source.FileName), source.Format);
            ASSERT_TRUE(writer.write(Picture(source.Width, source.Height)))
                << source.FileName << ": " << writer.errorString().toStdString();
        }
    }
    QString In(const QString& Name) const { return Folder.filePath(Name); }
    // Inside the folder given as --out, which does not exist until a run creates it.
    QString Out(const QString& Name) const { return Folder.filePath(QStringLiteral("out/") + Name); }
    QStringList SourceFiles() const {
        QStringList files;
        for (const TSource& source : Sources)
            files << In(source.FileName);
        return files;
    }

    // The written thumbnail of FileName equals the library's in-process one.
    void ExpectViewerThumbnail(const QString& FileName, int BoxWidth, int BoxHeight, int FilterIndex) {
        // The expected name is the source's without its last suffix, plus .png: photo.jpg gives
        // photo.png, and a.b.jpg would give a.b.png.
        const QString written = Out(QFileInfo(FileName).completeBaseName() + QStringLiteral(".png"));
        const QImage actual(written);
        ASSERT_FALSE(actual.isNull()) << written.toStdString() << " is missing or unreadable";
        // The thumbnail must fit the box and reach it on at least one side.
        EXPECT_LE(actual.width(), BoxWidth);
        EXPECT_LE(actual.height(), BoxHeight);
        EXPECT_TRUE(actual.width() == BoxWidth || actual.height() == BoxHeight)
            << actual.width() << " x " << actual.height() << " does not fill the box on one side";
        // The viewer's own in-process result for the same box and filter index; both images are
        // converted to RGB888 so only pixels are compared, not storage formats.
        const std::unique_ptr<TBitmap> expected =
            LoadThumbnailBitmap(FileName, BoxWidth, BoxHeight, FilterIndex);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(actual.convertToFormat(QImage::Format_RGB888),
                  expected->Image().convertToFormat(QImage::Format_RGB888))
            << written.toStdString() << " differs from the viewer's thumbnail";
    }

    // Removed with the fixture, together with everything the runs wrote into it.
    QTemporaryDir Folder;
};

struct TThumbnailCase {
    const char* Name;
    QStringList Options; // besides the files, --box and --out
    int BoxWidth;
    int BoxHeight;
    // The index the in-process call uses; the usage message lists Box, Triangle, Hermite, Bell,
    // B-Spline, Mitchell, Lanczos3, and the cases match that order with 0, 2, 4, 5 and 6.
    int FilterIndex;
};

class ThumbnailFilterTest : public ThumbnailCommandTest,
                            public ::testing::WithParamInterface<TThumbnailCase> {};

TEST_P(ThumbnailFilterTest, WritesTheViewersThumbnailOfEveryPicture) {
    const TThumbnailCase& c = GetParam();
    // Files first, then the case's options, then --box as WxH (e.g. 64x48) and --out.
    const TCliRun run = RunThumbnail(
        SourceFiles() + c.Options +
        QStringList{QStringLiteral("--box"), QStringLiteral("%1x%2").arg(c.BoxWidth).arg(c.BoxHeight),
                    QStringLiteral("--out"), Folder.filePath(QStringLiteral("out"))});
    ASSERT_TRUE(run.Finished) << Describe(run);
    EXPECT_EQ(run.ExitCode, 0) << Describe(run);
    // A run where every picture succeeds must leave stderr exactly empty.
    EXPECT_EQ(run.Err, QString()) << Describe(run);
    for (const QString& file : SourceFiles())
        ExpectViewerThumbnail(file, c.BoxWidth, c.BoxHeight, c.FilterIndex);
    // One file per source and nothing else in the out folder.
    EXPECT_EQ(QDir(Folder.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 3);
}

// DefaultIsHermite passes no --filter and expects index 2; BSplineAnyCase uses the --filter=value
// form in lower case.
INSTANTIATE_TEST_SUITE_P(
    Filters, ThumbnailFilterTest,
    ::testing::Values(
        TThumbnailCase{"DefaultIsHermite", {}, 64, 48, 2},
        TThumbnailCase{"Box", {QStringLiteral("--filter"), QStringLiteral("Box")}, 50, 50, 0},
        TThumbnailCase{"BSplineAnyCase", {QStringLiteral("--filter=b-spline")}, 100, 30, 4},
        TThumbnailCase{"Lanczos3", {QStringLiteral("--filter"), QStringLiteral("Lanczos3")}, 33, 77, 6},
        // A box larger than a picture enlarges it, as the viewer does.
        TThumbnailCase{
            "MitchellEnlarging", {QStringLiteral("--filter"), QStringLiteral("Mitchell")}, 300, 300, 5}),
    [](const auto& Case) { return std::string(Case.param.Name); });

TEST_F(ThumbnailCommandTest, UnreadablePicturesAreNamedAndTheOthersStillWritten) {
    // A .jpg name holding a short fixed byte prefix and 40 'x' characters, and below it a .png
    // name holding text; both must fail while the good pictures are still written.
    QFile broken(In(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray::fromHex("FFD8FFE000104A46494600") + QByteArray(40, 'x'));
    broken.close();
    QFile text(In(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some words, not a picture");
    text.close();

    // Never created, so it stands for a file that does not exist.
    const QString missing = In(QStringLiteral("missing.bmp"));
    // Failures are interleaved with good files, and the error lines are expected in the same order
    // as the files are given.
    const QStringList files{
        In(QStringLiteral("broken.jpg")), In(Sources[0].FileName), missing,
        In(QStringLiteral("notes.png")),  In(Sources[1].FileName), In(Sources[2].FileName)};
    const TCliRun run =
        RunThumbnail(files + QStringList{QStringLiteral("--box"), QStringLiteral("40x40"),
                                         QStringLiteral("--out"), Folder.filePath(QStringLiteral("out"))});
    ASSERT_TRUE(run.Finished) << Describe(run);
    // 1 when some pictures fail although the command was used rightly; bad usage gives 2.
    EXPECT_EQ(run.ExitCode, 1) << Describe(run);

    const QStringList lines = run.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << Describe(run);
    const QStringList failed{In(QStringLiteral("broken.jpg")), missing, In(QStringLiteral("notes.png"))};
    for (qsizetype i = 0; i < failed.size(); ++i) {
        // Each error line is the program name, the path as given and, after ": ", a reason.
        const QString prefix = QStringLiteral("framehaul-get: ") + failed[i] + QStringLiteral(": ");
        EXPECT_TRUE(lines[i].startsWith(prefix)) << lines[i].toStdString();
        EXPECT_GT(lines[i].size(), prefix.size()) << "no reason given: " << lines[i].toStdString();
    }
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("no such file"))) << lines[1].toStdString();

    for (const TSource& source : Sources)
        ExpectViewerThumbnail(In(source.FileName), 40, 40, 2);
    // A failed picture leaves no output; out/notes.png would be the name the text file's thumbnail
    // would get.
    EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("broken.png"))));
    EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("notes.png"))));
}

struct TUsageCase {
    const char* Name;
    QStringList Arguments; // after "thumbnail"; "IN" stands for a good picture, "OUT" for the folder
    const char* Problem;   // a part of the message
};

class ThumbnailUsageTest : public ThumbnailCommandTest, public ::testing::WithParamInterface<TUsageCase> {};

TEST_P(ThumbnailUsageTest, ExitsWithTwoAndWritesNothing) {
    QStringList arguments;
    // IN and OUT become real paths here, since the folder exists only once the fixture is built.
    for (const QString& argument : GetParam().Arguments)
        arguments << (argument == QLatin1String("IN")    ? In(Sources[0].FileName)
                      : argument == QLatin1String("OUT") ? Folder.filePath(QStringLiteral("out"))
                                                         : argument);
    const TCliRun run = RunThumbnail(arguments);
    ASSERT_TRUE(run.Finished) << Describe(run);
    // Every bad usage exits 2, names its problem, points to the help command, prints nothing on
    // stdout and never creates the out folder.
    EXPECT_EQ(run.ExitCode, 2) << Describe(run);
    EXPECT_TRUE(run.Err.contains(QString::fromUtf8(GetParam().Problem))) << Describe(run);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("framehaul-get thumbnail --help"))) << Describe(run);
    EXPECT_EQ(run.Out, QString());
    EXPECT_FALSE(QFileInfo::exists(Folder.filePath(QStringLiteral("out"))));
}

// ValueMissing puts --box last, leaving it no value; ServiceOption gives --key, which only the
// service commands take; ZeroSide and NotASize quote the refused box value.
INSTANTIATE_TEST_SUITE_P(
    BadUsage, ThumbnailUsageTest,
    ::testing::Values(
        TUsageCase{"NoFiles", {"--box", "10x10", "--out", "OUT"}, "one or more picture FILEs"},
        TUsageCase{"NoBox", {"IN", "--out", "OUT"}, "needs --box"},
        TUsageCase{"NoOut", {"IN", "--box", "10x10"}, "needs --out"},
        TUsageCase{"ZeroSide", {"IN", "--box", "0x10", "--out", "OUT"}, "--box: \"0x10\""},
        TUsageCase{"NotASize", {"IN", "--box", "big", "--out", "OUT"}, "--box: \"big\""},
        TUsageCase{
            "UnknownFilter",
            {"IN", "--box", "9x9", "--filter", "Gauss", "--out", "OUT"},
            "--filter: \"Gauss\" is not one of Box, Triangle, Hermite, Bell, B-Spline, Mitchell, Lanczos3"},
        TUsageCase{
            "ServiceOption", {"IN", "--box", "9x9", "--key", "k", "--out", "OUT"}, "has no option --key"},
        TUsageCase{"ValueMissing", {"IN", "--out", "OUT", "--box"}, "--box needs a value"}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// Needs no fixture or pictures; help goes to stdout with exit 0, unlike usage errors, which go to
// stderr with 2.
TEST(ThumbnailHelp, NamesTheOptionsAndFilters) {
    const TCliRun run = RunThumbnail({QStringLiteral("--help")});
    ASSERT_TRUE(run.Finished) << Describe(run);
    EXPECT_EQ(run.ExitCode, 0);
    for (const char* part : {"framehaul-get thumbnail FILE...", "--box WxH", "--out DIR", "--filter NAME",
                             "Lanczos3", "default Hermite"})
        EXPECT_TRUE(run.Out.contains(QString::fromUtf8(part))) << part << "\n" << Describe(run);
}

} // namespace
