#pragma once

#include "search/DownloadJob.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdio>
#include <deque>

// How framehaul-get shows a download: a progress bar redrawn on one line of a
// terminal, or a line per photo for a pipe or a file; a summary at the end.

// "812 B", "2.4 MB", "1.1 GB" (units of 1000, as file managers count).
QString FormatBytes(qint64 Bytes);
// "0:06", "12:34", "1:02:03".
QString FormatDuration(qint64 Ms);
// Text from the service made safe for one line of a terminal: control and
// format characters (line feeds, escapes, bidirectional controls) become blanks.
QString Printable(const QString& Text);

// "saved   Sunset - 5301.jpg (2.4 MB)", "skipped ...: already in the folder",
// "failed  ...: the service answered 404 Not Found".
QString PhotoLine(const TPhotoReport& Report);
// "Complete: 98 saved, 2 skipped, 0 failed; 243.1 MB in 12.3 s (19.8 MB/s)".
QString SummaryLine(const TDownloadSummary& Summary);

// The transfer rate over the last few seconds.
class TRateMeter {
  public:
    void Add(qint64 Ms, qint64 Bytes);
    // Bytes a second; 0 until two samples a while apart.
    double BytesPerSecond() const;

  private:
    struct TSample {
        qint64 Ms;
        qint64 Bytes;
    };
    std::deque<TSample> FSamples;
};

// "[#######.......]  45/100 photos  112.4 MB  9.8 MB/s  0:06 left", cut to Columns.
QString ProgressBar(const TDownloadProgress& Progress, double BytesPerSecond, int Columns);

// Follows a job on Stream: Terminal draws the bar (photos that fail or are
// skipped are listed above it); otherwise a line per photo.
class TProgressPrinter : public QObject {
    Q_OBJECT
  public:
    TProgressPrinter(TDownloadJob& Job, std::FILE* Stream, bool Terminal, QObject* Parent = nullptr);
    // Clears the bar, so that what follows starts on a clean line.
    void Close();

  private:
    void Photo(const TPhotoReport& Report);
    void Draw(const TDownloadProgress& Progress, bool Always);
    void Write(const QString& Text);

    std::FILE* FStream;
    bool FTerminal;
    bool FBarShown = false;
    TRateMeter FRate;
    TDownloadProgress FLast;
    QElapsedTimer FSinceDraw;
};

// The width of the terminal on File, or 80.
int TerminalColumns(std::FILE* File);
