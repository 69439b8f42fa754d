#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

// A splitter bar that resizes the neighbouring control on the side it is
// aligned to. No upper limit on the new size; the smallest size is MinSize.
//
// The neighbour is found among the parent's children by position. Without a
// layout in the parent the splitter keeps itself against the resized control,
// as a docked control would; under a layout the control gets the new size as
// its fixed width (or height) and the layout moves the rest.
class TOrvoSplitter : public QWidget {
    Q_OBJECT
  public:
    enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
    enum class TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

    explicit TOrvoSplitter(QWidget* owner);
    ~TOrvoSplitter() override;

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);
    bool AutoSnap() const { return FAutoSnap; }
    void SetAutoSnap(bool value) { FAutoSnap = value; }
    bool Beveled() const { return FBeveled; }
    void SetBeveled(bool value);
    int MinSize() const { return FMinSize; }
    void SetMinSize(int value) { FMinSize = qMax(0, value); }
    TResizeStyle ResizeStyle() const { return FResizeStyle; }
    void SetResizeStyle(TResizeStyle value) { FResizeStyle = value; }
    QColor Color() const;

    // A drag is in progress.
    bool Dragging() const { return !FControl.isNull(); }
    // The drag line is on the screen.
    bool LineVisible() const { return FLineVisible; }
    // The drag line's position in the parent, while it is visible.
    QRect LineRect() const;

  signals:
    // Connected directly, a slot may change NewSize or refuse it through Accept.
    void OnCanResize(TOrvoSplitter* sender, int& NewSize, bool& Accept);
    void OnMoved(TOrvoSplitter* sender);
    void OnPaint(TOrvoSplitter* sender);

  protected:
    virtual bool QueryResize(int& NewSize);
    virtual bool CheckResize(int& NewSize);
    virtual void EndSizing();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> FActiveControl;
    TAlign FAlign = TAlign::alLeft;
    bool FAutoSnap = true;
    bool FBeveled = false;
    QPointer<QWidget> FControl;
    QPoint FDownPos;
    QPointer<QWidget> FLine; // the drag line, a child of the parent; exists only during a drag
    bool FLineVisible = false;
    int FMinSize = 1;
    int FNewSize = 0;
    int FOldSize = -1;
    TResizeStyle FResizeStyle = TResizeStyle::rsPattern;
    int FSplit = 0;

    QWidget* FindControl() const;
    void CalcSplitSize(int X, int Y, int& NewSize, int& Split) const;
    void DrawLine();
    void UpdateControlSize();
    void StopSizing();
    int ControlSize() const;
    bool Horizontal() const { return FAlign == TAlign::alLeft || FAlign == TAlign::alRight; }
    void KeepNextToControl();
};
