/*
 * Drives a TStringGrid through its own calls and through mouse and key events sent by QTest, then
 * checks geometry, hit testing, selection, scrolling, column resizing, row moves, cell objects,
 * the editor and errors. Each test starts from SetUp's shown host with a 20-row grid whose column
 * 1 holds each row's number, so after a row move that text tells which row ended where.
 */
#include "platformgui/StringGrid.h"

#include "platform/OrvoExceptions.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The platform grid on its own: 5 columns of 64 and 20 rows of 24 pixels with
// one header row and column, in a window too small to show every row.
class StringGrid : public ::testing::Test {
  protected:
    // Column 1 of row r holds r as text; column sizing, row moving and editing are added to the
    // existing options.
    void SetUp() override {
        Host.resize(400, 200);
        Grid = new TStringGrid(&Host);
        Grid->setGeometry(0, 0, 400, 200);
        Grid->SetRowCount(20);
        Grid->SetOptions(Grid->Options() | goColSizing | goRowMoving | goEditing);
        for (int r = 0; r < 20; ++r)
            Grid->SetCells(1, r, QString::number(r));
        Host.show();
    }

    QWidget* View() { return Grid->viewport(); }

    QWidget Host;
    TStringGrid* Grid = nullptr;
};

TEST_F(StringGrid, CellsAreLaidOutAfterTheFixedOnesWithGridLines) {
    EXPECT_EQ(Grid->CellRect(0, 0), QRect(0, 0, 64, 24));
    // Cell (2, 1) starts after two 64-pixel columns and two 1-pixel grid lines, at 130, and after
    // one 24-pixel row and its line, at 25.
    EXPECT_EQ(Grid->CellRect(2, 1), QRect(130, 25, 64, 24));
    EXPECT_EQ(Grid->MouseCoord(131, 26), (TGridCoord{2, 1}));
    EXPECT_EQ(Grid->MouseCoord(129, 26), (TGridCoord{1, 1})); // the grid line belongs to the left cell
    EXPECT_EQ(Grid->MouseCoord(5000, 5), (TGridCoord{}));
}

TEST_F(StringGrid, ClicksAndShiftClicksSelectARange) {
    QTest::mouseClick(View(), Qt::LeftButton, {}, Grid->CellRect(1, 2).center());
    EXPECT_EQ(Grid->Selection(), (TGridRect{1, 2, 1, 2}));
    // Shift keeps the first click as the anchor, so the selection spans both cells and the clicked
    // one becomes current.
    QTest::mouseClick(View(), Qt::LeftButton, Qt::ShiftModifier, Grid->CellRect(3, 4).center());
    EXPECT_EQ(Grid->Selection(), (TGridRect{1, 2, 3, 4}));
    EXPECT_EQ(Grid->Col(), 3);
    EXPECT_EQ(Grid->Row(), 4);
    // Header cells are not selectable.
    QTest::mouseClick(View(), Qt::LeftButton, {}, Grid->CellRect(0, 3).center());
    EXPECT_EQ(Grid->Selection(), (TGridRect{1, 2, 3, 4}));
}

TEST_F(StringGrid, KeysMoveTheCurrentCellAndScrollItIntoView) {
    Grid->SetSelection({1, 1, 1, 1});
    QTest::keyClick(Grid, Qt::Key_Down);
    QTest::keyClick(Grid, Qt::Key_Right);
    EXPECT_EQ(Grid->Row(), 2);
    EXPECT_EQ(Grid->Col(), 2);
    QTest::keyClick(Grid, Qt::Key_Left);
    QTest::keyClick(Grid, Qt::Key_Left); // stops at the first data column
    EXPECT_EQ(Grid->Col(), 1);
    QTest::keyClick(Grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Grid->Row(), 19);
    EXPECT_GT(Grid->TopRow(), 1);
    EXPECT_FALSE(Grid->CellRect(1, 19).isEmpty());
    // Ctrl+End scrolls only until row 19 is the last visible row, and the scroll bar counts from
    // the first data row, hence TopRow - 1.
    EXPECT_EQ(Grid->TopRow() + Grid->VisibleRowCount() - 1, 19);
    EXPECT_EQ(Grid->verticalScrollBar()->value(), Grid->TopRow() - 1);
    QTest::keyClick(Grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Grid->Row(), 1);
    EXPECT_EQ(Grid->TopRow(), 1);
}

TEST_F(StringGrid, DraggingAColumnBorderInTheHeaderResizesTheColumn) {
    const QPoint border(Grid->CellRect(1, 0).right(), 5);
    QTest::mousePress(View(), Qt::LeftButton, {}, border);
    // Built by hand so its buttons state holds the left button as in a real drag; moving the
    // header border 30 pixels widens column 1 from 64 to 94.
    QMouseEvent move(QEvent::MouseMove, QPointF(border + QPoint(30, 0)),
                     View()->mapToGlobal(border + QPoint(30, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(View(), &move);
    QTest::mouseRelease(View(), Qt::LeftButton, {}, border + QPoint(30, 0));
    EXPECT_EQ(Grid->ColWidths(1), 94);
    EXPECT_EQ(Grid->ColWidths(2), 64);
}

TEST_F(StringGrid, DraggingAHeaderCellMovesItsRow) {
    QTest::mousePress(View(), Qt::LeftButton, {}, Grid->CellRect(0, 2).center());
    QTest::mouseRelease(View(), Qt::LeftButton, {}, Grid->CellRect(0, 5).center());
    // Row 2 lands at 5 and rows 3 to 5 each move up one, so row 2 now shows 3 and row 4 shows 5.
    EXPECT_EQ(Grid->Cells(1, 5), "2");
    EXPECT_EQ(Grid->Cells(1, 2), "3");
    EXPECT_EQ(Grid->Cells(1, 4), "5");
}

TEST_F(StringGrid, ObjectsTravelWithTheirRowsAndResizingKeepsContent) {
    TGridObject object;
    Grid->SetObjects(2, 3, &object);
    Grid->MoveRow(3, 1);
    EXPECT_EQ(Grid->Objects(2, 1), &object);
    EXPECT_EQ(Grid->Cells(1, 1), "3");
    // Shrinking to two columns drops column 2's object, so growing back gives an empty cell while
    // column 1 keeps its text.
    Grid->SetColCount(2);
    Grid->SetColCount(4);
    EXPECT_EQ(Grid->Cells(1, 1), "3");
    EXPECT_EQ(Grid->Objects(2, 1), nullptr);
    Grid->SetRowCount(0);
    EXPECT_EQ(Grid->RowCount(), 1);
    EXPECT_EQ(Grid->FixedRows(), 0);
    EXPECT_EQ(Grid->Cells(1, 0), "0");
}

TEST_F(StringGrid, EscapeDropsTheEditorsText) {
    Grid->SetSelection({2, 2, 2, 2});
    Grid->SetCells(2, 2, "before");
    Grid->SetEditorMode(true);
    ASSERT_TRUE(Grid->EditorMode());
    QTest::keyClicks(Grid, "after");
    QTest::keyClick(Grid, Qt::Key_Escape);
    EXPECT_FALSE(Grid->EditorMode());
    EXPECT_EQ(Grid->Cells(2, 2), "before");
}

TEST_F(StringGrid, FixedCountsMustLeaveARow) {
    // 20 fixed rows in a 20-row grid would leave no data row, and column 9 lies past the 5
    // columns.
    EXPECT_THROW(Grid->SetFixedRows(20), EOrvoError);
    EXPECT_THROW(Grid->SetFixedCols(-1), EOrvoError);
    EXPECT_THROW(Grid->SetCells(9, 0, "x"), EOrvoError);
}

} // namespace
