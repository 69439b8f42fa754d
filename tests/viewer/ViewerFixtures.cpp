/*
 * Sets up a TOrvoThumbs viewer inside a host widget, with its own scroll bar and progress bar, and
 * writes the picture files that tests give it into the fixture's temporary folder. SetUp must run
 * before the helpers, because they use Viewer and Dir. TearDown destroys the host, and as their Qt
 * parent it also deletes the scroll bar, progress bar and viewer.
 */
#include "ViewerFixtures.h"

#include <QFile>

void WriteImage(const QString& path, const QImage& image, const char* format) {
    // ASSERT_TRUE inside a void helper returns only from this helper on failure, and the test that
    // called it goes on running.
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
}

void WriteJpeg(const QString& path, int width, int height, QRgb color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    WriteImage(path, image, "JPG");
}

void WriteGarbage(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no picture at all, only some text bytes");
}

void ViewerTest::SetUp() {
    ASSERT_TRUE(Dir.isValid());
    Host = std::make_unique<QWidget>();
    Host->resize(900, 700);
    ScrollBar = new QScrollBar(Qt::Vertical, Host.get());
    ScrollBar->setGeometry(880, 0, 20, 700);
    // Range and page step both start at zero, so the scroll bar begins with nothing to scroll.
    ScrollBar->setRange(0, 0);
    ScrollBar->setPageStep(0);
    ProgressBar = new QProgressBar(Host.get());
    ProgressBar->setGeometry(0, 680, 200, 20);
    Viewer = new TOrvoThumbs(Host.get());
    Viewer->setGeometry(0, 0, 600, 400);
    Viewer->SetScrollBar(ScrollBar);
    Viewer->Progress = ProgressBar;
    Viewer->SetCellSpacing(2);
    Viewer->SetThumbHeight(72);
    Viewer->SetThumbWidth(128);
    // Called only once the geometry, spacing and box sizes are in place.
    Viewer->ComputeCellCount();
    Host->show();
}

void ViewerTest::TearDown() {
    Host.reset();
}

void ViewerTest::SetClientSize(int width, int height) {
    // The frame is whatever the widget has beyond its viewport. For example, a 600-wide viewer
    // with a 580-wide viewport has a frame of 20, so SetClientSize(400, 300) makes the viewer 420
    // wide.
    const int frameWidth = Viewer->width() - Viewer->viewport()->width();
    const int frameHeight = Viewer->height() - Viewer->viewport()->height();
    Viewer->resize(width + frameWidth, height + frameHeight);
}

void ViewerTest::AddPictures(int n) {
    for (int i = 0; i < n; ++i) {
        // The names are zero-padded to two digits (pic00.jpg, pic01.jpg, ...), so for up to 100
        // pictures they sort in the order they were added.
        const QString path = FilePath(QStringLiteral("pic%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        WriteJpeg(path, 64, 32);
        Viewer->AddPicture(path);
    }
}
