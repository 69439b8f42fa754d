#pragma once

#include <QString>
#include <functional>
#include <vector>

// The one place where the system tells the user something or asks a yes/no
// question. The libraries below the GUI only hand the message to the current
// sink: the window program installs the real boxes (InstallMessageBoxes), a
// program without windows gets one line on stderr, and tests record them.
enum class TMessageKind { Plain, Error, Warning, Info, Question };

struct TShownMessage {
    TMessageKind Kind;
    QString Caption;
    QString Text;
};

// Shows the message; for a question, true is Yes. The answer of any other kind is ignored.
using TMessageSink = std::function<bool(const TShownMessage&)>;

// A box with one OK button, modal to the application.
void ShowMessageBox(TMessageKind kind, const QString& caption, const QString& text);
// A Yes/No question; true for Yes. Without any sink the answer is No.
bool AskQuestion(const QString& caption, const QString& text);

// Replaces the sink; an empty sink restores the default one. Returns the previous sink.
TMessageSink SetMessageSink(TMessageSink sink);
// The sink used while no other is set: the GUI installs its boxes here once at start.
void SetDefaultMessageSink(TMessageSink sink);

// Records every message shown while it lives and answers questions with Answer (for tests).
class TMessageRecorder {
  public:
    TMessageRecorder();
    ~TMessageRecorder();
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    const std::vector<TShownMessage>& Messages() const { return FMessages; }
    void Clear() { FMessages.clear(); }
    bool Answer = false;

  private:
    std::vector<TShownMessage> FMessages;
    TMessageSink FPrevious;
};
