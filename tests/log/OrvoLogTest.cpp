/*
 * Tests a two-part log: TRamLog stores lines in memory as a three-character level marker followed
 * by the indented text, and TRichLog shows lines in a text view with a colour and weight for each
 * level. Levels drives most tests by pairing each level's memory and view methods with its marker,
 * its threshold and its expected look. Shown reads back what the view holds. A TRamLog given a
 * RichLog forwards added lines to it, and each half filters with its own verbosity. Further tests
 * cover plain-text getters, data round trips, appending between logs, saving as text and RTF, the
 * clipboard and the underlying TOrvoRichEdit.
 */
#include "controls/OrvoLogView.h"
#include "platformgui/cIOGui.h"

#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"
#include "foundation/cIO.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFragment>
#include <QTime>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Expected foreground colours, compared exactly against the view's character formats.
const QColor Black(0, 0, 0);
const QColor Gray(128, 128, 128);
const QColor PathBlue(0, 0, 255);
const QColor WarnOrange(255, 120, 0);
const QColor ErrorRed(255, 0, 0);

// One shown line of the view: its text and the look of its first run.
struct ShownLine {
    QString Text;
    QColor Colour;
    bool Bold = false;
};

std::vector<ShownLine> Shown(const TRichLog& view) {
    std::vector<ShownLine> lines;
    // Only a single empty block with a negative user state counts as nothing shown; otherwise
    // every block is one line, even an empty one.
    if (view.document()->isEmpty() && view.document()->blockCount() == 1 &&
        view.document()->firstBlock().userState() < 0)
        return lines;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        ShownLine line{block.text(), QColor(), false};
        QTextCharFormat format = block.charFormat();
        // The look comes from the first valid fragment, falling back to the block's own format, so
        // an empty line still reports a colour and weight.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid()) {
                format = it.fragment().charFormat();
                break;
            }
        }
        line.Colour = format.foreground().color();
        // Any weight from bold upward counts as bold.
        line.Bold = format.fontWeight() >= QFont::Bold;
        lines.push_back(line);
    }
    return lines;
}

using TAddOp = void (TRamLog::*)(const QString&);
using TViewOp = void (TRichLog::*)(const QString&);

// Level is the highest verbosity at which the line is still kept; Marker is the character between
// the hashes of a stored line.
struct LevelCase {
    const char* Name;
    TAddOp Add;
    TViewOp Show;
    char Marker;
    int Level; // 0 = always kept
    QColor Colour;
    bool Bold;
};

// Order matters: the colour test expects shown lines in this order. Bold and Msg share level 0 but
// differ in marker and weight.
const LevelCase Levels[] = {
    {"Bold", &TRamLog::AddBold, &TRichLog::AddBold, 'b', 0, Black, true},
    {"Verb", &TRamLog::AddVerb, &TRichLog::AddVerb, '1', 1, Gray, false},
    {"Hint", &TRamLog::AddHint, &TRichLog::AddHint, '2', 2, Gray, false},
    {"Info", &TRamLog::AddInfo, &TRichLog::AddInfo, '3', 3, Black, false},
    {"Path", &TRamLog::AddPath, &TRichLog::AddPath, '4', 4, PathBlue, false},
    {"Warn", &TRamLog::AddWarn, &TRichLog::AddWarn, '5', 5, WarnOrange, false},
    {"Error", &TRamLog::AddError, &TRichLog::AddError, '6', 6, ErrorRed, false},
    {"Msg", &TRamLog::AddMsg, &TRichLog::AddMsg, '7', 0, Black, false},
};

// View is owned by Window through Qt parenting. Members are destroyed in reverse order, so Log,
// which may point at View, goes first.
class LogTest : public ::testing::Test {
  protected:
    QWidget Window;
    TRichLog* View = new TRichLog(&Window);
    TRamLog Log;
};

TEST_F(LogTest, StartsEmptyWithTheDocumentedSettings) {
    EXPECT_EQ(Log.Count(), 0);
    EXPECT_EQ(Log.Verbosity(), 1);
    EXPECT_EQ(Log.Indent, 0);
    EXPECT_EQ(Log.RichLog, nullptr);
    EXPECT_EQ(Log.GetText(), "");
    EXPECT_EQ(View->parentWidget(), &Window);
    EXPECT_TRUE(View->AutoScroll());
    EXPECT_EQ(View->Verbosity(), 2);
    EXPECT_FALSE(View->InsertTime());
    EXPECT_EQ(View->Indent, 0);
    EXPECT_EQ(View->lineWrapMode(), QTextEdit::NoWrap);
}

// An owner that is a QObject but not a widget raises; a null owner is accepted, as later tests
// show.
TEST_F(LogTest, ViewRefusesAnOwnerThatIsNoWidget) {
    QObject notAWindow;
    EXPECT_THROW(TRichLog view(&notAWindow), EOrvoError);
}

// Every level at every verbosity, memory half and view half alike.
TEST_F(LogTest, EachHalfKeepsALevelOnlyWhileTheVerbosityIsAtMostItsNumber) {
    for (int verbosity = 1; verbosity <= 7; ++verbosity) {
        for (const LevelCase& level : Levels) {
            SCOPED_TRACE(std::string(level.Name) + " at verbosity " + std::to_string(verbosity));
            // For example, Warn at 5 is kept up to verbosity 5 and dropped at 6 and 7, while
            // levels 0 pass everywhere.
            const bool kept = level.Level == 0 || verbosity <= level.Level;
            TRamLog log;
            log.SetVerbosity(verbosity);
            (log.*level.Add)("text");
            EXPECT_EQ(log.Count(), kept ? 1 : 0);

            // An ownerless view serves as a standalone widget for counting shown lines.
            TRichLog view(nullptr);
            view.SetVerbosity(verbosity);
            (view.*level.Show)("text");
            EXPECT_EQ(Shown(view).size(), kept ? 1u : 0u);
        }
    }
}

// A stored line is the marker, then Indent spaces, then the text with CR LF turned into two spaces
// and a lone LF or CR into one. So "first\r\nsecond\nthird\rfourth" at indent 2 becomes "  first
// second third fourth".
TEST_F(LogTest, StoredLinesCarryMarkerIndentAndSingleLineText) {
    for (const LevelCase& level : Levels) {
        SCOPED_TRACE(level.Name);
        TRamLog log;
        (log.*level.Add)("plain");
        // Indent is read when a line is added, so the first line has none.
        log.Indent = 2;
        (log.*level.Add)("first\r\nsecond\nthird\rfourth");
        ASSERT_EQ(log.Count(), 2);
        const QString marker = QString("#%1#").arg(QLatin1Char(level.Marker));
        EXPECT_EQ(log.Lines()[0], marker + "plain");
        EXPECT_EQ(log.Lines()[1], marker + "  first  second third fourth");
        // GetLineContent strips only the marker and keeps the indent.
        EXPECT_EQ(log.GetLineContent(1), "  first  second third fourth");
    }
}

TEST_F(LogTest, EmptyMessagesAreStoredButTheViewShowsOnlyPlainOnes) {
    Log.RichLog = View;
    Log.SetVerbosity(1);
    Log.Indent = 3;
    Log.AddError("");
    Log.AddMsg("");
    // Stored lines are joined with CR LF and carry the indent even when their text is empty, while
    // the view skips the empty error.
    EXPECT_EQ(Log.Data(), "#6#   \r\n#7#   ");
    const auto shown = Shown(*View);
    ASSERT_EQ(shown.size(), 1u);
    // The shown line has no indent because the view's own Indent stays 0, separate from
    // Log.Indent.
    EXPECT_EQ(shown[0].Text, "");
}

TEST_F(LogTest, MemoryVerbosityFiltersWhatIsStoredNotWhatIsForwarded) {
    Log.RichLog = View;
    Log.SetVerbosity(3);
    EXPECT_EQ(View->Verbosity(), 3);
    View->SetVerbosity(2); // the view applies its own threshold
    // At memory verbosity 3 the hint is not stored, yet it is still forwarded and the view, at 2,
    // shows it.
    Log.AddHint("a hint");
    Log.AddWarn("a warning");
    ASSERT_EQ(Log.Count(), 1);
    EXPECT_TRUE(Log.Lines()[0].startsWith("#5#"));
    const auto shown = Shown(*View);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Text, "a hint");
    EXPECT_EQ(shown[0].Colour, Gray);
    EXPECT_EQ(shown[1].Colour, WarnOrange);
}

TEST_F(LogTest, ViewShowsEachLevelInItsColourAndStyle) {
    // At verbosity 1 every level passes, so each table entry yields one shown line.
    View->SetVerbosity(1);
    for (const LevelCase& level : Levels)
        (View->*level.Show)(level.Name);
    const auto shown = Shown(*View);
    ASSERT_EQ(shown.size(), std::size(Levels));
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(Levels[i].Name);
        EXPECT_EQ(shown[i].Text, Levels[i].Name);
        EXPECT_EQ(shown[i].Colour, Levels[i].Colour);
        EXPECT_EQ(shown[i].Bold, Levels[i].Bold);
    }
}

TEST_F(LogTest, DefaultViewIgnoresVerboseLinesAndShowsHintsInGray) {
    // At the default view verbosity of 2, Verb at 1 is dropped and Hint at 2 is kept.
    View->AddVerb("verbose");
    View->AddHint("hint");
    const auto shown = Shown(*View);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "hint");
    EXPECT_EQ(shown[0].Colour, Gray);
}

// The indent goes before the time stamp, and the date stamp and the empty row carry it too. CR LF
// becomes two spaces and a NUL one space.
TEST_F(LogTest, ViewPutsIndentBeforeTheTimeAndBlanksForLineBreaksAndNuls) {
    View->Indent = 2;
    View->AddMsg(QString("a\r\nb") + QChar(0) + "c");
    View->SetInsertTime(true);
    View->AddInfo("stamped");
    View->AddDateStamp();
    View->EmptyRow();
    View->AddError("again");
    EXPECT_TRUE(View->InsertTime());

    const auto shown = Shown(*View);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].Text, "  a  b c");
    // The time text depends on the locale, so only its shape is matched.
    const QRegularExpression stamped(R"(^  \d{1,2}:\d\d:\d\d\S* stamped$)");
    EXPECT_TRUE(stamped.match(shown[1].Text).hasMatch()) << shown[1].Text.toStdString();
    EXPECT_EQ(shown[2].Text, "  " + QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    EXPECT_EQ(shown[3].Text, "  ");
    // With indent and " again" alone the line would be 8 characters, so a length above 9 shows
    // that a time stamp sits between them.
    EXPECT_TRUE(shown[4].Text.startsWith("  ") && shown[4].Text.endsWith(" again") &&
                shown[4].Text.size() > 9);
}

TEST_F(LogTest, TextAndGettersGiveContentsWithoutMarkers) {
    // Getters drop markers and join with CR LF, each returning only its own level's lines.
    Log.AddInfo("info line");
    Log.AddError("error line");
    EXPECT_EQ(Log.GetText(), "info line\r\nerror line");
    EXPECT_EQ(Log.Text(), Log.GetText());
    EXPECT_EQ(Log.GetErrors(), "error line");
    EXPECT_EQ(Log.GetInfo(), "info line");
    EXPECT_EQ(Log.GetHints(), "");

    Log.AddBold("bold");
    Log.AddVerb("v");
    Log.AddHint("h1");
    Log.AddPath("/tmp/");
    Log.AddWarn("w");
    Log.AddHint("h2");
    // SetText appends a message-level line instead of replacing, as the full GetText below shows.
    Log.SetText("written as text");
    EXPECT_EQ(Log.GetVerbose(), "v");
    EXPECT_EQ(Log.GetHints(), "h1\r\nh2");
    EXPECT_EQ(Log.GetPath(), "/tmp/");
    EXPECT_EQ(Log.GetWarnings(), "w");
    EXPECT_EQ(Log.GetMsg(), "written as text");
    EXPECT_EQ(Log.GetText(),
              "info line\r\nerror line\r\nbold\r\nv\r\nh1\r\n/tmp/\r\nw\r\nh2\r\nwritten as text");
}

TEST_F(LogTest, EmptyStoredLinesShowInEveryGetterAndShortOnesAreRangeErrors) {
    // The empty middle line is counted and appears in every getter, giving an empty element in
    // both the error and the info joins.
    Log.AssignData("#6#err\r\n\r\n#3#info");
    EXPECT_EQ(Log.Count(), 3);
    EXPECT_EQ(Log.GetErrors(), "err\r\n");
    EXPECT_EQ(Log.GetInfo(), "\r\ninfo");
    EXPECT_EQ(Log.GetText(), "err\r\n\r\ninfo");

    Log.AssignData("#6#err\nx");
    // Once this data is assigned, GetErrors, appending to another log and appending to the view
    // all raise EOutOfRange, and so does GetLineContent.
    EXPECT_THROW(Log.GetErrors(), EOutOfRange);
    TRamLog target;
    EXPECT_THROW(target.Append(&Log, 0), EOutOfRange);
    EXPECT_THROW(View->Append(&Log), EOutOfRange);
    EXPECT_THROW(Log.GetLineContent(2), EOutOfRange);
}

TEST_F(LogTest, DataRoundTripsAndRefillsTheView) {
    Log.RichLog = View;
    Log.AddWarn("old line");
    const QString data = "#5#  careful\r\n#b#Title\r\n#?#unknown\r\nx";
    // SetData replaces the stored lines byte for byte, keeping even the unknown marker, and
    // refills the view from scratch.
    Log.SetData(data);
    EXPECT_EQ(Log.Count(), 4);
    EXPECT_EQ(Log.Data(), data);
    const auto shown = Shown(*View);
    // The old line and the unknown-marker line are not shown, while "x" is shown as a plain
    // message.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].Text, "  careful");
    EXPECT_EQ(shown[0].Colour, WarnOrange);
    EXPECT_EQ(shown[1].Text, "Title");
    EXPECT_TRUE(shown[1].Bold);
    EXPECT_EQ(shown[2].Text, "x"); // too short for a marker: a plain message
    EXPECT_FALSE(shown[2].Bold);

    // AssignData stores the same data without a view; SetData with an empty string leaves no lines
    // rather than one empty line.
    TRamLog copy;
    copy.AssignData(Log.Data());
    EXPECT_EQ(copy.Data(), data);
    copy.SetData("");
    EXPECT_EQ(copy.Count(), 0);
}

TEST_F(LogTest, ViewAppendShowsBoldLinesBoldAndNoTimes) {
    Log.AddBold("Heading");
    Log.AddInfo("detail");
    Log.AddVerb("hidden by the view");
    View->SetInsertTime(true);
    View->Indent = 1;
    // Appending to the view uses the view's indent and verbosity, so the default of 2 hides the
    // Verb line, but adds no time stamp and leaves InsertTime on.
    View->Append(&Log);
    EXPECT_TRUE(View->InsertTime());
    const auto shown = Shown(*View);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Text, " Heading");
    EXPECT_TRUE(shown[0].Bold);
    EXPECT_EQ(shown[1].Text, " detail");
    EXPECT_FALSE(shown[1].Bold);
    // A null source raises instead of being ignored.
    EXPECT_THROW(View->Append(nullptr), EOrvoError);
}

TEST_F(LogTest, MemoryAppendReAddsEveryLineWithTheNewIndent) {
    TRamLog source;
    source.AddError("bad");
    source.Indent = 1;
    source.AddHint("hint");
    Log.RichLog = View;
    Log.SetVerbosity(3);
    Log.AddInfo("mine");
    // Append sets this log's Indent to the given value and re-adds each source line at that
    // indent, replacing the source's own: "bad" gets four spaces, though it was stored with none.
    Log.Append(&source, 4);
    EXPECT_EQ(Log.Indent, 4);
    EXPECT_EQ(Log.Data(), "#3#mine\r\n#6#    bad");
    // Hints pass neither this log's verbosity nor the view's.
    const auto shown = Shown(*View);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Text, "bad");
    EXPECT_EQ(shown[1].Colour, ErrorRed);

    Log.Append(&Log, 0); // appending to itself doubles it and ends
    EXPECT_EQ(Log.Count(), 4);
}

TEST_F(LogTest, ClearAssignAndAssignString) {
    Log.RichLog = View;
    Log.Indent = 5;
    Log.AddInfo("one");
    // Clear empties the stored lines, resets Indent and clears the view as well.
    Log.Clear();
    EXPECT_EQ(Log.Count(), 0);
    EXPECT_EQ(Log.Indent, 0);
    EXPECT_TRUE(Shown(*View).empty());

    Log.Indent = 1;
    Log.AddWarn("w");
    // AssignString replaces the stored lines with one info line at the current indent but leaves
    // the view alone.
    Log.AssignString("replaced");
    EXPECT_EQ(Log.Data(), "#3# replaced");
    EXPECT_EQ(Shown(*View).size(), 2u); // the view keeps what it showed

    TRamLog other;
    // Assign copies the lines but not the indent.
    other.Assign(&Log);
    EXPECT_EQ(other.Data(), "#3# replaced");
    EXPECT_EQ(other.Indent, 0);
}

TEST_F(LogTest, SaveToFileReplacesTheFileWithThePlainText) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer content");
    }
    Log.AddInfo("first");
    Log.AddError("second");
    TMessageRecorder recorder;
    // Saving truncates the longer existing file and writes the marker-free text.
    Log.SaveToFile(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("first\r\nsecond"));
    Log.SaveToFile(dir.filePath("missing/folder/log.txt")); // fails without a word
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(LogTest, CopyToClipboardPutsThePlainText) {
    QString copied;
    // The writer is swapped for a lambda and restored afterwards, so the test never reaches the
    // system clipboard.
    const TClipboardWriter previous = SetClipboardWriter([&](const QString& text) { copied = text; });
    Log.AddBold("b");
    Log.AddMsg("m");
    CopyToClipboard(Log);
    SetClipboardWriter(previous);
    EXPECT_EQ(copied, "b\r\nm");
}

TEST_F(LogTest, SaveAsRtfWritesColoursAndBold) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.rtf");
    View->AddBold("Title {1}");
    View->AddError(QString::fromUtf8("fail\u00e9"));
    View->SaveAsRtf(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray rtf = saved.readAll();
    // Braces are escaped and "é" is written as an RTF Unicode escape with a "?" fallback; red
    // appears in the colour table for the error line.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("\\red255\\green0\\blue0;"));
    EXPECT_TRUE(rtf.contains("\\b Title \\{1\\}"));
    EXPECT_TRUE(rtf.contains("fail\\u233?"));

    TMessageRecorder recorder;
    // Unlike SaveToFile, a failed RTF save reports exactly one message.
    View->SaveAsRtf(dir.filePath("no/such/folder/log.rtf"));
    EXPECT_EQ(recorder.Messages().size(), 1u);
}

TEST(OrvoRichEdit, AddsLinesAndScrollsOnlyOnceTheQueueIsProcessed) {
    TOrvoRichEdit edit;
    edit.resize(200, 80);
    edit.show();
    // Add turns CR LF into two spaces and AddFormated turns a NUL into one space, each adding one
    // line.
    edit.Add("one\r\ntwo");
    edit.AddFormated(QString("three") + QChar(0) + "four");
    EXPECT_EQ(edit.toPlainText(), "one  two\nthree four");

    for (int i = 0; i < 100; ++i)
        edit.Add(QString::number(i));
    QScrollBar* bar = edit.verticalScrollBar();
    bar->setValue(0);
    // ScrollDown only queues the scroll, so the bar stays at the top until events are processed.
    edit.ScrollDown();
    EXPECT_EQ(bar->value(), 0);
    QCoreApplication::processEvents();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    edit.CopyAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), edit.toPlainText());
}

TEST(OrvoRichEdit, ReportsClicksDoubleClicksAndResizes) {
    TOrvoRichEdit edit;
    edit.resize(200, 80);
    edit.show();
    QSignalSpy clicks(&edit, &TOrvoRichEdit::OnClick);
    QSignalSpy doubleClicks(&edit, &TOrvoRichEdit::OnDblClick);
    QSignalSpy resizes(&edit, &TOrvoRichEdit::OnResize);
    // Mouse input goes to the viewport, which is where a scroll area's content receives it.
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(edit.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    edit.resize(300, 90);
    EXPECT_GE(clicks.count(), 1);
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_GE(resizes.count(), 1);
}

} // namespace
