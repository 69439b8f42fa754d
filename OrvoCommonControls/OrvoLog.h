/*
 * Declares the two halves of the log. TRamLog keeps marked lines in memory and forwards each add
 * to an attached TRichLog, which shows the lines coloured by level. Each half has its own
 * verbosity.
 */
#pragma once

#include "OrvoRichEdit.h"

#include <QColor>
#include <QString>
#include <QStringList>

class TRamLog;

// The visible half of the log: each line in its level's colour and style.
class TRichLog : public TOrvoRichEdit {
    Q_OBJECT
  public:
    // The owner becomes the parent window; an owner that is no widget is refused.
    explicit TRichLog(QObject* owner);

    void AddMsg(const QString& Mesaj, const QColor& Culoare);
    void AddMsg(const QString& Mesaj);
    void AddBold(const QString& Mesaj);
    void AddVerb(const QString& Mesaj);
    void AddHint(const QString& Mesaj);
    void AddInfo(const QString& Mesaj);
    void AddPath(const QString& Mesaj);
    void AddWarn(const QString& Mesaj);
    void AddError(const QString& Mesaj);
    void AddDateStamp();
    void EmptyRow();
    void Append(const TRamLog* RamLog);
    void SaveAsRtf(const QString& FullPath);

    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool value) { FAutoScroll = value; }
    int Verbosity() const { return FVerbosity; }
    void SetVerbosity(int value) { FVerbosity = value; }
    bool InsertTime() const { return FInsertTime; }
    void SetInsertTime(bool value) { FInsertTime = value; }

    // Number of blanks put in front of every line added to the view.
    qint32 Indent = 0;

  private:
    bool FAutoScroll = true;
    // Lowest level the view shows: with the default 2, verbose lines are hidden and hints and
    // above appear.
    qint32 FVerbosity = 2;
    // When set, each added line starts with the current time.
    bool FInsertTime = false;

    void AddLeveled(int level, const QString& Mesaj, const QColor& Culoare);
};

// The memory half of the log: marked lines, filtered on the way in and out.
class TRamLog {
  public:
    TRamLog();
    ~TRamLog();
    TRamLog(const TRamLog&) = delete;
    TRamLog& operator=(const TRamLog&) = delete;

    // Number of blanks stored in front of each added line; Clear resets it to 0 and Append sets
    // it.
    qint32 Indent = 0;
    // When set, each add is also shown there, and Clear and SetData empty it.
    TRichLog* RichLog = nullptr; // not owned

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

    void CopyToClipboard() const;
    void SaveToFile(const QString& FullPath) const;
    void AssignString(const QString& s);
    void AssignData(const QString& Data);
    void Assign(const TRamLog* RamLog);
    void Append(const TRamLog* RamLog, qint32 LogIndent);

    // The stored lines, markers included.
    const QStringList& Lines() const { return FLog; }

  private:
    // Each entry is "#", a level marker, "#", then the indent and text. Marker b is bold, 1 to 6
    // run from verbose to error, and 7 is a plain message.
    QStringList FLog;
    // Lowest level kept in memory; the default 1 keeps every level.
    qint32 FVerbosity = 1;

    using TShow = void (TRichLog::*)(const QString&);

    void Store(QChar level, const QString& Mesaj);
    void AddMarked(QChar marker, bool kept, const QString& Mesaj, TShow show);
    QString GetLevel(QChar level) const;
};
