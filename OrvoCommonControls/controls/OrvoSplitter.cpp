/*
 * Resizes the widget next to the splitter by mouse drag. A left press finds that neighbour by
 * probing just past the aligned edge; each move turns the mouse offset into a new size, clamped at
 * MinSize, offered to OnCanResize and snapped to 0 when AutoSnap is on. With rsLine or rsPattern a
 * TDragLine in the parent shows where the edge will land, while rsUpdate resizes on every move.
 * Release applies the size, and Escape on the focus widget, caught by the event filter, ends the
 * drag through EndSizing. A non-null FControl is the drag state every handler checks.
 */
#include "controls/OrvoSplitter.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The bar that follows the mouse during a line or pattern drag. It lies over
// the parent's other controls and lets every mouse event through.
class TDragLine : public QWidget {
  public:
    // Mouse-transparent, so events under the bar reach the controls beneath it; it starts hidden
    // and DrawLine shows it.
    TDragLine(QWidget* parent, bool pattern) : QWidget(parent), FPattern(pattern) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("SplitterDragLine"));
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (FPattern)
            painter.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
        else
            painter.fillRect(rect(), QColor(0, 0, 0, 160));
    }

  private:
    bool FPattern;
};

} // namespace

TOrvoSplitter::TOrvoSplitter(QWidget* owner) : QWidget(owner) {
    resize(3, height());
    setCursor(Qt::SplitHCursor);
}

// The drag line is a child of the parent, not of the splitter, so it is deleted here or it would
// outlive a splitter destroyed during a drag.
TOrvoSplitter::~TOrvoSplitter() {
    if (FActiveControl)
        FActiveControl->removeEventFilter(this);
    if (FLine)
        FLine->deleteLater();
}

void TOrvoSplitter::SetAlign(TAlign value) {
    FAlign = value;
    // The cursor is swapped only while it is still a split cursor, so a cursor set from outside
    // survives an alignment change.
    const Qt::CursorShape shape = cursor().shape();
    if (shape == Qt::SplitHCursor || shape == Qt::SplitVCursor)
        setCursor(FAlign == TAlign::alTop || FAlign == TAlign::alBottom ? Qt::SplitVCursor
                                                                        : Qt::SplitHCursor);
}

void TOrvoSplitter::SetBeveled(bool value) {
    FBeveled = value;
    update();
}

QColor TOrvoSplitter::Color() const {
    return palette().color(backgroundRole());
}

QRect TOrvoSplitter::LineRect() const {
    return FLineVisible && FLine ? FLine->geometry() : QRect();
}

QWidget* TOrvoSplitter::FindControl() const {
    QWidget* parent = parentWidget();
    if (parent == nullptr)
        return nullptr;
    // The probe is the first pixel past the aligned edge, in parent coordinates, level with the
    // splitter's top or left: for alLeft at x 100 it is (99, y).
    QPoint probe;
    switch (FAlign) {
    case TAlign::alLeft:
        probe = QPoint(x() - 1, y());
        break;
    case TAlign::alRight:
        probe = QPoint(x() + width(), y());
        break;
    case TAlign::alTop:
        probe = QPoint(x(), y() - 1);
        break;
    case TAlign::alBottom:
        probe = QPoint(x(), y() + height());
        break;
    default:
        return nullptr;
    }
    const bool towardsStart = FAlign == TAlign::alLeft || FAlign == TAlign::alTop;
    // The first child, in child order, whose bounds hold the probe wins; hidden, disabled and
    // top-level widgets, the splitter itself and its drag line are skipped.
    for (QObject* child : parent->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control == nullptr || control == this || control == FLine || control->isWindow() ||
            control->isHidden() || !control->isEnabled())
            continue;
        QRect bounds = control->geometry();
        // A control squeezed to nothing must still be found, or it could never be dragged open again.
        if (bounds.width() == 0)
            bounds = QRect(towardsStart ? bounds.x() - 1 : bounds.x(), bounds.y(), 1, bounds.height());
        if (bounds.height() == 0)
            bounds = QRect(bounds.x(), towardsStart ? bounds.y() - 1 : bounds.y(), bounds.width(), 1);
        if (bounds.contains(probe))
            return control;
    }
    return nullptr;
}

int TOrvoSplitter::ControlSize() const {
    return Horizontal() ? FControl->width() : FControl->height();
}

void TOrvoSplitter::CalcSplitSize(int X, int Y, int& NewSize, int& Split) const {
    // Split is the mouse's offset from the press point. For alLeft with width 100, a press at x 1
    // and the mouse at -150 give Split -151 and size -51; with MinSize 1, NewSize is 1 and Split
    // becomes -99, so the line sits one pixel right of the control's left edge.
    Split = Horizontal() ? X - FDownPos.x() : Y - FDownPos.y();
    int size = 0;
    switch (FAlign) {
    case TAlign::alLeft:
        size = FControl->width() + Split;
        break;
    case TAlign::alRight:
        size = FControl->width() - Split;
        break;
    case TAlign::alTop:
        size = FControl->height() + Split;
        break;
    case TAlign::alBottom:
        size = FControl->height() - Split;
        break;
    default:
        break;
    }
    NewSize = qMax(size, FMinSize);
    // Keep the line where the clamped size puts the control's edge.
    if (NewSize != size) {
        if (FAlign == TAlign::alRight || FAlign == TAlign::alBottom)
            Split += size - NewSize;
        else
            Split += NewSize - size;
    }
}

bool TOrvoSplitter::QueryResize(int& NewSize) {
    bool accept = true;
    emit OnCanResize(this, NewSize, accept);
    return accept;
}

bool TOrvoSplitter::CheckResize(int& NewSize) {
    const bool result = QueryResize(NewSize);
    // Snapping runs after OnCanResize, so a slot's value at or below MinSize still collapses the
    // control to 0 when AutoSnap is on.
    if (result && NewSize <= FMinSize && FAutoSnap)
        NewSize = 0;
    return result;
}

void TOrvoSplitter::DrawLine() {
    if (!FLine)
        return;
    // Each call flips the line: callers call it once to hide the line at the old offset and again
    // to show it at the new one, so FLineVisible must match what is on the screen.
    FLineVisible = !FLineVisible;
    const QPoint offset = Horizontal() ? QPoint(FSplit, 0) : QPoint(0, FSplit);
    FLine->setGeometry(geometry().translated(offset));
    FLine->setVisible(FLineVisible);
    if (FLineVisible)
        FLine->raise();
}

void TOrvoSplitter::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || Dragging())
        return;
    FControl = FindControl();
    FDownPos = event->position().toPoint();
    // With no neighbour found FControl stays null, so Dragging() is false and the move and release
    // handlers do nothing.
    if (!FControl)
        return;
    // At the press point Split is 0, so FNewSize starts as the control's current size, raised to
    // MinSize if smaller.
    CalcSplitSize(FDownPos.x(), FDownPos.y(), FNewSize, FSplit);
    // Only rsLine and rsPattern get a drag line; rsUpdate resizes live, and rsNone applies the
    // size only on release.
    if (FResizeStyle == TResizeStyle::rsLine || FResizeStyle == TResizeStyle::rsPattern)
        FLine = new TDragLine(parentWidget(), FResizeStyle == TResizeStyle::rsPattern);
    // Escape must reach the splitter while the focus stays where it was.
    FActiveControl = window()->focusWidget();
    if (FActiveControl)
        FActiveControl->installEventFilter(this);
    if (FLine)
        DrawLine();
}

void TOrvoSplitter::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (!(event->buttons() & Qt::LeftButton) || !Dragging())
        return;
    const QPoint pos = event->position().toPoint();
    int newSize = 0;
    int split = 0;
    CalcSplitSize(pos.x(), pos.y(), newSize, split);
    // A refused size leaves FNewSize, FSplit and the line as they were.
    if (!CheckResize(newSize))
        return;
    if (FLineVisible)
        DrawLine();
    FNewSize = newSize;
    FSplit = split;
    if (FResizeStyle == TResizeStyle::rsUpdate)
        UpdateControlSize();
    if (FLine)
        DrawLine();
}

void TOrvoSplitter::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (!Dragging())
        return;
    if (FLineVisible)
        DrawLine();
    // Release applies the last accepted size; Escape goes through EndSizing alone, so with rsLine
    // or rsPattern the control keeps its old size.
    UpdateControlSize();
    EndSizing();
}

void TOrvoSplitter::KeepNextToControl() {
    const QRect c = FControl->geometry();
    switch (FAlign) {
    case TAlign::alLeft:
        move(c.x() + c.width(), y());
        break;
    case TAlign::alRight:
        move(c.x() - width(), y());
        break;
    case TAlign::alTop:
        move(x(), c.y() + c.height());
        break;
    case TAlign::alBottom:
        move(x(), c.y() - height());
        break;
    default:
        break;
    }
}

void TOrvoSplitter::UpdateControlSize() {
    // The size applied last may have been changed since by someone else.
    if (FNewSize == FOldSize && ControlSize() == FNewSize)
        return;
    const bool laidOut = parentWidget() != nullptr && parentWidget()->layout() != nullptr;
    if (laidOut) {
        // Under a layout the size becomes the control's minimum and maximum, so it stays at that
        // size while the parent resizes.
        if (Horizontal())
            FControl->setFixedWidth(FNewSize);
        else
            FControl->setFixedHeight(FNewSize);
    } else {
        QRect g = FControl->geometry();
        switch (FAlign) {
        case TAlign::alLeft:
            g.setWidth(FNewSize);
            break;
        case TAlign::alTop:
            g.setHeight(FNewSize);
            break;
        // For alRight and alBottom the far edge stays put: x 200, width 100 and FNewSize 150 give
        // x 150.
        case TAlign::alRight:
            g = QRect(g.x() + g.width() - FNewSize, g.y(), FNewSize, g.height());
            break;
        case TAlign::alBottom:
            g = QRect(g.x(), g.y() + g.height() - FNewSize, g.width(), FNewSize);
            break;
        default:
            break;
        }
        FControl->setGeometry(g);
        KeepNextToControl();
    }
    repaint();
    emit OnMoved(this);
    FOldSize = FNewSize;
}

void TOrvoSplitter::StopSizing() {
    if (FLineVisible)
        DrawLine();
    FControl = nullptr;
    if (FLine) {
        FLine->hide();
        FLine->deleteLater();
        FLine = nullptr;
    }
    if (FActiveControl) {
        FActiveControl->removeEventFilter(this);
        FActiveControl = nullptr;
    }
}

void TOrvoSplitter::EndSizing() {
    if (Dragging())
        StopSizing();
    emit OnMoved(this);
}

bool TOrvoSplitter::eventFilter(QObject* watched, QEvent* event) {
    // Only Escape on the watched focus widget during a drag is consumed; every other event passes
    // on.
    if (watched == FActiveControl && Dragging() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        EndSizing();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TOrvoSplitter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color());
    if (FBeveled) {
        // Edges as the platform counts them: right and bottom lie just outside the rectangle.
        int l = 0, t = 0, r = width(), b = height();
        // For an upright bar the top and bottom are pushed past the widget so only the two long
        // edges show, and a flat bar does the reverse; the light frame is then drawn shifted by +1
        // and the dark one by -1 from the start.
        if (Horizontal()) {
            l += 1;
            r -= 1;
            t -= 2;
            b += 2;
        } else {
            l -= 2;
            r += 2;
            t += 1;
            b -= 1;
        }
        const auto frame = [&](int dx, int dy, const QColor& colour) {
            l += dx;
            r += dx;
            t += dy;
            b += dy;
            painter.setPen(colour);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(l, t, r - l - 1, b - t - 1);
        };
        frame(1, 1, palette().color(QPalette::Light));
        frame(-2, -2, palette().color(QPalette::Dark));
    }
    painter.end();
    emit OnPaint(this);
}
