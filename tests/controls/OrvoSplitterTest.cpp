/*
 * Tests TOrvoSplitter in a 400 x 300 window laid out by hand, with a panel on the splitter's
 * aligned side and a main area on the other side. Build places the widgets for one alignment,
 * shows and activates the window, focuses a line edit and starts counting OnMoved. Press, MoveBy
 * and Release then send mouse events straight to the splitter, working out each position from the
 * press point in window coordinates so that drags stay right when the splitter itself moves. The
 * table of drag cases checks the panel bounds and splitter position after release. Other tests
 * cover the pattern line, live updating, MinSize clamping, AutoSnap, OnCanResize, Escape, a layout
 * and painting.
 */
#include "controls/OrvoSplitter.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using TAlign = TOrvoSplitter::TAlign;
using TStyle = TOrvoSplitter::TResizeStyle;

// A 400 x 300 window laid out by hand: a main area, a splitter and a panel on
// the splitter's side, the way docked controls sit.
class SplitterTest : public ::testing::Test {
  protected:
    // Every branch leaves the bottom 20 rows free for the Focus edit at y = 280 and puts a 3-pixel
    // splitter between the panel and the main area.
    void Build(TAlign align, TStyle style) {
        Window.resize(400, 300);
        Focus = new QLineEdit(&Window);
        Focus->setGeometry(0, 280, 50, 20);
        switch (align) {
        case TAlign::alLeft:
            // Left: the panel spans x 0 to 99, the splitter 100 to 102 and the main area 103 to
            // 399.
            Panel = AddPanel(QRect(0, 0, 100, 280));
            Splitter = new TOrvoSplitter(&Window);
            Splitter->setGeometry(100, 0, 3, 280);
            Main = AddPanel(QRect(103, 0, 297, 280));
            break;
        case TAlign::alRight:
            // Right: the main area spans 0 to 199, the splitter 200 to 202 and the panel 203 to
            // 399, so the panel is 197 wide.
            Main = AddPanel(QRect(0, 0, 200, 280));
            Splitter = new TOrvoSplitter(&Window);
            Splitter->setGeometry(200, 0, 3, 280);
            Panel = AddPanel(QRect(203, 0, 197, 280));
            break;
        case TAlign::alTop:
            Panel = AddPanel(QRect(0, 0, 400, 100));
            Splitter = new TOrvoSplitter(&Window);
            Splitter->setGeometry(0, 100, 400, 3);
            Main = AddPanel(QRect(0, 103, 400, 177));
            break;
        default:
            Main = AddPanel(QRect(0, 0, 400, 100));
            Splitter = new TOrvoSplitter(&Window);
            Splitter->setGeometry(0, 100, 400, 3);
            Panel = AddPanel(QRect(0, 103, 400, 177));
            break;
        }
        Splitter->SetAlign(align);
        Splitter->SetResizeStyle(style);
        Window.show();
        Window.activateWindow();
        // The window must be active for keyboard focus to reach the Focus edit, and the Escape
        // test sends its keys there.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
        Focus->setFocus();
        // The spy is created only after placing and aligning, so those steps do not count as
        // moves.
        Moved = std::make_unique<QSignalSpy>(Splitter, &TOrvoSplitter::OnMoved);
    }

    QWidget* AddPanel(const QRect& bounds) {
        auto* panel = new QWidget(&Window);
        panel->setGeometry(bounds);
        return panel;
    }

    void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        // The button that caused the event is always the left one; buttons gives the held state,
        // which is NoButton on release. The global point comes from the splitter's current
        // position.
        QMouseEvent event(type, pos, Splitter->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(Splitter, &event);
    }
    // The mouse moves over the window while an updating splitter moves under it,
    // so every position is worked out from where the drag began on the window.
    QPoint Local(int delta) const {
        const bool horizontal = Splitter->Align() == TAlign::alLeft || Splitter->Align() == TAlign::alRight;
        // Example: a left splitter at x = 100 pressed at Start (1, 1) gives DownInWindow (101, 1).
        // If an updating splitter has moved to 120, Local(20) is (121, 1) - (120, 0) = (1, 1), the
        // same window point as without the move.
        return DownInWindow + (horizontal ? QPoint(delta, 0) : QPoint(0, delta)) - Splitter->pos();
    }
    void Press() {
        // The press point is fixed in window coordinates before anything can move.
        DownInWindow = Splitter->pos() + Start;
        Mouse(QEvent::MouseButtonPress, Start, Qt::LeftButton);
    }
    // Moves by delta pixels along the splitter's axis, in two steps as a hand would.
    void MoveBy(int delta) {
        // The half-way step uses integer division, so Local(47 / 2) moves by 23 first.
        Mouse(QEvent::MouseMove, Local(delta / 2), Qt::LeftButton);
        Mouse(QEvent::MouseMove, Local(delta), Qt::LeftButton);
    }
    // NoButton because the left button is already up when the release arrives.
    void Release(int delta) { Mouse(QEvent::MouseButtonRelease, Local(delta), Qt::NoButton); }
    void Drag(int delta) {
        Press();
        MoveBy(delta);
        Release(delta);
    }

    QWidget Window;
    QLineEdit* Focus = nullptr;
    QWidget* Panel = nullptr;
    QWidget* Main = nullptr;
    TOrvoSplitter* Splitter = nullptr;
    std::unique_ptr<QSignalSpy> Moved;
    // (1, 1) lies inside the 3-pixel splitter whichever axis it runs along.
    const QPoint Start{1, 1};
    QPoint DownInWindow;
};

// The cursor follows the axis: horizontal split cursors for left and right, vertical for top, and
// setting the alignment back to right switches it again.
TEST_F(SplitterTest, DefaultsAreThoseOfTheControlLibrary) {
    TOrvoSplitter splitter(&Window);
    EXPECT_EQ(splitter.parentWidget(), &Window);
    EXPECT_EQ(splitter.Align(), TAlign::alLeft);
    EXPECT_EQ(splitter.width(), 3);
    EXPECT_EQ(splitter.MinSize(), 1);
    EXPECT_TRUE(splitter.AutoSnap());
    EXPECT_FALSE(splitter.Beveled());
    EXPECT_EQ(splitter.ResizeStyle(), TStyle::rsPattern);
    EXPECT_EQ(splitter.cursor().shape(), Qt::SplitHCursor);
    splitter.SetAlign(TAlign::alTop);
    EXPECT_EQ(splitter.cursor().shape(), Qt::SplitVCursor);
    splitter.SetAlign(TAlign::alRight);
    EXPECT_EQ(splitter.cursor().shape(), Qt::SplitHCursor);
}

// A drag of Delta pixels, released: the panel's bounds and the splitter's place afterwards.
struct DragCase {
    const char* Name;
    TAlign Align;
    TStyle Style;
    // Positive values move right or down, negative values left or up.
    int Delta;
    QRect Panel;
    QPoint SplitterPos;
};

class SplitterDragTest : public SplitterTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(SplitterDragTest, ReleaseAppliesTheNewSize) {
    const DragCase& c = GetParam();
    Build(c.Align, c.Style);
    Drag(c.Delta);
    EXPECT_EQ(Panel->geometry(), c.Panel);
    EXPECT_EQ(Splitter->pos(), c.SplitterPos);
    EXPECT_FALSE(Splitter->Dragging());
    // Only at least one move is required here, since the number of OnMoved signals varies with the
    // resize style.
    EXPECT_GE(Moved->count(), 1);
}

// For a right panel at x 203 and width 197, a drag of -50 gives width 247 at 400 - 247 = 153 with
// the splitter at 150. A drag of -350 gives width 547 at -147, with no limit from the main side. A
// drag of 196 leaves width 1, equal to the default MinSize, which AutoSnap takes to 0 at x 400. A
// drag of 300 would give -103, which is clamped and then snapped the same way. Bottom: a drag of
// -20 grows the panel at 103 with height 177 to y 83 and height 197.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, SplitterDragTest,
    ::testing::Values(
        DragCase{"LeftWidens", TAlign::alLeft, TStyle::rsPattern, 30, QRect(0, 0, 130, 280), QPoint(130, 0)},
        DragCase{"LeftNarrows", TAlign::alLeft, TStyle::rsLine, -40, QRect(0, 0, 60, 280), QPoint(60, 0)},
        // However little room the other side keeps, the panel gets the whole drag.
        DragCase{"RightWidensLeftwards", TAlign::alRight, TStyle::rsPattern, -50, QRect(153, 0, 247, 280),
                 QPoint(150, 0)},
        DragCase{"RightPastTheOtherSide", TAlign::alRight, TStyle::rsNone, -350, QRect(-147, 0, 547, 280),
                 QPoint(-150, 0)},
        DragCase{"RightNarrows", TAlign::alRight, TStyle::rsUpdate, 47, QRect(250, 0, 150, 280),
                 QPoint(247, 0)},
        DragCase{"RightSnapsToNothing", TAlign::alRight, TStyle::rsPattern, 196, QRect(400, 0, 0, 280),
                 QPoint(397, 0)},
        DragCase{"RightClampedThenSnapped", TAlign::alRight, TStyle::rsPattern, 300, QRect(400, 0, 0, 280),
                 QPoint(397, 0)},
        DragCase{"TopTaller", TAlign::alTop, TStyle::rsPattern, 20, QRect(0, 0, 400, 120), QPoint(0, 120)},
        DragCase{"BottomTaller", TAlign::alBottom, TStyle::rsPattern, -20, QRect(0, 83, 400, 197),
                 QPoint(0, 80)}),
    [](const ::testing::TestParamInfo<DragCase>& p) { return std::string(p.param.Name); });

// In pattern style only LineRect moves during the drag, from x 200 to 150. The panel keeps its
// bounds and no OnMoved fires until release.
TEST_F(SplitterTest, PatternDragShowsOnlyTheLineUntilRelease) {
    Build(TAlign::alRight, TStyle::rsPattern);
    Press();
    EXPECT_TRUE(Splitter->Dragging());
    EXPECT_TRUE(Splitter->LineVisible());
    EXPECT_EQ(Splitter->LineRect(), QRect(200, 0, 3, 280));
    MoveBy(-50);
    EXPECT_EQ(Splitter->LineRect(), QRect(150, 0, 3, 280));
    EXPECT_EQ(Panel->geometry(), QRect(203, 0, 197, 280));
    EXPECT_EQ(Moved->count(), 0);
    Release(-50);
    EXPECT_FALSE(Splitter->LineVisible());
    EXPECT_EQ(Panel->geometry(), QRect(153, 0, 247, 280));
    // Once for the size, once for the end of the drag.
    EXPECT_EQ(Moved->count(), 2);
}

// In update style the panel is already 120 wide during the drag, and no line is shown.
TEST_F(SplitterTest, UpdateStyleResizesWhileDragging) {
    Build(TAlign::alLeft, TStyle::rsUpdate);
    Press();
    MoveBy(20);
    EXPECT_EQ(Panel->width(), 120);
    EXPECT_FALSE(Splitter->LineVisible());
    EXPECT_GE(Moved->count(), 1);
    Release(0);
    EXPECT_EQ(Panel->width(), 120);
}

// AutoSnap is turned off so that the clamp to MinSize can be seen without the snap taking the
// panel to 0.
TEST_F(SplitterTest, MinSizeClampsAndTheLineStaysAtTheClampedEdge) {
    Build(TAlign::alLeft, TStyle::rsPattern);
    Splitter->SetMinSize(20);
    Splitter->SetAutoSnap(false);
    Press();
    MoveBy(-150);
    // 100 - 150 is below 20: the line stops where a 20-pixel panel ends.
    EXPECT_EQ(Splitter->LineRect(), QRect(20, 0, 3, 280));
    Release(-150);
    EXPECT_EQ(Panel->width(), 20);
}

// 100 - 70 = 30 equals MinSize and still snaps, so the snap includes sizes equal to MinSize.
TEST_F(SplitterTest, AutoSnapTakesSizesAtOrBelowMinSizeToNothing) {
    Build(TAlign::alLeft, TStyle::rsPattern);
    Splitter->SetMinSize(30);
    Drag(-70); // exactly MinSize
    EXPECT_EQ(Panel->width(), 0);
}

// After the snap the panel is 0 wide at x 400 with the splitter at 397; dragging by -80 opens it
// to 80 at x 320.
TEST_F(SplitterTest, ASnappedPanelCanBeDraggedOpenAgain) {
    Build(TAlign::alRight, TStyle::rsPattern);
    Drag(196);
    ASSERT_EQ(Panel->width(), 0);
    Drag(-80);
    EXPECT_EQ(Panel->geometry(), QRect(320, 0, 80, 280));
}

TEST_F(SplitterTest, CanResizeMayChangeOrRefuseTheSize) {
    Build(TAlign::alLeft, TStyle::rsPattern);
    // The handler refuses sizes over 150 and rounds the others down to tens: 100 + 37 = 137
    // becomes 130, and 130 + 80 = 210 is refused.
    QObject::connect(Splitter, &TOrvoSplitter::OnCanResize, [](TOrvoSplitter*, int& size, bool& accept) {
        if (size > 150)
            accept = false;
        else
            size = size / 10 * 10;
    });
    Drag(37);
    EXPECT_EQ(Panel->width(), 130);
    Press();
    MoveBy(80); // 210 refused: the last accepted size stays
    Release(80);
    EXPECT_EQ(Panel->width(), 130);
}

class SplitterEscapeTest : public SplitterTest, public ::testing::WithParamInterface<TStyle> {};

// Escape goes to the focused line edit, not to the splitter, and still cancels the drag. The
// cancel reports one move, and the release that follows changes nothing and reports none. Typed
// letters still reach the edit during a new drag.
TEST_P(SplitterEscapeTest, EscapeRestoresTheOldSizeAndStillReportsTheMove) {
    Build(TAlign::alRight, GetParam());
    Press();
    MoveBy(-50);
    ASSERT_EQ(Window.focusWidget(), Focus);
    QTest::keyClick(Focus, Qt::Key_Escape);
    EXPECT_FALSE(Splitter->Dragging());
    EXPECT_FALSE(Splitter->LineVisible());
    EXPECT_EQ(Moved->count(), 1);
    Release(-50);
    EXPECT_EQ(Panel->geometry(), QRect(203, 0, 197, 280));
    EXPECT_EQ(Moved->count(), 1);
    // Keys other than Escape go on to the focused control, during a drag too.
    Press();
    QTest::keyClicks(Focus, "ab");
    EXPECT_EQ(Focus->text(), "ab");
    EXPECT_TRUE(Splitter->Dragging());
    Release(0);
}

INSTANTIATE_TEST_SUITE_P(Styles, SplitterEscapeTest, ::testing::Values(TStyle::rsPattern, TStyle::rsLine),
                         [](const ::testing::TestParamInfo<TStyle>& p) {
                             // Names the two generated cases after the style they run.
                             return std::string(p.param == TStyle::rsPattern ? "Pattern" : "Line");
                         });

// Main stretches while the splitter is 3 and the panel 205 wide, so the panel starts at 600 - 205
// = 395. Moving 50 pixels left should give a width of 255 at x 345 with the splitter at 342.
TEST(SplitterInLayout, TheLayoutGivesThePanelItsNewWidth) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* main = new QWidget(&window);
    auto* splitter = new TOrvoSplitter(&window);
    splitter->SetAlign(TOrvoSplitter::TAlign::alRight);
    splitter->setFixedWidth(3);
    auto* panel = new QWidget(&window);
    panel->setFixedWidth(205);
    row->addWidget(main, 1);
    row->addWidget(splitter);
    row->addWidget(panel);
    window.resize(600, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(panel->geometry(), QRect(395, 0, 205, 200));

    QMouseEvent press(QEvent::MouseButtonPress, QPoint(1, 5), splitter->mapToGlobal(QPoint(1, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(splitter, &press);
    QMouseEvent move(QEvent::MouseMove, QPoint(-49, 5), splitter->mapToGlobal(QPoint(-49, 5)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(splitter, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(-49, 5), splitter->mapToGlobal(QPoint(-49, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(splitter, &release);
    // Activating the layout applies the new sizes at once instead of on a later event-loop pass.
    window.layout()->activate();
    EXPECT_EQ(panel->geometry(), QRect(345, 0, 255, 200));
    EXPECT_EQ(splitter->x(), 342);
}

// With the panel hidden, nothing visible lies on the aligned side: the drag never starts, the main
// area keeps its bounds and no move is reported.
TEST_F(SplitterTest, NoControlOnTheAlignedSideMeansNoDrag) {
    Build(TAlign::alLeft, TStyle::rsPattern);
    Panel->hide();
    Drag(30);
    EXPECT_FALSE(Splitter->Dragging());
    EXPECT_EQ(Main->geometry(), QRect(103, 0, 297, 280));
    EXPECT_EQ(Moved->count(), 0);
}

// The splitter fills with the parent's Window colour, set here to a distinct green, and emits
// OnPaint. Column 1 at y 140 is the middle column halfway down.
TEST_F(SplitterTest, PaintsInTheParentColourWithAnOptionalBevel) {
    Build(TAlign::alLeft, TStyle::rsPattern);
    QPalette pal = Window.palette();
    pal.setColor(QPalette::Window, QColor(10, 200, 30));
    Window.setPalette(pal);
    QSignalSpy painted(Splitter, &TOrvoSplitter::OnPaint);
    const QImage plain = Splitter->grab().toImage();
    EXPECT_EQ(plain.pixel(1, 140), qRgb(10, 200, 30));
    EXPECT_GE(painted.count(), 1);
    Splitter->SetBeveled(true);
    const QImage beveled = Splitter->grab().toImage();
    // A highlight frame on one side of the middle column, a shadow frame on the other.
    EXPECT_EQ(beveled.pixel(0, 140), Window.palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(beveled.pixel(1, 140), qRgb(10, 200, 30));
    EXPECT_EQ(beveled.pixel(2, 140), Window.palette().color(QPalette::Light).rgb());
}

} // namespace
