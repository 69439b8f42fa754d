#include "search/Credits.h"

#include "net/PartFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <exiv2/exiv2.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace {

const char kCreativeCommonsNamespace[] = "http://creativecommons.org/ns#";

std::string Utf8(const QString& Text) {
    return Text.toUtf8().toStdString();
}

std::string LocalPath(const QString& Path) {
    return QFile::encodeName(Path).toStdString();
}

// Text values are set directly: read() would take a title that starts with
// "type=" for a type declaration.
void SetText(Exiv2::XmpData& Xmp, const char* Key, const QString& Text) {
    Exiv2::XmpTextValue value;
    value.value_ = Utf8(Text);
    Xmp.add(Exiv2::XmpKey(Key), &value);
}

void SetLangAlt(Exiv2::XmpData& Xmp, const char* Key, const QString& Text) {
    Exiv2::LangAltValue value;
    value.value_["x-default"] = Utf8(Text);
    Xmp.add(Exiv2::XmpKey(Key), &value);
}

// Replaces the credit's properties, leaving whatever else the picture carries.
void SetCredit(Exiv2::XmpData& Xmp, const TCredit& Credit) {
    for (const char* key : {"Xmp.dc.creator", "Xmp.dc.title", "Xmp.dc.rights", "Xmp.xmpRights.WebStatement",
                            "Xmp.cc.license"}) {
        for (auto found = Xmp.findKey(Exiv2::XmpKey(key)); found != Xmp.end();
             found = Xmp.findKey(Exiv2::XmpKey(key)))
            Xmp.erase(found);
    }
    Exiv2::XmpArrayValue creator(Exiv2::xmpSeq);
    creator.read(Utf8(Credit.Author));
    Xmp.add(Exiv2::XmpKey("Xmp.dc.creator"), &creator);
    if (!Credit.Title.isEmpty())
        SetLangAlt(Xmp, "Xmp.dc.title", Credit.Title);
    SetLangAlt(Xmp, "Xmp.dc.rights", Credit.Line);
    SetText(Xmp, "Xmp.xmpRights.WebStatement", Credit.PageUrl);
    if (!Credit.LicenceUrl.isEmpty())
        SetText(Xmp, "Xmp.cc.license", Credit.LicenceUrl);
}

// Bytes as the whole file Path, which takes its name only once complete; the
// reason, in the system's words, when it cannot be written. Not QSaveFile:
// that one misses a write that fails as it closes (a full disk) and puts the
// cut file in place.
QString WriteWholeFile(const QString& Path, const QByteArray& Bytes) {
    TPartFile part;
    QString problem;
    if (!part.Create(Path, problem) || !part.Write(Bytes.constData(), std::size_t(Bytes.size()), problem))
        return problem;
    part.Commit(problem);
    return problem;
}

QString WriteSidecar(const QString& Path, const TCredit& Credit) {
    Exiv2::XmpData xmp;
    SetCredit(xmp, Credit);
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::omitPacketWrapper) != 0)
        return QStringLiteral("Cannot write the credit into %1: the XMP could not be made").arg(Path);
    return WriteWholeFile(Path,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + QByteArray::fromStdString(packet));
}

// ---- XMP written a segment or chunk at a time ------------------------------
// exiv2 rewrites a picture in memory, so a 200 MB original would cost 200 MB.
// JPEG and PNG are copied here a block at a time instead, with only the XMP
// packet replaced; every other byte stays as it was. What this copy does not
// know (a compressed XMP chunk, a packet too large for one segment) goes to
// exiv2 as before.

enum class TRewrite { Done, Failed, ForExiv2 };

constexpr char kJpegXmpSignature[] = "http://ns.adobe.com/xap/1.0/"; // then a zero byte
constexpr qint64 kJpegXmpHeader = sizeof kJpegXmpSignature;          // with the zero
constexpr char kPngXmpKeyword[] = "XML:com.adobe.xmp";               // then a zero byte
constexpr qint64 kCopyBlock = 1 << 20;

bool ReadExactly(QIODevice& In, char* Data, qint64 Size) {
    return Size == 0 || In.read(Data, Size) == Size;
}

bool CopyBytes(QIODevice& In, QIODevice& Out, qint64 Size) {
    QByteArray block(int(std::min(Size, kCopyBlock)), Qt::Uninitialized);
    while (Size > 0) {
        const qint64 n = std::min<qint64>(Size, block.size());
        if (!ReadExactly(In, block.data(), n) || Out.write(block.constData(), n) != n)
            return false;
        Size -= n;
    }
    return true;
}

bool CopyRest(QIODevice& In, QIODevice& Out) {
    QByteArray block(int(kCopyBlock), Qt::Uninitialized);
    for (;;) {
        const qint64 n = In.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (Out.write(block.constData(), n) != n)
            return false;
    }
}

quint32 BigEndian32(const uchar* Bytes) {
    return quint32(Bytes[0]) << 24 | quint32(Bytes[1]) << 16 | quint32(Bytes[2]) << 8 | Bytes[3];
}

QByteArray BigEndianBytes(quint32 Value, int Count) {
    QByteArray bytes(Count, '\0');
    for (int i = 0; i < Count; ++i)
        bytes[i] = char((Value >> (8 * (Count - 1 - i))) & 0xFF);
    return bytes;
}

// One marker segment of a JPEG header, up to the start of the scan.
struct TJpegSegment {
    uchar Marker = 0;
    QByteArray Fill;    // 0xFF bytes before the marker beyond the first
    QByteArray Payload; // after the length; none for a marker without one
};

// The next segment; false at the start of the scan (or the end of the
// picture), whose marker is then in Segment, or on damaged data (Marker 0).
bool NextJpegSegment(QIODevice& In, TJpegSegment& Segment) {
    Segment = {};
    char byte = 0;
    if (!In.getChar(&byte) || uchar(byte) != 0xFF)
        return false;
    do {
        if (!In.getChar(&byte))
            return false;
        if (uchar(byte) == 0xFF)
            Segment.Fill += byte;
    } while (uchar(byte) == 0xFF);
    Segment.Marker = uchar(byte);
    if (Segment.Marker == 0xDA || Segment.Marker == 0xD9)
        return false;
    if (Segment.Marker == 0x01 || (Segment.Marker >= 0xD0 && Segment.Marker <= 0xD8))
        return true;
    uchar length[2];
    if (!ReadExactly(In, reinterpret_cast<char*>(length), 2) || (length[0] << 8 | length[1]) < 2) {
        Segment.Marker = 0;
        return false;
    }
    Segment.Payload.resize((length[0] << 8 | length[1]) - 2);
    if (!ReadExactly(In, Segment.Payload.data(), Segment.Payload.size())) {
        Segment.Marker = 0;
        return false;
    }
    return true;
}

bool IsJpegXmp(const TJpegSegment& Segment) {
    return Segment.Marker == 0xE1 && Segment.Payload.size() >= kJpegXmpHeader &&
           std::memcmp(Segment.Payload.constData(), kJpegXmpSignature, kJpegXmpHeader) == 0;
}

// The XMP packet of a JPEG, empty when it has none; false on damaged data.
bool ReadJpegXmp(QIODevice& In, std::string& Packet) {
    char soi[2];
    if (!ReadExactly(In, soi, 2) || uchar(soi[0]) != 0xFF || uchar(soi[1]) != 0xD8)
        return false;
    TJpegSegment segment;
    while (NextJpegSegment(In, segment))
        if (IsJpegXmp(segment))
            Packet = segment.Payload.mid(kJpegXmpHeader).toStdString();
    return segment.Marker != 0;
}

bool WriteJpegSegment(QIODevice& Out, uchar Marker, const QByteArray& Payload) {
    const QByteArray bytes =
        QByteArray("\xFF") + char(Marker) + BigEndianBytes(quint32(Payload.size() + 2), 2);
    return Out.write(bytes) == bytes.size() && Out.write(Payload) == Payload.size();
}

// The JPEG with its XMP segments replaced by one holding Packet, after the
// JFIF and EXIF segments that lead the file.
bool CopyJpegWithXmp(QIODevice& In, QIODevice& Out, const std::string& Packet) {
    const QByteArray xmp = QByteArray(kJpegXmpSignature, kJpegXmpHeader) + QByteArray::fromStdString(Packet);
    if (!In.seek(2) || Out.write("\xFF\xD8", 2) != 2)
        return false;
    bool written = false;
    const auto writeXmp = [&] {
        written = true;
        return WriteJpegSegment(Out, 0xE1, xmp);
    };
    TJpegSegment segment;
    while (NextJpegSegment(In, segment)) {
        if (IsJpegXmp(segment))
            continue;
        const bool leading =
            segment.Marker == 0xE0 ||
            (segment.Marker == 0xE1 && segment.Payload.startsWith(QByteArray("Exif\0\0", 6)));
        if (!written && !leading && !writeXmp())
            return false;
        if (Out.write(segment.Fill) != segment.Fill.size())
            return false;
        const bool standalone = segment.Marker == 0x01 || (segment.Marker >= 0xD0 && segment.Marker <= 0xD8);
        if (standalone ? Out.write(QByteArray("\xFF") + char(segment.Marker)) != 2
                       : !WriteJpegSegment(Out, segment.Marker, segment.Payload))
            return false;
    }
    if (segment.Marker == 0 || (!written && !writeXmp()))
        return false;
    const QByteArray marker = QByteArray("\xFF") + segment.Fill + char(segment.Marker);
    return Out.write(marker) == marker.size() && CopyRest(In, Out);
}

// A PNG chunk's length and type; false at the end of the file or on damaged data.
bool NextPngChunk(QIODevice& In, quint32& Length, QByteArray& Type) {
    uchar header[8];
    if (!ReadExactly(In, reinterpret_cast<char*>(header), 8))
        return false;
    Length = BigEndian32(header);
    Type = QByteArray(reinterpret_cast<const char*>(header) + 4, 4);
    return Length <= 0x7FFFFFFFu;
}

// The start of an iTXt chunk's data, enough to tell the XMP one by its keyword.
constexpr qint64 kPngXmpPrefix = sizeof kPngXmpKeyword + 2; // keyword, zero, compression flag and method

// The XMP packet of a PNG, empty when it has none. ForExiv2 for a compressed one.
TRewrite ReadPngXmp(QIODevice& In, std::string& Packet) {
    if (!In.seek(8))
        return TRewrite::Failed;
    quint32 length = 0;
    QByteArray type;
    while (NextPngChunk(In, length, type)) {
        const qint64 next = In.pos() + qint64(length) + 4;
        if (type == "iTXt" && length >= kPngXmpPrefix) {
            QByteArray start(kPngXmpPrefix, '\0');
            if (!ReadExactly(In, start.data(), start.size()))
                return TRewrite::Failed;
            if (start.startsWith(QByteArray(kPngXmpKeyword, sizeof kPngXmpKeyword))) {
                if (start.back() != 0 || start[start.size() - 2] != 0 || length > (16u << 20))
                    return TRewrite::ForExiv2;
                QByteArray rest(qsizetype(length) - kPngXmpPrefix, '\0');
                if (!ReadExactly(In, rest.data(), rest.size()))
                    return TRewrite::Failed;
                // The language tag and the translated keyword, each ended by a zero, then the text.
                const qsizetype language = rest.indexOf('\0');
                const qsizetype translated = language < 0 ? -1 : rest.indexOf('\0', language + 1);
                if (translated < 0)
                    return TRewrite::ForExiv2;
                Packet = rest.mid(translated + 1).toStdString();
            }
        }
        if (type == "IEND")
            return TRewrite::Done;
        if (!In.seek(next))
            return TRewrite::Failed;
    }
    return TRewrite::Failed;
}

// The PNG with its XMP chunks replaced by one holding Packet, after IHDR.
bool CopyPngWithXmp(QIODevice& In, QIODevice& Out, const std::string& Packet) {
    if (!In.seek(0) || !CopyBytes(In, Out, 8))
        return false;
    quint32 length = 0;
    QByteArray type;
    while (NextPngChunk(In, length, type)) {
        const qint64 data = In.pos();
        if (type == "iTXt" && length >= kPngXmpPrefix) {
            QByteArray start(kPngXmpPrefix, '\0');
            if (!ReadExactly(In, start.data(), start.size()) || !In.seek(data))
                return false;
            if (start.startsWith(QByteArray(kPngXmpKeyword, sizeof kPngXmpKeyword))) {
                if (!In.seek(data + qint64(length) + 4))
                    return false;
                continue;
            }
        }
        if (Out.write(BigEndianBytes(length, 4) + type) != 8 || !CopyBytes(In, Out, qint64(length) + 4))
            return false;
        if (type == "IHDR") {
            const QByteArray chunk = "iTXt" + QByteArray(kPngXmpKeyword, sizeof kPngXmpKeyword) +
                                     QByteArray(4, '\0') + QByteArray::fromStdString(Packet);
            const quint32 crc =
                quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size())));
            if (Out.write(BigEndianBytes(quint32(chunk.size() - 4), 4) + chunk + BigEndianBytes(crc, 4)) !=
                chunk.size() + 8)
                return false;
        }
        if (type == "IEND")
            return CopyRest(In, Out);
    }
    return false;
}

// The copy's output: the transfers' own temporary file, which reports a write
// that fails as it closes (a full disk) with the system's words.
class TPartWriter : public QIODevice {
  public:
    bool Start(const QString& Target, QString& Problem) {
        return FPart.Create(Target, Problem) && open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool Commit(QString& Problem) {
        return FProblem.isEmpty() ? FPart.Commit(Problem) : (Problem = FProblem, false);
    }
    const QString& Problem() const { return FProblem; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Size) override {
        if (!FProblem.isEmpty() || !FPart.Write(Data, std::size_t(Size), FProblem))
            return -1;
        return Size;
    }

  private:
    TPartFile FPart; // removed unless committed
    QString FProblem;
};

// Credit written into Picture by copying it with a new XMP packet.
TRewrite RewriteWithCredit(const QString& Picture, bool Jpeg, const TCredit& Credit, QString& Problem) {
    QFile in(Picture);
    if (!in.open(QIODevice::ReadOnly)) {
        Problem = in.errorString();
        return TRewrite::Failed;
    }
    std::string packet;
    if (Jpeg) {
        if (!ReadJpegXmp(in, packet))
            return TRewrite::ForExiv2;
    } else if (const TRewrite read = ReadPngXmp(in, packet); read != TRewrite::Done) {
        return TRewrite::ForExiv2;
    }
    Exiv2::XmpData xmp;
    if (!packet.empty() && Exiv2::XmpParser::decode(xmp, packet) != 0)
        return TRewrite::ForExiv2;
    SetCredit(xmp, Credit);
    packet.clear();
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
        return TRewrite::ForExiv2;
    if (Jpeg && qint64(packet.size()) + kJpegXmpHeader + 2 > 0xFFFF)
        return TRewrite::ForExiv2; // would need the extended XMP segments
    TPartWriter out;
    if (!out.Start(Picture, Problem))
        return TRewrite::Failed;
    if (!(Jpeg ? CopyJpegWithXmp(in, out, packet) : CopyPngWithXmp(in, out, packet))) {
        Problem = !out.Problem().isEmpty()             ? out.Problem()
                  : in.error() != QFileDevice::NoError ? in.errorString()
                                                       : QStringLiteral("the picture is damaged");
        return TRewrite::Failed;
    }
    return out.Commit(Problem) ? TRewrite::Done : TRewrite::Failed;
}

QStringList RowOf(const QString& FileName, const TCredit& Credit) {
    return {FileName,          Credit.Title,   Credit.Author, Credit.Licence,
            Credit.LicenceUrl, Credit.PageUrl, Credit.Line};
}

} // namespace

QString PhotoPageURL(const TPhotoDetail& Photo) {
    return QStringLiteral("https://www.flickr.com/photos/%1/%2/")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(Photo.Owner, "@")),
             QString::fromLatin1(QUrl::toPercentEncoding(Photo.ID)));
}

TCredit CreditOf(const TPhotoDetail& Photo, const QList<TLicence>& Licences) {
    TCredit credit;
    // A record from a reader that does not keep the raw title has only the cleaned one.
    credit.Title = Photo.RawTitle.isEmpty() ? Photo.Title : Photo.RawTitle;
    credit.Author = Photo.OwnerName.isEmpty() ? Photo.Owner : Photo.OwnerName;
    for (const TLicence& licence : Licences) {
        if (licence.Id == Photo.License) {
            credit.Licence = licence.Name;
            credit.LicenceUrl = licence.Url;
            break;
        }
    }
    credit.PageUrl = PhotoPageURL(Photo);
    const QString title = credit.Title.trimmed();
    QStringList parts;
    parts << (title.isEmpty() ? QStringLiteral("Photo by %1").arg(credit.Author)
                              : QStringLiteral("\"%1\" by %2").arg(title, credit.Author));
    if (!credit.Licence.isEmpty())
        parts << credit.Licence;
    parts << credit.PageUrl;
    credit.Line = parts.join(QStringLiteral(", "));
    return credit;
}

QString ShortCredit(const TPhotoDetail& Photo, const QList<TLicence>& Licences) {
    const TCredit credit = CreditOf(Photo, Licences);
    return credit.Licence.isEmpty() ? credit.Author : credit.Author + QStringLiteral(", ") + credit.Licence;
}

void PrepareCreditMetadata() {
    // A function's static is made once, whichever thread comes first.
    static const bool ready = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(kCreativeCommonsNamespace, "cc");
        return true;
    }();
    (void)ready;
}

QString CreditSidecarPath(const QString& Target) {
    return Target + QStringLiteral(".xmp");
}

QString WriteCreditMetadata(const QString& Picture, const QString& Target, const TCredit& Credit) {
    PrepareCreditMetadata();
    try {
        const int type = Exiv2::ImageFactory::getType(LocalPath(Picture));
        if (type == Exiv2::ImageType::gif)
            return WriteSidecar(CreditSidecarPath(Target), Credit);
        if (type != Exiv2::ImageType::jpeg && type != Exiv2::ImageType::png)
            return QStringLiteral("Cannot write the credit into %1: it is neither JPEG, PNG nor GIF")
                .arg(Target);
        QString problem;
        switch (RewriteWithCredit(Picture, type == Exiv2::ImageType::jpeg, Credit, problem)) {
        case TRewrite::Done:
            return {};
        case TRewrite::Failed:
            return QStringLiteral("Cannot write the credit into %1: %2").arg(Target, problem);
        case TRewrite::ForExiv2:
            break;
        }
        auto image = Exiv2::ImageFactory::open(LocalPath(Picture));
        image->readMetadata();
        SetCredit(image->xmpData(), Credit);
        image->writeMetadata();
        return {};
    } catch (const std::exception& Error) {
        return QStringLiteral("Cannot write the credit into %1: %2")
            .arg(Target, QString::fromLocal8Bit(Error.what()).trimmed());
    }
}

// ---- The credits file -------------------------------------------------------

QString CreditsFileName() {
    return QStringLiteral("credits.csv");
}

QStringList CreditsHeader() {
    return {QStringLiteral("file"),       QStringLiteral("title"),       QStringLiteral("author"),
            QStringLiteral("licence"),    QStringLiteral("licence URL"), QStringLiteral("photo page URL"),
            QStringLiteral("credit line")};
}

QByteArray CsvRecord(const QStringList& Fields) {
    QByteArray record;
    for (qsizetype i = 0; i < Fields.size(); ++i) {
        if (i > 0)
            record += ',';
        QByteArray field = Fields[i].toUtf8();
        if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r'))
            field = '"' + field.replace("\"", "\"\"") + '"';
        record += field;
    }
    return record + "\r\n";
}

QList<QStringList> ReadCsv(const QByteArray& Text) {
    QList<QStringList> records;
    QStringList record;
    QByteArray field;
    bool quoted = false;
    bool fieldStarted = false;
    const auto endField = [&] {
        record << QString::fromUtf8(field);
        field.clear();
        fieldStarted = false;
    };
    const auto endRecord = [&] {
        endField();
        records << record;
        record.clear();
    };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (quoted) {
            if (c == '"' && i + 1 < Text.size() && Text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
            endRecord();
            ++i;
        } else if (c == '\n') {
            endRecord();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // A last record without its line end.
    if (fieldStarted || !field.isEmpty() || !record.isEmpty())
        endRecord();
    return records;
}

TCreditsFile::TCreditsFile(QString Folder) : FPath(QDir(Folder).filePath(CreditsFileName())) {}

TCreditsFile::~TCreditsFile() {
    Close();
}

QString TCreditsFile::Open() {
    FFile = std::make_unique<QFile>(FPath);
    QByteArray existing;
    if (FFile->exists()) {
        if (!FFile->open(QIODevice::ReadOnly))
            return QStringLiteral("Cannot read %1: %2").arg(FPath, FFile->errorString());
        existing = FFile->readAll();
        FFile->close();
    }
    const QList<QStringList> records = ReadCsv(existing);
    for (qsizetype i = 1; i < records.size(); ++i)
        if (!records[i].isEmpty())
            FListed.insert(records[i].first());
    if (!FFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString problem = QStringLiteral("Cannot write %1: %2").arg(FPath, FFile->errorString());
        FFile.reset();
        return problem;
    }
    QByteArray start;
    if (existing.isEmpty())
        start = CsvRecord(CreditsHeader());
    else if (!existing.endsWith('\n'))
        start = "\r\n"; // someone's edit left the last row open
    if (!start.isEmpty() && FFile->write(start) != start.size()) {
        const QString problem = QStringLiteral("Cannot write %1: %2").arg(FPath, FFile->errorString());
        FFile.reset();
        return problem;
    }
    return {};
}

QString TCreditsFile::Append(const QString& FileName, const TCredit& Credit) {
    if (!FFile) {
        if (const QString problem = Open(); !problem.isEmpty())
            return problem;
    }
    const QByteArray record = CsvRecord(RowOf(FileName, Credit));
    // Written through at once, so that a run that is killed keeps the rows of what it saved.
    if (FFile->write(record) != record.size() || !FFile->flush())
        return QStringLiteral("Cannot write %1: %2").arg(FPath, FFile->errorString());
    if (FListed.contains(FileName))
        FRewrite = true;
    FListed.insert(FileName);
    return {};
}

QString TCreditsFile::Close() {
    if (!FFile)
        return {};
    FFile->close();
    FFile.reset();
    if (!FRewrite)
        return {};
    FRewrite = false;
    QFile file(FPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read %1: %2").arg(FPath, file.errorString());
    const QList<QStringList> records = ReadCsv(file.readAll());
    file.close();
    // Each file keeps its last row, where that row stands.
    QHash<QString, qsizetype> last;
    for (qsizetype i = 1; i < records.size(); ++i)
        last[records[i].value(0)] = i;
    QByteArray text;
    for (qsizetype i = 0; i < records.size(); ++i)
        if (i == 0 || last.value(records[i].value(0)) == i)
            text += CsvRecord(records[i]);
    return WriteWholeFile(FPath, text);
}

QString AppendCreditRow(const QString& Folder, const QString& FileName, const TCredit& Credit) {
    TCreditsFile credits(Folder);
    if (const QString problem = credits.Append(FileName, Credit); !problem.isEmpty())
        return problem;
    return credits.Close();
}
