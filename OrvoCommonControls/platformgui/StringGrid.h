#pragma once

#include "platformgui/GridCanvas.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QLineEdit;

// What a cell's object reference points at. The grid never releases it; an
// owner that hands the grid its objects keeps them alive (or lets a derived
// grid release them when it owns them).
class TGridObject {
  public:
    virtual ~TGridObject() = default;
};

// The platform string grid: a matrix of text cells, each also holding one
// untyped object reference that the grid never owns; fixed header rows and
// columns; a current cell with a rectangular selection anchored on it; an
// in-place editor; column sizing and row moving with the mouse.
//
// Geometry follows the grid we stand in for: fixed rows/columns first, then
// the scrollable ones starting at TopRow/LeftCol; each cell is followed by a
// grid line of GridLineWidth pixels. Scrolling is by whole rows and columns.

enum TGridOption : unsigned {
    goFixedVertLine = 1u << 0,
    goFixedHorzLine = 1u << 1,
    goVertLine = 1u << 2,
    goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4,
    goDrawFocusSelected = 1u << 5,
    goRowSizing = 1u << 6,
    goColSizing = 1u << 7,
    goRowMoving = 1u << 8,
    goColMoving = 1u << 9,
    goEditing = 1u << 10,
    goTabs = 1u << 11,
    goRowSelect = 1u << 12,
    goAlwaysShowEditor = 1u << 13,
    goThumbTracking = 1u << 14,
};
using TGridOptions = unsigned;

enum TGridDrawStateFlag : unsigned {
    gdSelected = 1u << 0,
    gdFocused = 1u << 1,
    gdFixed = 1u << 2,
};
using TGridDrawState = unsigned;

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

struct TGridCoord {
    int X = -1;
    int Y = -1;
    bool operator==(const TGridCoord&) const = default;
};

// Inclusive cell range, as the selection is described: Left..Right, Top..Bottom.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TGridRect&) const = default;
};

class TStringGrid : public QAbstractScrollArea {
    Q_OBJECT
  public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using TSelectCellEvent = std::function<void(QObject* sender, int col, int row, bool& canSelect)>;

    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    // --- Dimensions ---
    int ColCount() const { return FColCount; }
    void SetColCount(int value);
    int RowCount() const { return FRowCount; }
    void SetRowCount(int value);
    int FixedCols() const { return FFixedCols; }
    void SetFixedCols(int value);
    int FixedRows() const { return FFixedRows; }
    void SetFixedRows(int value);
    int DefaultColWidth() const { return FDefaultColWidth; }
    void SetDefaultColWidth(int value); // also resets every column's width
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int value); // also resets every row's height
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    int RowHeights(int row) const;
    void SetRowHeights(int row, int height);
    int GridLineWidth() const { return FGridLineWidth; }
    void SetGridLineWidth(int value);

    // --- Content ---
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    TGridObject* Objects(int col, int row) const;
    // Every assignment repaints the cell, also when the reference is unchanged.
    void SetObjects(int col, int row, TGridObject* object);

    // --- Current cell, selection, scrolling ---
    int Col() const { return FCurrent.X; }
    void SetCol(int value);
    int Row() const { return FCurrent.Y; }
    void SetRow(int value);
    TGridRect Selection() const;
    void SetSelection(const TGridRect& rect);
    int TopRow() const { return FTopLeft.Y; }
    void SetTopRow(int value);
    int LeftCol() const { return FTopLeft.X; }
    void SetLeftCol(int value);
    // Rows / columns wholly visible below / right of the fixed ones.
    int VisibleRowCount() const;
    int VisibleColCount() const;

    TGridOptions Options() const { return FOptions; }
    void SetOptions(TGridOptions options);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle style);

    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    QColor FixedColor() const { return FFixedColor; }
    void SetFixedColor(const QColor& color);

    // --- Geometry ---
    // The cell's rectangle in viewport coordinates; empty when it is not visible.
    QRect CellRect(int col, int row) const;
    // The cell under a viewport point; (-1, -1) when there is none.
    TGridCoord MouseCoord(int x, int y) const;

    // --- Editor ---
    bool EditorMode() const;
    void SetEditorMode(bool open);

    // --- Structure ---
    void MoveRow(int fromIndex, int toIndex);
    void MoveColumn(int fromIndex, int toIndex);
    virtual void DeleteRow(int row);
    virtual void DeleteColumn(int col);

    // --- Repainting ---
    void InvalidateCell(int col, int row);
    void InvalidateGrid();
    // Paints one cell now, outside the normal paint cycle.
    void RepaintCell(int col, int row);
    // Fills rect with color now: within a cell's drawing at once, otherwise by
    // repainting that area with the fill on top. The next repaint covers it.
    void PaintOver(const QRect& rect, const QColor& color);

    // The canvas of the cell being drawn; outside drawing it carries only the
    // font (for measuring text).
    TGridCanvas& Canvas() { return FCanvas; }

    // Events, named as the controls' events are throughout the system.
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TNotifyEvent OnTopLeftChanged;
    TSelectCellEvent OnSelectCell;

  protected:
    // The cell drawing: background in the cell's colour, then its text at
    // (left + 2, top + 2). Overrides draw on Canvas() before or after it.
    virtual void DrawCell(int col, int row, const QRect& rect, TGridDrawState state);
    // Runs after each widget resize (after the scroll bars were updated).
    virtual void Resize();
    // The editor has just opened or closed.
    virtual void EditorModeChanged() {}
    // Whether the cell may become current.
    virtual bool SelectCell(int col, int row);
    // Called after the font changed and the canvas took the new font.
    virtual void FontChanged() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // An exception cannot leave an event handler: whatever a handler of this
    // grid or of its owner raises goes to the application's exception display.
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

    // A locked grid keeps its first scrollable row and column at the top left,
    // for owners that page their content by other means.
    void SetScrollLocked(bool locked);

    // Moves the current cell; with extend the selection anchor stays.
    void FocusCell(int col, int row, bool extend);

  private:
    struct TCell {
        QString Text;
        TGridObject* Object = nullptr;
    };
    enum class TDragKind { None, Select, ColSize, RowMove };
    // Columns and rows behave alike; an axis names the members that hold one
    // of them, so that each rule is written once for both.
    struct TAxis {
        int TStringGrid::*Count;
        int TStringGrid::*Fixed;
        int TStringGrid::*DefaultSize;
        std::vector<int> TStringGrid::*Sizes;
        int TGridCoord::*Coord;
        int (QWidget::*ViewportExtent)() const;
        const char* FixedTooLarge;
    };
    static const TAxis ColAxis;
    static const TAxis RowAxis;

    TCell& CellAt(int col, int row);
    const TCell* FindCell(int col, int row) const;
    void Reshape(int cols, int rows);
    void CheckCell(int col, int row) const;
    int ColumnX(int col) const; // left edge in viewport coordinates, or -1 when not shown
    int RowY(int row) const;
    int ColumnAtX(int x) const;
    int RowAtY(int y) const;
    int SizingColumnAt(int x, int y) const;
    void ClampTopLeft();
    void UpdateScrollBars();
    void ScrollInView(int col, int row);
    void SelectionChanged(const TGridRect& before);
    void InvalidateRect(const TGridRect& rect);
    void OpenEditor();
    void CloseEditor(bool accept);
    void PlaceEditor();
    bool LinesVisible(bool fixed, bool vertical) const;
    void SetCount(const TAxis& axis, int value);
    void SetFixed(const TAxis& axis, int value);
    void SetDefaultSize(const TAxis& axis, int value);
    int Size(const TAxis& axis, int index) const;
    void SetSize(const TAxis& axis, int index, int size);
    int VisibleCount(const TAxis& axis) const;
    int Offset(const TAxis& axis, int index) const; // ColumnX / RowY along either axis
    int IndexAt(const TAxis& axis, int pos) const;  // ColumnAtX / RowAtY along either axis
    std::vector<int> ShownIndexes(const TAxis& axis) const;
    void SetFirstScrolled(const TAxis& axis, int value);
    void ScrollInView(const TAxis& axis, int index);

    int FColCount = 5;
    int FRowCount = 5;
    int FFixedCols = 1;
    int FFixedRows = 1;
    int FDefaultColWidth = 64;
    int FDefaultRowHeight = 24;
    int FGridLineWidth = 1;
    std::vector<int> FColWidths;
    std::vector<int> FRowHeights;
    std::vector<TCell> FCells; // row-major, FColCount a row

    TGridCoord FCurrent{1, 1};
    TGridCoord FAnchor{1, 1};
    TGridCoord FTopLeft{1, 1};
    TGridOptions FOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    TScrollStyle FScrollBars = TScrollStyle::ssBoth;
    QColor FColor = Qt::white;
    QColor FFixedColor = QColor(0xF0, 0xF0, 0xF0);

    TDragKind FDrag = TDragKind::None;
    int FDragIndex = -1;
    int FDragStart = 0;
    int FDragOrigin = 0;

    QPointer<QLineEdit> FEditor;
    TGridCoord FEditorCell;
    bool FUpdatingScrollBars = false;
    bool FScrollLocked = false;
    std::vector<std::pair<QRect, QColor>> FOverlays;
    TGridCanvas FCanvas;
};
