/*
 * Connects real message boxes to the platform layer's message sink. InstallMessageBoxes hands
 * ShowBox to SetDefaultMessageSink, and each message then appears as an application-modal
 * QMessageBox whose icon follows the message kind.
 */
#include "platformgui/MessageBoxes.h"

#include "platform/MessageDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QMessageBox::Icon IconOf(TMessageKind kind) {
    switch (kind) {
    case TMessageKind::Error:
        return QMessageBox::Critical;
    case TMessageKind::Warning:
        return QMessageBox::Warning;
    case TMessageKind::Info:
        return QMessageBox::Information;
    case TMessageKind::Question:
        return QMessageBox::Question;
    case TMessageKind::Plain:
        break;
    }
    // Plain, like any kind not listed, gets no icon.
    return QMessageBox::NoIcon;
}

bool ShowBox(const TShownMessage& message) {
    const bool question = message.Kind == TMessageKind::Question;
    // Only a Question offers Yes and No; every other kind offers a single OK button.
    const QMessageBox::StandardButtons buttons =
        question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::StandardButtons(QMessageBox::Ok);
    // The box is parented to an open modal dialog if there is one, so it appears above that
    // dialog.
    QWidget* owner =
        QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    QMessageBox box(IconOf(message.Kind), message.Caption, message.Text, buttons, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // True only when a question was answered Yes; every other kind returns false.
    return box.exec() == QMessageBox::Yes && question;
}

} // namespace

void InstallMessageBoxes() {
    SetDefaultMessageSink(ShowBox);
}
