/*
 * Implements TOrvoStream as a QByteArray plus a position. Writes past the end grow the buffer with
 * zero bytes, and strict reads first call NeedBytes, so a short read raises before the position
 * moves. The typed items are built on Write and ReadBuffer: fixed-size numbers are little-endian
 * through Qt's endian helpers, counted strings are a 32-bit count followed by the bytes, and the
 * Rev readers are a little-endian read followed by a byte swap. The counted-string readers save
 * their starting position and restore it before raising, so a rejected count leaves the stream
 * where it was.
 */
#include "foundation/OrvoStreamHelper.h"

#include "platform/CheckedInt.h"
#include "platform/OrvoExceptions.h"
#include "foundation/OrvoTPU.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Written as a counted 8-bit string, so a checkpoint occupies 4 count bytes plus these 16
// characters.
const QByteArray CheckPointText = QByteArrayLiteral("<*>Checkpoint<*>");

// The day the date-time count starts from.
const QDate DayZero(1899, 12, 30);

// Integers are stored little-endian whatever the machine.
template <typename T> void WriteLittleEndian(TOrvoStream& stream, T value) {
    char bytes[sizeof(T)];
    // qToLittleEndian lays out the bytes the same way on any host: a qint32 of 0x01020304 is
    // written as 04 03 02 01.
    qToLittleEndian(value, bytes);
    stream.Write(bytes, sizeof(T));
}

template <typename T> T ReadLittleEndian(TOrvoStream& stream) {
    char bytes[sizeof(T)];
    // ReadBuffer raises before anything is copied, so a short read leaves the position unchanged.
    stream.ReadBuffer(bytes, sizeof(T));
    return qFromLittleEndian<T>(bytes);
}

} // namespace

TOrvoStream::TOrvoStream(QByteArray Bytes) : FBuffer(std::move(Bytes)) {}

void TOrvoStream::SetSize(qint64 NewSize) {
    if (NewSize < 0)
        throw EOutOfRange(QStringLiteral("A stream cannot have a negative size (%1)").arg(NewSize));
    const qint64 oldSize = FBuffer.size();
    // QByteArray::resize leaves grown bytes uninitialized; the memset below is what makes them
    // zero.
    FBuffer.resize(qsizetype(NewSize));
    if (NewSize > oldSize)
        std::memset(FBuffer.data() + oldSize, 0, size_t(NewSize - oldSize));
    // After shrinking, the position is pulled back to the new end. For example, size 10 at
    // position 8 cut to 5 leaves the position at 5.
    if (FPosition > NewSize)
        FPosition = NewSize;
}

void TOrvoStream::SetPosition(qint64 NewPosition) {
    if (NewPosition < 0)
        throw EOutOfRange(QStringLiteral("Invalid stream position"));
    FPosition = NewPosition;
}

qint64 TOrvoStream::Seek(qint64 Offset, TSeekOrigin Origin) {
    // With size 10, Seek(-4, soEnd) gives 6. A result below zero is refused by SetPosition.
    qint64 base = 0;
    switch (Origin) {
    case TSeekOrigin::soBeginning:
        break;
    case TSeekOrigin::soCurrent:
        base = FPosition;
        break;
    case TSeekOrigin::soEnd:
        base = Size();
        break;
    }
    SetPosition(Checked::Add(base, Offset));
    return FPosition;
}

qint64 TOrvoStream::Read(void* Buffer, qint64 Count) {
    // A position at or past the end reads nothing and returns 0 rather than raising; only the
    // strict readers raise.
    if (Count <= 0 || FPosition >= Size())
        return 0;
    // A partial read is allowed here. For example, 8 bytes asked for at position 6 of 10 copy 4
    // bytes and return 4.
    const qint64 available = std::min(Count, Size() - FPosition);
    std::memcpy(Buffer, FBuffer.constData() + FPosition, size_t(available));
    FPosition += available;
    return available;
}

void TOrvoStream::NeedBytes(qint64 Count) const {
    // The FPosition > Size() test keeps the subtraction from going negative. At position 8 of 10,
    // asking for 4 bytes raises and reports 2 bytes left.
    if (Count < 0 || FPosition > Size() || Size() - FPosition < Count)
        throw ETruncatedData(QStringLiteral("The data ends before the %1 bytes being read (%2 are left)")
                                 .arg(Count)
                                 .arg(std::max<qint64>(0, Size() - FPosition)));
}

void TOrvoStream::ReadBuffer(void* Buffer, qint64 Count) {
    NeedBytes(Count);
    Read(Buffer, Count);
}

QByteArray TOrvoStream::ReadBytes(qint64 Count) {
    NeedBytes(Count);
    // NeedBytes has already checked that all Count bytes exist, so mid returns exactly that many.
    QByteArray bytes = FBuffer.mid(qsizetype(FPosition), qsizetype(Count));
    FPosition += Count;
    return bytes;
}

qint64 TOrvoStream::Write(const void* Buffer, qint64 Count) {
    if (Count <= 0)
        return 0;
    // Writing 2 bytes at position 12 of a 10-byte stream first grows it to 14, then fills bytes 12
    // and 13.
    const qint64 end = Checked::Add(FPosition, Count);
    if (end > Size())
        SetSize(end); // the gap between an old end and a far position reads as zeros
    std::memcpy(FBuffer.data() + FPosition, Buffer, size_t(Count));
    FPosition = end;
    return Count;
}

void TOrvoStream::WriteBytes(const QByteArray& Bytes) {
    Write(Bytes.constData(), Bytes.size());
}

qint64 TOrvoStream::CopyFrom(TOrvoStream& Source, qint64 Count) {
    // Count 0 rewinds Source to its start as a side effect, even when Source is this stream.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    if (&Source == this) {
        // Copying a stream into itself: take the bytes first, the buffer may move.
        const QByteArray bytes = ReadBytes(Count);
        WriteBytes(bytes);
        return Count;
    }
    // The check comes before Write, so a short Source leaves both streams unchanged.
    Source.NeedBytes(Count);
    Write(Source.FBuffer.constData() + Source.FPosition, Count);
    Source.FPosition += Count;
    return Count;
}

void TOrvoStream::SaveToFile(const QString& FileName) const {
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFileWriteError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    // A short write or a failed flush raises. Whatever was written before the failure stays in the
    // file.
    if (file.write(FBuffer) != FBuffer.size() || !file.flush())
        throw EFileWriteError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, file.errorString()));
}

void TOrvoStream::LoadFromFile(const QString& FileName) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    // readAll stops quietly at a read error; a cut-off file must not pass for a whole one.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, file.errorString()));
    // The buffer is replaced only after a complete read, so a failed load keeps the old content
    // and position.
    FBuffer = std::move(bytes);
    FPosition = 0;
}

void TOrvoStream::Clear() {
    FBuffer.clear();
    FPosition = 0;
}

void TOrvoStream::WriteInteger(qint32 Value) {
    WriteLittleEndian(*this, Value);
}

qint32 TOrvoStream::ReadInteger() {
    return ReadLittleEndian<qint32>(*this);
}

void TOrvoStream::WriteCardinal(quint32 Value) {
    WriteLittleEndian(*this, Value);
}

quint32 TOrvoStream::ReadCardinal() {
    return ReadLittleEndian<quint32>(*this);
}

void TOrvoStream::WriteWord(quint16 Value) {
    WriteLittleEndian(*this, Value);
}

quint16 TOrvoStream::ReadWord() {
    return ReadLittleEndian<quint16>(*this);
}

void TOrvoStream::WriteByte(quint8 Value) {
    Write(&Value, 1);
}

quint8 TOrvoStream::ReadByte() {
    quint8 value;
    ReadBuffer(&value, 1);
    return value;
}

// The stored byte is the low byte of a 32-bit boolean whose true has all bits set.
void TOrvoStream::WriteBoolean(bool Value) {
    WriteByte(Value ? 0xFF : 0x00);
}

bool TOrvoStream::ReadBoolean() {
    return ReadByte() != 0;
}

void TOrvoStream::WriteDate(double Value) {
    WriteLittleEndian(*this, Value);
}

void TOrvoStream::WriteDate(const QDateTime& Value) {
    WriteDate(DateTimeToDays(Value));
}

double TOrvoStream::DateTimeToDays(const QDateTime& Value) {
    // For 1 January 1900 at 12:00, days is 2 and the fraction is 0.5, giving 2.5. For 29 December
    // 1899 at 06:00, the result is -1.25.
    const qint64 days = DayZero.daysTo(Value.date());
    const double fraction = Value.time().msecsSinceStartOfDay() / 86400000.0;
    // Before day zero the count is negative while the time of day still counts forward.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

void TOrvoStream::WriteStringU(const QString& Value) {
    const QByteArray bytes = Value.toUtf8();
    // The count is in UTF-8 bytes, not characters: "é" is stored as count 2 followed by two bytes.
    WriteCardinal(Checked::Cast<quint32>(bytes.size()));
    WriteBytes(bytes);
}

QString TOrvoStream::ReadStringU() {
    const qint64 start = FPosition;
    const quint32 count = ReadCardinal();
    // A count above the qint32 range is refused before anything else is checked, and the position
    // goes back to the count's start.
    if (count > quint32(std::numeric_limits<qint32>::max())) {
        FPosition = start;
        throw EOutOfRange(
            QStringLiteral("A stored text claims %1 bytes, more than a text can hold").arg(count));
    }
    // Fewer remaining bytes than the count raises ETruncatedData, again after restoring the
    // position to before the count.
    if (Size() - FPosition < qint64(count)) {
        FPosition = start;
        throw ETruncatedData(QStringLiteral("The data ends inside a stored text of %1 bytes").arg(count));
    }
    return QString::fromUtf8(ReadBytes(count));
}

void TOrvoStream::WriteStringA(const QByteArray& Value) {
    WriteCardinal(Checked::Cast<quint32>(Value.size()));
    WriteBytes(Value);
}

QByteArray TOrvoStream::ReadStringA() {
    const qint64 start = FPosition;
    const quint32 count = ReadCardinal();
    // A count at least as large as the whole stream (for example count 10 in a 10-byte stream)
    // goes to RaiseAssertion after the position is restored.
    if (!(qint64(count) < Size())) {
        FPosition = start;
        RaiseAssertion(QStringLiteral("Assertion failure"), "OrvoStreamHelper", __LINE__);
    }
    if (Size() - FPosition < qint64(count)) {
        FPosition = start;
        throw ETruncatedData(QStringLiteral("The data ends inside a stored text of %1 bytes").arg(count));
    }
    return ReadBytes(count);
}

QByteArray TOrvoStream::ReadStringA(int Lungime) {
    if (Lungime <= 0)
        return {};
    return ReadBytes(Lungime);
}

void TOrvoStream::WriteStringList(const QStringList& Lines) {
    QString text;
    for (const QString& line : Lines)
        text += line + QStringLiteral("\r\n");
    WriteStringU(text);
}

void TOrvoStream::ReadStringList(QStringList& TSL) {
    // Reads the counted bytes that WriteStringU wrote (count, then UTF-8) and decodes them. The
    // stored "a\r\nb\r\n" reads back as "a" and "b", and "a\n\nb" gives "a", "" and "b".
    const QString text = QString::fromUtf8(ReadStringA());
    TSL.clear();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            TSL << text.mid(start, i - start);
            // A CR followed by an LF is one break, so the LF is skipped rather than closing an
            // empty line.
            if (ch == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // A final line break ends the last line; it does not start an empty one.
    if (start < text.size())
        TSL << text.mid(start);
}

void TOrvoStream::WritePadding(int Bytes) {
    if (Bytes <= 0)
        return;
    WriteBytes(QByteArray(Bytes, '\0'));
}

void TOrvoStream::ReadPadding(int Bytes) {
    if (Bytes <= 0)
        return;
    // Padding is skipped without being copied, but a stream too short for it raises and nothing is
    // consumed.
    NeedBytes(Bytes);
    FPosition += Bytes;
}

void TOrvoStream::WriteCheckPoint() {
    WriteStringA(CheckPointText);
}

bool TOrvoStream::ReadCheckPoint() {
    // One counted string is consumed whether or not it matches, so on false the position has
    // already moved past it.
    return ReadStringA() == CheckPointText;
}

quint32 TOrvoStream::RevReadLongword() {
    quint32 value = ReadCardinal();
    // The stored bytes 00 00 01 02 read little-endian as 0x02010000; after the swap the value is
    // 258.
    SwapBytes32(value);
    return value;
}

quint32 TOrvoStream::ReadRevInt() {
    return RevReadLongword();
}

qint32 TOrvoStream::RevReadLongInt() {
    qint32 value = ReadInteger();
    SwapBytes32(value);
    return value;
}

quint16 TOrvoStream::RevReadWord() {
    const quint16 value = ReadWord();
    // Swaps the two bytes: stored 01 02 read little-endian as 0x0201 and become 0x0102.
    return quint16((value >> 8) | (value << 8));
}

QString TOrvoStream::AsStringU() const {
    const qsizetype units = FBuffer.size() / 2;
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(FBuffer.constData() + 2 * i));
    return text;
}

QByteArray TOrvoStream::AsString() const {
    return FBuffer;
}
