/*
 * Tests the free helpers of OrvoTPU: size and number formatting that cuts decimals,
 * integer-to-text, the build version text, string utilities with 1-based positions, rounding to
 * qint32 with range checks, byte swapping, and the message box wrappers. The message tests install
 * a TMessageRecorder, which collects each shown message's kind, caption and text so they can be
 * compared.
 */
#include "foundation/OrvoTPU.h"

#include "platform/BuildVersion.h"
#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct TSizeCase {
    qint64 Size;
    const char* Expected;
};

TEST(FormatBytes, PicksUnitAndCutsDecimals) {
    constexpr qint64 TB = qint64(1) << 40;
    const TSizeCase cases[] = {
        {0, "0 Bytes"},
        {1, "1 bytes"},
        {1023, "1023 bytes"},
        {-5, "-5 bytes"},
        {std::numeric_limits<qint64>::min(), "-9223372036854775808 bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1048575, "1023.99 KB"}, // cut, never rounded up to 1024
        {1048576, "1 MB"},
        {5242880, "5 MB"},
        {1073741823, "1023.99 MB"},
        {1073741824, "1 GB"},
        {TB - 1, "1023.99 GB"},
        {TB, " Huge size!"},
        {std::numeric_limits<qint64>::max(), " Huge size!"},
    };
    for (const TSizeCase& c : cases)
        EXPECT_EQ(FormatBytes(2, c.Size), QString::fromLatin1(c.Expected)) << c.Size;
}

// With no decimals a value with a fraction keeps its point, 1536 giving 1. KB, while an exact 2048
// prints as 2 KB.
TEST(FormatBytes, DecimalsZeroKeepsThePoint) {
    EXPECT_EQ(FormatBytes(0, 1536), QStringLiteral("1. KB"));
    EXPECT_EQ(FormatBytes(0, 2048), QStringLiteral("2 KB"));
}

// Digits past the given count are dropped and trailing zeros after the point are removed, along
// with a point left bare, so 5.0 gives 5 and 0.1 with five decimals gives 0.1; with zero decimals
// a fractional 12.5 keeps its point.
TEST(FloatToStrDec, CutsAfterDecimalsWithoutRounding) {
    struct {
        quint8 Decimals;
        double Value;
        const char* Expected;
    } const cases[] = {
        {2, 3.14159, "3.14"}, {2, 1023.9990234375, "1023.99"},
        {0, 12.5, "12."},     {2, 5.0, "5"},
        {5, 0.1, "0.1"},      {3, -2.71828, "-2.718"},
        {2, 0.0, "0"},        {15, 1.0 / 3.0, "0.333333333333333"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrDec(c.Decimals, c.Value), QString::fromLatin1(c.Expected)) << c.Value;
}

// The default locale is set to German, which writes a decimal comma, and is put back before the
// check runs so later tests see the old locale.
TEST(FloatToStrDec, UsesPointWhateverTheLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = FloatToStrDec(2, 3.14159);
    QLocale::setDefault(previous);
    EXPECT_EQ(text, QStringLiteral("3.14"));
}

// NaN raises an assertion naming the unit OrvoTPU.
TEST(FloatToStrDec, NaNIsAnAssertionOfOrvoTPU) {
    try {
        FloatToStrDec(2, std::nan(""));
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Float number is NAN!")));
        EXPECT_EQ(e.Unit(), QStringLiteral("OrvoTPU"));
    }
}

// Int2Str accepts each integer width shown; the largest quint64, which no qint64 can hold, raises
// EOutOfRange.
TEST(Int2Str, AllIntegerWidths) {
    EXPECT_EQ(Int2Str(qint32(0)), QStringLiteral("0"));
    EXPECT_EQ(Int2Str(std::numeric_limits<qint32>::min()), QStringLiteral("-2147483648"));
    EXPECT_EQ(Int2Str(std::numeric_limits<qint64>::max()), QStringLiteral("9223372036854775807"));
    EXPECT_EQ(Int2Str(qsizetype(1234567)), QStringLiteral("1234567"));
    EXPECT_EQ(Int2Str(quint16(65535)), QStringLiteral("65535"));
    EXPECT_THROW(Int2Str(std::numeric_limits<quint64>::max()), EOutOfRange);
}

// AppVersion is major.minor.patch from the build macros, with exactly two points, and is a prefix
// of the full version text.
TEST(AppVersion, ThreeNumbersOfTheBuild) {
    const QString expected = QStringLiteral("%1.%2.%3")
                                 .arg(FRAMEHAUL_VERSION_MAJOR)
                                 .arg(FRAMEHAUL_VERSION_MINOR)
                                 .arg(FRAMEHAUL_VERSION_PATCH);
    EXPECT_EQ(AppVersion(), expected);
    EXPECT_EQ(AppVersion().count(QLatin1Char('.')), 2);
    EXPECT_TRUE(QStringLiteral(FRAMEHAUL_VERSION_TEXT).startsWith(AppVersion()));
}

// Each CRLF marker becomes CR LF and takes at most one blank that follows it; a blank before it, a
// second blank after it and real line breaks stay.
TEST(ExpandCRLF, MarkerBecomesLineBreak) {
    struct {
        const char* Text;
        const char* Expected;
    } const cases[] = {
        {"oneCRLF two", "one\r\ntwo"},   // the blank after the marker goes
        {"one CRLF two", "one \r\ntwo"}, // the blank before it stays
        {"oneCRLFtwo", "one\r\ntwo"},
        {"oneCRLF  two", "one\r\n two"}, // only one blank goes
        {"CRLFCRLF x", "\r\n\r\nx"},
        {"no marker here", "no marker here"},
        {"already\r\nbroken", "already\r\nbroken"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandCRLF(QString::fromLatin1(c.Text)), QString::fromLatin1(c.Expected)) << c.Text;
}

// RemoveSpaces drops only the space character, not tabs. ReplaceLineBreaks replaces CR and LF one
// by one, so CR LF with a blank gives two blanks. ReplicateChar gives an empty string for a count
// of zero or less.
TEST(StringHelpers, SmallOperations) {
    QString text = QStringLiteral("a-b-c");
    ReplaceChar(text, QLatin1Char('-'), QLatin1Char('+'));
    EXPECT_EQ(text, QStringLiteral("a+b+c"));

    EXPECT_EQ(RemoveSpaces(QStringLiteral(" a b  c ")), QStringLiteral("abc"));
    EXPECT_EQ(RemoveSpaces(QStringLiteral("a\tb")), QStringLiteral("a\tb"));

    EXPECT_EQ(ReplaceLineBreaks(QStringLiteral("a\r\nb"), QStringLiteral(" ")), QStringLiteral("a  b"));
    EXPECT_EQ(ReplaceLineBreaks(QStringLiteral("a\nb\rc"), QStringLiteral("<br>")),
              QStringLiteral("a<br>b<br>c"));

    EXPECT_EQ(ReplicateChar(3, QLatin1Char('x')), QStringLiteral("xxx"));
    EXPECT_EQ(ReplicateChar(0, QLatin1Char('x')), QString());
    EXPECT_EQ(ReplicateChar(-2, QLatin1Char('x')), QString());

    EXPECT_EQ(ReverseText(QStringLiteral("abc")), QStringLiteral("cba"));
    EXPECT_EQ(ReverseText(QString()), QString());
}

// Positions are 1-based and both ends are included; a start of 0 acts as 1, an end past the text
// is cut to its length, and a start after the end or past the text gives an empty string.
TEST(StringHelpers, CopyFromToIsInclusiveAndClipped) {
    const QString text = QStringLiteral("abcdef");
    EXPECT_EQ(CopyFromTo(text, 2, 4), QStringLiteral("bcd"));
    EXPECT_EQ(CopyFromTo(text, 3, 3), QStringLiteral("c"));
    EXPECT_EQ(CopyFromTo(text, 4, 3), QString());
    EXPECT_EQ(CopyFromTo(text, 5, 99), QStringLiteral("ef"));
    EXPECT_EQ(CopyFromTo(text, 0, 2), QStringLiteral("ab"));
    EXPECT_EQ(CopyFromTo(text, 7, 9), QString());
}

// Gives the 1-based position of the last match, or 0 when there is none. Matching is
// case-sensitive and matches may overlap, so aa in aaa is found at 2; an empty or longer needle
// gives 0.
TEST(StringHelpers, LastPos) {
    EXPECT_EQ(LastPos(QStringLiteral("ab"), QStringLiteral("abcab")), 4);
    EXPECT_EQ(LastPos(QStringLiteral("."), QStringLiteral("no point")), 0);
    EXPECT_EQ(LastPos(QStringLiteral("aa"), QStringLiteral("aaa")), 2);
    EXPECT_EQ(LastPos(QStringLiteral("abc"), QStringLiteral("abc")), 1);
    EXPECT_EQ(LastPos(QStringLiteral("AB"), QStringLiteral("abcab")), 0);
    EXPECT_EQ(LastPos(QStringLiteral("abcd"), QStringLiteral("abc")), 0);
    EXPECT_EQ(LastPos(QString(), QStringLiteral("abc")), 0);
}

TEST(Numbers, Max3) {
    EXPECT_EQ(Max3(3, 9, 9), 9);
    EXPECT_EQ(Max3(-1, -5, -3), -1);
    EXPECT_EQ(Max3(7, 2, 1), 7);
}

// RoundUp is the ceiling, so 1e-9 gives 1 and -2.5 gives -2. RoundHalfUp takes 2.5 to 3, 2.49 to
// 2, -2.5 to -2 and -0.4 to 0. The last rows sit at the edges of qint32.
TEST(Numbers, RoundHalfUpAndRoundUp) {
    struct {
        double X;
        qint32 HalfUp;
        qint32 Up;
    } const cases[] = {
        {2.5, 3, 3},
        {2.49, 2, 3},
        {2.0, 2, 2},
        {2.01, 2, 3},
        {-2.5, -2, -2},
        {-2.7, -2, -2},
        {0.0, 0, 0},
        {1e-9, 0, 1},
        {-0.4, 0, 0},
        {2147483646.5, 2147483647, 2147483647},
        {2147483647.0, 2147483647, 2147483647},
        {-2147483648.9, -2147483647 - 1, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfUp(c.X), c.HalfUp) << c.X;
        EXPECT_EQ(RoundUp(c.X), c.Up) << c.X;
    }
}

// A result one past the qint32 range, as 2147483647.5 rounding to 2147483648, raises EIntOverflow;
// inputs far outside, NaN and infinity raise EOutOfRange, and so does -2147483649.0 though
// -2147483648.9 above is accepted.
TEST(Numbers, RoundingBeyond32BitsRaises) {
    EXPECT_THROW(RoundHalfUp(2147483647.5), EIntOverflow);
    EXPECT_THROW(RoundUp(2147483647.25), EIntOverflow);
    EXPECT_THROW(RoundHalfUp(3e9), EOutOfRange);
    EXPECT_THROW(RoundUp(-3e9), EOutOfRange);
    EXPECT_THROW(RoundHalfUp(-2147483649.0), EOutOfRange);
    EXPECT_THROW(RoundHalfUp(std::nan("")), EOutOfRange);
    EXPECT_THROW(RoundUp(std::numeric_limits<double>::infinity()), EOutOfRange);
}

// Swapping reverses the four bytes and a second swap restores them; the signed overload works on
// the bit pattern, so -2 becomes 0xfeffffff.
TEST(Numbers, SwapBytes32BothForms) {
    quint32 u = 0x01020304u;
    SwapBytes32(u);
    EXPECT_EQ(u, 0x04030201u);
    SwapBytes32(u);
    EXPECT_EQ(u, 0x01020304u);

    qint32 s = -2; // FF FF FF FE
    SwapBytes32(s);
    EXPECT_EQ(s, qint32(0xFEFFFFFFu));
    qint32 one = 1;
    SwapBytes32(one);
    EXPECT_EQ(one, 0x01000000);
}

// ShowMsg expands the CRLF marker and uses the program's caption; the other three use a caption
// naming their kind and keep the text as given.
TEST(MessageBoxes, KindCaptionAndExpandedText) {
    TMessageRecorder recorder;
    ShowMsg(QStringLiteral("HelloCRLF world"));
    MsgError(QStringLiteral("bad"));
    MsgWarning(QStringLiteral("careful"));
    MsgInfo(QStringLiteral("note"));
    ASSERT_EQ(recorder.Messages().size(), 4u);
    const auto& m = recorder.Messages();
    EXPECT_EQ(m[0].Kind, TMessageKind::Plain);
    EXPECT_EQ(m[0].Caption, QStringLiteral("Framehaul"));
    EXPECT_EQ(m[0].Text, QStringLiteral("Hello\r\nworld"));
    EXPECT_EQ(m[1].Kind, TMessageKind::Error);
    EXPECT_EQ(m[1].Caption, QStringLiteral("Error"));
    EXPECT_EQ(m[1].Text, QStringLiteral("bad"));
    EXPECT_EQ(m[2].Kind, TMessageKind::Warning);
    EXPECT_EQ(m[2].Caption, QStringLiteral("Warning"));
    EXPECT_EQ(m[3].Kind, TMessageKind::Info);
    EXPECT_EQ(m[3].Caption, QStringLiteral("Info"));
}

// An empty text shows no box of any kind.
TEST(MessageBoxes, EmptyTextShowsNothing) {
    TMessageRecorder recorder;
    ShowMsg(QString());
    MsgError(QString());
    MsgWarning(QString());
    MsgInfo(QString());
    EXPECT_TRUE(recorder.Messages().empty());
}

} // namespace
