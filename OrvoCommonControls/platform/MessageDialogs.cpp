/*
 * Sends each message to the first output that exists: the sink set by SetMessageSink, then the
 * default sink, then a line on stderr. Both sinks are function-local statics, built on first use.
 */
#include "platform/MessageDialogs.h"

#include <QtGlobal>

#include <cstdio>

namespace {

TMessageSink& CurrentSink() {
    static TMessageSink sink;
    return sink;
}

TMessageSink& DefaultSink() {
    static TMessageSink sink;
    return sink;
}

// Without a window the user reads the message where the program was started.
bool PrintToStderr(const TShownMessage& message) {
    const QByteArray line = (message.Caption + QStringLiteral(": ") + message.Text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    // No one can answer on stderr, so a question printed here counts as No.
    return false;
}

bool Deliver(const TShownMessage& message) {
    if (const TMessageSink& sink = CurrentSink())
        return sink(message);
    if (const TMessageSink& fallback = DefaultSink())
        return fallback(message);
    return PrintToStderr(message);
}

} // namespace

void ShowMessageBox(TMessageKind kind, const QString& caption, const QString& text) {
    Deliver({kind, caption, text});
}

bool AskQuestion(const QString& caption, const QString& text) {
    return Deliver({TMessageKind::Question, caption, text});
}

TMessageSink SetMessageSink(TMessageSink sink) {
    // Passing an empty sink leaves CurrentSink empty, and Deliver then falls through to the
    // default sink.
    TMessageSink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

void SetDefaultMessageSink(TMessageSink sink) {
    DefaultSink() = std::move(sink);
}

TMessageRecorder::TMessageRecorder() {
    // Questions get Answer; every other kind gets false, which ShowMessageBox ignores.
    FPrevious = SetMessageSink([this](const TShownMessage& message) {
        FMessages.push_back(message);
        return message.Kind == TMessageKind::Question && Answer;
    });
}

TMessageRecorder::~TMessageRecorder() {
    SetMessageSink(std::move(FPrevious));
}
