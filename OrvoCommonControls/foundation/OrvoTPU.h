#pragma once

#include "platform/CheckedInt.h"

#include <QString>
#include <QtGlobal>

#include <concepts>

// Small stateless helpers used all over the system: the four message boxes,
// number and size texts, string and rounding helpers, byte swapping.

// Message boxes. Each returns when the user has closed the box; an empty text
// shows nothing. The text may carry "CRLF" markers (see ExpandCRLF).
void ShowMsg(const QString& Text);    // caption: the application's title, no icon
void MsgError(const QString& Text);   // caption "Error"
void MsgWarning(const QString& Text); // caption "Warning"
void MsgInfo(const QString& Text);    // caption "Info"

// Number and size texts.
QString Int2Str(qint32 Value);
QString Int2Str(qint64 Value);
// Any other integer type (long, unsigned, qsizetype...) goes through the 64-bit
// form; an unsigned value beyond the 64-bit signed range is a range error.
template <std::integral T>
requires(!std::same_as<T, qint32> && !std::same_as<T, qint64> && !std::same_as<T, bool>) QString
    Int2Str(T Value) {
    return Int2Str(Checked::Cast<qint64>(Value));
}

// Shortest general text of Value (up to 15 significant digits), always with "."
// as decimal separator, cut (not rounded) after Decimals digits. NaN is an
// assertion failure "Float number is NAN!".
QString FloatToStrDec(quint8 Decimals, double Value);
// "0 Bytes", "N bytes", "x KB", "x MB", "x GB" or " Huge size!".
QString FormatBytes(quint8 Decimals, qint64 Size);
// "major.minor.release" of this build.
QString AppVersion();

// String helpers. Positions are 1-based.
QString ExpandCRLF(const QString& Text);
void ReplaceChar(QString& Text, QChar Find, QChar Replace);
QString RemoveSpaces(const QString& Text);
QString ReplaceLineBreaks(const QString& Text, const QString& With);
QString ReplicateChar(int Count, QChar Ch);
QString CopyFromTo(const QString& Text, int From, int To);
QString ReverseText(const QString& Text);
int LastPos(const QString& Sub, const QString& Text);

// Numbers. Results that leave the 32-bit range raise EOutOfRange or EIntOverflow.
int Max3(int A, int B, int C);
qint32 RoundHalfUp(double X);
qint32 RoundUp(double X);
void SwapBytes32(qint32& Value);
void SwapBytes32(quint32& Value);
