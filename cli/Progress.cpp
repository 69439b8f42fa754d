/*
 * Formats download progress as lines per photo, a closing summary and a progress bar redrawn in
 * place. TProgressPrinter listens to a TDownloadJob's PhotoFinished and ProgressChanged signals.
 * On a terminal it rewrites one bar line using a carriage return and erase-to-end-of-line, and
 * prints only skipped and failed photos above it. Elsewhere it writes one line per finished photo
 * and no bar. TRateMeter keeps recent byte counts for the speed and time left shown in the bar,
 * and Close erases a shown bar so later output starts on a clean line.
 */
#include "cli/Progress.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Samples older than about this are dropped, so the speed follows the last five seconds.
constexpr qint64 kRateWindowMs = 5000;
// Ordinary progress redraws the bar at most this often; forced draws ignore it.
constexpr qint64 kRedrawMs = 100;

QString Counts(const TDownloadSummary& Summary) {
    QString text = QStringLiteral("%1 saved, %2 skipped, %3 failed; %4 in %5 s")
                       .arg(Summary.Saved)
                       .arg(Summary.Skipped)
                       .arg(Summary.Failed)
                       .arg(FormatBytes(Summary.Bytes))
                       .arg(double(Summary.ElapsedMs) / 1000.0, 0, 'f', 1);
    if (Summary.ElapsedMs > 0 && Summary.Bytes > 0)
        text += QStringLiteral(" (%1/s)").arg(FormatBytes(Summary.Bytes * 1000 / Summary.ElapsedMs));
    return text;
}

QString PhotoName(const TPhotoReport& Report) {
    // Before a file name is known, the photo is named by its ID.
    return Report.File.isEmpty() ? QStringLiteral("photo ") + Report.ID : QFileInfo(Report.File).fileName();
}

} // namespace

// Uses decimal units. 999 gives "999 B", 12,345 gives "12.3 kB" and 1,234,567 gives "1.23 MB". Two
// decimals are used below 10 and one above. TB is the last unit, so 5e15 bytes gives "5000.0 TB".
QString FormatBytes(qint64 Bytes) {
    if (Bytes < 1000)
        return QStringLiteral("%1 B").arg(Bytes);
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
    double value = double(Bytes);
    int unit = -1;
    while (value >= 1000.0 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10.0 ? 2 : 1).arg(QLatin1String(kUnits[unit]));
}

QString FormatDuration(qint64 Ms) {
    // Rounds to the nearest second, and a negative time gives 0. Example: 3,725,400 ms is 3725 s,
    // or 1 h 2 min 5 s. The minutes and seconds "2:05" are padded to "02:05", giving "1:02:05";
    // 65,000 ms gives "1:05".
    const qint64 seconds = std::max<qint64>(0, (Ms + 500) / 1000);
    const qint64 hours = seconds / 3600;
    const QString minutesSeconds =
        QStringLiteral("%1:%2").arg((seconds / 60) % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return minutesSeconds;
    return QStringLiteral("%1:%2").arg(hours).arg(minutesSeconds.rightJustified(5, QLatin1Char('0')));
}

// Replaces control and format characters and line or paragraph separators with spaces. A title or
// reason containing a newline or escape character therefore stays on one line and carries no
// terminal control codes.
QString Printable(const QString& Text) {
    QString printable = Text;
    for (QChar& c : printable) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return printable;
}

QString PhotoLine(const TPhotoReport& Report) {
    const QString name = Printable(PhotoName(Report));
    switch (Report.Outcome) {
    case TPhotoOutcome::Saved:
        return QStringLiteral("saved   %1 (%2)").arg(name, FormatBytes(Report.Bytes));
    case TPhotoOutcome::Skipped:
        return QStringLiteral("skipped %1: %2").arg(name, Printable(Report.Reason));
    case TPhotoOutcome::Failed:
        break;
    }
    return QStringLiteral("failed  %1: %2").arg(name, Printable(Report.Reason));
}

QString SummaryLine(const TDownloadSummary& Summary) {
    const QString counts = Counts(Summary);
    const QString reason = Printable(Summary.Reason);
    switch (Summary.End) {
    case TDownloadEnd::Complete:
        // With nothing found, only the reason is shown, without counts.
        if (Summary.Found == 0)
            return QStringLiteral("Complete, nothing to save: %1.").arg(reason);
        // Said as the window says it: "complete" only when nothing failed.
        if (Summary.Failed > 0)
            return QStringLiteral("Ended: %1.").arg(counts);
        return QStringLiteral("Complete: %1.").arg(counts);
    case TDownloadEnd::Stopped:
        return QStringLiteral("Stopped: %1.").arg(counts);
    case TDownloadEnd::PageFailed:
        return QStringLiteral("Ended at page %1 of the results (%2): %3.")
            .arg(Summary.FailedPage)
            .arg(reason, counts);
    case TDownloadEnd::WriteFailed:
        return QStringLiteral("Ended by a write error (%1): %2.").arg(reason, counts);
    }
    // Reached only for an End value outside the listed cases.
    return counts;
}

void TRateMeter::Add(qint64 Ms, qint64 Bytes) {
    FSamples.push_back({Ms, Bytes});
    // At least two samples are kept. The oldest is dropped while the second-oldest is already 5 s
    // old, so one sample always reaches just past the window. Example: with samples at 0, 3000 and
    // 6000 ms, adding 8000 drops 0 (8000 - 3000 = 5000) and keeps 3000.
    while (FSamples.size() > 2 && Ms - FSamples[1].Ms >= kRateWindowMs)
        FSamples.pop_front();
}

double TRateMeter::BytesPerSecond() const {
    if (FSamples.size() < 2)
        return 0;
    const TSample& first = FSamples.front();
    const TSample& last = FSamples.back();
    // Under 200 ms of span gives 0, which the bar reads as an unknown rate.
    if (last.Ms - first.Ms < 200)
        return 0;
    return double(last.Bytes - first.Bytes) * 1000.0 / double(last.Ms - first.Ms);
}

QString ProgressBar(const TDownloadProgress& Progress, double BytesPerSecond, int Columns) {
    // Expected is raised to the number done, so the count never reads like 12/10.
    const qsizetype expected = std::max(Progress.Expected, Progress.Done());
    const qint64 bytes = Progress.BytesSaved + Progress.BytesRunning;
    QString tail =
        QStringLiteral("  %1/%2 photos  %3").arg(Progress.Done()).arg(expected).arg(FormatBytes(bytes));
    if (BytesPerSecond > 0)
        tail += QStringLiteral("  %1/s").arg(FormatBytes(qint64(BytesPerSecond)));
    // What is left, told by the bytes the photos saved so far averaged.
    QString left = QStringLiteral("--:--");
    // Time left is the average bytes per saved photo times the photos not done, less the bytes
    // already running, divided by the rate. Example: 20 MB over 10 saved photos is 2 MB each. With
    // 40 photos left and 1 MB running, that is 79 MB, which at 1 MB/s is "1:19".
    if (BytesPerSecond > 0 && Progress.Saved > 0) {
        const double perPhoto = double(Progress.BytesSaved) / double(Progress.Saved);
        const double remaining =
            std::max(0.0, perPhoto * double(expected - Progress.Done()) - double(Progress.BytesRunning));
        left = FormatDuration(qint64(remaining / BytesPerSecond * 1000.0));
    }
    tail += QStringLiteral("  %1 left").arg(left);

    // One column is kept free and two go to the brackets; the rest, capped at 40, is the bar. At
    // 80 columns with a 45-character tail the bar is 32 wide. Under 5 the bar is left out and only
    // the tail is shown.
    const int barWidth = std::clamp(Columns - 1 - int(tail.size()) - 2, 0, 40);
    QString bar;
    if (barWidth >= 5) {
        const double fraction = expected > 0 ? double(Progress.Done()) / double(expected) : 0.0;
        const int filled = std::clamp(int(std::floor(fraction * barWidth)), 0, barWidth);
        bar = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
              QString(barWidth - filled, QLatin1Char('.')) + QLatin1Char(']');
    }
    // Cut one column short of the width, so the carriage-return redraw stays on one line.
    return (bar + tail).left(std::max(0, Columns - 1));
}

// Gives 80 when the stream is not a terminal or reports a width of 0.
int TerminalColumns(std::FILE* File) {
    winsize size = {};
    if (::ioctl(::fileno(File), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

TProgressPrinter::TProgressPrinter(TDownloadJob& Job, std::FILE* Stream, bool Terminal, QObject* Parent)
    : QObject(Parent), FStream(Stream), FTerminal(Terminal) {
    // Started here so the first throttle check has a starting point; the first bar is drawn anyway
    // because none is shown yet.
    FSinceDraw.start();
    connect(&Job, &TDownloadJob::PhotoFinished, this, &TProgressPrinter::Photo);
    connect(&Job, &TDownloadJob::ProgressChanged, this,
            [this](const TDownloadProgress& Progress) { Draw(Progress, false); });
}

void TProgressPrinter::Close() {
    // "\r" and then ESC [K clear the bar's line, but only when a bar was drawn.
    if (FBarShown)
        Write(QStringLiteral("\r\x1b[K"));
    FBarShown = false;
}

void TProgressPrinter::Photo(const TPhotoReport& Report) {
    if (!FTerminal) {
        Write(PhotoLine(Report) + QLatin1Char('\n'));
        return;
    }
    // On a terminal the bar counts the saved ones; the rest deserve a look.
    if (Report.Outcome == TPhotoOutcome::Saved)
        return;
    Close();
    Write(PhotoLine(Report) + QLatin1Char('\n'));
    Draw(FLast, true);
}

void TProgressPrinter::Draw(const TDownloadProgress& Progress, bool Always) {
    FLast = Progress;
    // The rate is sampled on every update, including throttled ones, so the speed stays current
    // between redraws.
    FRate.Add(Progress.ElapsedMs, Progress.BytesSaved + Progress.BytesRunning);
    // A redraw is skipped only on a terminal where a bar already shows and less than 100 ms have
    // passed, unless forced.
    if (!FTerminal || (!Always && FBarShown && FSinceDraw.elapsed() < kRedrawMs))
        return;
    FSinceDraw.restart();
    Write(QStringLiteral("\r") + ProgressBar(Progress, FRate.BytesPerSecond(), TerminalColumns(FStream)) +
          QStringLiteral("\x1b[K"));
    FBarShown = true;
}

void TProgressPrinter::Write(const QString& Text) {
    // Encoded for the local 8-bit encoding and flushed on every write, so a partial bar line
    // appears at once.
    const QByteArray bytes = Text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FStream);
    std::fflush(FStream);
}
