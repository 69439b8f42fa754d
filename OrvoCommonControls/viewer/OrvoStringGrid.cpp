/*
 * Extends the platform string grid with header-click sorting, searching, row and column deletion
 * that respects fixed rows and optional object ownership, tab-separated clipboard copy and paste,
 * and a small layout file of dimensions and column widths. Sorting runs inside TSortScope, which
 * holds BeginUpdate/EndUpdate and the busy cursor around the row moves. EditorModeChanged
 * remembers the cell where the editor opened and calls EndEdit for it on close. Layout files are
 * read through TLayoutFile, so each failure names the file, the value and the line.
 */
#include "viewer/OrvoStringGrid.h"

#include "platform/OrvoExceptions.h"
#include "foundation/OrvoTPU.h"
#include "foundation/cIO.h"
#include "platformgui/cIOGui.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include <memory>

namespace {

constexpr const char* UnitName = "OrvoStringGrid";

// Column indexes of the layout file beyond this are not handled.
constexpr int MaxLayoutColumns = 65536;

// The clipboard paste counts rows and columns in single bytes.
constexpr int PasteIndexLimit = 256;

QString PastedTooFar(const QString& axis) {
    // With a limit of 256 the message names 255, the last index a paste may reach.
    return QStringLiteral("The pasted text reaches past %1 %2").arg(axis).arg(PasteIndexLimit - 1);
}

// The cell whose text the hint shows; one for every grid, as the hint window is one.
TGridCoord LastHintCell;

// Only a to z are folded to upper case and every other character compares by code unit. A prefix
// sorts first: "abc" against "ABD" gives -1 at the third unit, and "ab" against "abc" gives -1 by
// length.
int CompareTextAscii(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = a.at(i).unicode();
        char16_t cb = b.at(i).unicode();
        if (ca >= u'a' && ca <= u'z')
            ca = static_cast<char16_t>(ca - 32);
        if (cb >= u'a' && cb <= u'z')
            cb = static_cast<char16_t>(cb - 32);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareTextOrdinal(const QString& a, const QString& b) {
    const int result = QString::compare(a, b, Qt::CaseSensitive);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// The lines of a layout file, split at CR LF, LF or CR, read by what they
// hold so that a failure can say which value of which file is wrong.
class TLayoutFile {
  public:
    explicit TLayoutFile(const QString& fileName) : FFileName(fileName) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EFileError(QStringLiteral("Cannot open file \"%1\"").arg(fileName));
        // Bytes are read as Latin-1, the encoding SaveHeadersToFile writes.
        const QString text = QString::fromLatin1(file.readAll());
        QString line;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar ch = text.at(i);
            if (ch == u'\r' || ch == u'\n') {
                FLines.append(line);
                line.clear();
                // A CR followed by LF ends one line, not two, so all three line-end styles give
                // the same lines.
                if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                    ++i;
            } else {
                line.append(ch);
            }
        }
        // A last line with no line end is kept, but a file ending in a line end gets no empty
        // final line.
        if (!line.isEmpty())
            FLines.append(line);
    }

    // What line Index holds: "number of rows", "width of column 2".
    static QString What(qsizetype index) {
        switch (index) {
        case 1:
            return QStringLiteral("number of rows");
        case 2:
            return QStringLiteral("number of columns");
        default:
            return QStringLiteral("width of column %1").arg(index - 2);
        }
    }

    const QString& Line(qsizetype index) const {
        if (index < 0 || index >= FLines.size())
            throw ETruncatedData(QStringLiteral("The layout file \"%1\" ends before the %2 (line %3)")
                                     .arg(FFileName, What(index), QString::number(index + 1)));
        return FLines.at(index);
    }

    // A decimal integer, blanks around it allowed; anything else raises.
    int Number(qsizetype index) const {
        const QString& text = Line(index);
        bool ok = false;
        // toInt fails on empty text and on values outside int, so both raise here.
        const int value = text.trimmed().toInt(&ok, 10);
        if (!ok)
            throw ENumberFormatError(
                QStringLiteral("The %1 in the layout file \"%2\" is not a whole number: \"%3\" (line %4)")
                    .arg(What(index), FFileName, text, QString::number(index + 1)));
        return value;
    }

    // Falls back only when the text is not a number; a missing line still raises ETruncatedData
    // through Line.
    int NumberOr(qsizetype index, int fallback) const {
        bool ok = false;
        const int value = Line(index).trimmed().toInt(&ok, 10);
        return ok ? value : fallback;
    }

    void CheckColumns(int cols) const {
        if (cols > MaxLayoutColumns)
            throw EOutOfRange(QStringLiteral("The layout file \"%1\" has %2 columns; a grid takes at most %3")
                                  .arg(FFileName, QString::number(cols), QString::number(MaxLayoutColumns)));
    }

  private:
    QString FFileName;
    QStringList FLines;
};

// Restores the cursor and redrawing however a sort ends.
class TSortScope {
  public:
    // The destructor undoes both steps even when a sort throws. CursorNotBusy ends every busy
    // cursor, so a sort also ends one set by its caller.
    explicit TSortScope(TEnhStrGrid& grid) : FGrid(grid) {
        CursorBusy();
        FGrid.BeginUpdate();
    }
    ~TSortScope() {
        CursorNotBusy();
        FGrid.EndUpdate();
    }
    TSortScope(const TSortScope&) = delete;
    TSortScope& operator=(const TSortScope&) = delete;

  private:
    TEnhStrGrid& FGrid;
};

} // namespace

const QString TEnhStrGrid::LayoutComment = QStringLiteral(
    "{Row 0= This comment, Row 1= RowCount, Row 2= ColCount, Row 4^= Columns width, Row 4+ColCount= "
    "Content. The colums are separated by a \"space vertical space\" marker. This means thea the last "
    "element should also end with a \"space vertical space\" marker.}");

TEnhStrGrid::TEnhStrGrid(QWidget* AOwner) : TStringGrid(AOwner) {
    const QPalette pal = palette();
    FCursorColor = pal.color(QPalette::Highlight);
    FCursorTextClr = pal.color(QPalette::HighlightedText);
    FDisabledColor = pal.color(QPalette::Disabled, QPalette::Text);
    // An own font: later font changes of the parent do not reach the grid.
    setFont(font());
    SetColCount(5);
    SetRowCount(2);
    SetDefaultColWidth(80);
    SetDefaultRowHeight(15);
    SetFixedCols(1);
    SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect |
               goDrawFocusSelected | goColSizing | goRowMoving | goEditing | goThumbTracking);
    EditorPrevRow = Row();
    EditorPrevCol = Col();
}

TEnhStrGrid::~TEnhStrGrid() = default;

// --- Properties ---

void TEnhStrGrid::SetCursorColor(const QColor& Value) {
    FCursorColor = Value;
    InvalidateGrid();
}

void TEnhStrGrid::SetCursorTextColor(const QColor& Value) {
    FCursorTextClr = Value;
    InvalidateGrid();
}

void TEnhStrGrid::SetDisabledTextColor(const QColor& Value) {
    FDisabledColor = Value;
    InvalidateGrid();
}

void TEnhStrGrid::SetMouseContentHints(bool Value) {
    FContentHints = Value;
    // Turning hints off also removes the tooltip already set on the widget.
    if (!Value)
        setToolTip(QString());
}

void TEnhStrGrid::SetHighlightString(const QString& Value) {
    FHighlight = Value;
    InvalidateGrid();
}

// When row 0 is current and IsEmpty reports false, row 1 is made current before it is returned.
int TEnhStrGrid::CursorPosition() {
    if (Row() != 0)
        return Row();
    if (IsEmpty())
        return -1;
    SetRow(1);
    return 1;
}

void TEnhStrGrid::SetCursorPosition(int Value) {
    // Ignores row 0 and below, a one-row grid and the row already current, so OnCurPosChanged
    // fires only after a real move.
    if (Value <= 0 || RowCount() == 1 || Value == Row())
        return;
    SetRow(Value);
    if (OnCurPosChanged)
        OnCurPosChanged(this);
}

// --- Drawing ---

void TEnhStrGrid::DrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState) {
    // The sorted column's header skips the base drawing. Its text starts 10 pixels in, which
    // leaves room for the box from left + 1 to left + 8.
    if (ARow == 0 && ACol == SortedCol) {
        TGridCanvas& canvas = Canvas();
        canvas.TextRect(ARect, ARect.left() + 10, ARect.top() + 2, Cells(ACol, ARow));
        // The marker sits at fixed heights: it belongs to the header row, which is row 0.
        canvas.BrushColor = QColor(240, 168, 128);
        canvas.Rectangle(ARect.left() + 1, 2, ARect.left() + 8, DefaultRowHeight() - 2);
        const QColor navy(0, 0, 128);
        // Five pixels at heights 7, 6, 5, 6, 7 form a small upward caret inside the box.
        canvas.SetPixel(ARect.left() + 2, 7, navy);
        canvas.SetPixel(ARect.left() + 3, 6, navy);
        canvas.SetPixel(ARect.left() + 4, 5, navy);
        canvas.SetPixel(ARect.left() + 5, 6, navy);
        canvas.SetPixel(ARect.left() + 6, 7, navy);
        return;
    }
    // A non-header cell whose whole text equals the highlight string gets its brush colour set
    // before the base drawing runs.
    if (ARow != 0 && !FHighlight.isEmpty() && Cells(ACol, ARow) == FHighlight)
        Canvas().BrushColor = QColor(160, 160, 192);
    TStringGrid::DrawCell(ACol, ARow, ARect, AState);
}

void TEnhStrGrid::FontChanged() {
    viewport()->repaint();
    UpdateRowHeight();
}

void TEnhStrGrid::UpdateRowHeight() {
    // The height is the text height of "X" plus 3, e.g. 13 pixels of text give rows of 16. Every
    // row is reset, including rows sized by hand.
    SetDefaultRowHeight(Canvas().TextHeight(QStringLiteral("X")) + 3);
}

void TEnhStrGrid::BeginUpdate() {
    // Nested calls are counted, and only the outermost pair switches viewport updates off and back
    // on.
    if (FUpdateCount++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void TEnhStrGrid::EndUpdate() {
    // An unmatched call does not push the count below zero, and every call invalidates the grid,
    // nested or not.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        viewport()->setUpdatesEnabled(true);
    InvalidateGrid();
}

void TEnhStrGrid::FillCell(int ACol, int ARow, const QColor& aColor) {
    const QRect rect = CellRect(ACol, ARow);
    if (!rect.isEmpty())
        PaintOver(rect.adjusted(-4, 0, 0, 0), aColor);
}

void TEnhStrGrid::InvalidateCol(int ACol) {
    if (!isVisible())
        return;
    // Goes past the wholly visible rows to reach rows that show only partly. Fixed rows come
    // separately because TopRow starts after them.
    for (int r = TopRow(); r <= TopRow() + VisibleRowCount() + 1 && r < RowCount(); ++r)
        InvalidateCell(ACol, r);
    for (int r = 0; r < FixedRows(); ++r)
        InvalidateCell(ACol, r);
}

void TEnhStrGrid::InvalidateRow(int ARow) {
    if (!isVisible())
        return;
    for (int c = LeftCol(); c <= LeftCol() + VisibleColCount() + 1 && c < ColCount(); ++c)
        InvalidateCell(c, ARow);
    for (int c = 0; c < FixedCols(); ++c)
        InvalidateCell(c, ARow);
}

// --- Sorting ---

bool TEnhStrGrid::MouseOnSortPos(int MouseX, int MouseColumn) {
    // Sums the widths of columns 0 through MouseColumn, with overflow checked, to find that
    // column's right edge.
    int edge = 0;
    for (int c = 0; c <= MouseColumn && c < ColCount(); ++c)
        edge = Checked::Add(edge, ColWidths(c));
    // The last pixels of a column are where its border is dragged.
    if (MouseX < edge - 2) {
        // Flips the direction as a side effect, so each accepted header click reverses the
        // previous order.
        Ascending = !Ascending;
        return true;
    }
    return false;
}

void TEnhStrGrid::SortColumn(int ACol) {
    TSortScope scope(*this);
    SortedCol = ACol;
    // Always sorts ascending, ignoring case, and then reverses the rows for a descending order. In
    // that case rows with equal texts end up in reverse order.
    QuickSortText(SortedCol, false);
    if (!Ascending)
        InvertGrid();
}

void TEnhStrGrid::QuickSortText(int SortCol, bool CaseSensitive) {
    // Each pass brings the smallest remaining row to position i with MoveRow, which shifts the
    // rows in between down by one. The cost grows with the square of the row count.
    const auto compare = CaseSensitive ? CompareTextOrdinal : CompareTextAscii;
    // Moving the smaller row up (rather than swapping) keeps equal texts in order.
    for (int i = FixedRows(); i < RowCount() - 1; ++i)
        for (int j = i + 1; j < RowCount(); ++j)
            if (compare(Cells(SortCol, i), Cells(SortCol, j)) > 0)
                MoveRow(j, i);
}

void TEnhStrGrid::InvertGrid() {
    // Only rows below the fixed ones are reversed, and the middle row of an odd count stays in
    // place.
    int first = FixedRows();
    int last = RowCount() - 1;
    while (first < last)
        SwapRows(first++, last--);
}

void TEnhStrGrid::SwapRows(int i, int j) {
    for (int c = 0; c < ColCount(); ++c) {
        const QString text = Cells(c, i);
        TGridObject* object = Objects(c, i);
        SetCells(c, i, Cells(c, j));
        SetObjects(c, i, Objects(c, j));
        SetCells(c, j, text);
        SetObjects(c, j, object);
    }
}

// --- Searching ---

int TEnhStrGrid::FindOnRow(int ARow, const QString& Find, bool CaseSens) const {
    const Qt::CaseSensitivity cs = CaseSens ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int c = 0; c < ColCount(); ++c)
        if (QString::compare(Cells(c, ARow), Find, cs) == 0)
            return c;
    return -1;
}

int TEnhStrGrid::FindOnCol(int AColumn, const QString& Find, bool CaseSens) const {
    const Qt::CaseSensitivity cs = CaseSens ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int r = 0; r < RowCount(); ++r)
        if (QString::compare(Cells(AColumn, r), Find, cs) == 0)
            return r;
    return -1;
}

int TEnhStrGrid::FindUniqueEntries(int ByColumn) const {
    int unique = 0;
    // Counts rows 0 to RowCount - 2 whose ByColumn text appears in no later row, ignoring case.
    // With one row or none the loop never runs and the result is 0.
    for (int r = 0; r <= RowCount() - 2; ++r) {
        bool later = false;
        for (int k = r + 1; k < RowCount() && !later; ++k)
            later = QString::compare(Cells(ByColumn, r), Cells(ByColumn, k), Qt::CaseInsensitive) == 0;
        if (!later)
            ++unique;
    }
    return unique;
}

// --- Selection ---

void TEnhStrGrid::Clear() {
    // Only the file name, sort marker and highlight are reset; cells, sizes and counts stay as
    // they are.
    FFileName.clear();
    SortedCol = -1;
    FHighlight.clear();
    InvalidateGrid();
}

void TEnhStrGrid::SelectAll() {
    if (!(Options() & goRangeSelect))
        return;
    const TGridRect sel = Selection();
    // Keeps the selected columns and spans every row from 1 to the last.
    SetSelection({sel.Left, 1, sel.Right, RowCount() - 1});
}

int TEnhStrGrid::SelCount() const {
    const TGridRect sel = Selection();
    return std::abs(sel.Bottom - sel.Top);
}

bool TEnhStrGrid::RowIsVisible(int aRow) const {
    return aRow >= TopRow() && aRow <= TopRow() + VisibleRowCount();
}

TGridObject* TEnhStrGrid::GetItem(int Index) {
    ORVO_ASSERT_MSG(Index >= 1 && Index <= RowCount(), QString::number(Index), UnitName);
    return Objects(0, Index);
}

// --- Moving rows ---

bool TEnhStrGrid::MoveSelectedUp() {
    // CursorPosition may first make row 1 current, or return -1. A row directly under the fixed
    // rows, a fixed row and -1 cannot move up, so the call beeps instead.
    const int p = CursorPosition();
    if (p > FixedRows()) {
        MoveRow(p, p - 1);
        return true;
    }
    ErrorBeep();
    return false;
}

bool TEnhStrGrid::MoveSelectedDown() {
    const int p = CursorPosition();
    if (p >= FixedRows() && p < RowCount() - 1) {
        MoveRow(p, p + 1);
        return true;
    }
    ErrorBeep();
    return false;
}

void TEnhStrGrid::InsertRow(int BelowRow) {
    // Clamping keeps the new row out of the fixed rows. With 1 fixed row and 5 rows, InsertRow(2)
    // appends row 5, moves it to 3 and makes row 3 current.
    BelowRow = std::clamp(BelowRow, FixedRows(), RowCount() - 1);
    SetRowCount(RowCount() + 1);
    MoveRow(RowCount() - 1, BelowRow + 1);
    // The new row becomes current, whichever row it follows; no existing row is touched.
    SetRow(BelowRow + 1);
}

void TEnhStrGrid::AddEmptyRowAtEnd() {
    SetRowCount(RowCount() + 1);
    SetRow(RowCount() - 1);
}

void TEnhStrGrid::ToggleHeader() {
    SetFixedRows(FixedRows() == 0 ? 1 : 0);
}

void TEnhStrGrid::FixFixedRow() {
    // Adds a header row when there is none and more than one row, and drops the fixed rows when
    // one row or none is left.
    if (FixedRows() <= 0 && RowCount() > 1)
        SetFixedRows(1);
    else if (FixedRows() > 0 && RowCount() < 2)
        SetFixedRows(0);
}

// --- Deleting ---

void TEnhStrGrid::EmptyRow(int ARow) {
    for (int c = 0; c < ColCount(); ++c) {
        SetCells(c, ARow, QString());
        SetObjects(c, ARow, nullptr);
    }
}

void TEnhStrGrid::FreeObject(int Line) {
    // The object is deleted only when owned leaves scope, after the cell's reference was cleared,
    // so the grid never holds a pointer to a deleted object.
    std::unique_ptr<TGridObject> owned(Objects(0, Line));
    SetObjects(0, Line, nullptr);
}

void TEnhStrGrid::DeleteRow(int ARow) {
    // Only the row's column-0 object is released; EmptyRow merely clears the references in the
    // other columns.
    if (FOwnObjects)
        FreeObject(ARow);
    const int remembered = Row();
    EmptyRow(ARow);
    // A row is removed only while there are more rows than fixed rows; otherwise it stays in
    // place, emptied.
    if (FixedRows() < RowCount())
        TStringGrid::DeleteRow(ARow);
    // The current row is restored if it is still in range and not 0, and then the header row is
    // adjusted to the new count.
    if (remembered < RowCount() && remembered > 0)
        SetRow(remembered);
    FixFixedRow();
}

void TEnhStrGrid::DeleteCurrentRow() {
    // With fewer than three rows, or with a fixed row current, the row is emptied instead of
    // removed.
    if (Row() >= FixedRows() && RowCount() >= 3)
        DeleteRow(Row());
    else
        EmptyRow(Row());
}

void TEnhStrGrid::DeleteSelected() {
    if (IsEmpty())
        return;
    if (OnBeforeDelete)
        OnBeforeDelete(this);
    const TGridRect sel = Selection();
    // Works from bottom to top, so rows not yet deleted keep their indexes.
    for (int r = sel.Bottom; r >= sel.Top; --r)
        DeleteRow(r);
    InvalidateGrid();
    if (OnAfterDelete)
        OnAfterDelete(this);
}

void TEnhStrGrid::DeleteCol(int ACol) {
    // Refused when the current row holds an object in that column; the user gets a message and
    // nothing changes.
    if (Objects(ACol, Row()) != nullptr) {
        MsgInfo(QStringLiteral("Cannot delete this column."));
        return;
    }
    const int remembered = Col();
    // Emptied as a row is: a column that ForceKeepHeaders keeps holds no stale references.
    for (int r = 0; r < RowCount(); ++r) {
        SetCells(ACol, r, QString());
        SetObjects(ACol, r, nullptr);
    }
    // With ForceKeepHeaders the column is removed only while at least FixedCols + 2 columns exist.
    // With one fixed column and two columns in all, the emptied column stays.
    if (!FForceKeepHdr || FixedCols() + 1 < ColCount())
        DeleteColumn(ACol);
    if (remembered < ColCount() && remembered >= FixedCols())
        SetCol(remembered);
}

void TEnhStrGrid::ClearObjAssignment() {
    // Clears references only: no object is released, even when FOwnObjects is set.
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColCount(); ++c)
            SetObjects(c, r, nullptr);
}

// --- Keyboard and mouse ---

void TEnhStrGrid::keyPressEvent(QKeyEvent* event) {
    // The Delete key removes the selected rows and never reaches the base grid.
    if (FDelKeyDeletes && event->key() == Qt::Key_Delete) {
        DeleteSelected();
        return;
    }
    TStringGrid::keyPressEvent(event);
}

void TEnhStrGrid::mouseReleaseEvent(QMouseEvent* event) {
    TStringGrid::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    const Qt::KeyboardModifiers mods = event->modifiers();
    // MouseOnSortPos is tested last, so the direction flips only when every other condition holds
    // and the click is not on the column border.
    if (cell.Y == 0 && FMouseSort && (!FSortWShift || (mods & Qt::ShiftModifier)) && FixedRows() > 0 &&
        MouseOnSortPos(pos.x(), cell.X))
        SortColumn(cell.X);
    if (FMouseInsert && (mods & Qt::ControlModifier))
        RaiseAssertion(QStringLiteral(" Not implemented yet. "), UnitName, __LINE__);
    if (FMouseSwitch && (mods & Qt::AltModifier))
        ToggleHeader();
}

void TEnhStrGrid::mouseMoveEvent(QMouseEvent* event) {
    TStringGrid::mouseMoveEvent(event);
    if (FContentHints) {
        const QPoint pos = event->position().toPoint();
        ShowCellHint(pos.x(), pos.y());
    }
}

void TEnhStrGrid::ShowCellHint(int X, int Y) {
    if (!FShowHint)
        FShowHint = true;
    const TGridCoord cell = MouseCoord(X, Y);
    // LastHintCell is shared by all grids, so cells are compared by coordinates alone. Points
    // outside any cell and the cell already shown do nothing.
    if (cell.X < 0 || cell.Y < 0 || cell == LastHintCell)
        return;
    setToolTip(Cells(cell.X, cell.Y));
    QToolTip::hideText();
    LastHintCell = cell;
}

void TEnhStrGrid::Help() {
    if (FSortWShift)
        MsgInfo(QStringLiteral("Press SHIFT while clicking the top row to sort the grid."));
}

// --- Editing ---

void TEnhStrGrid::EditorModeChanged() {
    const bool open = EditorMode();
    // Acts only on a change from open to closed. The cell passed is the one that was current when
    // the editor opened, not the current cell.
    if (EditorPrevMode && !open) {
        EditorPrevMode = false;
        EndEdit(EditorPrevCol, EditorPrevRow);
    }
    if (open) {
        EditorPrevRow = Row();
        EditorPrevCol = Col();
    }
    EditorPrevMode = open;
}

void TEnhStrGrid::EndEdit(int ACol, int ARow) {
    QString text = Cells(ACol, ARow);
    // Each CR LF pair in the text becomes one space, e.g. "a", CR LF, "b" becomes "a b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    SetCells(ACol, ARow, text);
    if (OnEndEdit)
        OnEndEdit(this, EditorPrevCol, EditorPrevRow);
}

// --- Clipboard ---

void TEnhStrGrid::CopySel2Clipboard() {
    const TGridRect sel = Selection();
    QString text;
    for (int r = sel.Top; r <= sel.Bottom; ++r) {
        for (int c = sel.Left; c <= sel.Right; ++c) {
            text += Cells(c, r);
            // Puts tabs between cells and CR LF after every row, the last one included, which is
            // the form PasteFromClipboard reads.
            if (c < sel.Right)
                text += u'\t';
        }
        text += QStringLiteral("\r\n");
    }
    SetClipboardText(text);
}

void TEnhStrGrid::PasteFromClipboard() {
    const TGridRect sel = Selection();
    const int left = sel.Left;
    const int top = sel.Top;
    // The paste starts at the selection's top-left cell, which must lie in columns and rows 1 to
    // 255.
    if (left < 1 || left >= PasteIndexLimit || top < 1 || top >= PasteIndexLimit)
        throw EOutOfRange(
            QStringLiteral("Cannot paste into column %1, row %2: pasting starts in columns and rows "
                           "1 to %3")
                .arg(left)
                .arg(top)
                .arg(PasteIndexLimit - 1));
    QString text = QGuiApplication::clipboard()->text();
    // Only lines ended by CR count: whatever follows the last one is not pasted.
    text.truncate(text.lastIndexOf(u'\r') + 1);
    int row = top;
    int col = left;
    QString field;
    const auto store = [&]() {
        if (col >= PasteIndexLimit)
            throw EOutOfRange(PastedTooFar(QStringLiteral("column")));
        // Fields outside the grid are dropped, and the grid is not enlarged.
        if (col < ColCount() && row < RowCount())
            SetCells(col, row, field);
        field.clear();
        ++col;
    };
    // E.g. "a", tab, "b", CR LF, "c", CR LF pasted at column 1, row 1 puts a in (1, 1), b in (2,
    // 1) and c in (1, 2).
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == u'\t') {
            store();
        } else if (ch == u'\r') {
            store();
            // An LF right after a CR is skipped, but a lone LF stays in the field text.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            col = left;
            // Reaching row 256 raises only when more text follows. Cells stored before an
            // exception keep their new text.
            if (++row >= PasteIndexLimit && i + 1 < text.size())
                throw EOutOfRange(PastedTooFar(QStringLiteral("row")));
        } else {
            field += ch;
        }
    }
}

// --- Layout file ---

void TEnhStrGrid::SaveHeadersToFile(const QString& FileName) {
    if (ColCount() > MaxLayoutColumns)
        throw EOutOfRange(QStringLiteral("A layout file holds at most %1 columns, not %2")
                              .arg(MaxLayoutColumns)
                              .arg(ColCount()));
    QByteArray bytes;
    const auto line = [&bytes](const QString& text) { bytes += text.toLatin1() + "\r\n"; };
    // Writes the comment, the row count, the column count and then one width per column; cell text
    // is not written.
    line(LayoutComment);
    line(QString::number(RowCount()));
    line(QString::number(ColCount()));
    for (int c = 0; c < ColCount(); ++c)
        line(QString::number(ColWidths(c)));
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw EFileWriteError(QStringLiteral("Cannot create file \"%1\"").arg(FileName));
}

bool TEnhStrGrid::LoadFromFile(const QString& FileName) {
    Clear();
    // Clear runs before the existence check, so even a missing file resets the sort marker,
    // highlight and file name.
    if (!FileExistsMsg(FileName))
        return false;
    const TLayoutFile layout(FileName);
    SetRowCount(layout.Number(1));
    const int cols = layout.Number(2);
    layout.CheckColumns(cols);
    SetColCount(cols);
    for (int c = 0; c < ColCount(); ++c)
        SetColWidths(c, layout.Number(3 + c));
    // A header row is fixed only when more than one row was loaded.
    if (RowCount() > 1)
        SetFixedRows(1);
    return true;
}

void TEnhStrGrid::LoadHeadersFromFile(const QString& FileName) {
    const TLayoutFile layout(FileName);
    // Unparsable values fall back to one column and widths of 40, but a file too short for them
    // still raises.
    const int cols = layout.NumberOr(2, 1);
    layout.CheckColumns(cols);
    SetColCount(cols);
    for (int c = 0; c < ColCount(); ++c)
        SetColWidths(c, layout.NumberOr(3 + c, 40));
}

// --- Scroll bars ---

void TEnhStrGrid::SetProportionalScroll() {
    QScrollBar* bar = verticalScrollBar();
    if (RowCount() > 0)
        bar->setPageStep((bar->maximum() - bar->minimum()) * 5 / RowCount());
}

bool TEnhStrGrid::IsVerticalScrollVisible() const {
    return verticalScrollBar()->isVisible();
}

bool TEnhStrGrid::IsHorizontalScrollVisible() const {
    return horizontalScrollBar()->isVisible();
}
