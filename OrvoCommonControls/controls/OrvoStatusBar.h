#pragma once

#include <QStatusBar>
#include <QString>

class QLabel;

// The status bar of the main window: one text panel across the bar, and room
// for other controls (a progress bar, say) at its right end.
class TorvoStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    explicit TorvoStatusBar(QWidget* parent = nullptr);

    QString SimpleText() const;
    void SetSimpleText(const QString& text);

    // Places control inside the bar, at its right end, after the controls added before.
    void AddControl(QWidget* control, int stretch = 0);

  private:
    QLabel* FText; // owned by the bar
};
