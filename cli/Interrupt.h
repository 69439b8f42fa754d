#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Ctrl-C (SIGINT) and SIGTERM as a signal on the event loop: the handler only
// writes a byte to a pipe that a socket notifier watches, so the program
// winds down in its own time (transfers cancelled, their temporary files gone,
// a summary printed). A second interrupt ends the program the system's way.
// A signal ignored when the program starts (a background job of a script)
// stays ignored. One at a time; the previous handlers are back when it goes.
class TInterruptWatch : public QObject {
    Q_OBJECT
  public:
    explicit TInterruptWatch(QObject* Parent = nullptr);
    ~TInterruptWatch() override;

    // The first signal caught; 0 while none was.
    int Caught() const { return FCaught; }

  signals:
    void Interrupted(int Signal);

  private:
    void Drain();

    std::unique_ptr<QSocketNotifier> FNotifier;
    int FCaught = 0;
};
