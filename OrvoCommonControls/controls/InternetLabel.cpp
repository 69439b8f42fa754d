/*
 * A label that acts as a hyperlink. Its text colour follows the visited, not-visited and hover
 * states. A left click inside the label emits OnClick and then opens the link through one opener
 * shared by every label. Hovering sets the hover colour and an underline; leaving restores the
 * colour of the visited state.
 */
#include "controls/InternetLabel.h"

#include "foundation/OrvoTPU.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace {

bool OpenWithDesktop(const QString& Link) {
    // A link may be a web address as well as a local document.
    return QDesktopServices::openUrl(QUrl::fromUserInput(Link));
}

// One opener for all labels, created on first use with the desktop opener.
TInternetLabel::TLinkOpener& Opener() {
    static TInternetLabel::TLinkOpener opener = OpenWithDesktop;
    return opener;
}

} // namespace

TInternetLabel::TLinkOpener TInternetLabel::SetLinkOpener(TLinkOpener opener) {
    TLinkOpener previous = Opener();
    // An empty function is replaced by the desktop opener, so Opener() always holds something
    // callable.
    Opener() = opener ? std::move(opener) : TLinkOpener(OpenWithDesktop);
    return previous;
}

TInternetLabel::TInternetLabel(QWidget* parent) : QLabel(parent) {
    // A caption is text, never markup: "<b>x</b>" or "&amp;" show as typed.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    QFont plain = font();
    plain.setBold(false);
    plain.setItalic(false);
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    setFont(plain);
    // Starts with a plain font, with no bold, italic, underline or strike-out, in the not-visited
    // colour.
    SetFontColor(FNVisitedCl);
}

QColor TInternetLabel::FontColor() const {
    return palette().color(QPalette::WindowText);
}

void TInternetLabel::SetFontColor(const QColor& colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
}

void TInternetLabel::SetUnderline(bool on) {
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void TInternetLabel::SetAbout(bool value) {
    if (value)
        ShowMsg(QStringLiteral("Internet Label 2.0"));
}

void TInternetLabel::SetLink(const QString& value) {
    FLink = value;
    if (FAutoHint)
        setToolTip(value);
}

void TInternetLabel::SetVisited(bool value) {
    FVisited = value;
    SetFontColor(FVisited ? FVisitedCl : FNVisitedCl);
}

void TInternetLabel::SetVisitedColor(const QColor& value) {
    FVisitedCl = value;
    // While the mouse is over the label the hover colour stays on; the new colour shows once the
    // mouse leaves.
    if (FVisited && !FMouseOver)
        SetFontColor(FVisitedCl);
}

void TInternetLabel::SetNotVisitedColor(const QColor& value) {
    FNVisitedCl = value;
    if (!FVisited && !FMouseOver)
        SetFontColor(FNVisitedCl);
}

void TInternetLabel::SetOverColor(const QColor& value) {
    FOverCl = value;
    if (FMouseOver)
        SetFontColor(FOverCl);
}

bool TInternetLabel::LinkCanActivate() {
    // An empty link starts as unable to activate. Connected slots may flip the flag either way,
    // since it is passed by reference.
    bool canActivate = !FLink.isEmpty();
    emit OnLinkActivating(this, canActivate);
    return canActivate;
}

void TInternetLabel::Visit() {
    if (LinkCanActivate())
        SetVisited(Opener()(FLink));
}

void TInternetLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    FMouseOver = true;
    SetFontColor(FOverCl);
    SetUnderline(true);
    emit OnMouseEnter(this);
}

void TInternetLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    FMouseOver = false;
    SetUnderline(false);
    SetFontColor(FVisited ? FVisitedCl : FNVisitedCl);
    emit OnMouseLeave(this);
}

void TInternetLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    // Remembers a left press so the release can tell a click from a press that started elsewhere.
    FPressed = event->button() == Qt::LeftButton;
}

void TInternetLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A click needs a left press and a left release inside the label; dragging out before
    // releasing opens nothing.
    const bool clicked =
        FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    if (!clicked)
        return;
    emit OnClick(this);
    Visit();
}
