#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The image control of the preview pane: the picture centred, scaled down
// proportionally when it is larger than the control, never enlarged.
class TPreviewImage : public QWidget {
    Q_OBJECT
  public:
    explicit TPreviewImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return FPicture; }
    bool HasPicture() const { return !FPicture.isNull(); }
    void SetPicture(const QImage& picture);
    void Clear();
    // Decodes a picture file through the loaders the thumbnail viewer uses, by
    // its content whatever its name says, and turns a camera picture upright as
    // its EXIF orientation asks. Raises EOrvoError when the file cannot be
    // decoded; the shown picture then stays.
    void LoadFromFile(const QString& fileName);
    // Where the picture is drawn in the control now.
    QRect PictureRect() const;

  signals:
    void Clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QImage FPicture;
};
