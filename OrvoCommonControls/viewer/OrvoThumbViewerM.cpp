/*
 * Shows picture files as a grid of thumbnails with name captions, one page of rows at a time.
 * TThumbList owns every TThumb entry and records the list range currently shown. TOrvoThumbs sizes
 * each cell from the thumbnail size, spacing and caption height, and uses an external scroll bar
 * whose value is the top row of the page. Scroll bar changes point the grid cells at the matching
 * entries. LoadFolder fills the list with empty entries and starts a background loader that posts
 * TThumbnailReadyEvent. Each picture is accepted only while that loader and list generation are
 * current. SetScrollBar must come before any call that pages or loads, because those throw without
 * a scroll bar; LoadFolder also asserts a progress bar.
 */
#include "viewer/OrvoThumbViewerM.h"

#include "platform/CheckedInt.h"
#include "platformgui/ExceptionDisplay.h"
#include "platform/OrvoExceptions.h"
#include "controls/OrvoLogView.h"
#include "platformgui/cIOGui.h"
#include "foundation/OrvoTPU.h"
#include "viewer/cGraphBkgLoader.h"
#include "graphics/cGraphics.h"
#include "foundation/cIO.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

// Unit tag passed to every assertion in this file.
constexpr const char* UnitName = "OrvoThumbViewerM";

// The resampling filter of every thumbnail the viewer makes (Hermite).
constexpr int ViewerFilter = 2;

// Cells across a client extent: the quotient rounded to the nearest integer,
// ties to even; the grid keeps at least one.
int CellsAcross(int extent, int cellSize) {
    // Guards the division below against a zero or negative cell size.
    if (cellSize <= 0)
        return 1;
    // Example: extent 250 with cell 100 gives 2.5, which becomes 2. Extent 350 gives 3.5, which
    // becomes 4. Extent 40 gives 0.4, which becomes 0 and is raised to 1.
    const double quotient = std::nearbyint(static_cast<double>(extent) / cellSize);
    return std::max(1, Checked::Truncate<int>(quotient));
}

// Ends the busy cursor however a page assignment ends.
class TBusyCursor {
  public:
    // Copying is deleted so that each busy call is paired with exactly one not-busy call.
    TBusyCursor() { CursorBusy(); }
    ~TBusyCursor() { CursorNotBusy(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

// ---------------------------------------------------------------- TThumbList

TThumbList::~TThumbList() {
    Clear();
}

void TThumbList::Clear() {
    // Every slot is checked before the vector releases the entries.
    for (const auto& item : FItems)
        ORVO_ASSERT(item != nullptr, UnitName);
    // Each unique_ptr destroys its TThumb together with its bitmap, so cells still pointing at
    // entries must be cleared by the caller.
    FItems.clear();
    // -1 marks that no page has been assigned since the list was emptied.
    ViewStart = -1;
    ViewEnd = -1;
}

// Hands out a raw pointer while the list keeps ownership; an out-of-range index throws
// EOutOfRange.
ThumbPtr TThumbList::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EOutOfRange(Index);
    return FItems[static_cast<size_t>(Index)].get();
}

// Takes ownership and returns the new entry's index, e.g. 0 for the first entry.
int TThumbList::Add(std::unique_ptr<TThumb> Thumb) {
    FItems.push_back(std::move(Thumb));
    return Count() - 1;
}

// Estimate: 2 bytes per file name character plus 8, plus the bitmap's stream size when a bitmap
// exists. A 20-character name with no bitmap gives 48.
qint32 TThumbList::GetRamSize(const TThumb* Phumb) {
    qint32 size = Checked::Add(Checked::Mul<qint32>(2, Checked::Cast<qint32>(Phumb->FileName.size())), 8);
    if (Phumb->BMP)
        size = Checked::Add(size, GetBitmapStreamSize(*Phumb->BMP));
    return size;
}

// Summed over all entries with the Checked helpers; Statistics reports it.
qint32 TThumbList::GetTotalRamSize() const {
    qint32 total = 0;
    for (const auto& item : FItems)
        total = Checked::Add(total, GetRamSize(item.get()));
    return total;
}

// ---------------------------------------------------------------- TOrvoThumbs

const QString TOrvoThumbs::FolderMasks =
    QStringLiteral("*.jpg;*.jpeg;*.jpe;*.jp;*.jfif;*.J2K;*JPC;*.JP2;*.BMP;*.PNG;*.GIF");

// Every cell holds a thumbnail, so there are no fixed rows or columns. The built-in scroll bars
// are off because paging goes through the external scroll bar. The 8-point font is set before
// TextHeight is measured, and TextHeight before ComputeCellSize, so the caption band matches the
// font.
TOrvoThumbs::TOrvoThumbs(QWidget* AOwner) : TEnhStrGrid(AOwner) {
    setMinimumSize(60, 40);
    SetFixedRows(0);
    SetFixedCols(0);
    SetScrollBars(TScrollStyle::ssNone);
    SetScrollLocked(true);
    SetOptions(goVertLine | goHorzLine | goDrawFocusSelected | goThumbTracking);
    QFont captionFont = font();
    captionFont.setPointSize(8);
    setFont(captionFont);
    ThumbList = std::make_unique<TThumbList>();
    // "Tp" spans both a capital height and a descender.
    TextHeight = Canvas().TextHeight(QStringLiteral("Tp"));
    ComputeCellSize();
}

TOrvoThumbs::~TOrvoThumbs() {
    // The loader first: it must not hand pictures to a list that is gone.
    FBkgThread.reset();
    ThumbList.reset();
}

// Guards every method that reads or moves the scroll bar.
void TOrvoThumbs::RequireScrollBar() const {
    if (!FScrollBar)
        throw EOrvoError(QStringLiteral("Scrollbar not assigned"));
}

void TOrvoThumbs::Clear() {
    // Order matters here: the list is emptied first, then the generation bump makes
    // IsCurrentLoader reject a running loader's results. After that the cells drop their pointers
    // to the now destroyed entries.
    TEnhStrGrid::Clear();
    ThumbList->Clear();
    ++FListGeneration;
    ClearObjAssignment();
    ComputeCellCount();
}

// The old connection is removed first, so a replaced bar stops driving this grid; a null Value
// leaves the grid without a bar.
void TOrvoThumbs::SetScrollBar(QScrollBar* Value) {
    if (FScrollConnection)
        QObject::disconnect(FScrollConnection);
    FScrollBar = Value;
    if (FScrollBar)
        FScrollConnection = connect(FScrollBar, &QScrollBar::valueChanged, this, [this] {
            // A slot is an event handler: its failure goes to the exception display.
            try {
                ScrollBarChange();
            } catch (const std::exception& error) {
                ShowException(error);
            }
        });
}

void TOrvoThumbs::ComputeCellSize() {
    // Spacing on both sides of the thumbnail, plus a caption band below it. Thumb 100×100, spacing
    // 4 and TextHeight 14 give cells of 108×122.
    SetDefaultColWidth(Checked::Add(Checked::Mul<qint32>(2, CellSpacing), ThumbWidth));
    SetDefaultRowHeight(
        Checked::Add(Checked::Add(Checked::Mul<qint32>(2, CellSpacing), ThumbHeight), TextHeight));
}

void TOrvoThumbs::ComputeCellCount() {
    // Counts are only set when they change, which avoids resetting the base grid on every resize.
    const int cols = CellsAcross(viewport()->width(), DefaultColWidth());
    if (cols != ColCount())
        SetColCount(cols);
    const int rows = CellsAcross(viewport()->height(), DefaultRowHeight());
    if (rows != RowCount())
        SetRowCount(rows);
    // The number of slots on one page, e.g. 3 rows × 4 columns = 12.
    VisibleCells = Checked::Mul(RowCount(), ColCount());
}

int TOrvoThumbs::TotalRows() const {
    // Zero columns returns 0 instead of dividing by zero.
    if (ColCount() == 0)
        return 0;
    return RoundUp(static_cast<double>(ThumbList->Count()) / ColCount());
}

void TOrvoThumbs::ComputeScrollBar() {
    RequireScrollBar();
    // Rows beyond one page, which is also the largest top row. With 7 total rows and 3 visible the
    // span is 4, and a value of 6 is pulled back to 4 before the maximum is set.
    const int span = Checked::Sub(TotalRows(), RowCount());
    FScrollBar->setEnabled(span > 0);
    if (span < FScrollBar->value())
        FScrollBar->setValue(std::max(span, FScrollBar->minimum()));
    // A list that fits on one page leaves the maximum at 0 and the bar disabled.
    FScrollBar->setMaximum(std::max(span, 0));
}

void TOrvoThumbs::ListIndex2Cells(int Index, int& ACol, int& ARow) const {
    // Position relative to the page start. With 4 columns and ViewStart 8, index 13 gives offset
    // 5, which is row 1, column 1. CellsAcross keeps the column count at 1 or more.
    const int offset = Checked::Sub(Index, ThumbList->ViewStart);
    ARow = offset / ColCount();
    ACol = offset % ColCount();
}

void TOrvoThumbs::AssignThumbsToCells() {
    RequireScrollBar();
    TBusyCursor busy;
    // Scroll value 2 with 4 columns starts the page at entry 8.
    ThumbList->ViewStart = Checked::Mul(FScrollBar->value(), ColCount());
    for (int i = 0; i < VisibleCells; ++i) {
        const int index = Checked::Add(ThumbList->ViewStart, i);
        int col = 0;
        int row = 0;
        ListIndex2Cells(index, col, row);
        // Skips offsets that would land outside the grid.
        if (col >= ColCount() || row >= RowCount())
            continue;
        if (index < ThumbList->Count()) {
            SetObjects(col, row, ThumbList->Items(index));
            ThumbList->ViewEnd = index;
        } else {
            // Slots past the end of the list are emptied, so no pointer from a previous page stays
            // in a cell.
            SetObjects(col, row, nullptr);
        }
    }
}

void TOrvoThumbs::ScrollBarChange() {
    // An empty list is not paged, but OnScroll is still raised.
    if (ThumbList && ThumbList->Count() > 0)
        AssignThumbsToCells();
    if (OnScroll)
        OnScroll(this);
}

void TOrvoThumbs::SetThumbWidth(int Width) {
    ThumbWidth = Width;
    // All three setters go through ApplyCellSize, which throws when no scroll bar is set.
    ApplyCellSize();
}

void TOrvoThumbs::SetThumbHeight(int Height) {
    ThumbHeight = Height;
    ApplyCellSize();
}

void TOrvoThumbs::SetCellSpacing(int Value) {
    CellSpacing = Value;
    ApplyCellSize();
}

void TOrvoThumbs::ApplyCellSize() {
    // The steps run in order: cell size, then cell counts, then the scroll bar range, then the
    // page contents. Each step reads the result of the one before.
    ComputeCellSize();
    ComputeCellCount();
    ComputeScrollBar();
    if (ThumbList->Count() > 0)
        AssignThumbsToCells();
}

namespace {

// LoadOrigSize shows a picture at its own size when it fits its box, as the
// service's thumbnails do; a larger one (a thumbnail saved at a larger size,
// or a hostile one) is shrunk to the box instead of spilling over its cell.
std::unique_ptr<TBitmap> MakeViewerPicture(const QString& FileName, bool Original, int Width, int Height) {
    if (Original) {
        const QSize size = ReadPictureSize(FileName); // the header only; invalid when it does not tell
        if (!size.isValid() || (size.width() <= Width && size.height() <= Height))
            return LoadBitmapFromFile(FileName);
    }
    // Too large, or of unknown size when Original is false: the picture is scaled to the box with
    // the viewer's filter.
    return LoadThumbnailBitmap(FileName, Width, Height, ViewerFilter);
}

} // namespace

std::unique_ptr<TBitmap> TOrvoThumbs::LoadThumbnail(const QString& FileName, int Width, int Height) {
    // A missing file returns nullptr rather than throwing; only a box size below 1 throws.
    if (!FileExistsMsg(FileName))
        return nullptr;
    if (Width < 1 || Height < 1)
        throw EOrvoError(QStringLiteral("Invalid thumb size!"));
    std::unique_ptr<TBitmap> picture = MakeViewerPicture(FileName, LoadOrigSize, Width, Height);
    // A failed load is logged only when Log is set, and the null result is still returned.
    if (!picture && Log)
        Log->AddError(QStringLiteral("Cannot load image!\r\n") + FileName);
    return picture;
}

// Loads the picture synchronously, unlike LoadFolder, and then refreshes the range and the page; a
// path that is not a file throws.
void TOrvoThumbs::AddPicture(const QString& FilePath) {
    if (!QFileInfo(FilePath).isFile())
        throw EOrvoError(QStringLiteral("Path does not exist."));
    auto entry = std::make_unique<TThumb>();
    entry->FileName = FilePath;
    entry->BMP = LoadThumbnail(FilePath, ThumbWidth, ThumbHeight);
    ThumbList->Add(std::move(entry));
    ComputeScrollBar();
    AssignThumbsToCells();
}

// The entries carry no bitmap; SetThumbnail or GenerateThumbs fills them in later. An empty list
// returns before the scroll bar is touched.
void TOrvoThumbs::AddPlaceholders(const QStringList& FilePaths) {
    if (FilePaths.isEmpty())
        return;
    for (const QString& path : FilePaths) {
        auto entry = std::make_unique<TThumb>();
        entry->FileName = path;
        ThumbList->Add(std::move(entry));
    }
    ComputeScrollBar();
    AssignThumbsToCells();
}

void TOrvoThumbs::SetThumbnail(int Index, const QString& FileName, std::unique_ptr<TBitmap> Picture) {
    // Rejected pictures are destroyed when Picture goes out of scope.
    if (!ThumbList || Index < 0 || Index >= ThumbList->Count())
        return;
    TThumb* entry = ThumbList->Items(Index);
    // A different name means the list was refilled after the picture was requested, so the picture
    // belongs to another entry.
    if (entry->FileName != FileName)
        return;
    entry->BMP = std::move(Picture);
    const int viewStart = ThumbList->ViewStart;
    // Only an entry on the current page needs a repaint; update() queues it rather than painting
    // at once.
    if (viewStart >= 0 && Index >= viewStart && Index < viewStart + VisibleCells) {
        int col = 0;
        int row = 0;
        ListIndex2Cells(Index, col, row);
        viewport()->update(CellRect(col, row));
    }
}

int TOrvoThumbs::ThumbnailFilter() {
    return ViewerFilter;
}

TOrvoThumbs::TThumbnailMaker TOrvoThumbs::ThumbnailMaker() const {
    // Size and mode are captured by value when the maker is made, so it reads no viewer member
    // later and ignores later size changes.
    return [original = LoadOrigSize, width = ThumbWidth, height = ThumbHeight](const QString& FileName) {
        return MakeViewerPicture(FileName, original, width, height);
    };
}

void TOrvoThumbs::GenerateThumbs(int StartFrom) {
    ORVO_ASSERT(StartFrom >= 0 && StartFrom < ThumbList->Count(), UnitName);
    // Covers entries from StartFrom up to StartFrom + ColCount, limited to the last entry; entries
    // that already have a bitmap are skipped.
    const int last = std::min(Checked::Add(StartFrom, ColCount()), ThumbList->Count() - 1);
    for (int index = StartFrom; index <= last; ++index) {
        TThumb* entry = ThumbList->Items(index);
        if (!entry->BMP)
            entry->BMP = LoadThumbnail(entry->FileName, ThumbWidth, ThumbHeight);
    }
}

bool TOrvoThumbs::HasThumb(int Index) const {
    ORVO_ASSERT(Index >= 0, UnitName);
    ORVO_ASSERT(Index < ThumbList->Count(), UnitName);
    return ThumbList->Items(Index)->BMP != nullptr;
}

const TThumb& TOrvoThumbs::Thumb(int Index) const {
    ORVO_ASSERT(Index >= 0, UnitName);
    ORVO_ASSERT(Index < ThumbList->Count(), UnitName);
    return *ThumbList->Items(Index);
}

ThumbPtr TOrvoThumbs::GetPhumb(int ACol, int ARow) const {
    // Null when the cell holds no object or an object of another type.
    return dynamic_cast<ThumbPtr>(Objects(ACol, ARow));
}

ThumbPtr TOrvoThumbs::GetSelectedPhumb() const {
    // The cell at the selection's top-left corner.
    const TGridRect sel = Selection();
    return GetPhumb(sel.Left, sel.Top);
}

QString TOrvoThumbs::SelectedFile() const {
    const ThumbPtr entry = GetSelectedPhumb();
    return entry ? entry->FileName : QString();
}

void TOrvoThumbs::ClearCell(int ACol, int ARow) {
    // Painting the background colour blanks the cell.
    FillCell(ACol, ARow, Color());
}

void TOrvoThumbs::ClearRow(int ARow) {
    for (int c = 0; c < ColCount(); ++c)
        ClearCell(c, ARow);
}

QString TOrvoThumbs::Statistics() const {
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    // ViewStart is shown 1-based, so -1 (no page) appears as 0.
    text += QStringLiteral("ViewStart: ") + Int2Str(ThumbList->ViewStart + 1) + QStringLiteral("th") + crlf;
    text += QStringLiteral("ViewEnd  : ") + Int2Str(ThumbList->ViewEnd + 1) + QStringLiteral("th") + crlf;
    text += QStringLiteral("VisibleCells: ") + Int2Str(VisibleCells) + crlf;
    text += QStringLiteral("TotalRows: ") + Int2Str(TotalRows()) + crlf;
    text += QStringLiteral("ColCount: ") + Int2Str(ColCount()) + crlf;
    text += QStringLiteral("RowCount: ") + Int2Str(RowCount()) + crlf;
    text += crlf;
    text += QStringLiteral("Current RAM: ") + FormatBytes(2, ThumbList->GetTotalRamSize()) + crlf;
    text += QStringLiteral("MaxRamSize: ") + FormatBytes(2, ThumbList->MaxRamSize) + crlf;
    text += crlf;
    text += QStringLiteral("ThumbWidth: ") + Int2Str(ThumbWidth) + crlf;
    text += QStringLiteral("ThumbHeight: ") + Int2Str(ThumbHeight) + crlf;
    text += QStringLiteral("CellSpacing: ") + Int2Str(CellSpacing) + crlf;
    text += QStringLiteral("TextHeight: ") + Int2Str(TextHeight) + crlf;
    return text;
}

// --- Drawing ---

void TOrvoThumbs::DrawCell(int ACol, int ARow, const QRect& ARect, TGridDrawState AState) {
    // The base grid paints first; the thumbnail and caption are drawn over it.
    TEnhStrGrid::DrawCell(ACol, ARow, ARect, AState);
    ORVO_ASSERT(ACol >= 0, UnitName);
    ORVO_ASSERT(ARow >= 0, UnitName);
    if (!ThumbList || ThumbList->Count() == 0 || ACol >= ColCount() || ARow >= RowCount())
        return;
    const ThumbPtr entry = GetPhumb(ACol, ARow);
    if (!entry || !entry->BMP)
        return;
    TGridCanvas& canvas = Canvas();
    const TBitmap& picture = *entry->BMP;
    // Centred over the whole cell, caption band included, and not clipped to the cell.
    const int x = ARect.left() + (DefaultColWidth() - picture.Width()) / 2;
    const int y = ARect.top() + (DefaultRowHeight() - picture.Height()) / 2;
    // 24-bit images are drawn as they are; other formats are converted for display first.
    if (picture.PixelFormat() == TPixelFormat::pf24bit)
        canvas.Painter->drawImage(QPoint(x, y), picture.Image());
    else
        canvas.Painter->drawImage(QPoint(x, y), picture.ToDisplayImage());

    const QString caption = ExtractOnlyName(entry->FileName);
    const int width = canvas.TextWidth(caption);
    // A caption narrower than the cell is centred; a wider one starts 6 pixels in, and TextRect
    // cuts it at the cell width.
    const int tx =
        width < DefaultColWidth() ? ARect.left() + (DefaultColWidth() - width) / 2 : ARect.left() + 6;
    const int bottom = ARect.top() + ARect.height();
    // The caption sits at the bottom of the cell, 1 pixel above its lower edge.
    const int ty = bottom - TextHeight - 1;
    canvas.TextRect(QRect(ARect.left(), ty, ARect.width(), bottom - ty), tx, ty, caption);
}

void TOrvoThumbs::RedrawCell(int ACol, int ARow) {
    // Repaints immediately, unlike the queued update used by SetThumbnail.
    RepaintCell(ACol, ARow);
}

// --- Size and paging ---

void TOrvoThumbs::Resize() {
    // The list can still be unset during construction, hence the check.
    TEnhStrGrid::Resize();
    if (!ThumbList)
        return;
    ComputeCellCount();
    // Exceptions cannot leave an event handler: without a scroll bar there is
    // no page to assign yet.
    if (ThumbList->Count() > 0 && FScrollBar) {
        ComputeScrollBar();
        AssignThumbsToCells();
    }
}

void TOrvoThumbs::StepScrollBar(int Rows) {
    // Positive Rows move down; the bar clamps the target to its range.
    if (FScrollBar && Rows != 0)
        MoveScrollBarTo(FScrollBar->value() + Rows);
}

// Moves the scroll bar as the user's own dragging would: the owner's scroll
// handler hears the action too (the main window fetches more pictures there).
void TOrvoThumbs::MoveScrollBarTo(int Position) {
    if (!FScrollBar)
        return;
    // With tracking on, the slider reports the move as an action itself.
    FScrollBar->setSliderPosition(Position);
    // Without tracking, only the explicit action below notifies the owner's handler.
    if (!FScrollBar->hasTracking())
        FScrollBar->triggerAction(QAbstractSlider::SliderMove);
}

void TOrvoThumbs::wheelEvent(QWheelEvent* event) {
    // A standard wheel notch is 120 units. The remainder carries over so that high-resolution
    // wheels add up; two events of 60 give 0 steps, then 1. Integer division truncates toward
    // zero, so -90 gives no step and is kept.
    FWheelRemainder += event->angleDelta().y();
    const int steps = FWheelRemainder / 120;
    FWheelRemainder -= steps * 120;
    // A positive delta means the wheel moved away from the user, which scrolls up toward lower
    // rows.
    StepScrollBar(-steps);
    event->accept();
}

void TOrvoThumbs::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_PageDown:
        // A page is RowCount rows.
        StepScrollBar(RowCount());
        return;
    case Qt::Key_PageUp:
        StepScrollBar(-RowCount());
        return;
    case Qt::Key_Down:
        // Arrow keys scroll only at the top or bottom edge; inside the page the base grid moves
        // the cursor.
        if (Row() == RowCount() - 1) {
            StepScrollBar(1);
            return;
        }
        break;
    case Qt::Key_Up:
        if (Row() == 0) {
            StepScrollBar(-1);
            return;
        }
        break;
    case Qt::Key_Home:
        // Ctrl+Home and Ctrl+End jump to the first or last page; without Ctrl, or without a bar,
        // the key goes to the base grid.
        if (ctrl && FScrollBar) {
            MoveScrollBarTo(FScrollBar->minimum());
            return;
        }
        break;
    case Qt::Key_End:
        if (ctrl && FScrollBar) {
            MoveScrollBarTo(FScrollBar->maximum());
            return;
        }
        break;
    default:
        break;
    }
    TEnhStrGrid::keyPressEvent(event);
}

// --- Folder loading ---

void TOrvoThumbs::LoadFolder(const QString& Dir) {
    RequireScrollBar();
    if (!FolderExists(Dir))
        throw EOrvoError(QStringLiteral("Path does not exist."));
    // Clear bumps the generation, so results from the old loader are rejected from this point.
    Clear();
    FScrollBar->setValue(0);
    std::unique_ptr<QStringList> files = ListFilesOf(Dir, FolderMasks, true, false);
    // A null result is treated as an empty folder.
    if (!files)
        files = std::make_unique<QStringList>();
    for (const QString& file : *files) {
        auto entry = std::make_unique<TThumb>();
        entry->FileName = file;
        ThumbList->Add(std::move(entry));
    }
    ORVO_ASSERT_MSG(Progress, QStringLiteral("The thumb viewer needs a progress bar"), UnitName);
    // The maximum is read from files before the list is moved to the loader.
    Progress->setMaximum(Checked::Cast<int>(files->size()));
    Progress->setValue(0);
    ComputeScrollBar();
    // The old loader is destroyed before the new one is made, so two loaders never share this
    // viewer.
    FBkgThread.reset();
    FBkgThread = std::make_unique<TBkgImgLoader>(this);
    // The id is captured in the handler below, so failures from a replaced loader can be told
    // apart.
    const quint64 loaderId = FBkgThread->Id();
    connect(
        FBkgThread.get(), &TBkgImgLoader::FileFailed, this,
        [this, loaderId](int, const QString&, const QString& reason) { LoaderFileFailed(loaderId, reason); },
        Qt::QueuedConnection);
    FBkgThread->FileList = std::move(files);
    FBkgThread->ThumbWidth = ThumbWidth;
    FBkgThread->ThumbHeight = ThumbHeight;
    FBkgThread->ResamplerQual = ViewerFilter;
    // Ties the loader to the list it was started for; a later Clear makes its results stale.
    FBkgGeneration = FListGeneration;
    FBkgThread->Start(QThread::LowPriority);
    // Shows the empty entries at once; pictures arrive later through TThumbnailReadyEvent.
    AssignThumbsToCells();
}

bool TOrvoThumbs::event(QEvent* event) {
    // The loader's notification is handled here and never passed to the base grid; exceptions
    // cannot leave an event handler, so they are shown instead.
    if (event->type() == TThumbnailReadyEvent::EventType) {
        try {
            WMThumbnailReady(static_cast<TThumbnailReadyEvent*>(event)->LoaderId);
        } catch (const std::exception& error) {
            ShowException(error);
        }
        return true;
    }
    return TEnhStrGrid::event(event);
}

bool TOrvoThumbs::IsCurrentLoader(quint64 LoaderId) const {
    // A replaced loader, or one whose list was cleared or refilled since it
    // started, has nothing that belongs to an entry any more.
    return FBkgThread && FBkgThread->Id() == LoaderId && FBkgGeneration == FListGeneration && ThumbList;
}

void TOrvoThumbs::WMThumbnailReady(quint64 LoaderId) {
    // A notification from a replaced loader has nothing of ours to take.
    if (!FBkgThread || FBkgThread->Id() != LoaderId)
        return;
    // The picture is popped even when stale, so the loader's queue still moves on.
    TReadyThumb ready = FBkgThread->PopPicture();
    // The picture of a cleared list is released here.
    if (!ready.Picture || !IsCurrentLoader(LoaderId))
        return;
    // Range and name checks match SetThumbnail's, guarding against a list that changed size or
    // order.
    if (ready.Index < 0 || ready.Index >= ThumbList->Count())
        return;
    TThumb* entry = ThumbList->Items(ready.Index);
    if (entry->FileName != ready.FileName)
        return;
    entry->BMP = std::move(ready.Picture);
    const int viewStart = ThumbList->ViewStart;
    if (viewStart >= 0 && ready.Index >= viewStart && ready.Index < viewStart + VisibleCells) {
        int col = 0;
        int row = 0;
        ListIndex2Cells(ready.Index, col, row);
        RedrawCell(col, row);
    }
    // Progress counts only accepted pictures.
    if (Progress) {
        Progress->setValue(Progress->value() + 1);
        Progress->repaint();
    }
}

void TOrvoThumbs::LoaderFileFailed(quint64 LoaderId, const QString& Reason) {
    if (!IsCurrentLoader(LoaderId))
        return;
    // Each failure is queued first, so one that arrives while a box is open is still shown later.
    FLoadFailures.push_back({LoaderId, Reason});
    // The box on screen runs its own event loop, which delivers the next
    // failures here; they wait their turn so that boxes never pile up.
    if (FShowingLoadFailure)
        return;
    FShowingLoadFailure = true;
    // Tracks whether the viewer survives each box.
    const QPointer<TOrvoThumbs> alive(this);
    while (!FLoadFailures.empty()) {
        const TLoadFailure failure = std::move(FLoadFailures.front());
        FLoadFailures.pop_front();
        // A failure becomes stale if a new folder load started while an earlier box was open.
        if (!IsCurrentLoader(failure.LoaderId))
            continue;
        // A drag in progress would hold the mouse while the box is up.
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        ShowException(EOrvoError(failure.Reason));
        // The box's event loop may have closed the window and the viewer with it.
        if (!alive)
            return;
    }
    // Reached only when the viewer is still alive, so the next failure can open a box again.
    FShowingLoadFailure = false;
}
