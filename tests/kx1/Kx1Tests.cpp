/*
 * Tests the loader for KX1 containers, in which a magic precedes a JPEG whose first hundred bytes
 * are stored scrambled. Container builds such files from encoded JPEGs so each test chooses the
 * magic, the key and the length. Kx1Test writes the files into a per-test temporary folder, and
 * they are loaded through TKx1Obj, LoadKx1File or LoadBitmapFromFile. The tests cover which magics
 * are accepted with which key, and that each stored byte rebuilds exactly one JPEG byte. They also
 * cover how short and missing files raise, what a refused file leaves behind, and the assertion
 * raised when the stream is gone.
 */
#include "platform/OrvoExceptions.h"
#include "PictureFixtures.h"
#include "graphics/cGraphics.h"
#include "graphics/cGraphsKX1.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each key belongs with the magic named beside it; a file scrambled with the other key still
// yields its bytes but does not decode.
constexpr uchar PlainKey = 0x5D; // "KKXX0000"
constexpr uchar AltKey = 0xC3;   // "KKXX1111"

// The container form of a JPEG: magic, the first hundred bytes scrambled with
// the second hundred and the key, then the rest as it is.
QByteArray Container(const QByteArray& jpeg, const QByteArray& magic, uchar key) {
    // Stored byte i is the complement of jpeg[i] xor jpeg[100 + i] xor key, so undoing it needs
    // bytes 100 to 199, which sit plainly in the tail. The JPEG must therefore hold at least 200
    // bytes.
    QByteArray file = magic;
    for (int i = 0; i < 100; ++i)
        file.append(char(~(uchar(jpeg[i]) ^ uchar(jpeg[100 + i]) ^ key)));
    // The container is the magic, 100 scrambled bytes and the unchanged tail from byte 100 on: for
    // a 200-byte JPEG and an eight-byte magic, 208 bytes.
    file.append(jpeg.mid(100));
    return file;
}

QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    // A file that cannot be opened gives an empty array, so a comparison against expected bytes
    // fails instead of raising.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A JPEG of exactly 200 bytes: a tiny grey picture with optimised tables and a
// comment segment to fill up.
QByteArray TwoHundredByteJpeg() {
    QImage grey(4, 3, QImage::Format_Grayscale8);
    grey.fill(128);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Optimised tables and a low quality keep the encoded picture well under 200 bytes, leaving
    // room for padding.
    writer.setOptimizedWrite(true);
    writer.setQuality(10);
    writer.write(grey);
    QByteArray jpeg = buffer.data();
    // A comment segment inserted after the two-byte start marker pads the file to 200. The 4
    // subtracted bytes are its marker and length field, and the length counts itself, hence fill +
    // 2. For an encoded size of 150, fill is 46, the length field is 48 and the file grows by 50.
    const int fill = 200 - jpeg.size() - 4;
    // When the encoder output is over 196 bytes no segment fits, and the empty result fails the
    // size assertion in the test that uses it.
    if (fill < 0)
        return {};
    QByteArray comment("\xFF\xFE", 2);
    comment.append(char((fill + 2) >> 8)).append(char((fill + 2) & 0xFF)).append(QByteArray(fill, 'x'));
    return jpeg.insert(2, comment);
}

class Kx1Test : public ::testing::Test {
  protected:
    // Records a failed write as a non-fatal expectation and returns the path either way.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString fileName = QDir(FFolder.path()).filePath(name);
        EXPECT_TRUE(Fixtures::WriteFile(fileName, bytes));
        return fileName;
    }
    QString Path(const QString& name) const { return QDir(FFolder.path()).filePath(name); }

    QTemporaryDir FFolder;
    // A 37 x 21 JPEG shared by most tests; loaded pictures are checked against these dimensions.
    const QByteArray FJpeg = Fixtures::EncodeJpeg(37, 21);
};

struct MagicCase {
    const char* Name;
    const char* Magic;
    uchar Key;
};

// Readable case names in test listings.
void PrintTo(const MagicCase& c, std::ostream* os) {
    *os << c.Name;
}

class Kx1Magic : public Kx1Test, public ::testing::WithParamInterface<MagicCase> {};

// Each accepted magic with its own key must rebuild the original JPEG byte for byte and decode at
// its full size.
TEST_P(Kx1Magic, IsRecognisedWithItsKey) {
    const QString fileName =
        Write(QStringLiteral("thumb.kx1"), Container(FJpeg, GetParam().Magic, GetParam().Key));
    TKx1Obj kx1;
    ASSERT_TRUE(kx1.LoadFromFile(fileName));
    EXPECT_EQ(kx1.FileName(), fileName);
    EXPECT_EQ(kx1.JpgStream->Data(), FJpeg);
    EXPECT_EQ(kx1.InternalJPG->Width(), 37);
    EXPECT_EQ(kx1.InternalJPG->Height(), 21);
}

// The lower-case and mixed-case entries show the magic is matched in any letter case; the final
// lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Keys, Kx1Magic,
                         ::testing::Values(MagicCase{"Zeros", "KKXX0000", PlainKey},
                                           MagicCase{"Ones", "KKXX1111", AltKey},
                                           MagicCase{"OnesLowerCase", "kkxx1111", AltKey},
                                           MagicCase{"ZerosMixedCase", "kKxX0000", PlainKey}),
                         [](const auto& magic) { return std::string(magic.param.Name); });

TEST_F(Kx1Test, OtherMagicsAreRefusedWithoutRaising) {
    // Near misses of both accepted magics, plus a head of unrelated bytes, are refused with a
    // false return, an empty stream and no picture.
    for (const char* magic : {"KKXX0001", "KKXX2222", "KKXY0000", "\xFF\xD8\xFF\xE0XXXX"}) {
        const QString fileName = Write(QStringLiteral("other.kx1"), Container(FJpeg, magic, PlainKey));
        TKx1Obj kx1;
        EXPECT_FALSE(kx1.LoadFromFile(fileName)) << magic;
        EXPECT_EQ(kx1.JpgStream->Size(), 0);
        EXPECT_TRUE(kx1.InternalJPG->Empty());
    }
}

TEST_F(Kx1Test, TheWrongKeyRebuildsBytesThatDoNotDecode) {
    // Stored with the key of the other magic: every head byte is off by 5D xor C3.
    const QString fileName = Write(QStringLiteral("swapped.kx1"), Container(FJpeg, "KKXX1111", PlainKey));
    TKx1Obj kx1;
    // Loading raises because the rebuilt head does not decode, yet the stream keeps the rebuilt
    // bytes, which the checks below inspect.
    EXPECT_THROW(kx1.LoadFromFile(fileName), EOrvoError);
    const QByteArray rebuilt = kx1.JpgStream->Data();
    ASSERT_EQ(rebuilt.size(), FJpeg.size());
    // Only the scrambled head is affected; the tail from byte 100 is copied through unchanged.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(uchar(rebuilt[i]), uchar(FJpeg[i]) ^ PlainKey ^ AltKey) << i;
    EXPECT_EQ(rebuilt.mid(100), FJpeg.mid(100));
}

// Flipping one bit of stored byte i must change only JPEG byte i, in the same bit. This shows that
// the second hundred used for unscrambling is read from the plain tail.
TEST_F(Kx1Test, EachScrambledByteRebuildsOneJpegByte) {
    const QByteArray container = Container(FJpeg, "KKXX0000", PlainKey);
    for (int i : {0, 1, 37, 99}) {
        QByteArray changed = container;
        // The offset 8 skips the eight-byte magic.
        changed[8 + i] = char(changed[8 + i] ^ 0x10);
        TKx1Obj kx1;
        try {
            kx1.LoadFromFile(Write(QStringLiteral("changed.kx1"), changed));
        } catch (const EOrvoError&) {
            // A damaged marker may not decode; the rebuilt bytes are there all the same.
        }
        const QByteArray rebuilt = kx1.JpgStream->Data();
        ASSERT_EQ(rebuilt.size(), FJpeg.size());
        for (int j = 0; j < FJpeg.size(); ++j) {
            if (rebuilt[j] != FJpeg[j]) {
                EXPECT_EQ(j, i) << "only byte " << i << " may change";
            }
        }
        EXPECT_EQ(uchar(rebuilt[i]), uchar(FJpeg[i]) ^ 0x10);
    }
}

// 208 bytes is the magic plus both hundreds that unscrambling consumes together; cutting one byte
// off raises instead, as the next test shows.
TEST_F(Kx1Test, ContainerOf208BytesHoldsA200ByteJpeg) {
    const QByteArray jpeg = TwoHundredByteJpeg();
    ASSERT_EQ(jpeg.size(), 200);
    const QByteArray container = Container(jpeg, "KKXX1111", AltKey);
    ASSERT_EQ(container.size(), 208);
    TKx1Obj kx1;
    ASSERT_TRUE(kx1.LoadFromFile(Write(QStringLiteral("small.kx1"), container)));
    EXPECT_EQ(kx1.JpgStream->Size(), 200);
    EXPECT_EQ(kx1.JpgStream->Data(), jpeg);
    EXPECT_EQ(kx1.InternalJPG->Width(), 4);
}

// Containers cut to 5, 150 and 207 bytes, one of them inside the magic, all raise ETruncatedData;
// a file that does not exist raises EFileError.
TEST_F(Kx1Test, ShortFilesRaiseTheReadError) {
    TKx1Obj kx1;
    const QByteArray container = Container(FJpeg, "KKXX0000", PlainKey);
    EXPECT_THROW(kx1.LoadFromFile(Write(QStringLiteral("150.kx1"), container.left(150))), ETruncatedData);
    EXPECT_THROW(kx1.LoadFromFile(Write(QStringLiteral("207.kx1"), container.left(207))), ETruncatedData);
    EXPECT_THROW(kx1.LoadFromFile(Write(QStringLiteral("5.kx1"), container.left(5))), ETruncatedData);
    EXPECT_THROW(kx1.LoadFromFile(Path(QStringLiteral("missing.kx1"))), EFileError);
}

TEST_F(Kx1Test, SaveAsJpgWritesTheRebuiltBytes) {
    TKx1Obj kx1;
    ASSERT_TRUE(kx1.LoadFromFile(Write(QStringLiteral("thumb.KX1"), Container(FJpeg, "KKXX0000", PlainKey))));
    const QString saved = Path(QStringLiteral("saved.jpg"));
    Fixtures::WriteFile(saved, QByteArray(5000, 'z')); // replaced, not overwritten in part
    kx1.SaveAsJpg(saved);
    // The saved file equals the original JPEG, so saving writes the unscrambled stream, not the
    // container.
    EXPECT_EQ(ReadAll(saved), FJpeg);
}

// A refused load still records the new file name and empties the stream, but keeps the picture
// decoded from the earlier file; Clear resets the name and also keeps that picture.
TEST_F(Kx1Test, ReusedObjectKeepsItsPictureAfterARefusedFile) {
    TKx1Obj kx1;
    ASSERT_TRUE(kx1.LoadFromFile(Write(QStringLiteral("good.kx1"), Container(FJpeg, "KKXX0000", PlainKey))));
    const QString other = Write(QStringLiteral("other.kx1"), Container(FJpeg, "KKXX9999", PlainKey));
    EXPECT_FALSE(kx1.LoadFromFile(other));
    EXPECT_EQ(kx1.FileName(), other);
    EXPECT_EQ(kx1.JpgStream->Size(), 0);
    EXPECT_EQ(kx1.InternalJPG->Width(), 37);

    kx1.Clear();
    EXPECT_TRUE(kx1.FileName().isEmpty());
    EXPECT_EQ(kx1.InternalJPG->Width(), 37);
}

// With JpgStream reset to null, each call must raise EAssertionFailed naming the unit and the line
// of its check there, and must create no file.
TEST_F(Kx1Test, OperationsWithoutAStreamFailTheirAssertions) {
    const struct {
        const char* Name;
        void (*Call)(TKx1Obj&, const QString&);
        int Line;
    } cases[] = {
        {"SaveAsJpg", [](TKx1Obj& kx1, const QString& name) { kx1.SaveAsJpg(name); }, 117},
        {"LoadInternalJpg", [](TKx1Obj& kx1, const QString&) { kx1.LoadInternalJpg(); }, 124},
    };
    for (const auto& c : cases) {
        TKx1Obj kx1;
        kx1.JpgStream.reset();
        try {
            c.Call(kx1, Path(QStringLiteral("never.jpg")));
            ADD_FAILURE() << c.Name << " did not raise";
        } catch (const EAssertionFailed& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Assertion failure"))) << c.Name;
            EXPECT_EQ(e.Unit(), QStringLiteral("cGraphsKX1")) << c.Name;
            EXPECT_EQ(e.Line(), c.Line) << c.Name;
        }
        EXPECT_FALSE(QFile::exists(Path(QStringLiteral("never.jpg"))));
    }
}

// LoadKx1File gives a decoded picture for an accepted file and null for a refused magic.
TEST_F(Kx1Test, LoadKx1FileGivesTheDecodedPictureOrNone) {
    const std::unique_ptr<TBitmap> picture =
        LoadKx1File(Write(QStringLiteral("thumb.kx1"), Container(FJpeg, "KKXX1111", AltKey)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 37);
    EXPECT_EQ(picture->Height(), 21);
    EXPECT_FALSE(LoadKx1File(Write(QStringLiteral("refused.kx1"), Container(FJpeg, "KKXX2222", AltKey))));

    // Through the format dispatch, chosen by the extension in any letter case.
    EXPECT_TRUE(
        LoadBitmapFromFile(Write(QStringLiteral("UPPER.KX1"), Container(FJpeg, "KKXX0000", PlainKey))));
    // A file holding only the magic yields null from the dispatch, where TKx1Obj raised for short
    // files above.
    EXPECT_FALSE(LoadBitmapFromFile(Write(QStringLiteral("short.kx1"), QByteArray("KKXX0000", 8))));
}

} // namespace
