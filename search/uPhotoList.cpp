#include "search/uPhotoList.h"

#include "platform/OrvoExceptions.h"
#include "foundation/cIO.h"

#include <algorithm>

namespace {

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
    if ((Title + Tail).toUtf8().size() <= MaxFileNameBytes)
        return Title + Tail;
    QString title = Title;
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
        throw EListError(index);
    return FItems[size_t(index)].get();
}

void TPhotoList::setRecord(int index, PPhotoDetail Pointer) {
    if (index < 0 || index >= Count()) {
        // The list owns what it is given, also when it cannot store it.
        std::unique_ptr<TPhotoDetail> refused(Pointer);
        throw EListError(index);
    }
    std::unique_ptr<TPhotoDetail>& slot = FItems[size_t(index)];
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
    if (!photo)
        throw EListError(QStringLiteral("No photo record at index %1").arg(Index));
    return *photo;
}

QString TPhotoList::GetName(int Index) const {
    const TPhotoDetail& photo = Existing(Index);
    // The identifier comes from the service's answer as it is: a "/" or ".." in it
    // must not move the file out of the folder it is meant for.
    const QString tail =
        QStringLiteral(" - ") + CorrectFileName(photo.ID, QLatin1Char(' ')) + QStringLiteral(".jpg");
    return FitFileName(photo.Title, tail);
}

int TPhotoList::LargestWidth(const TPhotoDetail* Photo) const {
    if (!Photo)
        return 0;
    return std::max({Photo->WidthO, Photo->WidthL, Photo->WidthM, Photo->WidthS});
}

int TPhotoList::LargestHeight(const TPhotoDetail* Photo) const {
    if (!Photo)
        return 0;
    return std::max({Photo->HeightO, Photo->HeightL, Photo->HeightM, Photo->HeightS});
}

bool TPhotoList::PassFilter(const TPhotoDetail* Photo) const {
    if (LargestHeight(Photo) < MinHeightFilter)
        return false;
    return LargestWidth(Photo) >= MinWidthFilter;
}

QString TPhotoList::GetThumbURL(int Index) const {
    const TPhotoDetail& photo = Existing(Index);
    QString host = ImageHostPattern;
    host.replace(QStringLiteral("{farm}"), photo.Farm);
    return host + QLatin1Char('/') + photo.Server + QLatin1Char('/') + photo.ID + QLatin1Char('_') +
           photo.Secret + QLatin1Char('_') + SizeLetter(ThumbSize) + QStringLiteral(".jpg");
}

QString TPhotoList::GetURL(int Index) const {
    const TPhotoDetail* photo = getRecord(Index);
    if (photo)
        for (const QString* url : {&photo->URLo, &photo->URLl, &photo->URLm, &photo->URLs})
            if (!url->isEmpty())
                return *url;
    throw EOrvoError(QStringLiteral("Invalid image URL!"));
}
