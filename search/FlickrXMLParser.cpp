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

// A missing attribute reads as null, and null converts to nothing.
QString RequiredAttribute(const QDomElement& Element, const QString& Name) {
    if (!Element.hasAttribute(Name))
        throw EConvertError(
            QStringLiteral("Could not convert variant of type (Null) into type (String): attribute \"%1\"")
                .arg(Name));
    return Element.attribute(Name);
}

qint32 IntegerAttribute(const QDomElement& Element, const QString& Name) {
    if (!Element.hasAttribute(Name))
        throw EConvertError(
            QStringLiteral("Could not convert variant of type (Null) into type (Integer): attribute \"%1\"")
                .arg(Name));
    const QString text = Element.attribute(Name);
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

} // namespace

QString SortCode(quint8 SortBy) {
    static const char* const kCodes[] = {"interestingness-desc", "interestingness-asc", "relevance",
                                         "date-posted-asc",      "date-posted-desc",    "date-taken-asc",
                                         "date-taken-desc"};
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
    PhotoNodes = QDomElement();
    if (!XMLDoc.setContent(text.toLatin1(), &error, &line, &column))
        throw EOrvoError(
            QStringLiteral("XML parse error: %1 (line %2, column %3)").arg(error).arg(line).arg(column));

    const QDomElement rsp = XMLDoc.documentElement();
    if (rsp.isNull() || rsp.tagName() != QLatin1String("rsp"))
        return false;
    if (RequiredAttribute(rsp, QStringLiteral("stat")) != QLatin1String("ok")) {
        MsgError(QStringLiteral("Flickr server was unable to respond. Please try again."));
        return false;
    }
    PhotoNodes = rsp.firstChildElement(QStringLiteral("photos"));
    if (PhotoNodes.isNull())
        throw EOrvoError(QStringLiteral("Cannot obtain photo nodes"));
    FTotalPages = IntegerAttribute(PhotoNodes, QStringLiteral("pages"));
    FTotalPhotos = IntegerAttribute(PhotoNodes, QStringLiteral("total"));
    return true;
}

bool TFlicker::GetPhotoDetails(int NodeNumber, PPhotoDetail Photo) {
    ORVO_ASSERT(Photo != nullptr, kUnit);
    const QDomNodeList children = PhotoNodes.childNodes();
    ORVO_ASSERT(NodeNumber >= 0 && NodeNumber < children.count(), kUnit);
    const QDomElement node = children.at(NodeNumber).toElement();
    if (node.isNull() || !node.hasAttribute(QStringLiteral("id")))
        return false;

    Photo->ID = node.attribute(QStringLiteral("id"));
    Photo->Owner = RequiredAttribute(node, QStringLiteral("owner"));
    Photo->Secret = RequiredAttribute(node, QStringLiteral("secret"));
    Photo->Server = RequiredAttribute(node, QStringLiteral("server"));
    Photo->Farm = RequiredAttribute(node, QStringLiteral("farm"));
    Photo->Title = CorrectFileName(RequiredAttribute(node, QStringLiteral("title")), QLatin1Char(' '));

    // Smallest first, so that the largest size the answer offers is the one kept.
    static const char* const kLetters[] = {"n", "m", "l", "o"};
    for (const char* letter : kLetters) {
        const QString name = QStringLiteral("url_") + QLatin1String(letter);
        if (node.hasAttribute(name))
            Photo->URLo = node.attribute(name);
    }
    for (const char* letter : kLetters) {
        const QString height = QStringLiteral("height_") + QLatin1String(letter);
        const QString width = QStringLiteral("width_") + QLatin1String(letter);
        if (node.hasAttribute(height) && node.hasAttribute(width)) {
            Photo->HeightO = IntegerAttribute(node, height);
            Photo->WidthO = IntegerAttribute(node, width);
        }
    }
    return true;
}

void TFlicker::BuildPhotoList() {
    ORVO_ASSERT_MSG(PhotoList != nullptr, QStringLiteral("Photo list not assigned"), kUnit);
    const qint32 target = Checked::Add<qint32>(PhotoList->Count(), PicsPerPage);
    for (;;) {
        if (!PerformSearch()) {
            MsgInfo(QStringLiteral("The search failed"));
            return;
        }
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
        CurPage = Checked::Add<qint32>(CurPage, 1);
        if (PhotoList->Count() >= target)
            return;
        // A stop request made by a handler during the fetch ends the batch here.
        if (CurPage > FTotalPages || DownloadAborted)
            return;
    }
}
