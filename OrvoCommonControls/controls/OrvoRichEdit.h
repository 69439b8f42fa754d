#pragma once

#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

// A rich edit control that appends whole lines and scrolls lazily.
class TOrvoRichEdit : public QTextEdit {
    Q_OBJECT
  public:
    explicit TOrvoRichEdit(QWidget* parent = nullptr);

    // Selects the whole text and copies it to the clipboard.
    void CopyAll();
    // Appends s as one new last line: line breaks become blanks first.
    void Add(QString s);
    // Appends s as a new last paragraph; NUL characters become blanks.
    void AddFormated(QString s);
    // Asks for the scroll to the bottom through the event queue, so that a
    // burst of added lines scrolls once.
    void ScrollDown();

  signals:
    void OnClick();
    void OnDblClick();
    void OnResize();

  protected:
    // The format the next added line gets; the log sets colour and weight here.
    QTextCharFormat& InsertFormat() { return FInsertFormat; }

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    QTextCharFormat FInsertFormat;
    bool FPressed = false;
};
