#pragma once

#include "search/ServiceDefaults.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// One photo of a search result. The search client fills the identity fields,
// Title and the "O" slot; the operations of TPhotoList consult all four slots
// in the order O, L, M, S.
struct TPhotoDetail {
    QString ID;
    QString Owner;
    QString Secret;
    QString Server;
    QString Farm;
    QString Title; // already cleaned for use in a file name
    QString URLo;  // original size; empty when unknown
    qint32 WidthO = 0;
    qint32 HeightO = 0;
    QString URLl;
    qint32 WidthL = 0;
    qint32 HeightL = 0;
    QString URLm;
    qint32 WidthM = 0;
    qint32 HeightM = 0;
    QString URLs;
    qint32 WidthS = 0;
    qint32 HeightS = 0;
    // For credits: the title exactly as the service sent it, the owner's
    // screen name and the licence id (the extras owner_name and license).
    QString RawTitle;
    QString OwnerName;
    qint32 License = -1; // -1: the service did not say
};
using PPhotoDetail = TPhotoDetail*;

// The one rule for the length of every file name the program makes (stored
// photos, cached thumbnails and originals). Counted in UTF-8 bytes: the Linux
// file systems take 255 of them; NTFS, exFAT and FAT take 255 UTF-16 units,
// never more than the UTF-8 bytes of the same name. While a file is written it
// carries a temporary suffix next to its target (".XXXXXX" from the atomic save,
// ".part-XXXXXX" from transfers): that suffix must fit as well.
constexpr qsizetype FileSystemNameBytes = 255;
constexpr qsizetype TemporarySuffixBytes = 16;
constexpr qsizetype MaxFileNameBytes = FileSystemNameBytes - TemporarySuffixBytes;

// Title + Tail within MaxFileNameBytes. The tail, which keeps names apart, is
// never cut; the title gives way from its end, never splitting a character, and
// a title that was cut loses its blanks at either end. A name that fits is
// returned as it is.
QString FitFileName(const QString& Title, const QString& Tail);

// The records of the current result set, in result order. The list owns its
// records: a record is freed when its entry is overwritten, when the list is
// cleared and when the list is destroyed. An entry may be null.
class TPhotoList {
  public:
    TPhotoList() = default;
    ~TPhotoList();
    TPhotoList(const TPhotoList&) = delete;
    TPhotoList& operator=(const TPhotoList&) = delete;

    // Thumbnail size code 1..5 for GetThumbURL.
    qint32 ThumbSize = 0;
    // Inclusive minimum sizes for PassFilter.
    qint32 MinHeightFilter = 0;
    qint32 MinWidthFilter = 0;
    // Host of the static images; "{farm}" is replaced by the record's Farm.
    QString ImageHostPattern = ServiceDefaults::ImageHostPattern;

    // Appends a record and takes ownership of it; returns its index.
    int Add(PPhotoDetail Photo);
    int Add(std::unique_ptr<TPhotoDetail> Photo);
    int Count() const { return int(FItems.size()); }

    // Index errors raise EOutOfRange.
    PPhotoDetail getRecord(int index) const;
    // Stores Pointer (taking ownership) and frees the record that was there,
    // unless Pointer is that very record.
    void setRecord(int index, PPhotoDetail Pointer);
    // Frees every record, from index 0 upward; Count becomes 0.
    void Clear();

    // Title + " - " + ID + "." + extension, without folder, fitted by FitFileName.
    // The extension is that of Url, the size the file is fetched at ("_o.png"
    // gives ".png"); JPEGs and a URL without one give ".jpg". The title loses
    // its leading dots (no hidden files) and bidirectional controls (no name
    // that displays reversed).
    QString GetName(int Index, const QString& Url = QString()) const;
    // Greatest known width or height of the four slots; 0 when none is known.
    int LargestWidth(const TPhotoDetail* Photo) const;
    int LargestHeight(const TPhotoDetail* Photo) const;
    // Both minimums hold (inclusive).
    bool PassFilter(const TPhotoDetail* Photo) const;
    // The thumbnail at the size ThumbSize selects.
    QString GetThumbURL(int Index) const;
    // The first known of URLo, URLl, URLm, URLs; none raises "Invalid image URL!".
    QString GetURL(int Index) const;
    // The same, empty when the record offers no size.
    QString LargestURL(int Index) const;

  private:
    const TPhotoDetail& Existing(int Index) const;

    std::vector<std::unique_ptr<TPhotoDetail>> FItems;
};
