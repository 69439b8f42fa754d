#include "app/PreviewImage.h"

#include "graphics/cGraphics.h"
#include "platform/OrvoExceptions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

#include <exiv2/exiv2.hpp>

namespace {

// The EXIF orientation (1..8) a JPEG carries; 1, upright, for every other picture.
int ExifOrientation(const TBitmap& bitmap) {
    const auto* jpeg = dynamic_cast<const TOrvoBitmap*>(&bitmap);
    if (!jpeg || !jpeg->ExifData)
        return 1;
    const auto tag = jpeg->ExifData->findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag == jpeg->ExifData->end() || tag->count() == 0)
        return 1;
    return int(tag->toLong());
}

// Cameras store the sensor's rows as they came and say in EXIF how to turn
// them; the preview shows what the photographer saw.
QImage Upright(const QImage& picture, int orientation) {
    const QTransform quarterTurn = QTransform().rotate(90);
    switch (orientation) {
    case 2:
        return picture.mirrored(true, false);
    case 3:
        return picture.mirrored(true, true);
    case 4:
        return picture.mirrored(false, true);
    case 5:
        return picture.mirrored(false, true).transformed(quarterTurn);
    case 6:
        return picture.transformed(quarterTurn);
    case 7:
        return picture.mirrored(true, false).transformed(quarterTurn);
    case 8:
        return picture.transformed(QTransform().rotate(270));
    default:
        return picture;
    }
}

} // namespace

TPreviewImage::TPreviewImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imgPreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(1, 1);
}

void TPreviewImage::SetPicture(const QImage& picture) {
    FPicture = picture;
    update();
}

void TPreviewImage::Clear() {
    FPicture = QImage();
    update();
}

void TPreviewImage::LoadFromFile(const QString& fileName) {
    const std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(fileName);
    if (!bitmap)
        throw EOrvoError(
            QStringLiteral("Cannot show %1: it is not a picture the program can read.").arg(fileName));
    SetPicture(Upright(bitmap->ToDisplayImage(), ExifOrientation(*bitmap)));
}

QRect TPreviewImage::PictureRect() const {
    if (FPicture.isNull())
        return QRect();
    QSize size = FPicture.size();
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TPreviewImage::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), FPicture);
}

void TPreviewImage::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Only the left button clicks, as on the image control the pane stands for.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}
