/*
 * Appends lines at the end of a rich text control, each in the format held in FInsertFormat, and
 * turns mouse presses and resizes into the OnClick, OnDblClick and OnResize signals. Add flattens
 * a text to one line before AddFormated writes it, and every block written is marked with
 * LineWritten.
 */
#include "controls/OrvoRichEdit.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QRegularExpression>

namespace {
// Marks a block that holds an added line, so that an empty first line is
// told apart from an empty control.
constexpr int LineWritten = 1;
} // namespace

TOrvoRichEdit::TOrvoRichEdit(QWidget* parent) : QTextEdit(parent) {}

void TOrvoRichEdit::CopyAll() {
    selectAll();
    copy();
}

void TOrvoRichEdit::Add(QString s) {
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    AddFormated(s);
}

void TOrvoRichEdit::AddFormated(QString s) {
    s.replace(QChar(0), QLatin1Char(' '));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The first block is reused only while the document is empty and unmarked; after an empty line
    // has been added the document is still empty but marked, so the next line gets a block of its
    // own.
    const bool firstLine = document()->isEmpty() && document()->firstBlock().userState() != LineWritten;
    if (!firstLine)
        cursor.insertBlock();
    cursor.block().setUserState(LineWritten);
    // A multi-line text (only through AddFormated) keeps its breaks as paragraphs.
    const QStringList parts = s.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            cursor.insertBlock();
            cursor.block().setUserState(LineWritten);
        }
        cursor.insertText(parts[i], FInsertFormat);
    }
}

void TOrvoRichEdit::ScrollDown() {
    // The lambda reads maximum() when it runs, not when it is queued, so it sees the range left by
    // lines added in between.
    QMetaObject::invokeMethod(
        this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); },
        Qt::QueuedConnection);
}

void TOrvoRichEdit::mousePressEvent(QMouseEvent* e) {
    FPressed = e->button() == Qt::LeftButton;
    QTextEdit::mousePressEvent(e);
}

void TOrvoRichEdit::mouseReleaseEvent(QMouseEvent* e) {
    // A click needs a left press and a left release inside the viewport; pressing, dragging out of
    // the control and releasing there emits nothing.
    const bool click =
        FPressed && e->button() == Qt::LeftButton && viewport()->rect().contains(e->position().toPoint());
    FPressed = false;
    QTextEdit::mouseReleaseEvent(e);
    if (click)
        emit OnClick();
}

void TOrvoRichEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    QTextEdit::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton)
        emit OnDblClick();
}

void TOrvoRichEdit::resizeEvent(QResizeEvent* e) {
    QTextEdit::resizeEvent(e);
    emit OnResize();
}
