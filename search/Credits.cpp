#include "search/Credits.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QUrl>

#include <exiv2/exiv2.hpp>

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

QString WriteSidecar(const QString& Path, const TCredit& Credit) {
    Exiv2::XmpData xmp;
    SetCredit(xmp, Credit);
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::omitPacketWrapper) != 0)
        return QStringLiteral("Cannot write the credit into %1: the XMP could not be made").arg(Path);
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write %1: %2").arg(Path, file.errorString());
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    file.write(packet.data(), qint64(packet.size()));
    if (!file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(Path, file.errorString());
    return {};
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
    QSaveFile rewritten(FPath);
    if (!rewritten.open(QIODevice::WriteOnly) || rewritten.write(text) != text.size() || !rewritten.commit())
        return QStringLiteral("Cannot write %1: %2").arg(FPath, rewritten.errorString());
    return {};
}

QString AppendCreditRow(const QString& Folder, const QString& FileName, const TCredit& Credit) {
    TCreditsFile credits(Folder);
    if (const QString problem = credits.Append(FileName, Credit); !problem.isEmpty())
        return problem;
    return credits.Close();
}
