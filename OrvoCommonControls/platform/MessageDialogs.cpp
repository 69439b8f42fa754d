#include "MessageDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {

TMessageSink& CurrentSink() {
    static TMessageSink sink;
    return sink;
}

QMessageBox::Icon IconOf(TMessageKind kind) {
    switch (kind) {
    case TMessageKind::Error:
        return QMessageBox::Critical;
    case TMessageKind::Warning:
        return QMessageBox::Warning;
    case TMessageKind::Info:
        return QMessageBox::Information;
    case TMessageKind::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void ShowMessageBox(TMessageKind kind, const QString& caption, const QString& text) {
    if (const TMessageSink& sink = CurrentSink()) {
        sink({kind, caption, text});
        return;
    }
    QMessageBox box(IconOf(kind), caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

TMessageSink SetMessageSink(TMessageSink sink) {
    TMessageSink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

TMessageRecorder::TMessageRecorder() {
    FPrevious = SetMessageSink([this](const TShownMessage& message) { FMessages.push_back(message); });
}

TMessageRecorder::~TMessageRecorder() { SetMessageSink(std::move(FPrevious)); }
