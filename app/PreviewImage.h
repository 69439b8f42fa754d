#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

// A picture made ready for the preview pane, on any thread: turned upright as
// a camera's EXIF orientation asks, and no larger than Box. A larger picture
// is resampled while it decodes, so that a huge one costs the box rather than
// its own size. Size is the picture's own size, upright.
struct TPreviewPicture {
    QImage Picture;
    QSize Size;
};
// Raises EOrvoError "Cannot show <file>: it is not a picture the program can read."
TPreviewPicture DecodePreviewPicture(const QString& fileName, QSize box);
// The largest picture a screen can show whole, in device pixels: the pane and
// the full-screen view scale down and never enlarge, so more would not be seen.
QSize PreviewBox();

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
    // its content whatever its name says, as DecodePreviewPicture does for the
    // screens' size. Raises EOrvoError when the file cannot be decoded; the
    // shown picture then stays.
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
