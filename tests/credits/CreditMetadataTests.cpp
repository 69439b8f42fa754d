// The credit written into a picture: the picture is copied with a new XMP
// packet, so its metadata changes and nothing else does, whatever its size.
// Read back with exiv2, which is also what writes a picture this copy does
// not take. And what a full disk does to the picture and the credits file.
#include "search/Credits.h"

#include "FileSizeLimit.h"
#include "PictureFixtures.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <zlib.h>

#include <map>
#include <string>

namespace {

const TCredit kCredit{QStringLiteral("Harbour at dawn"),
                      QStringLiteral("Ana Kowalska"),
                      QStringLiteral("CC BY 2.0"),
                      QStringLiteral("https://creativecommons.org/licenses/by/2.0/"),
                      QStringLiteral("https://www.flickr.com/photos/ana/1/"),
                      QStringLiteral("\"Harbour at dawn\" by Ana Kowalska, CC BY 2.0, "
                                     "https://www.flickr.com/photos/ana/1/")};

struct TMetadata {
    std::map<std::string, std::string> Xmp;
    std::string Make; // Exif.Image.Make, empty without
    std::string Comment;
};

TMetadata MetadataOf(const QByteArray& Bytes) {
    TMetadata metadata;
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(Bytes.constData()),
                                           static_cast<long>(Bytes.size()));
    image->readMetadata();
    for (const Exiv2::Xmpdatum& datum : image->xmpData())
        metadata.Xmp[datum.key()] =
            datum.typeId() == Exiv2::langAlt ? datum.value().toString(0) : datum.toString();
    const auto make = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
    if (make != image->exifData().end())
        metadata.Make = make->toString();
    metadata.Comment = image->comment();
    return metadata;
}

// The picture with XMP holding Properties, written by exiv2 itself.
QByteArray WithXmp(const QByteArray& Picture, const std::map<std::string, std::string>& Properties) {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(Picture.constData()),
                                           static_cast<long>(Picture.size()));
    image->readMetadata();
    for (const auto& [key, value] : Properties)
        image->xmpData()[key] = value;
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf data = io.read(static_cast<long>(io.size()));
    return QByteArray(reinterpret_cast<const char*>(data.pData_), qsizetype(data.size_));
}

// A PNG with a chunk put just before IEND (its last 12 bytes).
QByteArray WithChunkAtTheEnd(const QByteArray& Png, const QByteArray& Type, const QByteArray& Data) {
    const QByteArray body = Type + Data;
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    QByteArray chunk;
    for (const quint32 value : {quint32(Data.size())})
        for (int i = 3; i >= 0; --i)
            chunk += char((value >> (8 * i)) & 0xFF);
    chunk += body;
    for (int i = 3; i >= 0; --i)
        chunk += char((crc >> (8 * i)) & 0xFF);
    return Png.left(Png.size() - 12) + chunk + Png.right(12);
}

// An XMP packet whose dc:subject is "kept", as an iTXt chunk's data.
QByteArray XmpChunkData() {
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.subject"] = "kept";
    xmp["Xmp.dc.creator"] = "Someone before";
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);
    return QByteArray("XML:com.adobe.xmp") + QByteArray(5, '\0') + QByteArray::fromStdString(packet);
}

// The bytes with every XMP segment (JPEG) or XMP chunk (PNG) taken out.
QByteArray WithoutXmp(QByteArray Bytes) {
    const QByteArray segment("http://ns.adobe.com/xap/1.0/", 29); // after marker and length
    for (qsizetype at = Bytes.indexOf(segment); at >= 4; at = Bytes.indexOf(segment))
        Bytes.remove(at - 4, (uchar(Bytes[at - 2]) << 8 | uchar(Bytes[at - 1])) + 2);
    const QByteArray chunk("iTXtXML:com.adobe.xmp"); // after the length
    for (qsizetype at = Bytes.indexOf(chunk); at >= 4; at = Bytes.indexOf(chunk)) {
        const qsizetype length = qsizetype(uchar(Bytes[at - 4])) << 24 | uchar(Bytes[at - 3]) << 16 |
                                 uchar(Bytes[at - 2]) << 8 | uchar(Bytes[at - 1]);
        Bytes.remove(at - 4, length + 12);
    }
    return Bytes;
}

struct TPictureCase {
    const char* Name;
    QByteArray Bytes;
    bool KeepsSubject; // the picture's own dc:subject "kept" survives
};

class CreditMetadata : public ::testing::TestWithParam<TPictureCase> {};

TEST_P(CreditMetadata, ChangesTheXmpAndNothingElse) {
    const TPictureCase& c = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("photo.part"));
    ASSERT_TRUE(Fixtures::WriteFile(path, c.Bytes));
    const TMetadata before = MetadataOf(c.Bytes);

    PrepareCreditMetadata();
    ASSERT_EQ(WriteCreditMetadata(path, folder.filePath(QStringLiteral("photo.jpg")), kCredit).toStdString(),
              "");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    TMetadata metadata = MetadataOf(after);
    EXPECT_EQ(metadata.Xmp["Xmp.dc.creator"], "Ana Kowalska");
    EXPECT_EQ(metadata.Xmp["Xmp.dc.title"], "Harbour at dawn");
    EXPECT_EQ(metadata.Xmp["Xmp.dc.rights"], kCredit.Line.toStdString());
    EXPECT_EQ(metadata.Xmp["Xmp.xmpRights.WebStatement"], "https://www.flickr.com/photos/ana/1/");
    EXPECT_EQ(metadata.Xmp["Xmp.cc.license"], "https://creativecommons.org/licenses/by/2.0/");
    if (c.KeepsSubject) {
        EXPECT_EQ(metadata.Xmp["Xmp.dc.subject"], "kept");
    }
    EXPECT_EQ(metadata.Make, before.Make);
    EXPECT_EQ(metadata.Comment, before.Comment);
    EXPECT_TRUE(WithoutXmp(after) == WithoutXmp(c.Bytes)) << "a byte outside the XMP changed";
    const bool jpeg = c.Bytes.startsWith("\xFF\xD8");

    // Written again, the credit replaces itself: one packet, the same size.
    ASSERT_EQ(WriteCreditMetadata(path, folder.filePath(QStringLiteral("photo.jpg")), kCredit).toStdString(),
              "");
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray again = file.readAll();
    EXPECT_EQ(again.size(), after.size());
    EXPECT_EQ(
        again.count(jpeg ? QByteArray("http://ns.adobe.com/xap/1.0/", 29) : QByteArray("XML:com.adobe.xmp")),
        1);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, CreditMetadata,
    ::testing::Values(
        TPictureCase{"PlainJpeg", Fixtures::EncodeJpeg(64, 48), false},
        TPictureCase{"JpegWithExif", Fixtures::EncodeJpegWithExif(64, 48), false},
        TPictureCase{"JpegWithItsOwnXmp",
                     WithXmp(Fixtures::EncodeJpegWithExif(64, 48),
                             {{"Xmp.dc.subject", "kept"}, {"Xmp.dc.creator", "Someone before"}}),
                     true},
        // exiv2 joins comments into one segment, and refuses beyond 64 KB.
        TPictureCase{"JpegWithCommentsOver64KB",
                     Fixtures::WithJpegComments(Fixtures::EncodeJpeg(64, 48), 3, 30000), false},
        TPictureCase{"PlainPng", Fixtures::EncodePng(Fixtures::Pattern(40, 30)), false},
        TPictureCase{
            "PngWithItsOwnXmpAfterTheImage",
            WithChunkAtTheEnd(Fixtures::EncodePng(Fixtures::Pattern(40, 30)), "iTXt", XmpChunkData()), true}),
    [](const auto& Case) { return std::string(Case.param.Name); });

TEST(CreditMetadataFailures, ADamagedPictureGivesAReasonAndStaysAsItWas) {
    QTemporaryDir folder;
    PrepareCreditMetadata();
    const QByteArray jpeg = Fixtures::EncodeJpegWithExif(64, 48);
    const QByteArray png = Fixtures::EncodePng(Fixtures::Pattern(40, 30));
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"jpeg_cut_in_a_segment", jpeg.left(40)},
        {"png_cut_in_a_chunk", png.left(30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = folder.filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(Fixtures::WriteFile(path, c.Bytes));
        const QString problem = WriteCreditMetadata(path, QStringLiteral("/out/photo.jpg"), kCredit);
        EXPECT_TRUE(problem.startsWith(QStringLiteral("Cannot write the credit into /out/photo.jpg: ")))
            << problem.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.Bytes);
    }
}

// A disk that fills up while the picture is copied: the credit is refused
// with the system's words, and the picture is left whole, as it was.
TEST(CreditMetadataFailures, AFullDiskLeavesThePictureAsItWas) {
    QTemporaryDir folder;
    PrepareCreditMetadata();
    const QByteArray jpeg = Fixtures::WithJpegComments(Fixtures::EncodeJpeg(64, 48), 3, 30000); // about 95 KB
    const QString path = folder.filePath(QStringLiteral("photo.part"));
    ASSERT_TRUE(Fixtures::WriteFile(path, jpeg));
    QString problem;
    {
        TFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.IsSet());
        problem = WriteCreditMetadata(path, QStringLiteral("/out/photo.jpg"), kCredit);
    }
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Cannot write the credit into /out/photo.jpg: ")))
        << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("File too large"))) << problem.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == jpeg);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("photo.part")})
        << "no temporary file is left";
}

// The credits file is rewritten at the end of a job that saved a file twice;
// on a full disk the rewrite is refused with the system's words and the file
// keeps every row it had.
TEST(CreditsFileFailures, AFullDiskDuringTheRewriteKeepsTheFileAsItWas) {
    QTemporaryDir folder;
    TCreditsFile credits(folder.path());
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(credits.Append(QStringLiteral("photo %1.jpg").arg(i % 20), kCredit).toStdString(), "");
    const QString path = folder.filePath(CreditsFileName());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QString problem;
    {
        TFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.IsSet());
        problem = credits.Close();
    }
    EXPECT_TRUE(problem.contains(QStringLiteral("File too large"))) << problem.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{CreditsFileName()});
}

} // namespace
