/*
 * Tests the thumb viewer's grid: how the default 128x72 box gives a cell size, and how the client
 * size gives column and row counts. Paging moves the external scroll bar and changes which entries
 * fill the fixed cells, rather than scrolling the grid. It also covers AddPicture and
 * GenerateThumbs on good, broken and missing files, the pixels painted for a cell and its caption,
 * and the Statistics text. All tests use the ViewerTest fixture's Viewer, ScrollBar and file
 * helpers.
 */
#include "ViewerFixtures.h"

#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"
#include "foundation/OrvoTPU.h"
#include "controls/OrvoLogView.h"
#include "graphics/cGraphics.h"

#include <QApplication>
#include <QTest>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {

// The cell adds the spacing of 2 on each side: 128 + 4 = 132 wide, and 72 + 13 (caption) + 4 = 89
// high.
TEST_F(ViewerTest, CellsOf128x72BoxesAre132x89) {
    EXPECT_EQ(Viewer->TextHeight, 13);
    EXPECT_EQ(Viewer->TextHeight, QFontMetrics(Viewer->font()).height());
    EXPECT_EQ(Viewer->DefaultColWidth(), 132);
    EXPECT_EQ(Viewer->DefaultRowHeight(), 89);
    EXPECT_EQ(Viewer->FixedRows(), 0);
    EXPECT_EQ(Viewer->FixedCols(), 0);
}

// Counts round half to even: 2.5 gives 2 and 3.5 gives 4, and any other fraction rounds to the
// nearest whole. VisibleCells is always the product of the two counts.
TEST_F(ViewerTest, CellCountRoundsHalfToEven) {
    struct TCase {
        int Width;
        int Height;
        int Cols;
        int Rows;
    };
    const TCase cases[] = {
        {330, 222, 2, 2}, // 2.5 cells across; 2.49 down
        {462, 223, 4, 3}, // 3.5 across; 2.51 down
        {211, 142, 2, 2}, // 1.6 across, the second column 0.4 outside; 1.6 down
        {185, 133, 1, 1}, // 1.4 across and down
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Width);
        SetClientSize(c.Width, c.Height);
        EXPECT_EQ(Viewer->ColCount(), c.Cols);
        EXPECT_EQ(Viewer->RowCount(), c.Rows);
        EXPECT_EQ(Viewer->VisibleCells, c.Cols * c.Rows);
    }
}

// The minimum width of 60 is under half a cell and would round to 0 columns; the count is kept at
// least 1.
TEST_F(ViewerTest, AViewerSmallerThanOneCellStillShowsOne) {
    Viewer->resize(Viewer->minimumSize());
    EXPECT_EQ(Viewer->width(), 60);
    EXPECT_EQ(Viewer->ColCount(), 1);
    EXPECT_EQ(Viewer->RowCount(), 1);
    EXPECT_EQ(Viewer->VisibleCells, 1);
}

// With no entries, ViewStart and ViewEnd are -1, while Statistics prints them as 0th: it shows
// each index plus one, as StatisticsText's 1th for index 0 confirms.
TEST_F(ViewerTest, EmptyViewer) {
    Viewer->ComputeScrollBar();
    EXPECT_EQ(Viewer->TotalRows(), 0);
    EXPECT_FALSE(ScrollBar->isEnabled());
    EXPECT_EQ(ScrollBar->maximum(), 0);
    EXPECT_EQ(ScrollBar->value(), 0);
    EXPECT_EQ(Viewer->SelectedFile(), "");
    EXPECT_EQ(Viewer->ThumbList->ViewStart, -1);
    EXPECT_EQ(Viewer->ThumbList->ViewEnd, -1);
    EXPECT_TRUE(Viewer->Statistics().startsWith("ViewStart: 0th\r\nViewEnd  : 0th\r\n"));
}

// 10 entries in 4 columns make 3 rows; with 2 rows shown, the scroll maximum is 3 - 2 = 1. One
// step moves by a whole row, so ViewStart becomes 4 and ViewEnd stops at the last entry, 9. Cells
// 6 and 7 stay empty, and entry 9 maps to (9 - 4) = 5, which is column 1, row 1.
TEST_F(ViewerTest, TenEntriesOnFourByTwoCellsPageByRows) {
    SetClientSize(4 * 132, 2 * 89);
    ASSERT_EQ(Viewer->VisibleCells, 8);
    AddPictures(10);
    EXPECT_EQ(Viewer->TotalRows(), 3);
    EXPECT_EQ(ScrollBar->maximum(), 1);
    EXPECT_TRUE(ScrollBar->isEnabled());
    EXPECT_EQ(Viewer->ThumbList->ViewEnd, 7);

    int scrolled = 0;
    // OnScroll is expected once per change of the scroll bar's value.
    Viewer->OnScroll = [&scrolled](QObject*) { ++scrolled; };
    ScrollBar->setValue(1);
    EXPECT_EQ(scrolled, 1);
    EXPECT_EQ(Viewer->ThumbList->ViewStart, 4);
    EXPECT_EQ(Viewer->ThumbList->ViewEnd, 9);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const ThumbPtr shown = Viewer->GetPhumb(i % 4, i / 4);
        if (i < 6)
            EXPECT_EQ(shown, Viewer->ThumbList->Items(4 + i));
        else
            EXPECT_EQ(shown, nullptr);
    }
    int col = -1;
    int row = -1;
    Viewer->ListIndex2Cells(9, col, row);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);

    Viewer->SetSelection({1, 1, 1, 1});
    EXPECT_EQ(Viewer->SelectedFile(), Viewer->ThumbList->Items(9)->FileName);

    Viewer->Clear();
    Viewer->ComputeScrollBar();
    EXPECT_EQ(ScrollBar->value(), 0);
    EXPECT_EQ(ScrollBar->maximum(), 0);
    EXPECT_FALSE(ScrollBar->isEnabled());
    EXPECT_EQ(Viewer->GetPhumb(0, 0), nullptr);
}

TEST_F(ViewerTest, EightEntriesOnFourByTwoCellsNeedNoScrolling) {
    SetClientSize(4 * 132, 2 * 89);
    AddPictures(8);
    EXPECT_EQ(ScrollBar->maximum(), 0);
    EXPECT_FALSE(ScrollBar->isEnabled());
}

// One wheel notch (-120) moves one row. PageDown adds 2 and is clamped at 3. Down or Up scrolls
// only when the selection sits in the bottom or top shown row. TopRow stays 0 throughout. Each of
// the six moves, counting the wheel, must trigger one scroll bar action.
TEST_F(ViewerTest, WheelAndKeysMoveTheExternalScrollBar) {
    SetClientSize(4 * 132, 2 * 89);
    AddPictures(20); // 5 rows, 2 shown: positions 0..3
    ASSERT_EQ(ScrollBar->maximum(), 3);
    // The owner's scroll handler must hear the wheel and the keys like a drag.
    QSignalSpy actions(ScrollBar, &QScrollBar::actionTriggered);
    const QPointF at(10, 10);
    QWheelEvent down(at, Viewer->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewer->viewport(), &down);
    EXPECT_EQ(ScrollBar->value(), 1);
    EXPECT_EQ(Viewer->ThumbList->ViewStart, 4);
    EXPECT_EQ(Viewer->TopRow(), 0);

    QTest::keyClick(Viewer, Qt::Key_PageDown);
    EXPECT_EQ(ScrollBar->value(), 3);
    QTest::keyClick(Viewer, Qt::Key_PageUp);
    EXPECT_EQ(ScrollBar->value(), 1);
    Viewer->SetSelection({0, 1, 0, 1});
    QTest::keyClick(Viewer, Qt::Key_Down);
    EXPECT_EQ(ScrollBar->value(), 2);
    Viewer->SetSelection({0, 0, 0, 0});
    QTest::keyClick(Viewer, Qt::Key_Up);
    EXPECT_EQ(ScrollBar->value(), 1);
    QTest::keyClick(Viewer, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(ScrollBar->value(), 3);
    EXPECT_EQ(Viewer->TopRow(), 0);
    EXPECT_EQ(actions.count(), 6);
}

// The existence check comes before the entry is added, so nothing is left in the list.
TEST_F(ViewerTest, AddPictureOfAMissingFileAddsNothing) {
    try {
        Viewer->AddPicture(FilePath("missing.jpg"));
        FAIL() << "no exception";
    } catch (const EOrvoError& e) {
        EXPECT_EQ(e.Message(), "Path does not exist.");
    }
    EXPECT_EQ(Viewer->ThumbList->Count(), 0);
}

// The selection is placed in the other cell, so cell (0,0) is painted unselected and every pixel
// in it must equal the background.
TEST_F(ViewerTest, AddPictureOfAnUndecodableFileKeepsAnEmptyEntry) {
    SetClientSize(2 * 132, 89);
    WriteGarbage(FilePath("broken.jpg"));
    Viewer->SetSelection({1, 0, 1, 0});
    Viewer->AddPicture(FilePath("broken.jpg"));
    ASSERT_EQ(Viewer->ThumbList->Count(), 1);
    EXPECT_FALSE(Viewer->HasThumb(0));
    EXPECT_EQ(Viewer->GetPhumb(0, 0), Viewer->ThumbList->Items(0));

    // The cell shows nothing, not even a caption.
    const QImage shot = Viewer->viewport()->grab().toImage();
    const QRect cell = Viewer->CellRect(0, 0);
    const QRgb background = Viewer->Color().rgb();
    int other = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            other += shot.pixel(x, y) != background;
    EXPECT_EQ(other, 0);
}

// Verbosity 0 still records load failures: only the broken file appears in the log, and the good
// one leaves no line.
TEST_F(ViewerTest, AnAttachedLogRecordsPicturesThatCannotBeLoaded) {
    TRichLog log(Host.get());
    log.SetVerbosity(0);
    Viewer->Log = &log;
    WriteGarbage(FilePath("broken.jpg"));
    WriteJpeg(FilePath("fine.jpg"), 8, 8);
    Viewer->AddPicture(FilePath("fine.jpg"));
    Viewer->AddPicture(FilePath("broken.jpg"));
    const QString text = log.toPlainText();
    EXPECT_TRUE(text.contains("Cannot load image!")) << text.toStdString();
    EXPECT_TRUE(text.contains(FilePath("broken.jpg")));
    EXPECT_FALSE(text.contains("fine.jpg"));
}

// Setting a zero width is accepted and gives a 4-pixel column, which is only the spacing. The
// error comes only when a picture is scaled, and then no entry is kept.
TEST_F(ViewerTest, ZeroThumbWidthIsAcceptedUntilAPictureLoads) {
    Viewer->SetThumbWidth(0);
    EXPECT_EQ(Viewer->DefaultColWidth(), 4);
    WriteJpeg(FilePath("a.jpg"), 10, 10);
    try {
        Viewer->AddPicture(FilePath("a.jpg"));
        FAIL() << "no exception";
    } catch (const EOrvoError& e) {
        EXPECT_EQ(e.Message(), "Invalid thumb size!");
    }
    EXPECT_EQ(Viewer->ThumbList->Count(), 0);
}

// Each operation that pages needs the scroll bar, and each one refuses without it.
TEST_F(ViewerTest, PagingWithoutScrollBarIsAnError) {
    Viewer->SetScrollBar(nullptr);
    for (const auto& step : {std::function<void()>([this] { Viewer->ComputeScrollBar(); }),
                             std::function<void()>([this] { Viewer->AssignThumbsToCells(); }),
                             std::function<void()>([this] { Viewer->SetThumbHeight(50); })}) {
        try {
            step();
            ADD_FAILURE() << "no exception";
        } catch (const EOrvoError& e) {
            EXPECT_EQ(e.Message(), "Scrollbar not assigned");
        }
    }
}

// From a start index, GenerateThumbs loads ColCount + 1 entries: with 4 columns, entries 0 to 4. A
// start equal to Count, and a negative index passed to HasThumb, both fail as assertions.
TEST_F(ViewerTest, GenerateThumbsFillsColCountPlusOneEntries) {
    SetClientSize(4 * 132, 2 * 89);
    for (int i = 0; i < 10; ++i) {
        auto entry = std::make_unique<TThumb>();
        entry->FileName = FilePath(QStringLiteral("g%1.jpg").arg(i));
        WriteJpeg(entry->FileName, 20, 20);
        Viewer->ThumbList->Add(std::move(entry));
    }
    Viewer->GenerateThumbs(0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Viewer->HasThumb(i), i <= 4) << i;
    EXPECT_THROW(Viewer->GenerateThumbs(10), EAssertionFailed);
    EXPECT_THROW(Viewer->HasThumb(-1), EAssertionFailed);
}

// With LoadOrigSize a picture that fits its box keeps its own size, as the
// service's thumbnails do; a larger one is shrunk to the box like any other,
// so that it never spills over its cell.
TEST_F(ViewerTest, ThumbnailsFitTheBoxUnlessOriginalSizeIsKept) {
    // Into 128x72, wide.jpg scales by 0.32 to 128x32 whether or not LoadOrigSize is set. small.jpg
    // keeps 100x50 with LoadOrigSize, or is scaled by 1.28 to 128x64 without it. index follows the
    // list, because each AddPicture appends a new entry.
    WriteJpeg(FilePath("wide.jpg"), 400, 100);
    WriteJpeg(FilePath("small.jpg"), 100, 50);
    const struct {
        const char* Name;
        const char* File;
        bool OriginalSize;
        QSize Shown;
    } cases[] = {
        {"resampled into the box", "wide.jpg", false, {128, 32}},
        {"own size, larger than the box: shrunk", "wide.jpg", true, {128, 32}},
        {"own size, within the box: kept", "small.jpg", true, {100, 50}},
        {"resampled, within the box: filled", "small.jpg", false, {128, 64}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Viewer->LoadOrigSize = c.OriginalSize;
        Viewer->AddPicture(FilePath(c.File));
        const TBitmap& shown = *Viewer->Thumb(index++).BMP;
        EXPECT_EQ(QSize(shown.Width(), shown.Height()), c.Shown);
    }
}

// RAM counts the file name at two bytes a character, plus 8, plus the bitmap. Positions print as
// index plus one, so the single entry shows as 1th.
TEST_F(ViewerTest, StatisticsText) {
    SetClientSize(4 * 132, 2 * 89);
    WriteJpeg(FilePath("stat.jpg"), 128, 64);
    Viewer->AddPicture(FilePath("stat.jpg"));
    // 128 x 64 at 3 bytes a pixel, rows already a multiple of 4, plus the headers.
    const qint32 ram = 2 * static_cast<qint32>(FilePath("stat.jpg").size()) + 8 + 54 + 64 * 128 * 3;
    EXPECT_EQ(Viewer->ThumbList->GetTotalRamSize(), ram);
    EXPECT_EQ(Viewer->Statistics(),
              "ViewStart: 1th\r\nViewEnd  : 1th\r\nVisibleCells: 8\r\nTotalRows: 1\r\nColCount: 4\r\n"
              "RowCount: 2\r\n\r\nCurrent RAM: " +
                  FormatBytes(2, ram) +
                  "\r\nMaxRamSize: 5 MB\r\n\r\nThumbWidth: 128\r\nThumbHeight: 72\r\n"
                  "CellSpacing: 2\r\nTextHeight: 13\r\n");
}

// A picture whose every pixel tells where it came from: red = x, green = y.
QImage PositionCoded(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x, y, 77));
    return image;
}

// A picture larger than its cell, kept at its own size, used to spill over the
// cells around it: it is now shrunk into its box, which lies inside the cell.
TEST_F(ViewerTest, APictureLargerThanItsCellIsShrunkIntoIt) {
    // With LoadOrigSize, a 200x100 picture is still scaled by 0.64 to 128x64, which is inside both
    // the 132-pixel column and the 89-pixel row.
    SetClientSize(132, 89);
    ASSERT_EQ(Viewer->VisibleCells, 1);
    WriteImage(FilePath("p.bmp"), PositionCoded(200, 100), "BMP");
    Viewer->LoadOrigSize = true;
    Viewer->AddPicture(FilePath("p.bmp"));
    const TBitmap& shown = *Viewer->Thumb(0).BMP;
    EXPECT_EQ(QSize(shown.Width(), shown.Height()), QSize(128, 64));
    EXPECT_LE(shown.Width(), Viewer->DefaultColWidth());
    EXPECT_LE(shown.Height(), Viewer->DefaultRowHeight());
}

// The caption band of the first row is y 76 to 88: the 2-pixel spacing, the 72 box and 2 more
// spacing, then 13 of text height. The overlong name must start 6 to 8 pixels in and draw nothing
// in the second cell's band. The selection is in the third cell, so the first cell is painted
// unselected.
TEST_F(ViewerTest, ACaptionWiderThanTheCellStartsSixPixelsIn) {
    SetClientSize(3 * 132, 89);
    const QString name = FilePath("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.jpg");
    WriteJpeg(name, 16, 16, qRgb(255, 255, 255));
    Viewer->SetSelection({2, 0, 2, 0});
    Viewer->AddPicture(name);
    const QImage shot = Viewer->viewport()->grab().toImage();
    const QRgb background = Viewer->Color().rgb();
    int firstInk = -1;
    int inkPastCell = 0;
    for (int x = 0; x < shot.width() && firstInk < 0; ++x)
        for (int y = 76; y < 89; ++y)
            if (shot.pixel(x, y) != background) {
                firstInk = x;
                break;
            }
    for (int x = 133; x < 133 + 132; ++x)
        for (int y = 76; y < 89; ++y)
            inkPastCell += shot.pixel(x, y) != background;
    EXPECT_GE(firstInk, 6);
    EXPECT_LE(firstInk, 8);
    EXPECT_EQ(inkPastCell, 0);
}

// The file vanished between Add and GenerateThumbs. Its entry stays without a thumb, and exactly
// one box names the file.
TEST_F(ViewerTest, AMissingFileAtLoadTimeIsReportedAndGivesNoPicture) {
    auto entry = std::make_unique<TThumb>();
    entry->FileName = FilePath("gone.jpg");
    Viewer->ThumbList->Add(std::move(entry));
    TMessageRecorder recorder;
    Viewer->GenerateThumbs(0);
    EXPECT_FALSE(Viewer->HasThumb(0));
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_TRUE(recorder.Messages()[0].Text.contains("gone.jpg"));
}

} // namespace
