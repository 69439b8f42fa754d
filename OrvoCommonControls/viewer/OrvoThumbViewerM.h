#pragma once

// The thumbnail viewer: picture files shown as pages of equal cells, each
// picture centred in its cell with the file's name as a caption along the
// cell's bottom edge. Paging is driven by an external vertical scroll bar, one
// position per row of cells; the grid itself never scrolls.

#include "platform/Bitmap.h"
#include "viewer/OrvoStringGrid.h"

#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TBkgImgLoader;
class TRichLog;

// One picture file of the viewer. The cells of the grid refer to entries.
class TThumb : public TGridObject {
  public:
    QString FileName;             // full path, as given to the viewer
    std::unique_ptr<TBitmap> BMP; // none until loaded, and when loading failed
};
using ThumbPtr = TThumb*;

// All entries of the viewer, in order; owns them and their pictures.
class TThumbList {
  public:
    TThumbList() = default;
    ~TThumbList();
    TThumbList(const TThumbList&) = delete;
    TThumbList& operator=(const TThumbList&) = delete;

    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // An index outside the list raises EOutOfRange.
    ThumbPtr Items(int Index) const;
    int Add(std::unique_ptr<TThumb> Thumb);

    // 2 bytes a character of the file name, plus 8, plus the picture's BMP size.
    static qint32 GetRamSize(const TThumb* Phumb);
    qint32 GetTotalRamSize() const;

    qint32 ViewStart = -1; // list index shown in the top-left cell
    qint32 ViewEnd = -1;   // last index the latest page assignment placed in a cell
    qint32 MaxRamSize = 5242880;

  private:
    std::vector<std::unique_ptr<TThumb>> FItems;
};

class TOrvoThumbs : public TEnhStrGrid {
    Q_OBJECT
  public:
    // Starts with the settings its window gives it: no fixed rows or columns,
    // no scroll bars of its own, no editing, one selected cell; its font is
    // the application's at 8 points, whose line is 13 pixels high here.
    explicit TOrvoThumbs(QWidget* AOwner);
    ~TOrvoThumbs() override;

    void Clear();
    QScrollBar* ScrollBar() const { return FScrollBar; }
    void SetScrollBar(QScrollBar* Value);
    void SetThumbWidth(int Width);
    void SetThumbHeight(int Height);
    void SetCellSpacing(int Value);
    void ComputeCellCount();
    void ComputeScrollBar();
    int TotalRows() const;
    void AddPicture(const QString& FilePath);
    // Entries for pictures still on their way, with one relayout for all: each
    // keeps its cell whatever order the pictures come in, and stays empty when
    // its picture never comes. SetThumbnail gives an entry its picture.
    void AddPlaceholders(const QStringList& FilePaths);
    // The thumbnail of entry Index, made elsewhere (on another thread) at this
    // viewer's box size and filter; ignored when Index no longer holds
    // FileName (the list was cleared since). The cell repaints with the next
    // paint event, so that pictures arriving together cost one repaint.
    void SetThumbnail(int Index, const QString& FileName, std::unique_ptr<TBitmap> Picture);
    // The resampling filter the viewer makes its thumbnails with (an index of ResampleFilters).
    static int ThumbnailFilter();
    // How this viewer makes a picture of a file, as its settings stand now
    // (box, filter, LoadOrigSize), as a value that any thread may run: none
    // when the file is no picture. A thumbnail made elsewhere for SetThumbnail
    // is made with it, so that it is the one the viewer would make.
    using TThumbnailMaker = std::function<std::unique_ptr<TBitmap>(const QString& FileName)>;
    TThumbnailMaker ThumbnailMaker() const;
    void AssignThumbsToCells();
    void GenerateThumbs(int StartFrom);
    bool HasThumb(int Index) const;
    // The entry itself; it lives until the list is cleared.
    const TThumb& Thumb(int Index) const;
    ThumbPtr GetPhumb(int ACol, int ARow) const;
    ThumbPtr GetSelectedPhumb() const;
    QString SelectedFile() const;
    void ListIndex2Cells(int Index, int& ACol, int& ARow) const;
    void ClearCell(int ACol, int ARow);
    void ClearRow(int ARow);
    QString Statistics() const;

    // Folder loading: entries at once, pictures from a background loader. A
    // file the loader cannot make a thumbnail of is shown as an error box on
    // this thread, one box at a time, with the loader's reason.
    void LoadFolder(const QString& Dir);
    // The loader of the last LoadFolder, or none.
    TBkgImgLoader* BkgThread() const { return FBkgThread.get(); }

    TNotifyEvent OnScroll;
    std::unique_ptr<TThumbList> ThumbList;
    qint32 ThumbWidth = 16;
    qint32 ThumbHeight = 16;
    qint32 CellSpacing = 2;
    qint32 VisibleCells = 0;
    qint32 TextHeight = 0;
    bool LoadOrigSize = false;
    QPointer<QProgressBar> Progress;
    TRichLog* Log = nullptr;

    // The masks of the picture files that LoadFolder takes.
    static const QString FolderMasks;

  protected:
    void DrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState) override;
    void Resize() override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ComputeCellSize();
    // After a change of the picture box or the spacing: cells, page and scroll bar follow.
    void ApplyCellSize();
    void ScrollBarChange();
    std::unique_ptr<TBitmap> LoadThumbnail(const QString& FileName, int Width, int Height);
    void RedrawCell(int ACol, int ARow);
    void WMThumbnailReady(quint64 LoaderId);
    // True while the loader's pictures belong to the list shown.
    bool IsCurrentLoader(quint64 LoaderId) const;
    void LoaderFileFailed(quint64 LoaderId, const QString& Reason);
    void RequireScrollBar() const;
    void StepScrollBar(int Rows);
    void MoveScrollBarTo(int Position);

    QPointer<QScrollBar> FScrollBar;
    QMetaObject::Connection FScrollConnection;
    std::unique_ptr<TBkgImgLoader> FBkgThread;
    // Counts the clearings of the list; a loader's pictures belong to the list
    // generation it was started for.
    quint64 FListGeneration = 0;
    quint64 FBkgGeneration = 0;
    // The loader's failures wait here while an earlier one is being shown.
    struct TLoadFailure {
        quint64 LoaderId;
        QString Reason;
    };
    std::deque<TLoadFailure> FLoadFailures;
    bool FShowingLoadFailure = false;
    int FWheelRemainder = 0;
};
