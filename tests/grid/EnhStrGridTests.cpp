/*
 * Exercises the enhanced string grid through a GoogleTest fixture that places a TRecordingGrid
 * inside a 640 by 320 host widget and drives it with direct calls and simulated mouse and key
 * events. The helpers fill column 1 with sort keys and column 2 with each row's starting position,
 * read back the data rows of a column, and click the header row at a chosen x. TRecordingGrid logs
 * each DeleteRow call so tests can check the order of deletions, and TTrackedObject sets a
 * caller's flag when destroyed so tests can tell whether the grid deleted an object it held. The
 * tests cover sorting, deleting and inserting, searching, clipboard copy and paste, the layout
 * file, cell editing, drawing and content hints.
 */
#include "platformgui/cIOGui.h"
#include "viewer/OrvoStringGrid.h"

#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"
#include "foundation/cIO.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Records the rows that DeleteSelected removes, in order.
class TRecordingGrid : public TEnhStrGrid {
  public:
    using TEnhStrGrid::TEnhStrGrid;
    // Logs the row before delegating, so a test sees the exact sequence of rows that
    // DeleteSelected passes through this virtual call.
    void DeleteRow(int ARow) override {
        Events.push_back("delete " + std::to_string(ARow));
        TEnhStrGrid::DeleteRow(ARow);
    }
    std::vector<std::string> Events;
};

// The destructor writes into a flag owned by the test, which must outlive the object.
class TTrackedObject : public TGridObject {
  public:
    explicit TTrackedObject(bool& released) : FReleased(released) {}
    ~TTrackedObject() override { FReleased = true; }

  private:
    bool& FReleased;
};

class EnhStrGrid : public ::testing::Test {
  protected:
    // The host is shown before any test clicks, types or grabs the viewport, so that those calls
    // act on a displayed widget.
    void SetUp() override {
        Host.resize(640, 320);
        Grid = new TRecordingGrid(&Host);
        Grid->setGeometry(0, 0, 640, 320);
        Host.show();
    }

    // Column 1 holds the sort keys, column 2 the rows' original positions.
    void FillKeys(const QStringList& keys) {
        // One row more than the keys because row 0 is the header: three keys give RowCount 4 and
        // data rows 1 to 3.
        Grid->SetRowCount(static_cast<int>(keys.size()) + 1);
        for (int i = 0; i < keys.size(); ++i) {
            Grid->SetCells(1, i + 1, keys[i]);
            // The 1-based starting position lets a test check where each row ended up after a
            // sort.
            Grid->SetCells(2, i + 1, QString::number(i + 1));
        }
    }

    // Starts at FixedRows, so the header is skipped while it is fixed but included once FixedRows
    // drops to 0.
    QStringList Column(int col) const {
        QStringList texts;
        for (int r = Grid->FixedRows(); r < Grid->RowCount(); ++r)
            texts << Grid->Cells(col, r);
        return texts;
    }

    void ClickHeader(int x, Qt::KeyboardModifiers mods = {}) {
        // y = 5 lies inside the header row, so only x selects which column is clicked.
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, mods, QPoint(x, 5));
    }

    QWidget Host;
    TRecordingGrid* Grid = nullptr;
};

// --- Sorting ---

TEST_F(EnhStrGrid, HeaderClicksSortDescendingThenAscending) {
    // "C" sorts between "b" and "a" in both directions, so header sorting ignores case.
    FillKeys({"b", "C", "a"});
    Grid->SetMouseSort(true);
    ClickHeader(100); // column 1 spans 81..160
    EXPECT_EQ(Grid->SortedCol, 1);
    EXPECT_FALSE(Grid->Ascending);
    EXPECT_EQ(Column(1), QStringList({"C", "b", "a"}));
    ClickHeader(100);
    // A second click on the same column flips the direction and re-sorts.
    EXPECT_TRUE(Grid->Ascending);
    EXPECT_EQ(Column(1), QStringList({"a", "b", "C"}));
}

// "x" and "X" (positions 1 and 3) and the two "a" rows (2 and 4) keep their starting order, so the
// sort is stable; "10" precedes "9" because '1' sorts before '9' in text order.
TEST_F(EnhStrGrid, SortKeepsEqualTextsInOrderAndComparesNumbersAsText) {
    FillKeys({"x", "a", "X", "a", "10", "9"});
    Grid->QuickSortText(1, false);
    EXPECT_EQ(Column(1), QStringList({"10", "9", "a", "a", "x", "X"}));
    EXPECT_EQ(Column(2), QStringList({"5", "6", "2", "4", "1", "3"}));
}

// With case sensitivity, code-point order puts upper-case "C" before every lower-case letter.
TEST_F(EnhStrGrid, CaseSensitiveSortIsOrdinal) {
    FillKeys({"b", "C", "a"});
    Grid->QuickSortText(1, true);
    EXPECT_EQ(Column(1), QStringList({"C", "a", "b"}));
}

// Clicks at 158 and 159 lie within column 1 yet leave the sort state and row order untouched,
// while 157 still sorts.
TEST_F(EnhStrGrid, LastTwoPixelsOfAColumnNeitherSortNorToggle) {
    // Column 1 ends at 80 + 80 = 160 by the widths alone.
    struct TCase {
        int X;
        bool Sorts;
    };
    for (const TCase& c : {TCase{157, true}, TCase{158, false}, TCase{159, false}}) {
        SCOPED_TRACE(c.X);
        FillKeys({"b", "C", "a"});
        Grid->SetMouseSort(true);
        // Reset on each pass, because a sorting pass leaves SortedCol at 1 and Ascending false.
        Grid->SortedCol = -1;
        Grid->Ascending = true;
        ClickHeader(c.X);
        EXPECT_EQ(Grid->SortedCol, c.Sorts ? 1 : -1);
        EXPECT_EQ(Grid->Ascending, !c.Sorts);
        EXPECT_EQ(Column(1), c.Sorts ? QStringList({"C", "b", "a"}) : QStringList({"b", "C", "a"}));
    }
}

// With SortWithShift set, a plain header click changes nothing at all, not even the sort fields.
TEST_F(EnhStrGrid, SortWithShiftNeedsShift) {
    FillKeys({"b", "C", "a"});
    Grid->SetMouseSort(true);
    Grid->SetSortWithShift(true);
    ClickHeader(100);
    EXPECT_EQ(Grid->SortedCol, -1);
    EXPECT_TRUE(Grid->Ascending);
    EXPECT_EQ(Column(1), QStringList({"b", "C", "a"}));
    ClickHeader(100, Qt::ShiftModifier);
    EXPECT_EQ(Grid->SortedCol, 1);
    EXPECT_EQ(Column(1), QStringList({"C", "b", "a"}));
}

// Ctrl-click with duplicate-line enabled must report exactly one error and leave the row count at
// 3; Alt-click with header editing enabled toggles FixedRows between 1 and 0.
TEST_F(EnhStrGrid, CtrlClickDuplicatingIsNotImplementedAndAltClickTogglesTheHeader) {
    FillKeys({"a", "b"});
    const QPoint cell = Grid->CellRect(1, 1).center();
    {
        // The assertion leaves the click handler through the exception display.
        TMessageRecorder recorder;
        Grid->SetMouseDuplicateLine(true);
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell);
        ASSERT_EQ(recorder.Messages().size(), 1u);
        EXPECT_EQ(recorder.Messages()[0].Kind, TMessageKind::Error);
        EXPECT_TRUE(recorder.Messages()[0].Text.startsWith(" Not implemented yet. "));
        EXPECT_EQ(Grid->RowCount(), 3);
    }
    // The recorder's block has closed here, so the Alt-clicks run without it.
    Grid->SetMouseEditHeader(true);
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::AltModifier, cell);
    EXPECT_EQ(Grid->FixedRows(), 0);
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::AltModifier, cell);
    EXPECT_EQ(Grid->FixedRows(), 1);
}

// Mouse sorting is off by default, so a header click is ignored.
TEST_F(EnhStrGrid, HeaderClickWithoutMouseSortDoesNothing) {
    FillKeys({"b", "C", "a"});
    ClickHeader(100);
    EXPECT_EQ(Grid->SortedCol, -1);
    EXPECT_EQ(Column(1), QStringList({"b", "C", "a"}));
}

// --- Deleting and inserting ---

TEST_F(EnhStrGrid, DeleteCurrentRowKeepsTheLastDataRowEmpty) {
    // The fresh grid has header row 0 and one data row; deleting that row keeps two rows and
    // blanks the remaining data row.
    Grid->SetCells(1, 1, "only");
    Grid->SetRow(1);
    Grid->DeleteCurrentRow();
    EXPECT_EQ(Grid->RowCount(), 2);
    EXPECT_EQ(Grid->Cells(1, 1), "");

    FillKeys({"a", "b", "c"});
    Grid->SetRow(2);
    Grid->DeleteCurrentRow();
    EXPECT_EQ(Column(1), QStringList({"a", "c"}));
    // The cursor stays on row 2, which now holds "c".
    EXPECT_EQ(Grid->Row(), 2);
}

// TGridRect{1, 2, 1, 4} covers rows 2 to 4, yet SelCount reports 2, the difference 4 - 2, while
// three rows are deleted.
TEST_F(EnhStrGrid, DeleteSelectedRemovesBottomUpBetweenOneEventPair) {
    FillKeys({"r1", "r2", "r3", "r4", "r5"});
    Grid->OnBeforeDelete = [this](QObject*) { Grid->Events.push_back("before"); };
    Grid->OnAfterDelete = [this](QObject*) { Grid->Events.push_back("after"); };
    Grid->SetSelection({1, 2, 1, 4});
    EXPECT_EQ(Grid->SelCount(), 2);
    Grid->DeleteSelected();
    // Deleting from the bottom up keeps the indices of the rows still waiting to be deleted valid;
    // the before and after events wrap the whole batch once.
    EXPECT_EQ(Grid->Events,
              (std::vector<std::string>{"before", "delete 4", "delete 3", "delete 2", "after"}));
    EXPECT_EQ(Column(1), QStringList({"r1", "r5"}));
}

// Without SetDelKeyDeletes the Delete key leaves all rows, and with it the key removes the
// selected row 1.
TEST_F(EnhStrGrid, DeleteKeyDeletesOnlyWhenEnabled) {
    FillKeys({"r1", "r2"});
    Grid->SetSelection({1, 1, 1, 1});
    QTest::keyClick(Grid, Qt::Key_Delete);
    EXPECT_EQ(Grid->RowCount(), 3);
    Grid->SetDelKeyDeletes(true);
    QTest::keyClick(Grid, Qt::Key_Delete);
    EXPECT_EQ(Column(1), QStringList({"r2"}));
}

// Deleting the only data row of a fresh grid leaves just one row, which stops being a fixed
// header, and the cursor position becomes -1.
TEST_F(EnhStrGrid, DeletingTheLastRowDropsTheHeader) {
    Grid->DeleteRow(1);
    EXPECT_EQ(Grid->RowCount(), 1);
    EXPECT_EQ(Grid->FixedRows(), 0);
    EXPECT_TRUE(Grid->IsEmpty());
    EXPECT_EQ(Grid->CursorPosition(), -1);
}

TEST_F(EnhStrGrid, OwnedObjectsAreReleasedWithTheirRow) {
    bool released = false;
    auto object = std::make_unique<TTrackedObject>(released);
    FillKeys({"a", "b"});
    // release hands the object to the grid, so the unique_ptr no longer deletes it and only the
    // grid's row deletion can set the flag.
    Grid->SetObjects(0, 1, object.release());
    Grid->SetOwnObjects(true);
    Grid->DeleteRow(1);
    EXPECT_TRUE(released);
}

// The grid starts with 5 columns; an object in the current row's column blocks deleting that
// column and shows an "Info" message instead.
TEST_F(EnhStrGrid, DeleteColRefusesAColumnWithAnObject) {
    TMessageRecorder recorder;
    bool released = false;
    TTrackedObject object(released);
    Grid->SetRow(1);
    Grid->SetObjects(2, 1, &object);
    Grid->DeleteCol(2);
    EXPECT_EQ(Grid->ColCount(), 5);
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0].Caption, "Info");
    EXPECT_EQ(recorder.Messages()[0].Text, "Cannot delete this column.");
    // Cleared so the grid holds no pointer to the stack object after the test body returns.
    Grid->SetObjects(2, 1, nullptr);

    Grid->SetCells(3, 1, "gone");
    Grid->SetCells(4, 1, "kept");
    // Deleting column 3 shifts column 4 left, so "kept" lands in column 3.
    Grid->DeleteCol(3);
    EXPECT_EQ(Grid->ColCount(), 4);
    EXPECT_EQ(Grid->Cells(3, 1), "kept");
}

// With only column 0 and column 1, column 1 is the last data column; ForceKeepHeaders keeps it but
// empties its cells.
TEST_F(EnhStrGrid, ForceKeepHeadersKeepsTheLastDataColumn) {
    Grid->SetColCount(2);
    Grid->SetRowCount(3);
    Grid->SetRow(1);
    Grid->SetForceKeepHeaders(true);
    Grid->SetCells(1, 1, "x");
    // An object outside the current row does not stop the deletion; the kept column drops it.
    bool released = false;
    TTrackedObject object(released);
    Grid->SetObjects(1, 2, &object);
    // The object is only unassigned, not destroyed, since the grid does not own its objects here.
    Grid->DeleteCol(1);
    EXPECT_EQ(Grid->ColCount(), 2);
    EXPECT_EQ(Grid->Cells(1, 1), "");
    EXPECT_EQ(Grid->Objects(1, 2), nullptr);
    EXPECT_FALSE(released);
}

// InsertRow(1) puts the empty row at row 2 and moves the cursor onto it.
TEST_F(EnhStrGrid, InsertRowPutsAnEmptyRowAfterBelowRow) {
    FillKeys({"a", "b", "c"});
    Grid->SetRow(3);
    Grid->InsertRow(1);
    EXPECT_EQ(Column(1), QStringList({"a", "", "b", "c"}));
    EXPECT_EQ(Grid->Row(), 2);

    Grid->InsertRow(0); // raised to the first data row
    EXPECT_EQ(Column(1), QStringList({"a", "", "", "b", "c"}));

    // Six rows grow to 7 and the cursor moves to the new last row, 6.
    Grid->AddEmptyRowAtEnd();
    EXPECT_EQ(Grid->RowCount(), 7);
    EXPECT_EQ(Grid->Row(), 6);
}

// Each move swaps the current row with its neighbour and the cursor follows; a move that would
// leave the data rows returns false and changes nothing.
TEST_F(EnhStrGrid, MoveSelectedStopsAtTheEdges) {
    FillKeys({"a", "b", "c"});
    Grid->SetRow(1);
    EXPECT_FALSE(Grid->MoveSelectedUp());
    EXPECT_TRUE(Grid->MoveSelectedDown());
    EXPECT_EQ(Column(1), QStringList({"b", "a", "c"}));
    EXPECT_EQ(Grid->Row(), 2);
    EXPECT_TRUE(Grid->MoveSelectedDown());
    EXPECT_FALSE(Grid->MoveSelectedDown());
    EXPECT_EQ(Column(1), QStringList({"b", "c", "a"}));
    EXPECT_TRUE(Grid->MoveSelectedUp());
    EXPECT_EQ(Column(1), QStringList({"b", "a", "c"}));
}

// Setting the current position again, or position 0, does not fire OnCurPosChanged; moving from
// row 1 to row 3 fires it once.
TEST_F(EnhStrGrid, CursorPositionFiresOnlyOnARealMove) {
    FillKeys({"a", "b", "c"});
    int fired = 0;
    Grid->OnCurPosChanged = [&fired](QObject*) { ++fired; };
    Grid->SetRow(1);
    Grid->SetCursorPosition(1);
    Grid->SetCursorPosition(0);
    EXPECT_EQ(fired, 0);
    Grid->SetCursorPosition(3);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(Grid->CursorPosition(), 3);
}

// An index past the rows throws EAssertionFailed whose message begins with the index and whose
// unit is OrvoStringGrid; a valid row without an object yields nullptr.
TEST_F(EnhStrGrid, GetItemAssertsTheIndex) {
    try {
        Grid->GetItem(7);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().startsWith("7 "));
        EXPECT_EQ(e.Unit(), "OrvoStringGrid");
    }
    EXPECT_EQ(Grid->GetItem(1), nullptr);
}

// --- Searching ---

TEST_F(EnhStrGrid, SearchesAndUniqueEntries) {
    // Written before FillKeys, which keeps row 0 and only overwrites data rows.
    Grid->SetCells(1, 0, "header");
    FillKeys({"a", "A", "b"});
    // "a", "A" and "b" count as 2, so uniqueness ignores case and the header text is not counted.
    EXPECT_EQ(Grid->FindUniqueEntries(1), 2);
    EXPECT_EQ(Grid->FindOnCol(1, "A", true), 2);
    EXPECT_EQ(Grid->FindOnCol(1, "A", false), 1);
    EXPECT_EQ(Grid->FindOnCol(1, "z", false), -1);
    // Searching row 1 for "1" finds column 2, which holds that row's starting position.
    EXPECT_EQ(Grid->FindOnRow(1, "1", false), 2);
    Grid->SetSelection({1, 1, 1, 1});
    EXPECT_EQ(Grid->SelCount(), 0);
    Grid->SelectAll();
    // A single-row selection counts 0, and SelectAll yields column 1 on both sides with rows 1 to
    // 3.
    EXPECT_EQ(Grid->Selection(), (TGridRect{1, 1, 1, 3}));
}

// --- Clipboard ---

TEST_F(EnhStrGrid, CopyWritesTabsAndLineBreaks) {
    QString copied;
    // The previous writer is returned so it can be restored, keeping the capture from reaching
    // other tests.
    const TClipboardWriter previous = SetClipboardWriter([&copied](const QString& text) { copied = text; });
    Grid->SetRowCount(3);
    Grid->SetCells(1, 1, "a");
    Grid->SetCells(2, 1, "b");
    Grid->SetCells(1, 2, "c");
    Grid->SetCells(2, 2, "d");
    Grid->SetSelection({1, 1, 2, 2});
    Grid->CopySel2Clipboard();
    SetClipboardWriter(previous);
    // Fields are tab-separated and every line, including the last, ends with CR LF.
    EXPECT_EQ(copied, "a\tb\r\nc\td\r\n");
}

// Pasting starts at the selection's top-left cell and never grows the 3 by 3 grid: only lines
// ending in CR are pasted, and fields or lines beyond the grid are dropped.
TEST_F(EnhStrGrid, PasteFillsOnlyExistingCells) {
    struct TCase {
        const char* Name;
        QString Text;
        QStringList Row1; // columns 1 and 2 of row 1
        QStringList Row2;
    };
    const TCase cases[] = {
        {"two fields", "x\ty\r\n", {"x", "y"}, {"", ""}},
        {"field beyond the last column dropped", "x\ty\tz\r", {"x", "y"}, {"", ""}},
        {"text after the last CR ignored", "x\r\nlost", {"x", ""}, {"", ""}},
        {"fields of an unended last line ignored", "x\r\nl\tm", {"x", ""}, {"", ""}},
        {"a text without CR pastes nothing", "x\ty", {"", ""}, {"", ""}},
        {"two lines", "p\tq\r\nr\ts\r\n", {"p", "q"}, {"r", "s"}},
        {"lines past the last row dropped", "1\r2\r3\r4\r", {"1", ""}, {"2", ""}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Grid->SetColCount(3);
        Grid->SetRowCount(3);
        // Each case reuses the grid, so the cells are blanked first.
        for (int r = 1; r < 3; ++r)
            for (int col = 1; col < 3; ++col)
                Grid->SetCells(col, r, "");
        Grid->SetSelection({1, 1, 1, 1});
        QGuiApplication::clipboard()->setText(c.Text);
        Grid->PasteFromClipboard();
        EXPECT_EQ(Grid->ColCount(), 3);
        EXPECT_EQ(Grid->RowCount(), 3);
        EXPECT_EQ(QStringList({Grid->Cells(1, 1), Grid->Cells(2, 1)}), c.Row1);
        EXPECT_EQ(QStringList({Grid->Cells(1, 2), Grid->Cells(2, 2)}), c.Row2);
    }
}

// With no fixed columns, an anchor in column 0 throws EOutOfRange and leaves the cell as it was.
TEST_F(EnhStrGrid, PasteAnchoredInColumnZeroIsARangeError) {
    Grid->SetFixedCols(0);
    Grid->SetSelection({0, 1, 0, 1});
    QGuiApplication::clipboard()->setText("x\r\n");
    EXPECT_THROW(Grid->PasteFromClipboard(), EOutOfRange);
    EXPECT_EQ(Grid->Cells(0, 1), "");
}

// --- Layout file ---

TEST_F(EnhStrGrid, LayoutFileHoldsCountsAndWidths) {
    QTemporaryDir dir;
    const QString file = dir.filePath("layout.txt");
    Grid->SetColCount(3);
    Grid->SaveHeadersToFile(file);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file holds the comment line, the row count 2, the column count 3, then one width per
    // column, each line ending in CR LF.
    EXPECT_EQ(saved.readAll(), TEnhStrGrid::LayoutComment.toLatin1() + "\r\n2\r\n3\r\n80\r\n80\r\n80\r\n");
    EXPECT_TRUE(TEnhStrGrid::LayoutComment.contains("\"space vertical space\""));

    QWidget otherHost;
    TEnhStrGrid other(&otherHost);
    other.SetColWidths(0, 10);
    Grid->SetColWidths(1, 33);
    Grid->SetRowCount(4);
    Grid->SaveHeadersToFile(file);
    // Loading a layout clears the file name set here.
    other.SetFileName("old");
    EXPECT_TRUE(other.LoadFromFile(file));
    EXPECT_EQ(other.FileName(), "");
    EXPECT_EQ(other.RowCount(), 4);
    EXPECT_EQ(other.ColCount(), 3);
    EXPECT_EQ(other.ColWidths(1), 33);
    EXPECT_EQ(other.FixedRows(), 1);
}

// A missing file makes LoadFromFile return false after showing exactly one message.
TEST_F(EnhStrGrid, LayoutFileFailures) {
    QTemporaryDir dir;
    {
        TMessageRecorder recorder;
        EXPECT_FALSE(Grid->LoadFromFile(dir.filePath("missing.txt")));
        EXPECT_EQ(recorder.Messages().size(), 1u);
    }
    const QString bad = dir.filePath("bad.txt");
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("comment\r\n2\r\n2\r\nwide\r\n");
    out.close();
    try {
        Grid->LoadFromFile(bad);
        ADD_FAILURE() << "no error raised";
    } catch (const ENumberFormatError& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("The width of column 1 in the layout file \"%1\" is not a whole "
                                 "number: \"wide\" (line 4)")
                      .arg(bad));
    }
    // Too few lines for the announced columns.
    try {
        Grid->LoadHeadersFromFile(bad);
        ADD_FAILURE() << "no error raised";
    } catch (const ETruncatedData& error) {
        EXPECT_EQ(
            error.Message(),
            QStringLiteral("The layout file \"%1\" ends before the width of column 2 (line 5)").arg(bad));
    }

    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write("comment\r\n2\r\nmany\r\nwide\r\n");
    out.close();
    // An unreadable column count yields a single column of width 40 rather than an exception.
    Grid->LoadHeadersFromFile(bad);
    EXPECT_EQ(Grid->ColCount(), 1);
    EXPECT_EQ(Grid->ColWidths(0), 40);
}

// --- Editing, drawing settings ---

TEST_F(EnhStrGrid, EndOfEditReplacesLineBreaksBeforeTheEvent) {
    // The stored cell holds a CR LF line break, which leaving editor mode must turn into a single
    // space.
    Grid->SetCells(2, 1, "a\r\nb");
    Grid->SetSelection({2, 1, 2, 1});
    QString seen;
    int seenCol = -1;
    int seenRow = -1;
    Grid->OnEndEdit = [&](QObject* sender, int col, int row) {
        EXPECT_EQ(sender, Grid);
        seen = Grid->Cells(col, row);
        seenCol = col;
        seenRow = row;
    };
    Grid->SetEditorMode(true);
    ASSERT_TRUE(Grid->EditorMode());
    EXPECT_TRUE(Grid->EditorPrevMode);
    // The cell is rewritten before OnEndEdit runs, so the handler reads "a b" along with the
    // selected column 2 and row 1.
    Grid->SetEditorMode(false);
    EXPECT_FALSE(Grid->EditorPrevMode);
    EXPECT_EQ(Grid->Cells(2, 1), "a b");
    EXPECT_EQ(seen, "a b");
    EXPECT_EQ(seenCol, 2);
    EXPECT_EQ(seenRow, 1);
}

// Typing into the focused grid opens an inline QLineEdit in the viewport, and Return closes it and
// stores its text.
TEST_F(EnhStrGrid, TypedTextReachesTheCellWhenTheEditorCloses) {
    Grid->SetSelection({1, 1, 1, 1});
    Grid->setFocus();
    QTest::keyClicks(Grid, "hi");
    ASSERT_TRUE(Grid->EditorMode());
    auto* editor = Grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "hi");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(Grid->EditorMode());
    EXPECT_EQ(Grid->Cells(1, 1), "hi");
}

// The default row height follows the font: a metrics height of 35 would give 38.
TEST_F(EnhStrGrid, FontChangeSetsTheRowHeight) {
    QFont big = Grid->font();
    big.setPixelSize(30);
    Grid->setFont(big);
    EXPECT_EQ(Grid->DefaultRowHeight(), QFontMetrics(big).height() + 3);
}

// Clear resets the sort column to -1, the highlight string and the file name, but leaves cell
// text.
TEST_F(EnhStrGrid, ClearResetsOnlyTheGridsOwnState) {
    Grid->SetCells(1, 1, "kept");
    Grid->SetHighlightString("kept");
    Grid->SetFileName("f");
    Grid->SortedCol = 2;
    Grid->Clear();
    EXPECT_EQ(Grid->SortedCol, -1);
    EXPECT_EQ(Grid->HighlightString(), "");
    EXPECT_EQ(Grid->FileName(), "");
    EXPECT_EQ(Grid->Cells(1, 1), "kept");
}

TEST_F(EnhStrGrid, InvertGridAndSwapRowsMoveObjectsToo) {
    bool released = false;
    TTrackedObject object(released);
    FillKeys({"a", "b", "c"});
    Grid->SetObjects(0, 1, &object);
    // Reversing three data rows moves the object from row 1 to row 3; SwapRows(1, 3) brings it
    // back.
    Grid->InvertGrid();
    EXPECT_EQ(Column(1), QStringList({"c", "b", "a"}));
    EXPECT_EQ(Grid->Objects(0, 3), &object);
    Grid->SwapRows(1, 3);
    EXPECT_EQ(Grid->Objects(0, 1), &object);
    // Unassigning leaves the object alive because the grid does not own it.
    Grid->ClearObjAssignment();
    EXPECT_EQ(Grid->Objects(0, 1), nullptr);
    EXPECT_FALSE(released);
}

TEST_F(EnhStrGrid, SortedHeaderCarriesTheMarkerAndHighlightedCellsTheirColour) {
    FillKeys({"b", "a"});
    Grid->SetMouseSort(true);
    Grid->SetHighlightString("a");
    // The selection sits in column 3, away from the column 1 cells whose colours are checked.
    Grid->SetSelection({3, 2, 3, 2});
    ClickHeader(100);
    const QImage shot = Grid->viewport()->grab().toImage();
    const int left = Grid->CellRect(1, 0).left();
    EXPECT_EQ(shot.pixel(left + 4, 5), qRgb(0, 0, 128));     // top of the chevron
    EXPECT_EQ(shot.pixel(left + 4, 8), qRgb(240, 168, 128)); // marker body
    const QRect highlighted = Grid->CellRect(1, 2);          // "a", after the descending sort
    ASSERT_EQ(Grid->Cells(1, 2), "a");
    // After the descending sort "a" sits in row 2, which matches the highlight string and takes
    // the highlight colour, while row 1 keeps the grid's own colour.
    EXPECT_EQ(shot.pixel(highlighted.right() - 1, highlighted.bottom() - 1), qRgb(160, 160, 192));
    const QRect plain = Grid->CellRect(1, 1);
    EXPECT_EQ(shot.pixel(plain.right() - 1, plain.bottom() - 1), Grid->Color().rgb());
}

// Hints are off at first, so hovering leaves the tooltip empty; once on, the tooltip follows the
// text of the cell under the mouse.
TEST_F(EnhStrGrid, ContentHintsShowTheTextUnderTheMouse) {
    FillKeys({"first", "second"});
    const QRect cell = Grid->CellRect(1, 2);
    QTest::mouseMove(Grid->viewport(), cell.center());
    EXPECT_EQ(Grid->toolTip(), "");
    Grid->SetMouseContentHints(true);
    // The remembered hint cell is shared by every grid: start from a known one.
    QTest::mouseMove(Grid->viewport(), Grid->CellRect(2, 1).center());
    QTest::mouseMove(Grid->viewport(), Grid->CellRect(1, 1).center());
    EXPECT_EQ(Grid->toolTip(), "first");
    // Moves onto row 2 from the row 1 cell, so the tooltip switches to "second".
    QTest::mouseMove(Grid->viewport(), cell.center() + QPoint(1, 0));
    EXPECT_EQ(Grid->toolTip(), "second");
    // Turning hints off clears the current tooltip.
    Grid->SetMouseContentHints(false);
    EXPECT_EQ(Grid->toolTip(), "");
}

} // namespace
