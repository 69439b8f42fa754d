/*
 * Keeps the records of a search result in an owning list and builds file names and image addresses
 * from them. Every lookup by index goes through getRecord, which throws EOutOfRange, and Existing
 * also throws for a null entry. GetName joins a cleaned title with a tail of ID and extension, and
 * FitFileName cuts only the title. GetThumbURL builds a thumbnail address from the host pattern
 * and ThumbSize, while LargestURL and GetURL take the first filled size slot.
 */
#include "search/uPhotoList.h"

#include <QRegularExpression>
#include <QUrl>

#include "platform/OrvoExceptions.h"
#include "foundation/cIO.h"

#include <algorithm>

namespace {

// Maps ThumbSize to the letter of the thumbnail URL; a code outside 1..5 gives an empty letter, so
// GetThumbURL then ends the address in "_.jpg".
QString SizeLetter(qint32 ThumbSize) {
    switch (ThumbSize) {
    case 1:
        return QStringLiteral("s");
    case 2:
        return QStringLiteral("t");
    case 3:
        return QStringLiteral("q");
    case 4:
        return QStringLiteral("m");
    case 5:
        return QStringLiteral("n");
    default:
        return {};
    }
}

} // namespace

QString FitFileName(const QString& Title, const QString& Tail) {
    // Example: a tail " - 123.jpg" is 10 bytes, so the title may take 229 of the 239; a name that
    // already fits keeps its blanks, and only a cut one is trimmed.
    if ((Title + Tail).toUtf8().size() <= MaxFileNameBytes)
        return Title + Tail;
    QString title = Title;
    // Chops one UTF-16 unit and measures again; a high surrogate left at the end lost its pair, so
    // it goes too. When the tail alone is over the limit, the title empties and the tail is
    // returned as it is.
    while (!title.isEmpty() && (title + Tail).toUtf8().size() > MaxFileNameBytes) {
        title.chop(1);
        if (!title.isEmpty() && title.back().isHighSurrogate())
            title.chop(1);
    }
    return title.trimmed() + Tail;
}

TPhotoList::~TPhotoList() {
    Clear();
}

int TPhotoList::Add(PPhotoDetail Photo) {
    return Add(std::unique_ptr<TPhotoDetail>(Photo));
}

int TPhotoList::Add(std::unique_ptr<TPhotoDetail> Photo) {
    FItems.push_back(std::move(Photo));
    return Count() - 1;
}

PPhotoDetail TPhotoList::getRecord(int index) const {
    if (index < 0 || index >= Count())
        throw EOutOfRange(index);
    return FItems[size_t(index)].get();
}

void TPhotoList::setRecord(int index, PPhotoDetail Pointer) {
    if (index < 0 || index >= Count()) {
        // The list owns what it is given, also when it cannot store it.
        std::unique_ptr<TPhotoDetail> refused(Pointer);
        throw EOutOfRange(index);
    }
    std::unique_ptr<TPhotoDetail>& slot = FItems[size_t(index)];
    // Without this check reset would free the record and leave the slot pointing at freed memory.
    if (slot.get() == Pointer)
        return;
    slot.reset(Pointer);
}

void TPhotoList::Clear() {
    for (std::unique_ptr<TPhotoDetail>& item : FItems)
        item.reset();
    FItems.clear();
}

const TPhotoDetail& TPhotoList::Existing(int Index) const {
    const TPhotoDetail* photo = getRecord(Index);
    // getRecord checks only the range; an entry can be null, and the callers of Existing need a
    // record.
    if (!photo)
        throw EOutOfRange(QStringLiteral("No photo record at index %1").arg(Index));
    return *photo;
}

namespace {

// The picture extension a URL's path ends with, lower case; "jpg" for JPEGs and
// for anything that is no short run of letters and digits.
QString ExtensionOf(const QString& Url) {
    const QString path = QUrl(Url).path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder ("/a.b/c"), not to the file.
    if (dot < 0 || dot < path.lastIndexOf(QLatin1Char('/')))
        return QStringLiteral("jpg");
    const QString extension = path.mid(dot + 1).toLower();
    static const QRegularExpression Plain(QStringLiteral("^[a-z0-9]{1,4}$"));
    // Example: "/p/1_o.PNG" gives "png"; "jpeg", "jpe", an empty extension or one of five or more
    // characters gives "jpg".
    if (!Plain.match(extension).hasMatch() || extension == QLatin1String("jpeg") ||
        extension == QLatin1String("jpe"))
        return QStringLiteral("jpg");
    return extension;
}

bool IsBidiControl(QChar Ch) {
    const char16_t code = Ch.unicode();
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The title as a file name may start it: no leading dots (a hidden file, or
// "." and ".."), no characters that reverse how the name displays.
QString NameTitle(const QString& Title) {
    QString title = Title;
    title.removeIf(IsBidiControl);
    qsizetype first = 0;
    // Skips dots together with blanks and control characters (32 and below), so ". .x" starts at
    // "x"; the bidirectional controls are gone by now, so none can shield a leading dot.
    while (first < title.size() && (title[first] == QLatin1Char('.') || title[first].unicode() <= 32))
        ++first;
    return title.mid(first);
}

} // namespace

QString TPhotoList::GetName(int Index, const QString& Url) const {
    const TPhotoDetail& photo = Existing(Index);
    // The identifier comes from the service's answer as it is: a "/" or ".." in it
    // must not move the file out of the folder it is meant for.
    QString id = CorrectFileName(photo.ID, QLatin1Char(' '));
    // The ID lands in the tail, which FitFileName never cuts, so its bidirectional controls must
    // go here too.
    id.removeIf(IsBidiControl);
    const QString tail = QStringLiteral(" - ") + id + QLatin1Char('.') + ExtensionOf(Url);
    return FitFileName(NameTitle(photo.Title), tail);
}

int TPhotoList::LargestWidth(const TPhotoDetail* Photo) const {
    if (!Photo)
        return 0;
    // Slots the service did not fill hold 0 and never win; the width and the height may come from
    // different slots.
    return std::max({Photo->WidthO, Photo->WidthL, Photo->WidthM, Photo->WidthS});
}

int TPhotoList::LargestHeight(const TPhotoDetail* Photo) const {
    if (!Photo)
        return 0;
    return std::max({Photo->HeightO, Photo->HeightL, Photo->HeightM, Photo->HeightS});
}

bool TPhotoList::PassFilter(const TPhotoDetail* Photo) const {
    // With both minimums at 0 every record passes, a null one too, since its sizes count as 0.
    if (LargestHeight(Photo) < MinHeightFilter)
        return false;
    return LargestWidth(Photo) >= MinWidthFilter;
}

QString TPhotoList::GetThumbURL(int Index) const {
    const TPhotoDetail& photo = Existing(Index);
    QString host = ImageHostPattern;
    // With a pattern holding "{farm}" and Farm "5", that text becomes "5"; a pattern without it is
    // used unchanged.
    host.replace(QStringLiteral("{farm}"), photo.Farm);
    return host + QLatin1Char('/') + photo.Server + QLatin1Char('/') + photo.ID + QLatin1Char('_') +
           photo.Secret + QLatin1Char('_') + SizeLetter(ThumbSize) + QStringLiteral(".jpg");
}

QString TPhotoList::LargestURL(int Index) const {
    // An index out of range still throws from getRecord; only a null record or four empty URLs
    // give an empty string.
    if (const TPhotoDetail* photo = getRecord(Index))
        for (const QString* url : {&photo->URLo, &photo->URLl, &photo->URLm, &photo->URLs})
            if (!url->isEmpty())
                return *url;
    return {};
}

QString TPhotoList::GetURL(int Index) const {
    QString url = LargestURL(Index);
    if (url.isEmpty())
        throw EOrvoError(QStringLiteral("Invalid image URL!"));
    return url;
}
