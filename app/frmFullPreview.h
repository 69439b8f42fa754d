#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;

// The full-screen view of the preview picture: black, borderless, maximised.
// It holds no picture of its own; the main window lends it its image control
// while it is shown. Any key closes it.
class TfrmPreview : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmPreview(QWidget* parent = nullptr);

    QLabel* lblClose = nullptr;

    // Shows Image across the window until the owner takes it back.
    void Lend(QWidget* Image);
    QWidget* LentImage() const { return FImage; }

    void FormKeyDown(int Key);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPointer<QWidget> FImage;
};
