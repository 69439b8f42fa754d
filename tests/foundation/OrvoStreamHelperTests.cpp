/*
 * Checks the byte layout and error behaviour of TOrvoStream, an in-memory stream with a read/write
 * position. Typed writers are compared against hex strings, then read back with their matching
 * readers, which must consume exactly what was written and leave Position equal to Size. Readers
 * that run out of data must throw ETruncatedData without moving the position, and bad counts raise
 * EOutOfRange or EAssertionFailed. The last group covers plain stream work: seeking, resizing,
 * copying between streams, and saving to and loading from files.
 */
#include "foundation/OrvoStreamHelper.h"

#include "platform/OrvoExceptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Lets expected bytes be written as lowercase hex, the same form that Data().toHex() yields for
// comparison.
QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// Builds a stream over given bytes; the short-read checks rely on it starting at position 0.
TOrvoStream StreamOf(const char* hex) {
    return TOrvoStream(Hex(hex));
}

// One writer case: Write runs on a fresh stream, Hex is the exact expected buffer, and Name only
// labels failures.
struct TLayoutCase {
    const char* Name;
    std::function<void(TOrvoStream&)> Write;
    const char* Hex;
};

// Multi-byte numbers are little-endian: WriteInteger(-2) gives fe ff ff ff and
// WriteCardinal(0x01020304) gives 04 03 02 01, and true is the byte ff. Dates are doubles counting
// days from 30 Dec 1899, so 31 Dec at noon is 1.5; below zero the fraction takes the day's sign,
// so 29 Dec at 06:00 is -1.25, not -0.75. String counts are 4-byte byte counts: e plus é is 3
// bytes of UTF-8.
TEST(OrvoStreamLayout, WritersProduceTheDocumentedBytes) {
    const TLayoutCase cases[] = {
        {"integer", [](TOrvoStream& s) { s.WriteInteger(-2); }, "feffffff"},
        {"integer min", [](TOrvoStream& s) { s.WriteInteger(std::numeric_limits<qint32>::min()); },
         "00000080"},
        {"cardinal", [](TOrvoStream& s) { s.WriteCardinal(0x01020304u); }, "04030201"},
        {"word", [](TOrvoStream& s) { s.WriteWord(0x0102); }, "0201"},
        {"byte", [](TOrvoStream& s) { s.WriteByte(0xAB); }, "ab"},
        {"true", [](TOrvoStream& s) { s.WriteBoolean(true); }, "ff"},
        {"false", [](TOrvoStream& s) { s.WriteBoolean(false); }, "00"},
        {"date 1.5", [](TOrvoStream& s) { s.WriteDate(QDateTime(QDate(1899, 12, 31), QTime(12, 0))); },
         "000000000000f83f"},
        {"date -1.25", [](TOrvoStream& s) { s.WriteDate(QDateTime(QDate(1899, 12, 29), QTime(6, 0))); },
         "000000000000f4bf"},
        {"empty unicode string", [](TOrvoStream& s) { s.WriteStringU(QString()); }, "00000000"},
        {"unicode string", [](TOrvoStream& s) { s.WriteStringU(QStringLiteral("e\u00e9")); },
         "0300000065c3a9"},
        {"8-bit string", [](TOrvoStream& s) { s.WriteStringA(QByteArray("ab\xff")); }, "030000006162ff"},
        {"string list",
         [](TOrvoStream& s) {
             // Each item, the last one included, is followed by CR LF and the whole text is
             // written as one counted string of 6 bytes; an empty list writes only a zero count,
             // and padding of zero or a negative size writes no bytes.
             s.WriteStringList({QStringLiteral("a"), QStringLiteral("b")});
         },
         "06000000610d0a620d0a"},
        {"empty string list", [](TOrvoStream& s) { s.WriteStringList({}); }, "00000000"},
        {"padding 0", [](TOrvoStream& s) { s.WritePadding(0); }, ""},
        {"padding -1", [](TOrvoStream& s) { s.WritePadding(-1); }, ""},
        {"padding 3", [](TOrvoStream& s) { s.WritePadding(3); }, "000000"},
        {"checkpoint", [](TOrvoStream& s) { s.WriteCheckPoint(); },
         "100000003c2a3e436865636b706f696e743c2a3e"},
    };
    // Each case gets its own empty stream, so the hex must match the whole buffer, and Position
    // equal to Size shows the writer left the position just past its bytes.
    for (const TLayoutCase& c : cases) {
        TOrvoStream stream;
        c.Write(stream);
        EXPECT_EQ(stream.Data().toHex(), QByteArray(c.Hex)) << c.Name;
        EXPECT_EQ(stream.Position(), stream.Size()) << c.Name;
    }
}

// Writes one of every item back to back, rewinds and reads them in the same order, so a reader
// that took a different number of bytes than its writer would shift every later value. The emoji
// and accented letters need multi-byte UTF-8, and the 8-bit string starts with a zero byte, so its
// count, not a terminator, decides where it ends.
TEST(OrvoStreamLayout, RoundTripOfEveryTypedItem) {
    TOrvoStream stream;
    stream.WriteInteger(std::numeric_limits<qint32>::min());
    stream.WriteCardinal(0xFFFFFFFFu);
    stream.WriteWord(65535);
    stream.WriteByte(7);
    stream.WriteBoolean(true);
    stream.WriteStringU(QStringLiteral("Grüße 😀"));
    stream.WriteStringA(QByteArray("\0raw\xfe", 5));
    stream.WriteStringList({QStringLiteral("one"), QString(), QStringLiteral("thrée")});
    stream.WritePadding(5);
    stream.WriteCheckPoint();

    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadInteger(), std::numeric_limits<qint32>::min());
    EXPECT_EQ(stream.ReadCardinal(), 0xFFFFFFFFu);
    EXPECT_EQ(stream.ReadWord(), 65535);
    EXPECT_EQ(stream.ReadByte(), 7);
    EXPECT_TRUE(stream.ReadBoolean());
    EXPECT_EQ(stream.ReadStringU(), QStringLiteral("Grüße 😀"));
    EXPECT_EQ(stream.ReadStringA(), QByteArray("\0raw\xfe", 5));
    // ReadStringList replaces the list's contents rather than appending, so the placeholder must
    // be gone; an empty item in the middle also survives the round trip.
    QStringList lines{QStringLiteral("replaced")};
    stream.ReadStringList(lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("one"), QString(), QStringLiteral("thrée")}));
    stream.ReadPadding(5);
    EXPECT_TRUE(stream.ReadCheckPoint());
    EXPECT_EQ(stream.Position(), stream.Size());
}

// Only the zero byte reads as false; 01, 80 and ff all read as true.
TEST(OrvoStreamLayout, ReadBooleanTakesAnyNonzeroByte) {
    TOrvoStream stream = StreamOf("000180ff");
    EXPECT_FALSE(stream.ReadBoolean());
    EXPECT_TRUE(stream.ReadBoolean());
    EXPECT_TRUE(stream.ReadBoolean());
    EXPECT_TRUE(stream.ReadBoolean());
}

// CR LF, a lone CR and a lone LF each end one line, and the blank line between two CR LF pairs
// gives an empty item. A count of zero empties a list that held an item before.
TEST(OrvoStreamLayout, ReadStringListSplitsAtEveryLineBreakKind) {
    TOrvoStream stream;
    stream.WriteStringU(QStringLiteral("a\r\nb\rc\nd\r\n\r\ne"));
    stream.SetPosition(0);
    QStringList lines;
    stream.ReadStringList(lines);
    EXPECT_EQ(lines, (QStringList{"a", "b", "c", "d", "", "e"}));

    TOrvoStream empty = StreamOf("00000000ff");
    lines = QStringList{QStringLiteral("old")};
    empty.ReadStringList(lines);
    EXPECT_TRUE(lines.isEmpty());
}

// The Rev readers take their bytes big-endian: 00 00 01 02 is 258, while ReadCardinal on the same
// bytes gives 0x02010000, which is 33619968. RevReadLongInt is signed, so ff ff ff fe reads as -2.
TEST(OrvoStreamLayout, BigEndianReaders) {
    TOrvoStream stream = StreamOf("00000102");
    EXPECT_EQ(stream.RevReadLongword(), 258u);
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadCardinal(), 33619968u);
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadRevInt(), 258u);

    TOrvoStream negative = StreamOf("fffffffe");
    EXPECT_EQ(negative.RevReadLongInt(), -2);

    TOrvoStream word = StreamOf("0102");
    EXPECT_EQ(word.RevReadWord(), 258);
}

// A length of zero or below yields an empty array and leaves the position where it was; a positive
// length takes that many bytes with no count before them.
TEST(OrvoStreamLayout, KnownLengthStringReadsRawBytes) {
    TOrvoStream stream = StreamOf("41424344");
    EXPECT_EQ(stream.ReadStringA(0), QByteArray());
    EXPECT_EQ(stream.ReadStringA(-3), QByteArray());
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.ReadStringA(3), QByteArray("ABC"));
    EXPECT_EQ(stream.Position(), 3);
}

// ReadCheckPoint reads one counted 8-bit string and compares it with the marker, consuming it even
// when it differs: the first call takes the 4-byte count and abc, ending at 7. The second string
// differs from the marker only in letter case and is still refused.
TEST(OrvoStreamCheckPoint, MismatchIsConsumedAndReportedFalse) {
    TOrvoStream stream;
    stream.WriteStringA("abc");
    stream.WriteStringA("<*>checkpoint<*>"); // case matters
    stream.WriteCheckPoint();
    stream.SetPosition(0);
    EXPECT_FALSE(stream.ReadCheckPoint());
    EXPECT_EQ(stream.Position(), 7);
    EXPECT_FALSE(stream.ReadCheckPoint());
    EXPECT_TRUE(stream.ReadCheckPoint());
}

struct TShortReadCase {
    const char* Name;
    const char* Hex;
    std::function<void(TOrvoStream&)> Read;
};

// Each reader checks that its whole item is present before it moves the position. For counted
// strings both the count and the body are checked, so a count of 10 followed by three bytes fails
// though the count itself was readable.
TEST(OrvoStreamErrors, ShortReadsRaiseAndConsumeNothing) {
    const TShortReadCase cases[] = {
        {"integer", "010203", [](TOrvoStream& s) { s.ReadInteger(); }},
        {"cardinal", "010203", [](TOrvoStream& s) { s.ReadCardinal(); }},
        {"word", "01", [](TOrvoStream& s) { s.ReadWord(); }},
        {"byte", "", [](TOrvoStream& s) { s.ReadByte(); }},
        {"boolean", "", [](TOrvoStream& s) { s.ReadBoolean(); }},
        {"rev word", "01", [](TOrvoStream& s) { s.RevReadWord(); }},
        {"rev longword", "010203", [](TOrvoStream& s) { s.RevReadLongword(); }},
        {"rev int", "010203", [](TOrvoStream& s) { s.ReadRevInt(); }},
        {"rev longint", "010203", [](TOrvoStream& s) { s.RevReadLongInt(); }},
        {"padding", "000000", [](TOrvoStream& s) { s.ReadPadding(4); }},
        {"known length string", "41424344", [](TOrvoStream& s) { s.ReadStringA(5); }},
        {"unicode string count", "0300", [](TOrvoStream& s) { s.ReadStringU(); }},
        {"unicode string body", "0a000000414243", [](TOrvoStream& s) { s.ReadStringU(); }},
        {"8-bit string body", "0500000041424344", [](TOrvoStream& s) { s.ReadStringA(); }},
        {"8-bit string count", "05", [](TOrvoStream& s) { s.ReadStringA(); }},
    };
    // A fresh stream per case, so a reader that did move the position cannot disturb the next
    // case.
    for (const TShortReadCase& c : cases) {
        TOrvoStream stream = StreamOf(c.Hex);
        EXPECT_THROW(c.Read(stream), ETruncatedData) << c.Name;
        EXPECT_EQ(stream.Position(), 0) << c.Name;
    }
}

// After ReadWord the position equals the size, so even a 2-byte read fails; a position set past
// the end fails the same way.
TEST(OrvoStreamErrors, ReadingAtTheEndRaises) {
    TOrvoStream stream = StreamOf("0102");
    stream.ReadWord();
    EXPECT_THROW(stream.RevReadWord(), ETruncatedData);
    stream.SetPosition(10); // beyond the end
    EXPECT_THROW(stream.ReadByte(), ETruncatedData);
}

// The count bytes 00 00 00 80 read as a negative qint32, which ReadStringU reports as EOutOfRange
// rather than a short read, again without moving.
TEST(OrvoStreamErrors, NegativeUnicodeCountIsARangeError) {
    TOrvoStream stream = StreamOf("0000008041");
    EXPECT_THROW(stream.ReadStringU(), EOutOfRange);
    EXPECT_EQ(stream.Position(), 0);
}

// ReadStringA, ReadStringList and ReadCheckPoint share a check that the count is below the size of
// the whole stream; here 8 bytes in all hold a count of 8, so the assertion fires. It names the
// unit OrvoStreamHelper and a message opening with Assertion failure.
TEST(OrvoStreamErrors, EightBitCountNotBelowStreamSizeIsAnAssertion) {
    // The count (8) equals the size of the whole stream.
    const struct {
        const char* Name;
        std::function<void(TOrvoStream&)> Read;
    } cases[] = {
        {"string", [](TOrvoStream& s) { s.ReadStringA(); }},
        {"list",
         [](TOrvoStream& s) {
             QStringList l;
             s.ReadStringList(l);
         }},
        {"checkpoint", [](TOrvoStream& s) { s.ReadCheckPoint(); }},
    };
    for (const auto& c : cases) {
        TOrvoStream stream = StreamOf("0800000041424344");
        try {
            c.Read(stream);
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const EAssertionFailed& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Assertion failure"))) << c.Name;
            EXPECT_EQ(e.Unit(), QStringLiteral("OrvoStreamHelper")) << c.Name;
        }
    }
    // An all-ones count fails the same check and is not treated as a short read.
    TOrvoStream huge = StreamOf("ffffffff41");
    EXPECT_THROW(huge.ReadStringA(), EAssertionFailed);
}

// AsStringU reads the whole buffer from its start as UTF-16 little-endian whatever the position,
// so 41 00 42 00 is AB and the odd last byte is dropped; AsString returns the raw bytes. Neither
// moves the position, and an empty stream gives a null QString.
TEST(OrvoStreamText, AsStringUAndAsStringKeepPosition) {
    TOrvoStream stream = StreamOf("4100420043");
    stream.SetPosition(2);
    EXPECT_EQ(stream.AsStringU(), QStringLiteral("AB"));
    EXPECT_EQ(stream.AsString(), Hex("4100420043"));
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_EQ(TOrvoStream().AsStringU(), QString());
}

// Read copies as many bytes as remain and returns that count, while Seek returns the new position.
// A seek before the start throws EOutOfRange and leaves the position at 6.
TEST(OrvoMemoryStream, PositionSizeAndSeek) {
    TOrvoStream stream;
    EXPECT_EQ(stream.Write("abcdef", 6), 6);
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), 4);
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soCurrent), 3);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 3); // a plain read takes what is there
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("def"));
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), EOutOfRange);
    EXPECT_EQ(stream.Position(), 6);

    // Writing beyond the end fills the gap with zeros.
    stream.SetPosition(8);
    // The position is 8 with a size of 6, so bytes 6 and 7 become zero and the z lands at 8.
    stream.WriteByte(0x7A);
    EXPECT_EQ(stream.Data(), QByteArray("abcdef\0\0z", 9));

    // Shrinking pulls a position of 9 back to the new end, 3; growing again pads with zeros and
    // leaves the position at 3.
    stream.SetSize(3);
    EXPECT_EQ(stream.Position(), 3);
    EXPECT_EQ(stream.Data(), QByteArray("abc"));
    stream.SetSize(5);
    EXPECT_EQ(stream.Data(), QByteArray("abc\0\0", 5));
    EXPECT_EQ(stream.Position(), 3);

    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

// Both throw ETruncatedData when fewer bytes than asked remain and then take nothing, so the later
// 3-byte read still starts at 0; the message gives the asked and the remaining counts.
TEST(OrvoMemoryStream, ReadBufferAndReadBytesAreAllOrNothing) {
    TOrvoStream stream = StreamOf("010203");
    char buffer[4];
    EXPECT_THROW(stream.ReadBuffer(buffer, 4), ETruncatedData);
    try {
        stream.ReadBytes(4);
        ADD_FAILURE() << "no error raised";
    } catch (const ETruncatedData& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("The data ends before the 4 bytes being read (3 are left)"));
    }
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.ReadBytes(3), Hex("010203"));
}

// CopyFrom appends at the target's position. A count of 0 copies the whole source from its first
// byte, ignoring position 7, and leaves the source at its end; a positive count copies from the
// source's current position. Asking for 6 with 5 left throws and changes neither stream.
TEST(OrvoMemoryStream, CopyFrom) {
    TOrvoStream source(QByteArray("0123456789"));
    TOrvoStream target;
    target.WriteBytes("x");

    source.SetPosition(7);
    EXPECT_EQ(target.CopyFrom(source, 0), 10); // 0: everything, from the first byte
    EXPECT_EQ(target.Data(), QByteArray("x0123456789"));
    EXPECT_EQ(source.Position(), 10);

    source.SetPosition(2);
    EXPECT_EQ(target.CopyFrom(source, 3), 3);
    EXPECT_EQ(target.Data(), QByteArray("x0123456789234"));
    EXPECT_EQ(source.Position(), 5);

    EXPECT_THROW(target.CopyFrom(source, 6), ETruncatedData);
    EXPECT_EQ(source.Position(), 5);
    EXPECT_EQ(target.Size(), 14);
}

// LoadFromFile replaces any earlier content and rewinds to 0; a missing file raises EFileError,
// and saving into a folder that does not exist raises EFileWriteError.
TEST(OrvoMemoryStream, SaveAndLoadFile) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString file = temp.filePath(QStringLiteral("stream.bin"));
    TOrvoStream stream;
    stream.WriteStringU(QStringLiteral("saved"));
    stream.WriteCheckPoint();
    stream.SaveToFile(file);

    TOrvoStream loaded;
    loaded.WriteBytes("old content that goes away");
    loaded.LoadFromFile(file);
    EXPECT_EQ(loaded.Data(), stream.Data());
    EXPECT_EQ(loaded.Position(), 0);
    EXPECT_EQ(loaded.ReadStringU(), QStringLiteral("saved"));
    EXPECT_TRUE(loaded.ReadCheckPoint());

    EXPECT_THROW(loaded.LoadFromFile(temp.filePath(QStringLiteral("missing.bin"))), EFileError);
    EXPECT_THROW(stream.SaveToFile(temp.filePath(QStringLiteral("missing/stream.bin"))), EFileWriteError);
}

// A read that fails after the open throws EFileError and the stream keeps its old bytes; the test
// is skipped where the file cannot even be opened.
TEST(OrvoMemoryStream, LoadFileThatFailsWhileReadingRaises) {
    // The kernel lets this file be opened but fails its first read: a failing
    // disk or a dropped network share looks the same.
    const QString unreadable = QStringLiteral("/proc/self/mem");
    if (!QFile(unreadable).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no " << unreadable.toStdString();
    TOrvoStream stream(QByteArray("kept"));
    EXPECT_THROW(stream.LoadFromFile(unreadable), EFileError);
    EXPECT_EQ(stream.Data(), QByteArray("kept"));
}

// Memory() gives the stream's own buffer, so a write through it shows in Data(); the const
// overload reads the same bytes.
TEST(OrvoMemoryStream, MemoryGivesTheBuffer) {
    TOrvoStream stream(QByteArray("abc"));
    stream.Memory()[1] = 'X';
    EXPECT_EQ(stream.Data(), QByteArray("aXc"));
    const TOrvoStream& constant = stream;
    EXPECT_EQ(constant.Memory()[2], 'c');
}

} // namespace
