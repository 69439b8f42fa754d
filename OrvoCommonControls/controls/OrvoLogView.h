#pragma once

#include "controls/OrvoRichEdit.h"
#include "foundation/OrvoLog.h"

#include <QColor>
#include <QString>

// The visible half of the log: each line in its level's colour and style.
class TRichLog : public TOrvoRichEdit, public TLogView {
    Q_OBJECT
  public:
    // The owner becomes the parent window; an owner that is no widget is refused.
    explicit TRichLog(QObject* owner);

    void AddMsg(const QString& Mesaj, const QColor& Culoare);
    void AddMsg(const QString& Mesaj) override;
    void Clear() override;
    void AddBold(const QString& Mesaj) override;
    void AddVerb(const QString& Mesaj) override;
    void AddHint(const QString& Mesaj) override;
    void AddInfo(const QString& Mesaj) override;
    void AddPath(const QString& Mesaj) override;
    void AddWarn(const QString& Mesaj) override;
    void AddError(const QString& Mesaj) override;
    void AddDateStamp();
    void EmptyRow();
    void Append(const TRamLog* RamLog);
    void SaveAsRtf(const QString& FullPath);

    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool value) { FAutoScroll = value; }
    int Verbosity() const { return FVerbosity; }
    void SetVerbosity(int value) override { FVerbosity = value; }
    bool InsertTime() const { return FInsertTime; }
    void SetInsertTime(bool value) { FInsertTime = value; }

    qint32 Indent = 0;

  private:
    bool FAutoScroll = true;
    qint32 FVerbosity = 2;
    bool FInsertTime = false;

    void AddLeveled(int level, const QString& Mesaj, const QColor& Culoare);
};

// Puts the log's plain text on the clipboard.
void CopyToClipboard(const TRamLog& Log);
