/*
 * Storage, dimensions, selection, scrolling, row and column moves, input handling and the in-place
 * editor of TStringGrid. Cells are held row by row in FCells at row * FColCount + col, beside a
 * width for each column and a height for each row. The ColAxis and RowAxis tables let one routine
 * serve both directions. The selection spans FAnchor to FCurrent. FTopLeft holds the first
 * scrolled column and row; ClampTopLeft keeps it in range and UpdateScrollBars copies it into the
 * scroll bars. Layout changes close or move the QLineEdit editor, and exceptions thrown during
 * event handling go to ShowException.
 */
#include "platformgui/StringGrid.h"

#include "platformgui/ExceptionDisplay.h"
#include "platform/OrvoExceptions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace {

// Upper limit on cols * rows for Reshape, checked in 64-bit arithmetic so the product cannot
// overflow.
constexpr qint64 MaxCells = 16 * 1024 * 1024;

} // namespace

// ---------------------------------------------------------------- TStringGrid

TStringGrid::TStringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    // Storage for the initial counts must exist before any cell, width or height is read.
    Reshape(FColCount, FRowCount);
    FCanvas.Font = font();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    UpdateScrollBars();
}

TStringGrid::~TStringGrid() = default;

// --- Storage ---

void TStringGrid::Reshape(int cols, int rows) {
    // A layout read from a file may ask for any size; refuse what cannot be held.
    if (static_cast<qint64>(cols) * rows > MaxCells)
        throw EOutOfRange(
            QStringLiteral("A grid of %1 x %2 cells is larger than a grid can hold").arg(cols).arg(rows));
    // A fresh vector receives the overlapping top-left block, so each kept cell keeps its column
    // and row. Example: 3 x 2 reshaped to 2 x 3 keeps columns 0-1 of rows 0-1, drops column 2 and
    // adds an empty row 2.
    std::vector<TCell> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
    const int keepCols = std::min(cols, FColCount);
    const int keepRows = std::min(rows, FRowCount);
    // Empty only on the first call, when there is nothing to keep.
    if (!FCells.empty()) {
        for (int r = 0; r < keepRows; ++r)
            for (int c = 0; c < keepCols; ++c)
                cells[static_cast<size_t>(r) * cols + c] =
                    std::move(FCells[static_cast<size_t>(r) * FColCount + c]);
    }
    FCells = std::move(cells);
    // resize keeps the existing sizes; only added columns and rows get the default.
    FColWidths.resize(cols, FDefaultColWidth);
    FRowHeights.resize(rows, FDefaultRowHeight);
    FColCount = cols;
    FRowCount = rows;
}

// Writers go through here and throw for a missing cell; readers use FindCell and get an empty
// result instead.
void TStringGrid::CheckCell(int col, int row) const {
    if (col < 0 || col >= FColCount || row < 0 || row >= FRowCount)
        throw EOutOfRange(QStringLiteral("The grid has no cell at column %1, row %2 (it has %3 x %4)")
                              .arg(col)
                              .arg(row)
                              .arg(FColCount)
                              .arg(FRowCount));
}

TStringGrid::TCell& TStringGrid::CellAt(int col, int row) {
    CheckCell(col, row);
    return FCells[static_cast<size_t>(row) * FColCount + col];
}

const TStringGrid::TCell* TStringGrid::FindCell(int col, int row) const {
    if (col < 0 || col >= FColCount || row < 0 || row >= FRowCount)
        return nullptr;
    return &FCells[static_cast<size_t>(row) * FColCount + col];
}

QString TStringGrid::Cells(int col, int row) const {
    const TCell* cell = FindCell(col, row);
    // A cell outside the grid reads as an empty string.
    return cell ? cell->Text : QString();
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
    // Throws EOutOfRange for a missing cell before anything changes.
    CellAt(col, row).Text = text;
    InvalidateCell(col, row);
}

TGridObject* TStringGrid::Objects(int col, int row) const {
    const TCell* cell = FindCell(col, row);
    // A cell outside the grid reads as no object.
    return cell ? cell->Object : nullptr;
}

void TStringGrid::SetObjects(int col, int row, TGridObject* object) {
    CellAt(col, row).Object = object;
    InvalidateCell(col, row);
}

// --- Dimensions ---

const TStringGrid::TAxis TStringGrid::ColAxis{&TStringGrid::FColCount,
                                              &TStringGrid::FFixedCols,
                                              &TStringGrid::FDefaultColWidth,
                                              &TStringGrid::FColWidths,
                                              &TGridCoord::X,
                                              &QWidget::width,
                                              "Fixed column count must be less than column count"};
// Each axis names, for one direction, the count, fixed count, default size, size vector,
// TGridCoord member and viewport extent getter, plus the error text for an oversized fixed count.
const TStringGrid::TAxis TStringGrid::RowAxis{&TStringGrid::FRowCount,
                                              &TStringGrid::FFixedRows,
                                              &TStringGrid::FDefaultRowHeight,
                                              &TStringGrid::FRowHeights,
                                              &TGridCoord::Y,
                                              &QWidget::height,
                                              "Fixed row count must be less than row count"};

void TStringGrid::SetColCount(int value) {
    SetCount(ColAxis, value);
}

void TStringGrid::SetRowCount(int value) {
    SetCount(RowAxis, value);
}

// Counts below 1 become 1. An open editor is closed and its text kept.
void TStringGrid::SetCount(const TAxis& axis, int value) {
    value = std::max(1, value);
    if (value == this->*axis.Count)
        return;
    CloseEditor(true);
    int& fixed = this->*axis.Fixed;
    // At least one item must stay scrollable. Example: 5 rows with 2 fixed, set to 2: the fixed
    // count drops to 1.
    if (value <= fixed)
        fixed = value - 1;
    TGridCoord size{FColCount, FRowCount};
    size.*axis.Coord = value;
    Reshape(size.X, size.Y);
    // The current cell and anchor are pulled into the scrolled range that remains.
    FCurrent.*axis.Coord = std::clamp(FCurrent.*axis.Coord, fixed, value - 1);
    FAnchor.*axis.Coord = std::clamp(FAnchor.*axis.Coord, fixed, value - 1);
    ClampTopLeft();
    UpdateScrollBars();
    InvalidateGrid();
}

void TStringGrid::SetFixedCols(int value) {
    SetFixed(ColAxis, value);
}

void TStringGrid::SetFixedRows(int value) {
    SetFixed(RowAxis, value);
}

// Throws unless the value leaves at least one scrolled item. The current cell moves out of the
// fixed range, and the selection collapses onto it.
void TStringGrid::SetFixed(const TAxis& axis, int value) {
    if (value < 0 || value >= this->*axis.Count)
        throw EOrvoError(QString::fromLatin1(axis.FixedTooLarge));
    CloseEditor(true);
    this->*axis.Fixed = value;
    FCurrent.*axis.Coord = std::max(FCurrent.*axis.Coord, value);
    FAnchor = FCurrent;
    ClampTopLeft();
    UpdateScrollBars();
    InvalidateGrid();
}

void TStringGrid::SetDefaultColWidth(int value) {
    SetDefaultSize(ColAxis, value);
}

void TStringGrid::SetDefaultRowHeight(int value) {
    SetDefaultSize(RowAxis, value);
}

// Every size on the axis is reset to the new default, so any size set earlier is lost.
void TStringGrid::SetDefaultSize(const TAxis& axis, int value) {
    const int size = std::max(0, value);
    this->*axis.DefaultSize = size;
    std::vector<int>& sizes = this->*axis.Sizes;
    std::fill(sizes.begin(), sizes.end(), size);
    ClampTopLeft();
    UpdateScrollBars();
    PlaceEditor();
    InvalidateGrid();
}

int TStringGrid::ColWidths(int col) const {
    return Size(ColAxis, col);
}

void TStringGrid::SetColWidths(int col, int width) {
    SetSize(ColAxis, col, width);
}

int TStringGrid::RowHeights(int row) const {
    return Size(RowAxis, row);
}

void TStringGrid::SetRowHeights(int row, int height) {
    SetSize(RowAxis, row, height);
}

int TStringGrid::Size(const TAxis& axis, int index) const {
    // Reading the size of a missing item throws.
    if (index < 0 || index >= this->*axis.Count)
        throw EOutOfRange(index);
    return (this->*axis.Sizes)[static_cast<size_t>(index)];
}

void TStringGrid::SetSize(const TAxis& axis, int index, int size) {
    if (index < 0 || index >= this->*axis.Count)
        throw EOutOfRange(index);
    (this->*axis.Sizes)[static_cast<size_t>(index)] = std::max(0, size);
    UpdateScrollBars();
    PlaceEditor();
    InvalidateGrid();
}

void TStringGrid::SetGridLineWidth(int value) {
    FGridLineWidth = std::max(0, value);
    UpdateScrollBars();
    InvalidateGrid();
}

// Switching off goEditing closes the editor and keeps its text; switching off goRangeSelect
// collapses the selection onto the current cell.
void TStringGrid::SetOptions(TGridOptions options) {
    if (FOptions == options)
        return;
    FOptions = options;
    if (!(FOptions & goEditing))
        CloseEditor(true);
    if (!(FOptions & goRangeSelect))
        FAnchor = FCurrent;
    InvalidateGrid();
}

void TStringGrid::SetScrollBars(TScrollStyle style) {
    FScrollBars = style;
    // Each bar appears only as needed and only if the style names its direction.
    const bool horizontal = style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
    const bool vertical = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    UpdateScrollBars();
}

void TStringGrid::SetColor(const QColor& color) {
    FColor = color;
    InvalidateGrid();
}

void TStringGrid::SetFixedColor(const QColor& color) {
    FFixedColor = color;
    InvalidateGrid();
}

// --- Current cell and selection ---

TGridRect TStringGrid::Selection() const {
    // The normalised rectangle spanned by the anchor and the current cell. With goRowSelect it
    // widens to all scrolled columns.
    TGridRect rect{std::min(FAnchor.X, FCurrent.X), std::min(FAnchor.Y, FCurrent.Y),
                   std::max(FAnchor.X, FCurrent.X), std::max(FAnchor.Y, FCurrent.Y)};
    if (FOptions & goRowSelect) {
        rect.Left = FFixedCols;
        rect.Right = FColCount - 1;
    }
    return rect;
}

// The corners are clamped to the grid, fixed cells included. The view does not scroll, and
// OnSelectCell is not asked.
void TStringGrid::SetSelection(const TGridRect& rect) {
    const TGridRect before = Selection();
    CloseEditor(true);
    FAnchor = {std::clamp(rect.Left, 0, FColCount - 1), std::clamp(rect.Top, 0, FRowCount - 1)};
    FCurrent = {std::clamp(rect.Right, 0, FColCount - 1), std::clamp(rect.Bottom, 0, FRowCount - 1)};
    // The current cell is the top-left corner of the new selection.
    std::swap(FAnchor, FCurrent);
    SelectionChanged(before);
}

void TStringGrid::SetCol(int value) {
    // Throws for a column outside the grid; the selection then collapses onto the new cell.
    if (value < 0 || value >= FColCount)
        throw EOutOfRange(value);
    FocusCell(value, FCurrent.Y, false);
}

void TStringGrid::SetRow(int value) {
    if (value < 0 || value >= FRowCount)
        throw EOutOfRange(value);
    FocusCell(FCurrent.X, value, false);
}

// OnSelectCell may veto the move by setting canSelect to false.
bool TStringGrid::SelectCell(int col, int row) {
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, canSelect);
    return canSelect;
}

// Order matters: clamp, ask for a veto, close the editor if the cell changes, move, reset the
// anchor unless extending with goRangeSelect, scroll the cell into view, and repaint the old and
// new selections.
void TStringGrid::FocusCell(int col, int row, bool extend) {
    col = std::clamp(col, 0, FColCount - 1);
    row = std::clamp(row, 0, FRowCount - 1);
    if (!SelectCell(col, row))
        return;
    if (FEditor && FEditorCell != TGridCoord{col, row})
        CloseEditor(true);
    const TGridRect before = Selection();
    FCurrent = {col, row};
    if (!extend || !(FOptions & goRangeSelect))
        FAnchor = FCurrent;
    ScrollInView(col, row);
    SelectionChanged(before);
}

void TStringGrid::SelectionChanged(const TGridRect& before) {
    InvalidateRect(before);
    InvalidateRect(Selection());
}

// Each row contributes the rects of its first and last cells. If either is not shown, the whole
// row strip across the viewport is added instead.
void TStringGrid::InvalidateRect(const TGridRect& rect) {
    QRect area;
    for (int r = rect.Top; r <= rect.Bottom; ++r) {
        const QRect first = CellRect(rect.Left, r);
        const QRect last = CellRect(rect.Right, r);
        area |= first | last;
        if (first.isEmpty() || last.isEmpty())
            area |= QRect(0, RowY(r), viewport()->width(), RowHeights(r));
    }
    // Nothing is updated when no part of the rectangle is on screen.
    if (!area.isEmpty())
        viewport()->update(area);
}

// --- Scrolling ---

int TStringGrid::VisibleRowCount() const {
    return VisibleCount(RowAxis);
}

int TStringGrid::VisibleColCount() const {
    return VisibleCount(ColAxis);
}

int TStringGrid::VisibleCount(const TAxis& axis) const {
    const std::vector<int>& sizes = this->*axis.Sizes;
    const int fixed = this->*axis.Fixed;
    const int count = this->*axis.Count;
    const int room = (viewport()->*axis.ViewportExtent)();
    int used = 0;
    for (int i = 0; i < fixed; ++i)
        used += sizes[static_cast<size_t>(i)] + FGridLineWidth;
    int visible = 0;
    for (int i = FTopLeft.*axis.Coord; i < count; ++i) {
        used += sizes[static_cast<size_t>(i)];
        if (used > room)
            break;
        used += FGridLineWidth;
        ++visible;
    }
    // At least 1 whenever any scrolled item exists, even if none fits; 0 when all items are fixed.
    return count > fixed ? std::max(1, visible) : 0;
}

void TStringGrid::SetScrollLocked(bool locked) {
    FScrollLocked = locked;
    ClampTopLeft();
    UpdateScrollBars();
    InvalidateGrid();
}

void TStringGrid::ClampTopLeft() {
    // A locked grid always shows the first scrolled column and row.
    if (FScrollLocked) {
        FTopLeft = {FFixedCols, FFixedRows};
        return;
    }
    // The highest top row that still shows the last row whole.
    auto maxStart = [this](const std::vector<int>& sizes, int fixed, int count, int room) {
        for (int i = 0; i < fixed; ++i)
            room -= sizes[static_cast<size_t>(i)] + FGridLineWidth;
        int start = count - 1;
        int used = sizes[static_cast<size_t>(start)] + FGridLineWidth;
        while (start > fixed && used + sizes[static_cast<size_t>(start - 1)] + FGridLineWidth <= room) {
            --start;
            used += sizes[static_cast<size_t>(start)] + FGridLineWidth;
        }
        return std::max(start, fixed);
    };
    const int maxTop = FRowCount > FFixedRows
                           ? maxStart(FRowHeights, FFixedRows, FRowCount, viewport()->height())
                           : FFixedRows;
    const int maxLeft = FColCount > FFixedCols
                            ? maxStart(FColWidths, FFixedCols, FColCount, viewport()->width())
                            : FFixedCols;
    FTopLeft.Y = std::clamp(FTopLeft.Y, FFixedRows, std::max(FFixedRows, maxTop));
    FTopLeft.X = std::clamp(FTopLeft.X, FFixedCols, std::max(FFixedCols, maxLeft));
}

// The scroll range comes from clamping a top-left placed at the last cell. The real FTopLeft is
// then restored and clamped to fit the new layout.
void TStringGrid::UpdateScrollBars() {
    const TGridCoord saved = FTopLeft;
    FTopLeft = {FColCount - 1, FRowCount - 1};
    ClampTopLeft();
    const int maxV = FTopLeft.Y - FFixedRows;
    const int maxH = FTopLeft.X - FFixedCols;
    FTopLeft = saved;
    ClampTopLeft();
    // Setting range and value makes Qt call scrollContentsBy; the flag stops that call from
    // writing FTopLeft back while the bars are updated.
    FUpdatingScrollBars = true;
    verticalScrollBar()->setRange(0, std::max(0, maxV));
    verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
    verticalScrollBar()->setValue(FTopLeft.Y - FFixedRows);
    horizontalScrollBar()->setRange(0, std::max(0, maxH));
    horizontalScrollBar()->setPageStep(std::max(1, VisibleColCount()));
    horizontalScrollBar()->setValue(FTopLeft.X - FFixedCols);
    FUpdatingScrollBars = false;
}

// Scroll bar values count from the first scrolled item. Nothing is shifted pixel by pixel; the
// whole viewport is repainted.
void TStringGrid::scrollContentsBy(int, int) {
    if (FUpdatingScrollBars)
        return;
    const TGridCoord before = FTopLeft;
    FTopLeft = {horizontalScrollBar()->value() + FFixedCols, verticalScrollBar()->value() + FFixedRows};
    ClampTopLeft();
    if (FTopLeft == before)
        return;
    PlaceEditor();
    viewport()->update();
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
}

void TStringGrid::SetTopRow(int value) {
    SetFirstScrolled(RowAxis, value);
}

void TStringGrid::SetLeftCol(int value) {
    SetFirstScrolled(ColAxis, value);
}

// The value is clamped like any other top-left. Only a real change updates the bars, moves the
// editor, repaints and fires OnTopLeftChanged.
void TStringGrid::SetFirstScrolled(const TAxis& axis, int value) {
    const int before = FTopLeft.*axis.Coord;
    FTopLeft.*axis.Coord = value;
    ClampTopLeft();
    if (FTopLeft.*axis.Coord == before)
        return;
    UpdateScrollBars();
    PlaceEditor();
    viewport()->update();
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
}

void TStringGrid::ScrollInView(int col, int row) {
    ScrollInView(RowAxis, row);
    ScrollInView(ColAxis, col);
}

// Fixed items never scroll. An item beyond the shown ones becomes the last shown. Example: first
// 3, 8 shown, index 12: the first becomes 5, showing 5 to 12.
void TStringGrid::ScrollInView(const TAxis& axis, int index) {
    if (index < this->*axis.Fixed)
        return;
    const int first = FTopLeft.*axis.Coord;
    if (index < first) {
        SetFirstScrolled(axis, index);
        return;
    }
    const int visible = VisibleCount(axis);
    if (index >= first + visible)
        SetFirstScrolled(axis, index - visible + 1);
}

// --- Structure ---

void TStringGrid::MoveRow(int fromIndex, int toIndex) {
    if (fromIndex < 0 || fromIndex >= FRowCount)
        throw EOutOfRange(fromIndex);
    if (toIndex < 0 || toIndex >= FRowCount)
        throw EOutOfRange(toIndex);
    if (fromIndex == toIndex)
        return;
    CloseEditor(true);
    const auto rowBegin = [this](int row) {
        return FCells.begin() + static_cast<std::ptrdiff_t>(row) * FColCount;
    };
    // The rotation moves whole row blocks of FCells. Example: from 1 to 3 turns rows 0,1,2,3 into
    // 0,2,3,1.
    if (fromIndex < toIndex)
        std::rotate(rowBegin(fromIndex), rowBegin(fromIndex + 1), rowBegin(toIndex + 1));
    else
        std::rotate(rowBegin(toIndex), rowBegin(fromIndex), rowBegin(fromIndex + 1));
    // The row's height travels with it.
    const int height = FRowHeights[static_cast<size_t>(fromIndex)];
    FRowHeights.erase(FRowHeights.begin() + fromIndex);
    FRowHeights.insert(FRowHeights.begin() + toIndex, height);
    // Maps an old row index to its new one, so the current cell and anchor stay on the same rows.
    // In the example above, row 3 becomes 2 and row 1 becomes 3.
    const auto adjust = [fromIndex, toIndex](int i) {
        if (i == fromIndex)
            return toIndex;
        if (fromIndex < toIndex && i > fromIndex && i <= toIndex)
            return i - 1;
        if (fromIndex > toIndex && i >= toIndex && i < fromIndex)
            return i + 1;
        return i;
    };
    FCurrent.Y = adjust(FCurrent.Y);
    FAnchor.Y = adjust(FAnchor.Y);
    InvalidateGrid();
}

void TStringGrid::MoveColumn(int fromIndex, int toIndex) {
    if (fromIndex < 0 || fromIndex >= FColCount)
        throw EOutOfRange(fromIndex);
    if (toIndex < 0 || toIndex >= FColCount)
        throw EOutOfRange(toIndex);
    if (fromIndex == toIndex)
        return;
    CloseEditor(true);
    // Each row is rotated within its own columns; the width moves the same way below.
    for (int r = 0; r < FRowCount; ++r) {
        const auto begin = FCells.begin() + static_cast<std::ptrdiff_t>(r) * FColCount;
        if (fromIndex < toIndex)
            std::rotate(begin + fromIndex, begin + fromIndex + 1, begin + toIndex + 1);
        else
            std::rotate(begin + toIndex, begin + fromIndex, begin + fromIndex + 1);
    }
    const int width = FColWidths[static_cast<size_t>(fromIndex)];
    FColWidths.erase(FColWidths.begin() + fromIndex);
    FColWidths.insert(FColWidths.begin() + toIndex, width);
    InvalidateGrid();
}

void TStringGrid::DeleteRow(int row) {
    // The row is moved to the end, and shrinking the count by one then drops it.
    MoveRow(row, FRowCount - 1);
    SetRowCount(FRowCount - 1);
}

void TStringGrid::DeleteColumn(int col) {
    // The column is moved to the end, and shrinking the count by one then drops it.
    MoveColumn(col, FColCount - 1);
    SetColCount(FColCount - 1);
}

// --- Events ---

void TStringGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport size changes the scroll ranges and the visible counts, so the bars are
    // updated before the editor is placed and OnResize runs.
    UpdateScrollBars();
    PlaceEditor();
    Resize();
}

void TStringGrid::Resize() {
    if (OnResize)
        OnResize(this);
}

void TStringGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The canvas font follows the widget font before FontChanged runs.
        FCanvas.Font = font();
        FontChanged();
    }
}

// Only the left button is handled. A resize handle has priority. A fixed column beside a scrolled
// row starts a row move under goRowMoving. Other fixed cells ignore the press. A scrolled cell
// gets the focus, and Shift extends the selection.
void TStringGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const int sizing = SizingColumnAt(pos.x(), pos.y());
    if (sizing >= 0) {
        CloseEditor(true);
        FDrag = TDragKind::ColSize;
        FDragIndex = sizing;
        FDragStart = pos.x();
        // Width at the press, so moving the mouse sets the width from its distance to FDragStart.
        FDragOrigin = FColWidths[static_cast<size_t>(sizing)];
        return;
    }
    const TGridCoord cell = MouseCoord(pos.x(), pos.y());
    if (cell.X < 0)
        return;
    if (cell.Y >= FFixedRows && cell.X < FFixedCols) {
        if (FOptions & goRowMoving) {
            CloseEditor(true);
            FDrag = TDragKind::RowMove;
            FDragIndex = cell.Y;
        }
        return;
    }
    if (cell.X < FFixedCols || cell.Y < FFixedRows)
        return;
    FocusCell(cell.X, cell.Y, event->modifiers() & Qt::ShiftModifier);
    FDrag = TDragKind::Select;
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    switch (FDrag) {
    case TDragKind::ColSize:
        // The new width is the starting width plus the mouse's distance from the press, never
        // below 1.
        SetColWidths(FDragIndex, std::max(1, FDragOrigin + pos.x() - FDragStart));
        break;
    case TDragKind::Select:
        if (FOptions & goRangeSelect) {
            // The point is clamped into the viewport, so dragging outside it keeps selecting the
            // edge cells.
            const TGridCoord cell = MouseCoord(std::clamp(pos.x(), 0, viewport()->width() - 1),
                                               std::clamp(pos.y(), 0, viewport()->height() - 1));
            if (cell.X >= FFixedCols && cell.Y >= FFixedRows && !(cell == FCurrent))
                FocusCell(cell.X, cell.Y, true);
        }
        break;
    case TDragKind::RowMove:
        viewport()->setCursor(Qt::SizeVerCursor);
        break;
    case TDragKind::None:
        // With no drag in progress, the cursor shows whether a press here would resize a column.
        if (SizingColumnAt(pos.x(), pos.y()) >= 0)
            viewport()->setCursor(Qt::SplitHCursor);
        else
            viewport()->unsetCursor();
        break;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    const TDragKind drag = FDrag;
    // The drag ends before any handler runs, so a throwing MoveRow or OnClick still leaves no drag
    // behind.
    FDrag = TDragKind::None;
    viewport()->unsetCursor();
    if (drag == TDragKind::RowMove) {
        const QPoint pos = event->position().toPoint();
        const int row = RowAtY(std::clamp(pos.y(), 0, viewport()->height() - 1));
        // The row is dropped on the row under the pointer, but only on a scrolled row other than
        // its own.
        if (row >= FFixedRows && row != FDragIndex)
            MoveRow(FDragIndex, row);
    } else if (drag == TDragKind::Select && OnClick) {
        // OnClick fires only when the press selected a cell.
        OnClick(this);
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        const TGridCoord cell = MouseCoord(pos.x(), pos.y());
        // OnDblClick fires for any left double-click; the editor opens only on the current
        // scrolled cell under goEditing.
        if (OnDblClick)
            OnDblClick(this);
        if ((FOptions & goEditing) && cell == FCurrent && cell.X >= FFixedCols && cell.Y >= FFixedRows)
            SetEditorMode(true);
        return;
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    // Keys that reach the grid while its editor is open belong to the editor.
    if (EditorMode()) {
        // Forwarded keys are handled by the editor, not treated as grid navigation.
        QCoreApplication::sendEvent(FEditor, event);
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    int col = FCurrent.X;
    int row = FCurrent.Y;
    switch (event->key()) {
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_Left:
        --col;
        break;
    case Qt::Key_Right:
        ++col;
        break;
    case Qt::Key_PageUp:
        // Page keys move by the number of rows shown, at least one.
        row -= std::max(1, VisibleRowCount());
        break;
    case Qt::Key_PageDown:
        row += std::max(1, VisibleRowCount());
        break;
    case Qt::Key_Home:
        col = FFixedCols;
        if (ctrl)
            row = FFixedRows;
        break;
    case Qt::Key_End:
        col = FColCount - 1;
        if (ctrl)
            row = FRowCount - 1;
        break;
    case Qt::Key_Tab:
        if (!(FOptions & goTabs)) {
            // Without goTabs the key is ignored, so Qt can move the focus on to the next widget.
            event->ignore();
            return;
        }
        // Moving past the last column wraps to the first scrolled column of the next row.
        if (++col >= FColCount) {
            col = FFixedCols;
            ++row;
        }
        break;
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FOptions & goEditing)
            SetEditorMode(true);
        return;
    default:
        // A printable key opens the editor and replaces the cell's text with that key. The editor
        // is marked modified, so closing it keeps the text.
        if ((FOptions & goEditing) && !ctrl && !event->text().isEmpty() && event->text().at(0).isPrint()) {
            SetEditorMode(true);
            if (FEditor) {
                FEditor->setText(event->text());
                FEditor->setModified(true);
            }
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Movement stops at the edges of the scrolled area instead of wrapping or entering fixed
    // cells.
    col = std::clamp(col, FFixedCols, FColCount - 1);
    row = std::clamp(row, FFixedRows, FRowCount - 1);
    if (col < FFixedCols || row < FFixedRows)
        return;
    FocusCell(col, row, shift);
}

void TStringGrid::wheelEvent(QWheelEvent* event) {
    // One step per 120 units of wheel angle, and each step scrolls one row; smaller deltas are
    // ignored. The event is always accepted.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        SetTopRow(FTopLeft.Y - steps);
    event->accept();
}

// --- Editor ---

bool TStringGrid::EditorMode() const {
    // The "open" property, not visibility, decides whether editing is going on, so the state can
    // change before hide() moves the focus.
    return FEditor && FEditor->property("open").toBool();
}

void TStringGrid::SetEditorMode(bool open) {
    if (open)
        OpenEditor();
    else
        CloseEditor(true);
}

void TStringGrid::OpenEditor() {
    if (!(FOptions & goEditing) || EditorMode())
        return;
    if (FCurrent.X < FFixedCols || FCurrent.Y < FFixedRows)
        return;
    // Created once as a frameless child of the viewport; the event filter lets the grid see its
    // keys and focus loss.
    if (!FEditor) {
        FEditor = new QLineEdit(viewport());
        FEditor->setFrame(false);
        FEditor->installEventFilter(this);
    }
    // Scrolling first means CellRect finds the cell on screen when the editor is placed.
    ScrollInView(FCurrent.X, FCurrent.Y);
    FEditorCell = FCurrent;
    FEditor->setProperty("open", true);
    FEditor->setFont(font());
    FEditor->setText(Cells(FCurrent.X, FCurrent.Y));
    FEditor->setModified(false);
    FEditor->selectAll();
    PlaceEditor();
    FEditor->show();
    FEditor->setFocus(Qt::OtherFocusReason);
    EditorModeChanged();
}

void TStringGrid::CloseEditor(bool accept) {
    if (!EditorMode())
        return;
    // Marked closed first: hiding moves the focus, which comes back here.
    FEditor->setProperty("open", false);
    const TGridCoord cell = FEditorCell;
    // The text is stored only when accepted and changed, and only while the cell still exists.
    if (accept && FEditor->isModified() && cell.X < FColCount && cell.Y < FRowCount)
        CellAt(cell.X, cell.Y).Text = FEditor->text();
    const bool hadFocus = FEditor->hasFocus();
    FEditor->hide();
    // The grid takes the focus back only when the editor held it, so a focus loss to another
    // widget stays there.
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    InvalidateCell(cell.X, cell.Y);
    EditorModeChanged();
}

void TStringGrid::PlaceEditor() {
    if (!EditorMode())
        return;
    const QRect rect = CellRect(FEditorCell.X, FEditorCell.Y);
    // A cell scrolled out of view parks the editor off screen; it stays open and comes back when
    // the cell shows again.
    if (rect.isEmpty())
        FEditor->setGeometry(-1000, -1000, 1, 1);
    else
        FEditor->setGeometry(rect);
}

bool TStringGrid::event(QEvent* event) {
    // An exception thrown in event handling, such as EOutOfRange from a setter, is shown here and
    // the event counts as handled.
    try {
        return QAbstractScrollArea::event(event);
    } catch (const std::exception& error) {
        ShowException(error);
        return true;
    }
}

// Viewport events, including paint and mouse, get the same treatment as widget events.
bool TStringGrid::viewportEvent(QEvent* event) {
    try {
        return QAbstractScrollArea::viewportEvent(event);
    } catch (const std::exception& error) {
        ShowException(error);
        return true;
    }
}

// Escape discards the edit and Enter keeps it. Vertical moves, page keys and Tab keep the edit and
// then act as grid navigation; the editor is already closed, so keyPressEvent does not forward
// them back. Left and Right stay with the editor. Losing focus keeps the edit.
bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEditor && EditorMode()) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Escape:
                CloseEditor(false);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                CloseEditor(true);
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Tab:
                CloseEditor(true);
                keyPressEvent(key);
                return true;
            default:
                break;
            }
        } else if (event->type() == QEvent::FocusOut) {
            CloseEditor(true);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
