/*
 * Keeps a log in two halves that work in step. TRamLog stores each message as a marked line: "#",
 * a level character, "#", then the indent and the text. When a TRichLog is attached, TRamLog also
 * passes the same message on to it. TRichLog draws each line in its level's colour and weight,
 * optionally starting with the time, and filters by its own verbosity, so memory and view may hold
 * different sets of lines. Stored lines can be replayed through Dispatch into either half, read
 * back whole or per level, or set from text, and the view can be saved as RTF.
 */
#include "OrvoLog.h"

#include "OrvoExceptions.h"
#include "cIO.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTime>

namespace {

// Colours per level: gray for verbose and hint lines, black for info, bold and plain messages,
// blue for paths, orange for warnings and red for errors.
const QColor clBlack(0, 0, 0);
const QColor clGray(128, 128, 128);
const QColor clPathBlue(0, 0, 255);
const QColor clWarnOrange(255, 120, 0);
const QColor clErrorRed(255, 0, 0);

// Text built from the stored lines always puts CR LF between them.
const QString CRLF = QStringLiteral("\r\n");

// The lines of a text the way a string list reads them: CR LF, LF or CR end a
// line, and a break at the very end does not start another one.
QStringList SplitLines(const QString& text) {
    // An empty text gives no lines. "a\r\nb\n" splits to "a", "b", "" and the trailing empty entry
    // is dropped. "a\n\n" keeps "a" and one empty line.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        lines.removeLast();
    return lines;
}

// A negative count gives no blanks rather than failing.
QString Blanks(qint32 count) {
    return QString(qMax(0, count), QLatin1Char(' '));
}

QString LongTimeText() {
    // The long time format of a Qt locale carries the time zone, which a log line does not want.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Drops every run of t format letters together with the blanks before it, e.g. "HH:mm:ss t"
    // becomes "HH:mm:ss".
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return QLocale().toString(QTime::currentTime(), format.trimmed());
}

// Hands the content of one stored line to the add operation that its marker names.
template <class TTarget> bool Dispatch(TTarget& target, const QString& line) {
    // A line shorter than two characters has no marker and raises ERangeError. The content starts
    // after the closing "#", so "#5#  disk full" hands "  disk full", indent blanks included, to
    // AddWarn. An unknown marker adds nothing and returns false.
    if (line.size() < 2)
        throw ERangeError();
    const QString content = line.mid(3);
    switch (line[1].unicode()) {
    case 'b':
        target.AddBold(content);
        break;
    case '1':
        target.AddVerb(content);
        break;
    case '2':
        target.AddHint(content);
        break;
    case '3':
        target.AddInfo(content);
        break;
    case '4':
        target.AddPath(content);
        break;
    case '5':
        target.AddWarn(content);
        break;
    case '6':
        target.AddError(content);
        break;
    case '7':
        target.AddMsg(content);
        break;
    default:
        return false;
    }
    return true;
}

// Turns the view's time prefix off for its own lifetime and restores the earlier setting in the
// destructor, also when the guarded code throws, so dates, empty rows and replayed lines carry no
// time.
class TTimeStampOff {
  public:
    explicit TTimeStampOff(TRichLog& log) : FLog(log), FSaved(log.InsertTime()) { FLog.SetInsertTime(false); }
    ~TTimeStampOff() { FLog.SetInsertTime(FSaved); }
    TTimeStampOff(const TTimeStampOff&) = delete;
    TTimeStampOff& operator=(const TTimeStampOff&) = delete;

  private:
    TRichLog& FLog;
    bool FSaved;
};

void RtfEscape(QByteArray& out, const QString& text) {
    for (const QChar ch : text) {
        const char16_t code = ch.unicode();
        if (code == '\\' || code == '{' || code == '}') {
            out += '\\';
            out += char(code);
        } else if (code == '\t') {
            out += "\\tab ";
        } else if (code >= 0x20 && code < 0x80) {
            out += char(code);
        } else {
            // RTF writes Unicode as a signed 16-bit number followed by a fallback character.
            out += "\\u" + QByteArray::number(qint16(code)) + '?';
        }
    }
}

// Rich text of the view: one paragraph per line, the colour and weight of each run kept.
QByteArray ToRtf(const QTextDocument& document, const QFont& font) {
    // Each distinct foreground colour gets one colour-table slot, in order of first use. Slot 0 is
    // the automatic colour written by the table's leading ";", so the first colour met is \cf1 and
    // the second \cf2.
    QList<QColor> colours;
    QByteArray body;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QColor colour = format.foreground().color();
            qsizetype index = colours.indexOf(colour);
            if (index < 0) {
                colours.append(colour);
                index = colours.size() - 1;
            }
            body += "\\cf" + QByteArray::number(index + 1);
            // Every run states its weight, so a bold run never carries over into the next one.
            body += format.fontWeight() >= QFont::Bold ? "\\b " : "\\b0 ";
            RtfEscape(body, fragment.text());
        }
        // Paragraph breaks go only between blocks, so the last line ends without \par.
        if (block.next().isValid())
            body += "\\par\r\n";
    }
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 ";
    RtfEscape(rtf, font.family());
    rtf += ";}}\r\n{\\colortbl ;";
    for (const QColor& colour : std::as_const(colours))
        rtf += "\\red" + QByteArray::number(colour.red()) + "\\green" + QByteArray::number(colour.green()) +
               "\\blue" + QByteArray::number(colour.blue()) + ';';
    // RTF sizes are in half points: a 10.5 pt font gives 21. A font sized in pixels reports no
    // point size and falls back to 20, which is 10 pt.
    const int halfPoints = font.pointSizeF() > 0 ? qRound(font.pointSizeF() * 2) : 20;
    rtf += "}\r\n\\f0\\fs" + QByteArray::number(halfPoints) + ' ' + body + "\r\n}\r\n";
    return rtf;
}

} // namespace

// ---------------------------------------------------------------- TRichLog

static QWidget* OwnerAsWindow(QObject* owner) {
    // No owner gives a view without a parent. An owner that is not a widget raises EOrvoError
    // rather than being ignored.
    if (owner == nullptr)
        return nullptr;
    auto* window = qobject_cast<QWidget*>(owner);
    if (window == nullptr)
        throw EOrvoError(QStringLiteral("Invalid class typecast"));
    return window;
}

TRichLog::TRichLog(QObject* owner) : TOrvoRichEdit(OwnerAsWindow(owner)) {
    // The text length has no small limit here, unlike the control this view replaces.
    setLineWrapMode(QTextEdit::NoWrap);
}

void TRichLog::AddMsg(const QString& Mesaj, const QColor& Culoare) {
    // The colour is set on the insert format before Add, so the whole line takes it. The indent
    // goes in front of the time: with Indent 2 and the time on, a line reads "  12:04:05 done".
    InsertFormat().setForeground(Culoare);
    QString line = Mesaj;
    if (FInsertTime)
        line = LongTimeText() + QLatin1Char(' ') + line;
    Add(Blanks(Indent) + line);
    if (FAutoScroll)
        ScrollDown();
}

void TRichLog::AddMsg(const QString& Mesaj) {
    AddMsg(Mesaj, clBlack);
}

// Bold is switched on only around this one line and then reset to normal weight, so later lines
// are not bold.
void TRichLog::AddBold(const QString& Mesaj) {
    InsertFormat().setFontWeight(QFont::Bold);
    AddMsg(Mesaj, clBlack);
    InsertFormat().setFontWeight(QFont::Normal);
}

void TRichLog::AddLeveled(int level, const QString& Mesaj, const QColor& Culoare) {
    // A line shows when its level is at least the view's verbosity and it has text. With verbosity
    // 3, info, path, warning and error lines show, while verbose lines, hints and empty messages
    // are dropped.
    if (FVerbosity <= level && !Mesaj.isEmpty())
        AddMsg(Mesaj, Culoare);
}

void TRichLog::AddVerb(const QString& Mesaj) {
    AddLeveled(1, Mesaj, clGray);
}
void TRichLog::AddHint(const QString& Mesaj) {
    AddLeveled(2, Mesaj, clGray);
}
void TRichLog::AddInfo(const QString& Mesaj) {
    AddLeveled(3, Mesaj, clBlack);
}
void TRichLog::AddPath(const QString& Mesaj) {
    AddLeveled(4, Mesaj, clPathBlue);
}
void TRichLog::AddWarn(const QString& Mesaj) {
    AddLeveled(5, Mesaj, clWarnOrange);
}
void TRichLog::AddError(const QString& Mesaj) {
    AddLeveled(6, Mesaj, clErrorRed);
}

// The date uses the locale's short format and never starts with the time.
void TRichLog::AddDateStamp() {
    TTimeStampOff off(*this);
    AddMsg(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat), clBlack);
}

// Goes through AddMsg, which, unlike the leveled adds, does not drop empty text.
void TRichLog::EmptyRow() {
    TTimeStampOff off(*this);
    AddMsg(QString(), clBlack);
}

// Replays stored lines through the view's add operations, so each line takes its level's colour
// and passes the view's verbosity. The time prefix is off because stored lines carry none, and a
// line shorter than two characters raises ERangeError.
void TRichLog::Append(const TRamLog* RamLog) {
    if (RamLog == nullptr)
        throw EOrvoError(QStringLiteral("Invalid class typecast"));
    TTimeStampOff off(*this);
    const QStringList lines = RamLog->Lines();
    for (const QString& line : lines)
        Dispatch(*this, line);
}

// Nothing is written when TestWriteAccessMsg refuses the path.
void TRichLog::SaveAsRtf(const QString& FullPath) {
    if (TestWriteAccessMsg(FullPath))
        StringToFile(FullPath, ToRtf(*document(), font()), true, true);
}

// ---------------------------------------------------------------- TRamLog

TRamLog::TRamLog() = default;
TRamLog::~TRamLog() = default;

// Also resets the indent and empties the attached view, but keeps the verbosity.
void TRamLog::Clear() {
    Indent = 0;
    FLog.clear();
    if (RichLog != nullptr)
        RichLog->clear();
}

int TRamLog::Count() const {
    return static_cast<int>(FLog.size());
}

// Line breaks become blanks, so one message stays one stored line and SplitLines gives it back
// unchanged: Store('5', "a\nb") with Indent 1 keeps "#5# a b".
void TRamLog::Store(QChar level, const QString& Mesaj) {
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

// Bold lines and plain messages from AddMsg are kept whatever the verbosity. A leveled add is kept
// only when the memory's verbosity is at most its level: with verbosity 4, a hint is not stored
// but is still handed to the view.
void TRamLog::AddBold(const QString& Mesaj) {
    AddMarked(QLatin1Char('b'), true, Mesaj, &TRichLog::AddBold);
}
void TRamLog::AddVerb(const QString& Mesaj) {
    AddMarked(QLatin1Char('1'), FVerbosity <= 1, Mesaj, &TRichLog::AddVerb);
}
void TRamLog::AddHint(const QString& Mesaj) {
    AddMarked(QLatin1Char('2'), FVerbosity <= 2, Mesaj, &TRichLog::AddHint);
}
void TRamLog::AddInfo(const QString& Mesaj) {
    AddMarked(QLatin1Char('3'), FVerbosity <= 3, Mesaj, &TRichLog::AddInfo);
}
void TRamLog::AddPath(const QString& Mesaj) {
    AddMarked(QLatin1Char('4'), FVerbosity <= 4, Mesaj, &TRichLog::AddPath);
}
void TRamLog::AddWarn(const QString& Mesaj) {
    AddMarked(QLatin1Char('5'), FVerbosity <= 5, Mesaj, &TRichLog::AddWarn);
}
void TRamLog::AddError(const QString& Mesaj) {
    AddMarked(QLatin1Char('6'), FVerbosity <= 6, Mesaj, &TRichLog::AddError);
}
void TRamLog::AddMsg(const QString& Mesaj) {
    AddMarked(QLatin1Char('7'), true, Mesaj, &TRichLog::AddMsg);
}

// An out-of-range index raises EListError. The returned content keeps its indent blanks.
QString TRamLog::GetLineContent(int Line) const {
    if (Line < 0 || Line >= FLog.size())
        throw EListError(Line);
    return FLog[Line].mid(3);
}

QString TRamLog::GetText() const {
    QStringList contents;
    contents.reserve(FLog.size());
    for (const QString& line : FLog)
        contents.append(line.mid(3));
    return contents.join(CRLF);
}

// An empty stored line appears as an empty line in every level's output. Any other line shorter
// than two characters raises ERangeError, and the remaining lines are taken only when their marker
// matches.
QString TRamLog::GetLevel(QChar level) const {
    QStringList contents;
    for (const QString& line : FLog) {
        if (line.isEmpty())
            contents.append(QString());
        else if (line.size() < 2)
            throw ERangeError();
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

// The view is cleared first, then refilled from the new lines, which replace memory as given
// without the memory's verbosity filter. Marked lines pass the view's own filter, and lines too
// short to carry a marker are shown as plain messages.
void TRamLog::SetData(const QString& value) {
    if (RichLog != nullptr)
        RichLog->clear();
    FLog = SplitLines(value);
    if (RichLog == nullptr)
        return;
    for (const QString& line : std::as_const(FLog)) {
        if (line.size() < 2)
            RichLog->AddMsg(line);
        else
            Dispatch(*RichLog, line);
    }
}

// Gives the attached view the same verbosity, so both filter alike until one of them is changed on
// its own.
void TRamLog::SetVerbosity(int Value) {
    FVerbosity = Value;
    if (RichLog != nullptr)
        RichLog->SetVerbosity(Value);
}

void TRamLog::CopyToClipboard() const {
    SetClipboardText(GetText());
}

// Written in the local 8-bit encoding, with CR LF between lines.
void TRamLog::SaveToFile(const QString& FullPath) const {
    StringToFile(FullPath, GetText().toLocal8Bit(), true, false);
}

// The text goes in as an info line, so it is stored only when the verbosity is 3 or less. It also
// reaches the attached view, which is not cleared.
void TRamLog::AssignString(const QString& s) {
    FLog.clear();
    AddInfo(s);
}

// Replaces the lines as given and, unlike SetData, leaves the attached view untouched.
void TRamLog::AssignData(const QString& Data) {
    FLog = SplitLines(Data);
}

// Copies the lines only; indent, verbosity and attached view stay as they were.
void TRamLog::Assign(const TRamLog* RamLog) {
    ORVO_ASSERT(RamLog != nullptr, "OrvoLog");
    FLog = RamLog->FLog;
}

// Each line is added again at this log's verbosity and also reaches the attached view. The new
// indent goes in front of the indent a line already had: "#3#  x" appended with LogIndent 4 is
// stored as "#3#      x". Indent keeps LogIndent after the call.
void TRamLog::Append(const TRamLog* RamLog, qint32 LogIndent) {
    ORVO_ASSERT(RamLog != nullptr, "OrvoLog");
    Indent = LogIndent;
    // A copy, so that a log appended to itself ends.
    const QStringList lines = RamLog->FLog;
    for (const QString& line : lines)
        Dispatch(*this, line);
}
