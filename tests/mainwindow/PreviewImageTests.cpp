// The preview pane's picture: decoded by the program's own loaders, as the
// thumbnail viewer decodes, and turned upright as a camera's EXIF asks.
#include "app/PreviewImage.h"
#include "platform/OrvoExceptions.h"

#include "Jpeg2000Fixtures.h"
#include "PictureFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

namespace {

// Quarters in four colours far apart, large enough that JPEG's colour
// subsampling leaves their centres alone.
const QColor TopLeft = Qt::red;
// Each pair of these four colours differs by 255 in at least one channel, so a quarter that lands
// in the wrong place cannot pass the channel tolerance of Near.
const QColor TopRight = Qt::green;
const QColor BottomLeft = Qt::blue;
const QColor BottomRight = Qt::white;

// The right and bottom quarters take width - width / 2 and height - height / 2, so an odd side
// leaves no unpainted row or column: a width of 5 gives a left quarter of 2 pixels and a right
// quarter of 3.
QImage Quarters(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, TopLeft);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, TopRight);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, BottomLeft);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, BottomRight);
    return image;
}

// Encodes the picture as JPEG through Qt, then opens those bytes in memory with Exiv2, replaces
// all EXIF data with the single Orientation tag and writes it back. The rewritten file is read
// back whole from the image's own io. An invalid image or a metadata failure surfaces as an
// exception, which fails the calling test.
QByteArray JpegWithOrientation(const QImage& image, int orientation) {
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Quality 100 keeps the quarter colours close enough for Near to match them after decoding.
    writer.setQuality(100);
    if (!writer.write(image))
        throw std::runtime_error("JPEG fixture could not be written");
    auto jpeg = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(plain.constData()),
                                          static_cast<long>(plain.size()));
    jpeg->readMetadata();
    Exiv2::ExifData exif;
    // Set as uint16_t, so Exiv2 stores it as an unsigned short; the tests pass the values 1 to 8.
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    jpeg->setExifData(exif);
    jpeg->writeMetadata();
    Exiv2::BasicIo& io = jpeg->io();
    // Rewinds first, because read takes its bytes from the current position, and writing may have
    // left that position anywhere.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf data = io.read(static_cast<long>(io.size()));
    return QByteArray(reinterpret_cast<const char*>(data.pData_), qsizetype(data.size_));
}

// Each channel may differ by up to 47 to absorb JPEG's lossy coding. Any two quarter colours
// differ by 255 in some channel, so a near match still identifies exactly one quarter.
bool Near(QColor actual, QColor expected) {
    return qAbs(actual.red() - expected.red()) < 48 && qAbs(actual.green() - expected.green()) < 48 &&
           qAbs(actual.blue() - expected.blue()) < 48;
}

// The colour at the centre of each quarter of a picture, clockwise from the top left.
std::vector<QColor> QuarterColours(const QImage& picture) {
    // Samples at the centre of each quarter. For 64×32 that is (16,8), (48,8), (48,24) and
    // (16,24), far enough from the edges that smearing along the borders does not reach them.
    const int w = picture.width(), h = picture.height();
    return {picture.pixelColor(w / 4, h / 4), picture.pixelColor(3 * w / 4, h / 4),
            picture.pixelColor(3 * w / 4, 3 * h / 4), picture.pixelColor(w / 4, 3 * h / 4)};
}

// gtest builds a new fixture for every test, so each test gets its own empty temporary folder and
// a fresh TPreviewImage.
class MainWindowPreviewTest : public ::testing::Test {
  protected:
    // A failed write counts as a test failure, but the path is still returned, so the load that
    // follows fails with its own error as well.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = FFolder.filePath(name);
        EXPECT_TRUE(Fixtures::WriteFile(path, bytes));
        return path;
    }

    QTemporaryDir FFolder;
    TPreviewImage FPreview;
};

} // namespace

// Several files carry a suffix that does not match their content, such as a PNG or GIF named .jpg.
// Their sizes only come out right if the loader chooses its decoder from the bytes.
TEST_F(MainWindowPreviewTest, ReadsEveryFormatTheViewerReadsByContent) {
    const struct {
        const char* Name;
        QByteArray Bytes;
        QSize Size;
    } cases[] = {
        {"png-named-as.jpg", Fixtures::EncodePng(Fixtures::Pattern(6, 4)), QSize(6, 4)},
        {"one-pixel.gif", Fixtures::EncodeGif(1, 1, {{0, 0, 1, 1, QColor(0, 128, 255)}}), QSize(1, 1)},
        {"gif-named-as.jpg", Fixtures::EncodeGif(3, 2, {{0, 0, 3, 2, Qt::yellow}}), QSize(3, 2)},
        {"plain.bmp", Fixtures::EncodeBmp(Fixtures::Pattern(5, 3)), QSize(5, 3)},
        {"plain.jpg", Fixtures::EncodeJpeg(9, 7), QSize(9, 7)},
        {"gradient.jp2", Jpeg2000Fixtures::SmallJp2(), QSize(16, 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears before each case, so HasPicture cannot pass on the previous case's picture.
        FPreview.Clear();
        ASSERT_NO_THROW(FPreview.LoadFromFile(Write(c.Name, c.Bytes)));
        ASSERT_TRUE(FPreview.HasPicture());
        EXPECT_EQ(FPreview.Picture().size(), c.Size);
    }
}

// Expected corners of the stored R G / B W picture once it is upright. Orientation 6 is a quarter
// turn clockwise, so the blue bottom-left quarter comes to the top left, giving B R G W, and 64×32
// becomes 32×64.
TEST_F(MainWindowPreviewTest, CameraPicturesAreTurnedUprightAsTheirExifSays) {
    const QColor R = TopLeft, G = TopRight, B = BottomLeft, W = BottomRight;
    const struct {
        int Orientation;
        bool Turned;                 // a quarter turn swaps the sides
        std::vector<QColor> Corners; // clockwise from the top left
    } cases[] = {
        {1, false, {R, G, W, B}}, {2, false, {G, R, B, W}}, {3, false, {W, B, R, G}},
        {4, false, {B, W, G, R}}, {5, true, {R, B, W, G}},  {6, true, {B, R, G, W}},
        {7, true, {W, G, R, B}},  {8, true, {G, W, B, R}},
    };
    // A picture wider than it is tall, so a quarter turn shows in the size as well as in the
    // colours.
    const QImage stored = Quarters(64, 32);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Orientation);
        // One TPreviewImage serves every case; each load must replace the picture from the case
        // before.
        FPreview.LoadFromFile(Write(QStringLiteral("orientation-%1.jpg").arg(c.Orientation),
                                    JpegWithOrientation(stored, c.Orientation)));
        EXPECT_EQ(FPreview.Picture().size(), c.Turned ? QSize(32, 64) : QSize(64, 32));
        const std::vector<QColor> corners = QuarterColours(FPreview.Picture());
        for (size_t i = 0; i < corners.size(); ++i)
            EXPECT_TRUE(Near(corners[i], c.Corners[i]))
                << "quarter " << i << ": " << corners[i].name().toStdString() << " for "
                << c.Corners[i].name().toStdString();
    }
}

// A picture larger than the box (the screen) is shrunk while it decodes, turned
// upright first, so that the upright picture fills the box on one side; the
// size it reports is its own, upright.
TEST_F(MainWindowPreviewTest, PicturesLargerThanTheBoxAreShrunkUprightToIt) {
    const QColor R = TopLeft, G = TopRight, B = BottomLeft, W = BottomRight;
    // Shown is the size of the decoded picture and Own is the full upright size. Orientation 6
    // makes 256×128 upright as 128×256; fitted into 100×100 it scales by 100/256 to 50×100. For
    // orientation 8 in a 300×60 box, the scale 60/256 gives 30×60.
    const struct {
        int Orientation;
        QSize Box;
        QSize Shown, Own;
        std::vector<QColor> Corners; // clockwise from the top left
    } cases[] = {
        {1, QSize(100, 100), QSize(100, 50), QSize(256, 128), {R, G, W, B}},
        {6, QSize(100, 100), QSize(50, 100), QSize(128, 256), {B, R, G, W}},
        {8, QSize(300, 60), QSize(30, 60), QSize(128, 256), {G, W, B, R}},
        {1, QSize(256, 128), QSize(256, 128), QSize(256, 128), {R, G, W, B}}, // fits: shown whole
    };
    // 256×128 is larger than the first three boxes; the last box equals its size, so nothing is
    // shrunk.
    const QImage stored = Quarters(256, 128);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Orientation);
        const TPreviewPicture preview =
            DecodePreviewPicture(Write(QStringLiteral("large-%1.jpg").arg(c.Orientation),
                                       JpegWithOrientation(stored, c.Orientation)),
                                 c.Box);
        // Picture is what fits the box; Size is the upright size of the file, checked on the next
        // line.
        EXPECT_EQ(preview.Picture.size(), c.Shown);
        EXPECT_EQ(preview.Size, c.Own);
        const std::vector<QColor> corners = QuarterColours(preview.Picture);
        for (size_t i = 0; i < corners.size(); ++i)
            EXPECT_TRUE(Near(corners[i], c.Corners[i])) << "quarter " << i;
    }
}

// Loads a good picture first; each bad file must then raise EOrvoError naming its path, and leave
// that earlier picture in place.
TEST_F(MainWindowPreviewTest, AFileThatIsNoPictureRaisesAndTheShownPictureStays) {
    FPreview.LoadFromFile(Write("shown.png", Fixtures::EncodePng(Fixtures::Pattern(4, 4))));
    // A copy taken before the failing loads, to compare with what is shown after each one.
    const QImage shown = FPreview.Picture();
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"not-a-picture.jpg", QByteArray("<html>not a picture</html>")},
        {"empty.jpg", QByteArray()},
        {"truncated-after-header.jpg", Fixtures::EncodeJpeg(32, 32).left(200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Write(c.Name, c.Bytes);
        try {
            // Returning normally is a failure. An exception of another type escapes this catch and
            // fails the test through gtest.
            FPreview.LoadFromFile(path);
            ADD_FAILURE() << "no error raised";
        } catch (const EOrvoError& e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
        // The failed load must leave the picture exactly as it was, whether or not it threw.
        EXPECT_EQ(FPreview.Picture(), shown);
    }
}
