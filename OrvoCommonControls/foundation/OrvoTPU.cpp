/*
 * Collects small shared helpers: message boxes, number and byte-size formatting, 1-based string
 * helpers, rounding and 32-bit byte swapping. All four message functions go through ShowBox, which
 * skips empty text and turns "CRLF" markers into line breaks before showing the box. FormatBytes
 * picks a unit and formats the quotient with FloatToStrDec, which truncates rather than rounds.
 * The string helpers take and return 1-based positions, and 0 means "not found".
 */
#include "foundation/OrvoTPU.h"

#include "platform/BuildVersion.h"
#include "platform/CheckedInt.h"
#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

void ShowBox(TMessageKind Kind, const QString& Caption, const QString& Text) {
    // An empty text shows no box at all.
    if (Text.isEmpty())
        return;
    ShowMessageBox(Kind, Caption, ExpandCRLF(Text));
}

} // namespace

void ShowMsg(const QString& Text) {
    ShowBox(TMessageKind::Plain, QCoreApplication::applicationName(), Text);
}
void MsgError(const QString& Text) {
    ShowBox(TMessageKind::Error, QStringLiteral("Error"), Text);
}
void MsgWarning(const QString& Text) {
    ShowBox(TMessageKind::Warning, QStringLiteral("Warning"), Text);
}
void MsgInfo(const QString& Text) {
    ShowBox(TMessageKind::Info, QStringLiteral("Info"), Text);
}

QString Int2Str(qint32 Value) {
    return QString::number(Value);
}
QString Int2Str(qint64 Value) {
    return QString::number(Value);
}

QString FloatToStrDec(quint8 Decimals, double Value) {
    ORVO_ASSERT_MSG(!std::isnan(Value), QStringLiteral("Float number is NAN!"), "OrvoTPU");
    // The "C" conversion never groups thousands and always writes "."; the
    // replace keeps the result independent of any locale all the same.
    QString text = QString::number(Value, 'g', 15);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // Digits after the point are cut, not rounded: with 2 decimals, 3.14159 gives "3.14" and 2.999
    // gives "2.99". A value that prints without a point, such as 5.0, stays "5".
    if (point >= 0)
        text.truncate(point + 1 + Decimals);
    return text;
}

QString FormatBytes(quint8 Decimals, qint64 Size) {
    constexpr qint64 KB = 1024;
    constexpr qint64 MB = KB * 1024;
    constexpr qint64 GB = MB * 1024;
    constexpr qint64 TB = GB * 1024;
    if (Size == 0)
        return QStringLiteral("0 Bytes");
    if (Size < KB)
        return Int2Str(Size) + QStringLiteral(" bytes");
    // With 1 decimal, 1536 bytes gives 1.5 and then "1.5 KB", while 1023 bytes stays "1023 bytes".
    if (Size < MB)
        return FloatToStrDec(Decimals, double(Size) / double(KB)) + QStringLiteral(" KB");
    if (Size < GB)
        return FloatToStrDec(Decimals, double(Size) / double(MB)) + QStringLiteral(" MB");
    if (Size < TB)
        return FloatToStrDec(Decimals, double(Size) / double(GB)) + QStringLiteral(" GB");
    return QStringLiteral(" Huge size!");
}

QString AppVersion() {
    return QStringLiteral("%1.%2.%3")
        .arg(FRAMEHAUL_VERSION_MAJOR)
        .arg(FRAMEHAUL_VERSION_MINOR)
        .arg(FRAMEHAUL_VERSION_PATCH);
}

QString ExpandCRLF(const QString& Text) {
    QString result = Text;
    // The space after a marker goes first, so "a CRLF b" becomes "a \r\nb" and the next line does
    // not start with a blank.
    result.replace(QStringLiteral("CRLF "), QStringLiteral("CRLF"));
    result.replace(QStringLiteral("CRLF"), QStringLiteral("\r\n"));
    return result;
}

void ReplaceChar(QString& Text, QChar Find, QChar Replace) {
    Text.replace(Find, Replace);
}

QString RemoveSpaces(const QString& Text) {
    QString result = Text;
    result.remove(QLatin1Char(' '));
    return result;
}

QString ReplaceLineBreaks(const QString& Text, const QString& With) {
    QString result = Text;
    result.replace(QLatin1Char('\n'), With);
    result.replace(QLatin1Char('\r'), With);
    return result;
}

QString ReplicateChar(int Count, QChar Ch) {
    return Count > 0 ? QString(Count, Ch) : QString();
}

QString CopyFromTo(const QString& Text, int From, int To) {
    // Positions outside the text are clipped to it rather than read past its ends.
    const qsizetype first = std::max(From, 1);
    const qsizetype last = std::min<qsizetype>(To, Text.size());
    if (last < first)
        return {};
    return Text.mid(first - 1, last - first + 1);
}

QString ReverseText(const QString& Text) {
    QString result = Text;
    std::reverse(result.begin(), result.end());
    return result;
}

int LastPos(const QString& Sub, const QString& Text) {
    if (Sub.isEmpty())
        return 0;
    const QString reversedSub = ReverseText(Sub);
    // Searching the reversed text finds the last occurrence first. For Sub "ab" in "abxab", the
    // reversed text "baxba" has "ba" at index 0, so p is 1 and the result is 5 - 2 + 2 - 1 = 4.
    const qsizetype p = ReverseText(Text).indexOf(reversedSub) + 1;
    if (p == 0)
        return 0;
    return int(Text.size() - Sub.size() + 2 - p);
}

int Max3(int A, int B, int C) {
    return std::max({A, B, C});
}

qint32 RoundHalfUp(double X) {
    const qint32 whole = Checked::Truncate<qint32>(X);
    // The fractional part decides: 2.5 gives 3 and 2.4 gives 2.
    return X - std::trunc(X) >= 0.5 ? Checked::Add(whole, qint32(1)) : whole;
}

qint32 RoundUp(double X) {
    const qint32 whole = Checked::Truncate<qint32>(X);
    // Any positive fraction adds one: 2.01 gives 3, while 2.0 stays 2.
    return X - std::trunc(X) > 0 ? Checked::Add(whole, qint32(1)) : whole;
}

void SwapBytes32(quint32& Value) {
    // Reverses the four bytes: 0x11223344 becomes 0x44332211.
    Value = ((Value & 0x000000FFu) << 24) | ((Value & 0x0000FF00u) << 8) | ((Value & 0x00FF0000u) >> 8) |
            ((Value & 0xFF000000u) >> 24);
}

void SwapBytes32(qint32& Value) {
    // The swap works on the unsigned bit pattern, so the sign bit moves like any other bit.
    auto bits = static_cast<quint32>(Value);
    SwapBytes32(bits);
    Value = static_cast<qint32>(bits);
}
