#pragma once

#include "search/Licences.h"
#include "search/uPhotoList.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

// Who made a saved photo and under which licence: written into the picture
// itself (XMP), beside it for a GIF, and as a row of the folder's credits file.
//
//     const TCredit credit = CreditOf(photo, TLicenceTable::Shared().Licences());
//     if (const QString problem = WriteCreditMetadata(partFile, target, credit); !problem.isEmpty()) ...
//     TCreditsFile credits(folder);
//     credits.Append(fileName, credit);     // a row, appended at once
//     credits.Close();                      // rewrites the file once if a file was listed twice

struct TCredit {
    QString Title;      // as the service sent it; may be empty
    QString Author;     // the owner's screen name; the owner's id when the service gave none
    QString Licence;    // the licence's name; empty when the licence is unknown
    QString LicenceUrl; // empty when the licence has none ("All Rights Reserved")
    QString PageUrl;    // the photo's page on the service
    QString Line;       // "Title" by Author, CC BY 2.0, https://www.flickr.com/photos/...
};

// https://www.flickr.com/photos/<owner>/<id>/
QString PhotoPageURL(const TPhotoDetail& Photo);
// The credit of a photo whose licence is looked up in Licences.
TCredit CreditOf(const TPhotoDetail& Photo, const QList<TLicence>& Licences);
// "Author, licence name" for a status line; the licence part left out when unknown.
QString ShortCredit(const TPhotoDetail& Photo, const QList<TLicence>& Licences);

// Makes exiv2 ready to write credits. Call it once on the front end's thread
// before credits are written on another (the download job does).
void PrepareCreditMetadata();
// The XMP file beside a picture that cannot hold XMP itself: "<Target>.xmp".
QString CreditSidecarPath(const QString& Target);
// Writes Credit into Picture (a JPEG or PNG, whatever its name) as XMP:
// dc:creator, dc:title, dc:rights (the credit line), xmpRights:WebStatement
// and cc:license, kept with the XMP properties the picture already has. The
// picture is copied a block at a time with only its XMP replaced, so that a
// large original costs no more memory than a small one; it stays as it was
// when this fails. A GIF, which exiv2 cannot write, is left as it is and gets
// CreditSidecarPath(Target) with the same fields instead. Target is the name
// the picture is (or will be) saved under. The reason when it failed.
QString WriteCreditMetadata(const QString& Picture, const QString& Target, const TCredit& Credit);

// ---- The credits file -------------------------------------------------------

// "credits.csv"
QString CreditsFileName();
// The header row's fields.
QStringList CreditsHeader();
// One record in RFC 4180 form: fields quoted when they hold a comma, a quote
// or a line break (quotes doubled), ended by CRLF.
QByteArray CsvRecord(const QStringList& Fields);
// Reads RFC 4180 text (CRLF or LF) into records of fields.
QList<QStringList> ReadCsv(const QByteArray& Text);

// The credits file of one folder, for one job. Rows are appended as photos are
// saved; a file that gets a row again (saved again, now or by an earlier job)
// has its earlier rows removed by Close(), in one atomic rewrite. The file and
// its header appear with the first row.
class TCreditsFile {
  public:
    explicit TCreditsFile(QString Folder);
    ~TCreditsFile();
    TCreditsFile(const TCreditsFile&) = delete;
    TCreditsFile& operator=(const TCreditsFile&) = delete;

    QString Path() const { return FPath; }
    // FileName is the saved file's name within the folder. The reason when the
    // row could not be written.
    QString Append(const QString& FileName, const TCredit& Credit);
    // Closes the file, rewriting it when a file name is listed more than once.
    QString Close();

  private:
    QString Open();

    QString FPath;
    std::unique_ptr<QFile> FFile;
    QSet<QString> FListed; // file names that have a row
    bool FRewrite = false;
};

// Appends the row of one photo saved on its own (the window's single
// download) to Folder's credits file, replacing an earlier row of the same file.
QString AppendCreditRow(const QString& Folder, const QString& FileName, const TCredit& Credit);
