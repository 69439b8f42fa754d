/*
 * Declares a string grid built on TStringGrid that keeps row 0 as a header row, so data rows are
 * counted from row 1. Its settings are plain getters and setters over private F fields. The colour
 * and content-hint setters, and the cursor position, are defined out of line. Callers react to
 * edits, deletions and cursor moves through the public OnEndEdit, OnBeforeDelete, OnAfterDelete
 * and OnCurPosChanged members. The header sort state (Ascending, SortedCol) and the editor
 * tracking fields are public and can be written from outside.
 */
#pragma once

// The enhanced string grid: header-click sorting, highlighting, row and column
// commands, searching, tab-separated clipboard copy and paste, a column-layout
// file, cell-text hints and clean-up of edited cells.

#include "platformgui/StringGrid.h"

#include <QColor>
#include <QString>
#include <functional>

using TEndEditEvent = std::function<void(QObject* Sender, int ACol, int ARow)>;

class TEnhStrGrid : public TStringGrid {
    Q_OBJECT
  public:
    explicit TEnhStrGrid(QWidget* AOwner);
    ~TEnhStrGrid() override;

    // --- Published properties ---
    QString FileName() const { return FFileName; }
    void SetFileName(const QString& Value) { FFileName = Value; }
    bool AutoCheckDupes() const { return FCheckDupes; }
    void SetAutoCheckDupes(bool Value) { FCheckDupes = Value; }
    bool DelKeyDeletes() const { return FDelKeyDeletes; }
    void SetDelKeyDeletes(bool Value) { FDelKeyDeletes = Value; }
    QColor CursorColor() const { return FCursorColor; }
    // Defined out of line, unlike the plain boolean setters around it.
    void SetCursorColor(const QColor& Value);
    QColor CursorTextColor() const { return FCursorTextClr; }
    void SetCursorTextColor(const QColor& Value);
    QColor DisabledTextColor() const { return FDisabledColor; }
    void SetDisabledTextColor(const QColor& Value);
    bool SortWithShift() const { return FSortWShift; }
    void SetSortWithShift(bool Value) { FSortWShift = Value; }
    bool MouseSort() const { return FMouseSort; }
    void SetMouseSort(bool Value) { FMouseSort = Value; }
    bool MouseDuplicateLine() const { return FMouseInsert; }
    void SetMouseDuplicateLine(bool Value) { FMouseInsert = Value; }
    bool MouseEditHeader() const { return FMouseSwitch; }
    void SetMouseEditHeader(bool Value) { FMouseSwitch = Value; }
    bool MouseContentHints() const { return FContentHints; }
    // Defined out of line; the other mouse flags are stored directly.
    void SetMouseContentHints(bool Value);
    bool ForceKeepHeaders() const { return FForceKeepHdr; }
    void SetForceKeepHeaders(bool Value) { FForceKeepHdr = Value; }
    QString HighlightString() const { return FHighlight; }
    void SetHighlightString(const QString& Value);
    bool OwnObjects() const { return FOwnObjects; }
    void SetOwnObjects(bool Value) { FOwnObjects = Value; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool Value) { FShowHint = Value; }
    // Data rows under one header row.
    int Count() const { return RowCount() - 1; }
    // Not const, unlike the other getters, so reading it may go through grid state.
    int CursorPosition();
    void SetCursorPosition(int Value);

    // A std::function that may be empty, so callers must test it before invoking it with the
    // sender, column and row.
    TEndEditEvent OnEndEdit;
    TNotifyEvent OnBeforeDelete;
    TNotifyEvent OnAfterDelete;
    TNotifyEvent OnCurPosChanged;

    // Direction of the next header sort; every accepted header click toggles it.
    bool Ascending = true;
    // Column of the last header sort; -1 = none.
    int SortedCol = -1;
    // Editor tracking between two handled events.
    bool EditorPrevMode = false;
    int EditorPrevRow = 0;
    int EditorPrevCol = 0;

    // --- Operations ---
    void Clear();
    void QuickSortText(int SortCol, bool CaseSensitive);
    bool MouseOnSortPos(int MouseX, int MouseColumn);
    void SortColumn(int ACol);
    int FindOnRow(int ARow, const QString& Find, bool CaseSens) const;
    int FindOnCol(int AColumn, const QString& Find, bool CaseSens) const;
    int FindUniqueEntries(int ByColumn) const;
    void SelectAll();
    int SelCount() const;
    bool MoveSelectedUp();
    bool MoveSelectedDown();
    // True when RowCount is 0 or 1, so no data row exists; Count is then 0 or -1.
    bool IsEmpty() const { return RowCount() < 2; }
    // Virtual, so a derived grid can map an index to its own object type.
    virtual TGridObject* GetItem(int Index);
    // Overrides the base grid's row deletion; DeleteSelected and DeleteCurrentRow are declared
    // alongside it.
    void DeleteRow(int ARow) override;
    virtual void DeleteCol(int ACol);
    void DeleteSelected();
    virtual void DeleteCurrentRow();
    void FreeObject(int Line);
    void InsertRow(int BelowRow);
    void AddEmptyRowAtEnd();
    void ToggleHeader();
    bool RowIsVisible(int aRow) const;
    void ShowCellHint(int X, int Y);
    void CopySel2Clipboard();
    void PasteFromClipboard();
    void Help();
    void UpdateRowHeight();
    void BeginUpdate();
    void EndUpdate();
    // The thumb viewer calls this after emptying its own list, so that no cell keeps pointing at a
    // destroyed object.
    void ClearObjAssignment();
    // The thumb viewer clears a cell by filling it with the grid's background colour through this.
    void FillCell(int ACol, int ARow, const QColor& aColor);
    void FixFixedRow();
    void InvalidateCol(int ACol);
    void InvalidateRow(int ARow);
    void InvertGrid();
    void SwapRows(int i, int j);
    void EndEdit(int ACol, int ARow);
    virtual void SaveHeadersToFile(const QString& FileName);
    // Virtual and returns success, unlike LoadHeadersFromFile, which pairs with SaveHeadersToFile
    // for the column layout.
    virtual bool LoadFromFile(const QString& FileName);
    void LoadHeadersFromFile(const QString& FileName);
    void SetProportionalScroll();
    bool IsVerticalScrollVisible() const;
    bool IsHorizontalScrollVisible() const;

    // The first line of the column-layout file.
    static const QString LayoutComment;

  protected:
    void DrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState) override;
    void EditorModeChanged() override;
    void FontChanged() override;
    // Derived grids handle their own keys first and pass the rest back here.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // Private helper for the row operations.
    void EmptyRow(int ARow);

    QString FFileName;
    bool FCheckDupes = false;
    bool FDelKeyDeletes = false;
    QColor FCursorColor;
    QColor FCursorTextClr;
    QColor FDisabledColor;
    bool FSortWShift = false;
    bool FMouseSort = false;
    bool FMouseInsert = false;
    bool FMouseSwitch = false;
    bool FContentHints = false;
    bool FForceKeepHdr = false;
    QString FHighlight;
    bool FOwnObjects = false;
    bool FShowHint = true;
    // Counter held for BeginUpdate and EndUpdate.
    int FUpdateCount = 0;
};
