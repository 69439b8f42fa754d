#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include <functional>

// A label that behaves as a hyperlink: its colour tells whether the link was
// visited, it underlines itself under the mouse and opens Link when clicked.
class TInternetLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TInternetLabel(QWidget* parent = nullptr);

    // How a link is opened; true when it opened. Tests replace it; an empty
    // opener restores the desktop's own. Returns the previous opener.
    using TLinkOpener = std::function<bool(const QString& Link)>;
    static TLinkOpener SetLinkOpener(TLinkOpener opener);

    // Opens Link when LinkCanActivate allows it; Visited tells whether that worked.
    void Visit();

    // Assigning true shows the about box; the property always reads false.
    bool About() const { return FAbout; }
    void SetAbout(bool value);

    const QString& Link() const { return FLink; }
    void SetLink(const QString& value);
    bool LinkHint() const { return FAutoHint; }
    void SetLinkHint(bool value) { FAutoHint = value; }
    bool Visited() const { return FVisited; }
    void SetVisited(bool value);
    QColor VisitedColor() const { return FVisitedCl; }
    void SetVisitedColor(const QColor& value);
    QColor NotVisitedColor() const { return FNVisitedCl; }
    void SetNotVisitedColor(const QColor& value);
    QColor OverColor() const { return FOverCl; }
    void SetOverColor(const QColor& value);

    bool MouseOver() const { return FMouseOver; }
    // The colour the text is drawn in now.
    QColor FontColor() const;

  signals:
    void OnClick(TInternetLabel* sender);
    void OnMouseEnter(TInternetLabel* sender);
    void OnMouseLeave(TInternetLabel* sender);
    // Connected directly, a slot may change CanActivate to allow or veto the opening.
    void OnLinkActivating(TInternetLabel* sender, bool& CanActivate);

  protected:
    virtual bool LinkCanActivate();

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool FAbout = false;
    bool FMouseOver = false;
    QString FLink;
    bool FAutoHint = false;
    bool FVisited = false;
    QColor FVisitedCl = QColor(128, 0, 128);
    QColor FNVisitedCl = QColor(0, 0, 255);
    QColor FOverCl = QColor(255, 0, 0);
    bool FPressed = false;

    void SetFontColor(const QColor& colour);
    void SetUnderline(bool on);
};
