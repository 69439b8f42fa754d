#pragma once

#include <QString>
#include <functional>
#include <vector>

// The one place where the system opens a message box. Tests install a sink
// that records the box instead of opening a modal dialog.
enum class TMessageKind { Plain, Error, Warning, Info };

struct TShownMessage {
    TMessageKind Kind;
    QString Caption;
    QString Text;
};

using TMessageSink = std::function<void(const TShownMessage&)>;

// Shows a box with one OK button, modal to the application, owned by the active window.
void ShowMessageBox(TMessageKind kind, const QString& caption, const QString& text);

// Replaces the sink; an empty sink restores the real boxes. Returns the previous sink.
TMessageSink SetMessageSink(TMessageSink sink);

// Records every box shown while it lives (for tests).
class TMessageRecorder {
public:
    TMessageRecorder();
    ~TMessageRecorder();
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    const std::vector<TShownMessage>& Messages() const { return FMessages; }
    void Clear() { FMessages.clear(); }

private:
    std::vector<TShownMessage> FMessages;
    TMessageSink FPrevious;
};
