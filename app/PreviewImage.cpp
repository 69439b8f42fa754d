#include "app/PreviewImage.h"

#include "graphics/cGraphics.h"
#include "platform/OrvoExceptions.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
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

// Pictures larger than the box are shrunk with the filter the command line uses by default.
constexpr int PreviewFilter = 2; // Hermite

} // namespace

TPreviewPicture DecodePreviewPicture(const QString& fileName, QSize box) {
    const auto refuse = [&] {
        return EOrvoError(
            QStringLiteral("Cannot show %1: it is not a picture the program can read.").arg(fileName));
    };
    const QSize stored = ReadPictureSize(fileName); // invalid when the header does not tell
    if (!stored.isValid() || (stored.width() <= box.width() && stored.height() <= box.height())) {
        const std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(fileName);
        if (!bitmap)
            throw refuse();
        QImage picture = Upright(bitmap->ToDisplayImage(), ExifOrientation(*bitmap));
        const QSize size = picture.size();
        return {std::move(picture), size};
    }
    const int orientation = DetectImageFormat(fileName) == iffJpeg ? ReadJpegOrientation(fileName) : 1;
    const bool turned = orientation >= 5 && orientation <= 8; // a quarter turn swaps the sides
    const QSize fit = turned ? box.transposed() : box;
    const std::unique_ptr<TBitmap> bitmap =
        LoadThumbnailBitmap(fileName, fit.width(), fit.height(), PreviewFilter);
    if (!bitmap)
        throw refuse();
    return {Upright(bitmap->ToDisplayImage(), orientation), turned ? stored.transposed() : stored};
}

QSize PreviewBox() {
    QSize box(1, 1);
    for (const QScreen* screen : QGuiApplication::screens())
        box = box.expandedTo(screen->geometry().size() * screen->devicePixelRatio());
    return box;
}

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
    SetPicture(DecodePreviewPicture(fileName, PreviewBox()).Picture);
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
