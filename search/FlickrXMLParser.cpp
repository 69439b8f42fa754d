/*
 * Fetches pages of a photo text search from the service's REST interface, reads each XML answer
 * and appends the photos it describes to a list. BuildPhotoList drives the loop. PerformSearch
 * builds the request from the public fields through SearchURL, loads the answer into XMLDoc and
 * points PhotoNodes at its "photos" element. GetPhotoDetails then reads the photo elements of that
 * element, so it must follow a successful PerformSearch on the same client. A missing or malformed
 * value the search needs raises EServiceAnswerError; a failed fetch or a status other than "ok"
 * shows a message and returns false.
 */
#include "search/FlickrXMLParser.h"

#include "platform/CheckedInt.h"
#include "platform/OrvoExceptions.h"
#include "foundation/OrvoTPU.h"
#include "net/OrvoWinInetDwnld.h"
#include "foundation/cIO.h"

#include <QDomNodeList>
#include <QUrl>

#include <iterator>
#include <memory>

namespace {

const char* const kUnit = "FlickrXMLParser";

// A value the search needs from the answer, named as the user would name it;
// the attribute's own name follows where it differs ("pages").
struct TAnswerValue {
    QString Holder; // "The service's answer", "Photo 123 in the service's answer"
    QString Name;   // the attribute
    QString What;   // "page count", "owner"

    // Holder "The service's answer", Name "pages", What "page count" and complaint "has no page
    // count" give "The service's answer has no page count ("pages")"; the quoted name is dropped
    // when What equals Name.
    QString Said(const QString& Complaint) const {
        return What == Name ? QStringLiteral("%1 %2").arg(Holder, Complaint)
                            : QStringLiteral("%1 %2 (\"%3\")").arg(Holder, Complaint, Name);
    }
};

// Only a missing attribute is an error; one that is present but empty comes back as an empty
// string.
QString RequiredAttribute(const QDomElement& Element, const TAnswerValue& Value) {
    if (!Element.hasAttribute(Value.Name))
        throw EServiceAnswerError(Value.Said(QStringLiteral("has no %1").arg(Value.What)));
    return Element.attribute(Value.Name);
}

qint32 IntegerAttribute(const QDomElement& Element, const TAnswerValue& Value) {
    const QString text = RequiredAttribute(Element, Value);
    bool ok = false;
    // Empty text, text that is not a base-10 number and values outside qint32 all leave ok false
    // and raise the error.
    const qint32 value = text.toInt(&ok, 10);
    if (!ok)
        throw EServiceAnswerError(
            Value.Said(QStringLiteral("has a %1 that is not a whole number: \"%2\"").arg(Value.What, text)));
    return value;
}

TAnswerValue OfTheAnswer(const char* Name, const char* What) {
    return {QStringLiteral("The service's answer"), QString::fromLatin1(Name), QString::fromLatin1(What)};
}

TAnswerValue OfThePhoto(const QDomElement& Photo, const QString& Name, const QString& What) {
    return {QStringLiteral("Photo %1 in the service's answer").arg(Photo.attribute(QStringLiteral("id"))),
            Name, What};
}

// The attribute name doubles as What, so the message reads "Photo 42 in the service's answer has
// no owner".
QString PhotoText(const QDomElement& Photo, const char* Name) {
    const QString name = QString::fromLatin1(Name);
    return RequiredAttribute(Photo, OfThePhoto(Photo, name, name));
}

} // namespace

QString SortCode(quint8 SortBy) {
    static const char* const kCodes[] = {"interestingness-desc", "interestingness-asc", "relevance",
                                         "date-posted-asc",      "date-posted-desc",    "date-taken-asc",
                                         "date-taken-desc"};
    // An index of 2 gives "relevance"; 7 or more gives an empty code, and the request ends with
    // "&sort=" alone.
    return SortBy < std::size(kCodes) ? QString::fromLatin1(kCodes[SortBy]) : QString();
}

QString TFlicker::SearchURL() const {
    QString host = RestHost;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host +
           QStringLiteral(
               "/services/rest/?method=flickr.photos.search&format=rest&extras=url_o,url_l,url_m,url_s") +
           QStringLiteral("&api_key=") + QString::fromLatin1(QUrl::toPercentEncoding(ApiKey)) +
           QStringLiteral("&text=") + QString::fromLatin1(QUrl::toPercentEncoding(SearchString)) +
           QStringLiteral("&page=") + QString::number(CurPage) + QStringLiteral("&per_page=") +
           QString::number(PicsPerPage) + QStringLiteral("&sort=") + SortCode(SortBy);
}

bool TFlicker::PerformSearch() {
    SkipedPics = 0;
    const QString url = SearchURL();
    // Cleared before the fetch, so a stop set by a handler while FetchURLText runs survives until
    // BuildPhotoList checks it after the page.
    DownloadAborted = false;

    QString text;
    if (!FetchURLText(url, text)) {
        MsgError(QStringLiteral("Search failed. Please check your internet conection/firewall."));
        return false;
    }

    // The body's own bytes go to the parser, which reads the encoding from the XML declaration.
    QString error;
    int line = 0;
    int column = 0;
    // Reset first, so an answer that fails or throws leaves GetPhotoDetails no element from the
    // previous page.
    PhotoNodes = QDomElement();
    if (text.isEmpty()) {
        XMLDoc.clear();
        throw EServiceAnswerError(QStringLiteral("The service's answer is empty"));
    }
    if (!XMLDoc.setContent(text.toLatin1(), &error, &line, &column))
        throw EServiceAnswerError(
            QStringLiteral("The service's answer is not readable XML: %1 (line %2, column %3)")
                .arg(error, QString::number(line), QString::number(column)));

    const QDomElement rsp = XMLDoc.documentElement();
    if (rsp.isNull() || rsp.tagName() != QLatin1String("rsp"))
        return false;
    // A missing "stat" raises the error; a present one other than "ok" shows a message and returns
    // false.
    if (RequiredAttribute(rsp, OfTheAnswer("stat", "status")) != QLatin1String("ok")) {
        MsgError(QStringLiteral("Flickr server was unable to respond. Please try again."));
        return false;
    }
    PhotoNodes = rsp.firstChildElement(QStringLiteral("photos"));
    if (PhotoNodes.isNull())
        throw EServiceAnswerError(QStringLiteral("Cannot obtain photo nodes"));
    FTotalPages = IntegerAttribute(PhotoNodes, OfTheAnswer("pages", "page count"));
    FTotalPhotos = IntegerAttribute(PhotoNodes, OfTheAnswer("total", "count of photos"));
    return true;
}

bool TFlicker::GetPhotoDetails(int NodeNumber, PPhotoDetail Photo) {
    ORVO_ASSERT(Photo != nullptr, kUnit);
    const QDomNodeList children = PhotoNodes.childNodes();
    ORVO_ASSERT(NodeNumber >= 0 && NodeNumber < children.count(), kUnit);
    const QDomElement node = children.at(NodeNumber).toElement();
    // Non-element children, such as whitespace text, and photos without an id return false, and
    // BuildPhotoList passes over them.
    if (node.isNull() || !node.hasAttribute(QStringLiteral("id")))
        return false;

    Photo->ID = node.attribute(QStringLiteral("id"));
    Photo->Owner = PhotoText(node, "owner");
    Photo->Secret = PhotoText(node, "secret");
    Photo->Server = PhotoText(node, "server");
    Photo->Farm = PhotoText(node, "farm");
    Photo->Title = CorrectFileName(PhotoText(node, "title"), QLatin1Char(' '));

    // Smallest first, so that the largest size the answer offers is the one kept.
    static const char* const kLetters[] = {"n", "m", "l", "o"};
    // Each url_ attribute that is present overwrites URLo. With url_m and url_o both present, URLo
    // ends as url_o; with only url_n, it holds url_n.
    for (const char* letter : kLetters) {
        const QString name = QStringLiteral("url_") + QLatin1String(letter);
        if (node.hasAttribute(name))
            Photo->URLo = node.attribute(name);
    }
    for (const char* letter : kLetters) {
        const QString height = QStringLiteral("height_") + QLatin1String(letter);
        const QString width = QStringLiteral("width_") + QLatin1String(letter);
        // Only complete height and width pairs count, and the last one wins, as with the
        // addresses.
        if (node.hasAttribute(height) && node.hasAttribute(width)) {
            Photo->HeightO = IntegerAttribute(node, OfThePhoto(node, height, QStringLiteral("height")));
            Photo->WidthO = IntegerAttribute(node, OfThePhoto(node, width, QStringLiteral("width")));
        }
    }
    return true;
}

void TFlicker::BuildPhotoList() {
    ORVO_ASSERT_MSG(PhotoList != nullptr, QStringLiteral("Photo list not assigned"), kUnit);
    // The batch end: 64 photos in the list and 32 per page give a target of 96.
    const qint32 target = Checked::Add<qint32>(PhotoList->Count(), PicsPerPage);
    for (;;) {
        if (!PerformSearch()) {
            MsgInfo(QStringLiteral("The search failed"));
            return;
        }
        // A page count of 0 means the search found nothing, so no photo elements are read.
        if (FTotalPages == 0) {
            MsgInfo(QStringLiteral("No results for \"") + SearchString + QLatin1Char('"'));
            return;
        }
        const int count = PhotoNodes.childNodes().count();
        for (int i = 0; i < count; ++i) {
            auto photo = std::make_unique<TPhotoDetail>();
            if (!GetPhotoDetails(i, photo.get()))
                continue;
            if (FilterImages && !PhotoList->PassFilter(photo.get())) {
                SkipedPics = Checked::Add<qint32>(SkipedPics, 1);
                continue;
            }
            PhotoList->Add(std::move(photo));
        }
        // The page advances even when the filter dropped every photo on it. Paging goes on until
        // the target is met, a stop is asked for, or the pages run out: with 3 pages, CurPage
        // becomes 4 after the third, and the loop ends.
        CurPage = Checked::Add<qint32>(CurPage, 1);
        if (PhotoList->Count() >= target)
            return;
        // A stop request made by a handler during the fetch ends the batch here.
        if (CurPage > FTotalPages || DownloadAborted)
            return;
    }
}
