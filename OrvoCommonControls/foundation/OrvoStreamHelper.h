#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// An in-memory byte stream (a growable buffer with a size and a current
// position) with typed readers and writers for the control library's binary
// records. Numbers are little-endian unless the name says Rev. Every typed
// operation works at the current position and advances it; a reader that finds
// fewer bytes than it needs raises ETruncatedData and consumes nothing.
enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TOrvoStream {
  public:
    TOrvoStream() = default;
    explicit TOrvoStream(QByteArray Bytes); // position 0

    // --- plain memory stream ---
    qint64 Size() const { return FBuffer.size(); }
    // Shrinking moves the position back to the new end; growing adds zero bytes.
    void SetSize(qint64 NewSize);
    qint64 Position() const { return FPosition; }
    // A position may lie beyond the end (a later write fills the gap with zeros);
    // a negative one is a range error.
    void SetPosition(qint64 NewPosition);
    qint64 Seek(qint64 Offset, TSeekOrigin Origin = TSeekOrigin::soBeginning);

    // Reads up to Count bytes; returns how many were read.
    qint64 Read(void* Buffer, qint64 Count);
    // Reads exactly Count bytes or raises ETruncatedData (then nothing is consumed).
    void ReadBuffer(void* Buffer, qint64 Count);
    QByteArray ReadBytes(qint64 Count);
    // Writes Count bytes, growing the buffer as needed; returns Count.
    qint64 Write(const void* Buffer, qint64 Count);
    void WriteBuffer(const void* Buffer, qint64 Count) { Write(Buffer, Count); }
    void WriteBytes(const QByteArray& Bytes);

    // Copies Count bytes from Source's position into this stream. Count 0 copies
    // the whole of Source from its first byte. Returns the number of bytes copied.
    qint64 CopyFrom(TOrvoStream& Source, qint64 Count);

    // SaveToFile raises EFileWriteError when the file cannot be written,
    // LoadFromFile EFileError when it cannot be read. Loading replaces the
    // content and sets the position to 0.
    void SaveToFile(const QString& FileName) const;
    void LoadFromFile(const QString& FileName);

    // Empties the stream (size and position 0).
    void Clear();
    char* Memory() { return FBuffer.data(); }
    const char* Memory() const { return FBuffer.constData(); }
    const QByteArray& Data() const { return FBuffer; }

    // --- typed items ---
    void WriteInteger(qint32 Value);
    qint32 ReadInteger();
    void WriteCardinal(quint32 Value);
    quint32 ReadCardinal();
    void WriteWord(quint16 Value);
    quint16 ReadWord();
    void WriteByte(quint8 Value);
    quint8 ReadByte();
    // One byte: 0 for false, 0xFF for true; any nonzero byte reads as true.
    void WriteBoolean(bool Value);
    bool ReadBoolean();
    // A double: days since 30 December 1899, the fraction being the time of day.
    void WriteDate(double Value);
    void WriteDate(const QDateTime& Value);
    static double DateTimeToDays(const QDateTime& Value);

    // Count of UTF-8 bytes (32-bit), then the bytes.
    void WriteStringU(const QString& Value);
    QString ReadStringU();
    // Count (32-bit), then the bytes unchanged.
    void WriteStringA(const QByteArray& Value);
    QByteArray ReadStringA();
    // Exactly Lungime raw bytes, no count; nothing for Lungime of 0 or less.
    QByteArray ReadStringA(int Lungime);
    // The list's text (every line followed by CR LF) as a counted UTF-8 string.
    void WriteStringList(const QStringList& Lines);
    // Replaces the lines of TSL; the text is split at CR LF, CR or LF.
    void ReadStringList(QStringList& TSL);
    // Bytes zero bytes; reading skips Bytes bytes. Nothing for 0 or less.
    void WritePadding(int Bytes);
    void ReadPadding(int Bytes);
    // The counted 8-bit string "<*>Checkpoint<*>". Reading consumes one counted
    // string and tells whether it was the checkpoint.
    void WriteCheckPoint();
    bool ReadCheckPoint();

    // Big-endian readers for foreign formats.
    quint32 RevReadLongword();
    quint32 ReadRevInt();
    qint32 RevReadLongInt();
    quint16 RevReadWord();

    // The whole buffer as UTF-16LE (an odd last byte is ignored) or as 8-bit
    // text; the position does not change.
    QString AsStringU() const;
    QByteArray AsString() const;

  private:
    // Raises ETruncatedData unless Count bytes remain after the position.
    void NeedBytes(qint64 Count) const;

    QByteArray FBuffer;
    qint64 FPosition = 0;
};
