/*
 * The on-screen log view. Each added message gets its level's colour, the indent and an optional
 * time prefix, and is dropped when its level is below the view's verbosity. Stored log lines can
 * be replayed into the view, and its content saved as RTF with colours and bold runs kept. Two
 * free helpers clear the view and copy a log's text to the clipboard.
 */
#include "controls/OrvoLogView.h"

#include "foundation/cIO.h"
#include "platform/OrvoExceptions.h"
#include "platformgui/cIOGui.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTime>

namespace {

// Level colours: gray for verbose lines and hints, black for info and plain messages, blue for
// paths, orange for warnings, red for errors.
const QColor clBlack(0, 0, 0);
const QColor clGray(128, 128, 128);
const QColor clPathBlue(0, 0, 255);
const QColor clWarnOrange(255, 120, 0);
const QColor clErrorRed(255, 0, 0);

// A negative count gives no blanks.
QString Blanks(qint32 count) {
    return QString(qMax(0, count), QLatin1Char(' '));
}

QString LongTimeText() {
    // The long time format of a Qt locale carries the time zone, which a log line does not want.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // A format "h:mm:ss AP t" loses " t" and keeps "h:mm:ss AP".
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return QLocale().toString(QTime::currentTime(), format.trimmed());
}

// Switches the time prefix off while in scope and puts back the previous setting on destruction,
// including when an exception leaves the scope.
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
    // The colour table is built in order of first use and referenced from 1, because the table
    // opens with an empty automatic entry.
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
            body += format.fontWeight() >= QFont::Bold ? "\\b " : "\\b0 ";
            RtfEscape(body, fragment.text());
        }
        if (block.next().isValid())
            body += "\\par\r\n";
    }
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 ";
    RtfEscape(rtf, font.family());
    rtf += ";}}\r\n{\\colortbl ;";
    for (const QColor& colour : std::as_const(colours))
        rtf += "\\red" + QByteArray::number(colour.red()) + "\\green" + QByteArray::number(colour.green()) +
               "\\blue" + QByteArray::number(colour.blue()) + ';';
    // Half points: 9 pt gives 18. A font sized in pixels has no point size and gets 20.
    const int halfPoints = font.pointSizeF() > 0 ? qRound(font.pointSizeF() * 2) : 20;
    rtf += "}\r\n\\f0\\fs" + QByteArray::number(halfPoints) + ' ' + body + "\r\n}\r\n";
    return rtf;
}

} // namespace

// ---------------------------------------------------------------- TRichLog

static QWidget* OwnerAsWindow(QObject* owner) {
    // A null owner gives no parent; an owner that is not a widget throws.
    if (owner == nullptr)
        return nullptr;
    auto* window = qobject_cast<QWidget*>(owner);
    if (window == nullptr)
        throw EOrvoError(QStringLiteral("The log view's owner must be a window"));
    return window;
}

TRichLog::TRichLog(QObject* owner) : TOrvoRichEdit(OwnerAsWindow(owner)) {
    // The text length has no small limit here, unlike the control this view replaces.
    setLineWrapMode(QTextEdit::NoWrap);
}

void TRichLog::AddMsg(const QString& Mesaj, const QColor& Culoare) {
    // Format first, then text, so the colour covers the whole added line, indent and time prefix
    // included.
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

void TRichLog::AddBold(const QString& Mesaj) {
    InsertFormat().setFontWeight(QFont::Bold);
    AddMsg(Mesaj, clBlack);
    InsertFormat().setFontWeight(QFont::Normal);
}

void TRichLog::AddLeveled(int level, const QString& Mesaj, const QColor& Culoare) {
    // Shown only when the level reaches the verbosity and there is text: verbosity 5 keeps
    // warnings and errors only.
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

void TRichLog::AddDateStamp() {
    TTimeStampOff off(*this);
    AddMsg(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat), clBlack);
}

void TRichLog::EmptyRow() {
    TTimeStampOff off(*this);
    AddMsg(QString(), clBlack);
}

void TRichLog::Append(const TRamLog* RamLog) {
    // The replay runs with the time prefix off, and each line goes through the view's level
    // filter.
    if (RamLog == nullptr)
        throw EOrvoError(QStringLiteral("No log was given to append to the log view"));
    TTimeStampOff off(*this);
    const QStringList lines = RamLog->Lines();
    for (const QString& line : lines)
        DispatchLogLine(*this, line);
}

void TRichLog::SaveAsRtf(const QString& FullPath) {
    // Writes only when TestWriteAccessMsg accepts the path.
    if (TestWriteAccessMsg(FullPath))
        StringToFile(FullPath, ToRtf(*document(), font()), true, true);
}

// ---------------------------------------------------------------- TRamLog

void TRichLog::Clear() {
    // Empties the shown text; Indent, verbosity, auto-scroll and time settings stay as they were.
    clear();
}

void CopyToClipboard(const TRamLog& Log) {
    // Copies the log's stored lines without their markers, CR LF between them, whatever the view
    // shows.
    SetClipboardText(Log.GetText());
}
