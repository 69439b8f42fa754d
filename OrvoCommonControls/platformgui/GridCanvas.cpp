/*
 * Computes where the string grid's cells lie on the viewport and paints them. Every position
 * follows one TAxis: the fixed items come first, then the scrolled items from FTopLeft on, and
 * each item takes its size plus FGridLineWidth. Offset and IndexAt walk the same sequence in
 * opposite directions. paintEvent draws the grid lines, then lends its painter to FCanvas while
 * DrawCell paints each cell, then draws any overlays queued by PaintOver. TGridCanvas draws
 * nothing unless Painter is set, which happens only during that cell loop.
 */
#include "platformgui/GridCanvas.h"

#include "platformgui/StringGrid.h"

#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>

// Where the string grid's cells lie on the viewport and how they are painted.

namespace {

// How far from a column's right edge a press starts resizing it instead of selecting.
constexpr int SizingMargin = 2;

} // namespace

// ---------------------------------------------------------------- TGridCanvas

void TGridCanvas::FillRect(const QRect& rect) const {
    // A null Painter means no cell is being painted, so every drawing call here does nothing.
    if (Painter)
        Painter->fillRect(rect, BrushColor);
}

void TGridCanvas::TextRect(const QRect& rect, int x, int y, const QString& text) const {
    if (!Painter)
        return;
    // save and restore keep this cell's clip, font and pen from reaching the next drawing; the
    // clip is intersected with any clip already set.
    Painter->save();
    Painter->fillRect(rect, BrushColor);
    Painter->setClipRect(rect, Qt::IntersectClip);
    Painter->setFont(Font);
    Painter->setPen(FontColor);
    // drawText places text on its baseline, so the top y is moved down by the font's ascent.
    Painter->drawText(QPoint(x, y + QFontMetrics(Font).ascent()), text);
    Painter->restore();
}

void TGridCanvas::Rectangle(int left, int top, int right, int bottom) const {
    if (!Painter || right <= left || bottom <= top)
        return;
    Painter->save();
    Painter->fillRect(QRect(left, top, right - left, bottom - top), BrushColor);
    Painter->setPen(PenColor);
    Painter->setBrush(Qt::NoBrush);
    // A rectangle outlined with a one-pixel pen reaches one pixel past its width and height, so
    // one is taken off each to keep right and bottom exclusive.
    Painter->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    Painter->restore();
}

void TGridCanvas::SetPixel(int x, int y, const QColor& color) const {
    if (Painter)
        Painter->fillRect(QRect(x, y, 1, 1), color);
}

int TGridCanvas::TextWidth(const QString& text) const {
    return QFontMetrics(Font).horizontalAdvance(text);
}

int TGridCanvas::TextHeight(const QString&) const {
    // The height of a line of the font, whatever letters the text holds.
    return QFontMetrics(Font).height();
}

// --- Geometry ---

int TStringGrid::ColumnX(int col) const {
    return Offset(ColAxis, col);
}

int TStringGrid::RowY(int row) const {
    return Offset(RowAxis, row);
}

// Sums size plus grid line for every item drawn before index. Example: widths 64, line width 1,
// one fixed column, first scrolled column 3; index 4 gives 65 for column 0 plus 65 for column 3,
// so 130.
int TStringGrid::Offset(const TAxis& axis, int index) const {
    // The axis's member pointers pick the column or row fields, so one routine serves both
    // directions.
    const std::vector<int>& sizes = this->*axis.Sizes;
    const int fixed = this->*axis.Fixed;
    const int first = FTopLeft.*axis.Coord;
    int offset = 0;
    const auto add = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            offset += sizes[static_cast<size_t>(i)] + FGridLineWidth;
    };
    if (index < fixed) {
        add(0, index);
        return offset;
    }
    // A scrolled item before the first shown one lies off screen; -1 tells callers it is not
    // shown.
    if (index < first)
        return -1;
    add(0, fixed);
    add(first, index);
    return offset;
}

// Returns an empty rect for an index outside the grid or a cell whose origin is off the viewport.
// A cell may still run past the right or bottom edge. The width and height leave out the grid
// line.
QRect TStringGrid::CellRect(int col, int row) const {
    if (col < 0 || col >= FColCount || row < 0 || row >= FRowCount)
        return {};
    const int x = ColumnX(col);
    const int y = RowY(row);
    if (x < 0 || y < 0 || x >= viewport()->width() || y >= viewport()->height())
        return {};
    return QRect(x, y, FColWidths[static_cast<size_t>(col)], FRowHeights[static_cast<size_t>(row)]);
}

int TStringGrid::ColumnAtX(int x) const {
    return IndexAt(ColAxis, x);
}

int TStringGrid::RowAtY(int y) const {
    return IndexAt(RowAxis, y);
}

int TStringGrid::IndexAt(const TAxis& axis, int pos) const {
    if (pos < 0)
        return -1;
    const std::vector<int>& sizes = this->*axis.Sizes;
    const int fixed = this->*axis.Fixed;
    const int first = FTopLeft.*axis.Coord;
    int edge = 0;
    for (int i = 0; i < this->*axis.Count; ++i) {
        if (i >= fixed && i < first)
            continue;
        edge += sizes[static_cast<size_t>(i)] + FGridLineWidth;
        if (pos < edge)
            return i;
    }
    // Past the last item, or on a negative position, the answer is -1.
    return -1;
}

// The fixed ones and the scrolled ones from the first shown, up to the viewport's edge.
std::vector<int> TStringGrid::ShownIndexes(const TAxis& axis) const {
    const int fixed = this->*axis.Fixed;
    const int first = FTopLeft.*axis.Coord;
    const int extent = (viewport()->*axis.ViewportExtent)();
    std::vector<int> shown;
    for (int i = 0; i < this->*axis.Count; ++i) {
        if (i >= fixed && i < first)
            continue;
        // An item that starts inside the viewport is kept even if it is cut off at the edge.
        if (Offset(axis, i) >= extent)
            break;
        shown.push_back(i);
    }
    return shown;
}

TGridCoord TStringGrid::MouseCoord(int x, int y) const {
    const int col = ColumnAtX(x);
    const int row = RowAtY(y);
    // A point outside any row or column gives the default coordinate, which callers check for a
    // negative X.
    if (col < 0 || row < 0)
        return {};
    return {col, row};
}

// Only the fixed rows carry resize handles, and only with goColSizing. A press within SizingMargin
// of a column's right edge resizes that column.
int TStringGrid::SizingColumnAt(int x, int y) const {
    if (!(FOptions & goColSizing) || FFixedRows == 0)
        return -1;
    const int row = RowAtY(y);
    if (row < 0 || row >= FFixedRows)
        return -1;
    const int col = ColumnAtX(x);
    if (col < 0)
        return -1;
    const int right = ColumnX(col) + FColWidths[static_cast<size_t>(col)];
    if (x >= right - SizingMargin)
        return col;
    // Just past a border: the grid line belongs to the column on its left.
    const int left = ColumnX(col);
    if (x < left + SizingMargin && col > 0) {
        // When col is the first scrolled column, the column left of it on screen is the last fixed
        // one; with no fixed columns there is none.
        const int previous = col == FTopLeft.X ? FFixedCols - 1 : col - 1;
        return previous >= 0 ? previous : -1;
    }
    return -1;
}

// --- Repainting ---

void TStringGrid::InvalidateCell(int col, int row) {
    const QRect rect = CellRect(col, row);
    if (!rect.isEmpty())
        viewport()->update(rect);
}

void TStringGrid::InvalidateGrid() {
    viewport()->update();
}

void TStringGrid::RepaintCell(int col, int row) {
    const QRect rect = CellRect(col, row);
    if (!rect.isEmpty())
        viewport()->repaint(rect);
}

// Inside a paint the colour is drawn at once. Otherwise it is queued and the rect is repainted
// immediately, so paintEvent draws it last; the queue is then cleared, so a later repaint does not
// show it again.
void TStringGrid::PaintOver(const QRect& rect, const QColor& color) {
    if (FCanvas.Painter) {
        FCanvas.Painter->fillRect(rect, color);
        return;
    }
    FOverlays.emplace_back(rect, color);
    viewport()->repaint(rect);
    FOverlays.clear();
}

bool TStringGrid::LinesVisible(bool fixed, bool vertical) const {
    // A zero line width hides every kind of line, whatever the options.
    if (FGridLineWidth == 0)
        return false;
    if (fixed)
        return FOptions & (vertical ? goFixedVertLine : goFixedHorzLine);
    return FOptions & (vertical ? goVertLine : goHorzLine);
}

// Paints the damaged area: the background, then the grid lines, then each shown cell through
// DrawCell, then the overlays.
void TStringGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, FColor);

    const QPalette pal = palette();
    const QColor lineColor = pal.color(QPalette::Mid);
    // The editor's focus counts as the grid's, so the focused cell keeps its focus marks while it
    // is being edited.
    const bool focused = hasFocus() || (FEditor && FEditor->hasFocus());
    const TGridRect selection = Selection();
    const std::vector<int> cols = ShownIndexes(ColAxis);
    const std::vector<int> rows = ShownIndexes(RowAxis);

    // Lines first: a cell's drawing may reach over them.
    for (int r : rows) {
        for (int c : cols) {
            const QRect cell = CellRect(c, r);
            const bool fixed = c < FFixedCols || r < FFixedRows;
            if (LinesVisible(fixed, true))
                painter.fillRect(
                    QRect(cell.right() + 1, cell.top(), FGridLineWidth, cell.height() + FGridLineWidth),
                    lineColor);
            if (LinesVisible(fixed, false))
                painter.fillRect(
                    QRect(cell.left(), cell.bottom() + 1, cell.width() + FGridLineWidth, FGridLineWidth),
                    lineColor);
        }
    }

    // The canvas gets the painter only for the cell loop, so DrawCell overrides can draw through
    // FCanvas.
    FCanvas.Painter = &painter;
    for (int r : rows) {
        for (int c : cols) {
            const QRect cell = CellRect(c, r);
            // Cells outside the damaged area are skipped, so a partial update repaints only the
            // cells it touches.
            if (!cell.intersects(area))
                continue;
            const bool fixed = c < FFixedCols || r < FFixedRows;
            const bool current = FCurrent == TGridCoord{c, r};
            const bool inSelection = !fixed && c >= selection.Left && c <= selection.Right &&
                                     r >= selection.Top && r <= selection.Bottom;
            TGridDrawState state = 0;
            if (fixed)
                state |= gdFixed;
            if (inSelection)
                state |= gdSelected;
            if (current && focused)
                state |= gdFocused;
            // Selected cells are highlighted, except the focused current cell. That cell is
            // highlighted too under goDrawFocusSelected or goRowSelect.
            const bool highlight = inSelection && (!current || !focused || (FOptions & goDrawFocusSelected) ||
                                                   (FOptions & goRowSelect));
            // The canvas is reset for every cell, so colours or a font changed by one DrawCell do
            // not carry into the next.
            FCanvas.Font = font();
            FCanvas.PenColor = Qt::black;
            if (fixed) {
                FCanvas.BrushColor = FFixedColor;
                FCanvas.FontColor = pal.color(QPalette::ButtonText);
            } else if (highlight) {
                FCanvas.BrushColor = pal.color(QPalette::Highlight);
                FCanvas.FontColor = pal.color(QPalette::HighlightedText);
            } else {
                FCanvas.BrushColor = FColor;
                FCanvas.FontColor = pal.color(QPalette::Text);
            }
            painter.save();
            DrawCell(c, r, cell, state);
            painter.restore();
            // With both fixed line kinds shown, a fixed cell gets a light top and left edge.
            if (fixed && LinesVisible(true, true) && LinesVisible(true, false)) {
                painter.setPen(pal.color(QPalette::Light));
                painter.drawLine(cell.topLeft(), cell.topRight());
                painter.drawLine(cell.topLeft(), cell.bottomLeft());
            }
            // With goRowSelect the dotted focus frame is left out, since the whole row shows the
            // selection.
            if (current && focused && !(FOptions & goRowSelect) && !fixed) {
                QPen pen(pal.color(QPalette::Text));
                pen.setStyle(Qt::DotLine);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
            }
        }
    }
    // Cleared before the overlays, so a PaintOver call made outside a paint queues its colour
    // again.
    FCanvas.Painter = nullptr;
    for (const auto& [rect, color] : FOverlays)
        painter.fillRect(rect, color);
}

// Writes the cell's text 2 pixels in from the cell's top-left corner, on the colours paintEvent
// chose for the cell.
void TStringGrid::DrawCell(int col, int row, const QRect& rect, TGridDrawState) {
    FCanvas.TextRect(rect, rect.left() + 2, rect.top() + 2, Cells(col, row));
}
