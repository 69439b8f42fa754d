#pragma once

#include "platform/OrvoExceptions.h"

#include <QString>
#include <QStringList>

// What a view of the log offers the memory half: TRichLog (OrvoLogView) is one.
class TLogView {
  public:
    virtual ~TLogView() = default;
    virtual void Clear() = 0;
    virtual void SetVerbosity(int value) = 0;
    virtual void AddBold(const QString& Mesaj) = 0;
    virtual void AddVerb(const QString& Mesaj) = 0;
    virtual void AddHint(const QString& Mesaj) = 0;
    virtual void AddInfo(const QString& Mesaj) = 0;
    virtual void AddPath(const QString& Mesaj) = 0;
    virtual void AddWarn(const QString& Mesaj) = 0;
    virtual void AddError(const QString& Mesaj) = 0;
    virtual void AddMsg(const QString& Mesaj) = 0;
};

// The memory half of the log: marked lines, filtered on the way in and out.
class TRamLog {
  public:
    TRamLog();
    ~TRamLog();
    TRamLog(const TRamLog&) = delete;
    TRamLog& operator=(const TRamLog&) = delete;

    qint32 Indent = 0;
    TLogView* RichLog = nullptr; // not owned

    void Clear();
    int Count() const;

    void AddBold(const QString& Mesaj);
    void AddVerb(const QString& Mesaj);
    void AddHint(const QString& Mesaj);
    void AddInfo(const QString& Mesaj);
    void AddPath(const QString& Mesaj);
    void AddWarn(const QString& Mesaj);
    void AddError(const QString& Mesaj);
    void AddMsg(const QString& Mesaj);

    QString GetLineContent(int Line) const;
    QString GetText() const;
    QString GetVerbose() const;
    QString GetHints() const;
    QString GetInfo() const;
    QString GetPath() const;
    QString GetWarnings() const;
    QString GetErrors() const;
    QString GetMsg() const;

    QString Text() const { return GetText(); }
    void SetText(const QString& value) { AddMsg(value); }
    QString Data() const;
    void SetData(const QString& value);
    int Verbosity() const { return FVerbosity; }
    void SetVerbosity(int Value);

    void SaveToFile(const QString& FullPath) const;
    void AssignString(const QString& s);
    void AssignData(const QString& Data);
    void Assign(const TRamLog* RamLog);
    void Append(const TRamLog* RamLog, qint32 LogIndent);

    // The stored lines, markers included.
    const QStringList& Lines() const { return FLog; }

  private:
    QStringList FLog;
    qint32 FVerbosity = 1;

    using TShow = void (TLogView::*)(const QString&);

    void Store(QChar level, const QString& Mesaj);
    void AddMarked(QChar marker, bool kept, const QString& Mesaj, TShow show);
    QString GetLevel(QChar level) const;
};

// The failure of a stored line too short to hold its level marker.
QString ShortLogLine(const QString& line);

// Hands the content of one stored line ("#m#text") to the add operation that its
// marker m names; false for an unknown marker.
template <class TTarget> bool DispatchLogLine(TTarget& target, const QString& line) {
    if (line.size() < 2)
        throw EOutOfRange(ShortLogLine(line));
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
