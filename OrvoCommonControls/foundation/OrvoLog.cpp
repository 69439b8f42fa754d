/*
 * Keeps the log in memory as one string per message, shaped "#m#" plus indent blanks plus the
 * text, where m is the level marker, and echoes every added message to an optional attached
 * TLogView. The Add methods store a message only when its level number is at least the verbosity
 * (bold and plain messages are always stored), but the view is always given it. The readers strip
 * the three-character prefix: GetText returns every line and GetLevel only the lines of one
 * marker. Data returns the raw marked lines, which SetData and AssignData can read back. Append
 * replays another log through the Add methods with DispatchLogLine.
 */
#include "foundation/OrvoLog.h"

#include "foundation/cIO.h"
#include "platform/OrvoExceptions.h"

#include <QRegularExpression>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The lines of a text the way a string list reads them: CR LF, LF or CR end a
// line, and a break at the very end does not start another one.
QStringList SplitLines(const QString& text) {
    if (text.isEmpty())
        return {};
    // CR LF is listed before CR and LF so that the pair counts as one break, not two. For example
    // "a\r\nb\n" splits into "a", "b" and a trailing empty piece, and "a\n\n" splits into "a", ""
    // and "".
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Drops only the one trailing piece. "a\r\nb\n" gives "a" and "b", while "a\n\n" keeps an
    // empty line after "a".
    if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        lines.removeLast();
    return lines;
}

QString Blanks(qint32 count) {
    // A zero or negative Indent gives no blanks.
    return QString(qMax(0, count), QLatin1Char(' '));
}

} // namespace

QString ShortLogLine(const QString& line) {
    return QStringLiteral("The log line \"%1\" has no level marker").arg(line);
}

TRamLog::TRamLog() = default;
TRamLog::~TRamLog() = default;

void TRamLog::Clear() {
    // Clear also resets the indent and empties the attached view, not just the stored lines.
    Indent = 0;
    FLog.clear();
    if (RichLog != nullptr)
        RichLog->Clear();
}

int TRamLog::Count() const {
    return static_cast<int>(FLog.size());
}

void TRamLog::Store(QChar level, const QString& Mesaj) {
    // Line breaks become spaces so that one message is always one stored line. Data and SetData
    // depend on this to split the lines back exactly. With Indent 2, AddInfo("x") stores "#3#  x".
    QString text = Mesaj;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    FLog.append(QLatin1Char('#') + level + QLatin1Char('#') + Blanks(Indent) + text);
}

// A line is stored when kept, and is shown in the attached view whatever the
// memory's verbosity: the view filters by its own.
void TRamLog::AddMarked(QChar marker, bool kept, const QString& Mesaj, TShow show) {
    if (kept)
        Store(marker, Mesaj);
    if (RichLog != nullptr)
        (RichLog->*show)(Mesaj);
}

void TRamLog::AddBold(const QString& Mesaj) {
    AddMarked(QLatin1Char('b'), true, Mesaj, &TLogView::AddBold);
}
void TRamLog::AddVerb(const QString& Mesaj) {
    // A message is kept when the verbosity is at most its marker's number. With verbosity 3, info,
    // path, warning and error messages are stored, while verbose and hint messages are only shown.
    AddMarked(QLatin1Char('1'), FVerbosity <= 1, Mesaj, &TLogView::AddVerb);
}
void TRamLog::AddHint(const QString& Mesaj) {
    AddMarked(QLatin1Char('2'), FVerbosity <= 2, Mesaj, &TLogView::AddHint);
}
void TRamLog::AddInfo(const QString& Mesaj) {
    AddMarked(QLatin1Char('3'), FVerbosity <= 3, Mesaj, &TLogView::AddInfo);
}
void TRamLog::AddPath(const QString& Mesaj) {
    AddMarked(QLatin1Char('4'), FVerbosity <= 4, Mesaj, &TLogView::AddPath);
}
void TRamLog::AddWarn(const QString& Mesaj) {
    AddMarked(QLatin1Char('5'), FVerbosity <= 5, Mesaj, &TLogView::AddWarn);
}
void TRamLog::AddError(const QString& Mesaj) {
    AddMarked(QLatin1Char('6'), FVerbosity <= 6, Mesaj, &TLogView::AddError);
}
void TRamLog::AddMsg(const QString& Mesaj) {
    AddMarked(QLatin1Char('7'), true, Mesaj, &TLogView::AddMsg);
}

QString TRamLog::GetLineContent(int Line) const {
    if (Line < 0 || Line >= FLog.size())
        throw EOutOfRange(QStringLiteral("The log has no line %1").arg(Line));
    // mid(3) removes the "#m#" prefix, but the indent blanks stay part of the content.
    return FLog[Line].mid(3);
}

QString TRamLog::GetText() const {
    QStringList contents;
    contents.reserve(FLog.size());
    for (const QString& line : FLog)
        contents.append(line.mid(3));
    return contents.join(CRLF);
}

QString TRamLog::GetLevel(QChar level) const {
    QStringList contents;
    for (const QString& line : FLog) {
        // An empty stored line belongs to every level and yields an empty entry. A line of one
        // character cannot hold a marker, so it raises.
        if (line.isEmpty())
            contents.append(QString());
        else if (line.size() < 2)
            throw EOutOfRange(ShortLogLine(line));
        else if (line[1] == level)
            contents.append(line.mid(3));
    }
    return contents.join(CRLF);
}

QString TRamLog::GetVerbose() const {
    return GetLevel(QLatin1Char('1'));
}
QString TRamLog::GetHints() const {
    return GetLevel(QLatin1Char('2'));
}
QString TRamLog::GetInfo() const {
    return GetLevel(QLatin1Char('3'));
}
QString TRamLog::GetPath() const {
    return GetLevel(QLatin1Char('4'));
}
QString TRamLog::GetWarnings() const {
    return GetLevel(QLatin1Char('5'));
}
QString TRamLog::GetErrors() const {
    return GetLevel(QLatin1Char('6'));
}
QString TRamLog::GetMsg() const {
    return GetLevel(QLatin1Char('7'));
}

QString TRamLog::Data() const {
    return FLog.join(CRLF);
}

void TRamLog::SetData(const QString& value) {
    if (RichLog != nullptr)
        RichLog->Clear();
    // The lines are taken as given, with no verbosity filter, and then replayed into the view.
    FLog = SplitLines(value);
    if (RichLog == nullptr)
        return;
    for (const QString& line : std::as_const(FLog)) {
        // A line too short for a marker is shown as a plain message. A line with an unknown marker
        // is stored, but DispatchLogLine returns false for it and it is not shown.
        if (line.size() < 2)
            RichLog->AddMsg(line);
        else
            DispatchLogLine(*RichLog, line);
    }
}

void TRamLog::SetVerbosity(int Value) {
    // The view receives the same verbosity, because it filters what it displays by its own
    // setting.
    FVerbosity = Value;
    if (RichLog != nullptr)
        RichLog->SetVerbosity(Value);
}

void TRamLog::SaveToFile(const QString& FullPath) const {
    // The saved text has the markers stripped and uses CR LF breaks, encoded in the local 8-bit
    // encoding.
    StringToFile(FullPath, GetText().toLocal8Bit(), true, false);
}

void TRamLog::AssignString(const QString& s) {
    // Only the stored lines are cleared, not the view. The text goes through AddInfo, so it is
    // stored only when the verbosity is 3 or less, although the view always gets it.
    FLog.clear();
    AddInfo(s);
}

void TRamLog::AssignData(const QString& Data) {
    // Replaces the raw lines without filtering and without touching the attached view.
    FLog = SplitLines(Data);
}

void TRamLog::Assign(const TRamLog* RamLog) {
    ORVO_ASSERT(RamLog != nullptr, "OrvoLog");
    // Copies the marked lines only; this log's Indent, verbosity and view stay as they were.
    FLog = RamLog->FLog;
}

void TRamLog::Append(const TRamLog* RamLog, qint32 LogIndent) {
    ORVO_ASSERT(RamLog != nullptr, "OrvoLog");
    // Indent stays at LogIndent after the call. Each replayed line gets these blanks in front of
    // its own indent, is filtered by this log's verbosity, and is shown in this log's view.
    Indent = LogIndent;
    // A copy, so that a log appended to itself ends.
    const QStringList lines = RamLog->FLog;
    for (const QString& line : lines)
        DispatchLogLine(*this, line);
}
