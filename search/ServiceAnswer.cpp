#include "search/ServiceAnswer.h"

#include "foundation/cIO.h"

#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();

// A hostile answer can put megabytes into one attribute; a reason shows its start only.
QString Shortened(QStringView Text) {
    constexpr qsizetype Shown = 40;
    if (Text.size() <= Shown)
        return Text.toString();
    QStringView head = Text.left(Shown);
    if (head.back().isHighSurrogate())
        head.chop(1);
    return head.toString() + QStringLiteral("...");
}

QString Quoted(QStringView Text) {
    return QLatin1Char('"') + Shortened(Text) + QLatin1Char('"');
}

// An integer with an optional sign, saturated to the range of qint64 so that
// "99999999999999999999" reads as very large rather than as garbage.
std::optional<qint64> SaturatedInteger(QStringView Text) {
    Text = Text.trimmed();
    bool negative = false;
    if (!Text.isEmpty() && (Text.front() == QLatin1Char('-') || Text.front() == QLatin1Char('+'))) {
        negative = Text.front() == QLatin1Char('-');
        Text = Text.mid(1);
    }
    if (Text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar ch : Text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        const int digit = ch.unicode() - '0';
        value = value > (kInt64Max - digit) / 10 ? kInt64Max : value * 10 + digit;
    }
    return negative ? -value : value;
}

// The characters the service uses in identifiers. These fields end up in URL
// paths and file names, where "/" or ".." would lead somewhere else.
bool IsPlainToken(QStringView Text) {
    if (Text.isEmpty())
        return false;
    for (QChar ch : Text) {
        const char16_t c = ch.unicode();
        const bool plain = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           c == u'_' || c == u'-';
        if (!plain)
            return false;
    }
    return true;
}

bool IsWebAddress(QStringView Url) {
    return Url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           Url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// QXmlStreamReader compares each attribute of an element with every one before
// it, so one element with a hundred thousand attributes takes minutes; and it
// reads a document type declaration whole before handing out its first token.
// Real answers have neither. One linear pass over the bytes refuses both before
// the reader sees them; it only has to be right for answers the reader would
// accept, as anything else fails there anyway.
QString MarkupGuard(std::string_view Bytes, int MaxAttributes) {
    const auto skipPast = [&](size_t From, std::string_view End) {
        const size_t at = Bytes.find(End, From);
        return at == std::string_view::npos ? Bytes.size() : at + End.size();
    };
    size_t i = 0;
    while (i < Bytes.size()) {
        const size_t open = Bytes.find('<', i);
        if (open == std::string_view::npos)
            break;
        const std::string_view rest = Bytes.substr(open);
        if (rest.starts_with("<!--")) {
            i = skipPast(open + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skipPast(open + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = skipPast(open + 2, "?>");
        } else if (rest.starts_with("<!")) {
            return QStringLiteral("the answer is not the service's XML: it has a document type declaration");
        } else {
            int attributes = 0;
            char quote = 0;
            size_t j = open + 1;
            for (; j < Bytes.size(); ++j) {
                const char c = Bytes[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++attributes > MaxAttributes)
                        return QStringLiteral("the answer has an element with more than %1 attributes")
                            .arg(MaxAttributes);
                } else if (c == '>' || c == '<') {
                    break;
                }
            }
            i = j;
        }
    }
    return {};
}

TServiceAnswer Failed(QString Reason) {
    TServiceAnswer answer;
    answer.Reason = std::move(Reason);
    return answer;
}

// Reads a count of the "photos" element into Value, clamped to 0..INT64_MAX;
// the reason the page fails otherwise.
QString ReadCount(const QXmlStreamAttributes& Attributes, QLatin1String Name, qint64& Value) {
    if (!Attributes.hasAttribute(Name))
        return QStringLiteral("the answer's photos element has no %1").arg(Name);
    const QStringView text = Attributes.value(Name);
    const std::optional<qint64> number = SaturatedInteger(text);
    if (!number)
        return QStringLiteral("the answer's %1 %2 is not a number").arg(Name, Quoted(text));
    Value = qMax<qint64>(*number, 0);
    return {};
}

struct TSizeSlot {
    QLatin1String Url;
    QLatin1String Width;
    QLatin1String Height;
    QString TPhotoDetail::*UrlField;
    qint32 TPhotoDetail::*WidthField;
    qint32 TPhotoDetail::*HeightField;
};

const TSizeSlot kSizeSlots[] = {
    {QLatin1String("url_o"), QLatin1String("width_o"), QLatin1String("height_o"), &TPhotoDetail::URLo,
     &TPhotoDetail::WidthO, &TPhotoDetail::HeightO},
    {QLatin1String("url_l"), QLatin1String("width_l"), QLatin1String("height_l"), &TPhotoDetail::URLl,
     &TPhotoDetail::WidthL, &TPhotoDetail::HeightL},
    {QLatin1String("url_m"), QLatin1String("width_m"), QLatin1String("height_m"), &TPhotoDetail::URLm,
     &TPhotoDetail::WidthM, &TPhotoDetail::HeightM},
    {QLatin1String("url_s"), QLatin1String("width_s"), QLatin1String("height_s"), &TPhotoDetail::URLs,
     &TPhotoDetail::WidthS, &TPhotoDetail::HeightS},
};

// Fills Photo from one photo element; the reason it cannot be used otherwise.
QString ReadPhoto(const QXmlStreamAttributes& Attributes, qsizetype Index, TFoundPhoto& Photo) {
    const QLatin1String idName("id");
    if (!Attributes.hasAttribute(idName))
        return QStringLiteral("photo #%1 of the page has no id").arg(Index + 1);
    const QStringView id = Attributes.value(idName);
    if (!IsPlainToken(id))
        return QStringLiteral("photo #%1 of the page has id %2, which is not letters and digits")
            .arg(Index + 1)
            .arg(Quoted(id));
    TPhotoDetail& detail = Photo.Detail;
    detail.ID = id.toString();
    const QString who = QStringLiteral("photo ") + detail.ID;

    struct TText {
        QLatin1String Name;
        QString TPhotoDetail::*Field;
        bool Token;
    };
    static const TText kTexts[] = {{QLatin1String("owner"), &TPhotoDetail::Owner, false},
                                   {QLatin1String("secret"), &TPhotoDetail::Secret, true},
                                   {QLatin1String("server"), &TPhotoDetail::Server, true},
                                   {QLatin1String("farm"), &TPhotoDetail::Farm, true}};
    for (const TText& text : kTexts) {
        if (!Attributes.hasAttribute(text.Name))
            return QStringLiteral("%1 has no %2").arg(who, text.Name);
        const QStringView value = Attributes.value(text.Name);
        if (text.Token && !IsPlainToken(value))
            return QStringLiteral("%1 has %2 %3, which is not letters and digits")
                .arg(who, text.Name, Quoted(value));
        detail.*text.Field = value.toString();
    }

    const QLatin1String titleName("title");
    if (!Attributes.hasAttribute(titleName))
        return QStringLiteral("%1 has no title").arg(who);
    Photo.RawTitle = Attributes.value(titleName).toString();
    detail.RawTitle = Photo.RawTitle;
    detail.Title = CorrectFileName(Photo.RawTitle, QLatin1Char(' '));
    // Only asked for with credits; a licence that is no number leaves the
    // licence unknown rather than costing the photo.
    detail.OwnerName = Attributes.value(QLatin1String("ownername")).toString();
    if (const std::optional<qint64> license = SaturatedInteger(Attributes.value(QLatin1String("license")));
        license && *license >= 0 && *license <= kInt32Max)
        detail.License = qint32(*license);

    for (const TSizeSlot& slot : kSizeSlots) {
        // url_o="" is what the service sends for a hidden original: the size is
        // absent, and whatever sizes come with it describe nothing.
        const QStringView url = Attributes.value(slot.Url);
        if (url.isEmpty())
            continue;
        if (!IsWebAddress(url))
            return QStringLiteral("%1 has %2 %3, not an http or https address")
                .arg(who, slot.Url, Quoted(url));
        detail.*slot.UrlField = url.toString();
        for (const auto& [name, field] :
             {std::pair{slot.Width, slot.WidthField}, {slot.Height, slot.HeightField}}) {
            if (!Attributes.hasAttribute(name))
                continue;
            const QStringView text = Attributes.value(name);
            const std::optional<qint64> number = SaturatedInteger(text);
            if (!number || *number < 1 || *number > kInt32Max)
                return QStringLiteral("%1 has %2 %3, not a size from 1 to %4")
                    .arg(who, name, Quoted(text))
                    .arg(kInt32Max);
            detail.*field = qint32(*number);
        }
    }
    return {};
}

} // namespace

TServiceAnswer ReadServiceAnswer(const QByteArray& Body, const TAnswerLimits& Limits) {
    if (Body.isEmpty())
        return Failed(QStringLiteral("the answer is empty"));
    if (Body.size() > Limits.MaxBodyBytes)
        return Failed(QStringLiteral("the answer has %1 bytes, more than the %2 an answer may have")
                          .arg(Body.size())
                          .arg(Limits.MaxBodyBytes));
    // XML text never holds a NUL. Refusing it keeps out UTF-16 and UTF-32, which
    // the guard below, reading single bytes, would not see through.
    if (std::memchr(Body.constData(), 0, size_t(Body.size())))
        return Failed(QStringLiteral("the answer is not XML (it holds NUL bytes)"));
    const QString guard =
        MarkupGuard(std::string_view(Body.constData(), size_t(Body.size())), Limits.MaxAttributes);
    if (!guard.isEmpty())
        return Failed(guard);

    TServiceAnswer answer;
    QXmlStreamReader reader(Body);
    // Real answers use no namespaces, and resolving prefixes walks every
    // declaration in scope: nested declarations would make reading quadratic.
    reader.setNamespaceProcessing(false);

    enum class TStat { Ok, Fail };
    TStat stat = TStat::Ok;
    int depth = 0;
    bool photosSeen = false;
    bool inPhotos = false;
    qsizetype photoIndex = 0;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return Failed(
                QStringLiteral("the answer is not the service's XML: it has a document type declaration"));
        case QXmlStreamReader::StartElement: {
            if (++depth > Limits.MaxDepth)
                return Failed(
                    QStringLiteral("the answer nests elements deeper than %1 levels").arg(Limits.MaxDepth));
            const QStringView name = reader.qualifiedName();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (depth == 1) {
                if (name != QLatin1String("rsp"))
                    return Failed(QStringLiteral("the answer has no rsp element (its top element is %1)")
                                      .arg(Quoted(name)));
                if (!attributes.hasAttribute(QLatin1String("stat")))
                    return Failed(QStringLiteral("the answer's rsp element has no stat"));
                const QStringView value = attributes.value(QLatin1String("stat"));
                if (value == QLatin1String("fail")) {
                    stat = TStat::Fail;
                    answer.ServiceError = TServiceError();
                } else if (value != QLatin1String("ok")) {
                    return Failed(QStringLiteral("the answer's stat is %1, not \"ok\"").arg(Quoted(value)));
                }
            } else if (depth == 2 && stat == TStat::Fail && name == QLatin1String("err")) {
                const std::optional<qint64> code = SaturatedInteger(attributes.value(QLatin1String("code")));
                answer.ServiceError->Code =
                    code ? int(std::clamp<qint64>(*code, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()))
                         : 0;
                answer.ServiceError->Message = attributes.value(QLatin1String("msg")).toString();
            } else if (depth == 2 && stat == TStat::Ok && name == QLatin1String("photos") && !photosSeen) {
                photosSeen = true;
                inPhotos = true;
                for (const auto& [countName, field] :
                     {std::pair{QLatin1String("page"), &TServiceAnswer::Page},
                      {QLatin1String("pages"), &TServiceAnswer::Pages},
                      {QLatin1String("perpage"), &TServiceAnswer::PerPage},
                      {QLatin1String("total"), &TServiceAnswer::Total}}) {
                    const QString reason = ReadCount(attributes, countName, answer.*field);
                    if (!reason.isEmpty())
                        return Failed(reason);
                }
            } else if (depth == 3 && inPhotos && name == QLatin1String("photo")) {
                const qsizetype index = photoIndex++;
                // Put aside rather than failing the page: the first MaxPhotos are
                // the positions this page stands for, and what follows belongs to
                // positions other pages cover (or to none). Taking it would upset
                // the page arithmetic; failing would let one oversized answer stop
                // a search whose part that was asked for is fine.
                if (index >= Limits.MaxPhotos) {
                    ++answer.Ignored;
                    break;
                }
                TFoundPhoto photo;
                const QString reason = ReadPhoto(attributes, index, photo);
                if (reason.isEmpty())
                    answer.Photos.push_back(std::move(photo));
                else
                    answer.Skipped.push_back(
                        {0, index, Shortened(attributes.value(QLatin1String("id"))), reason});
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (depth == 2)
                inPhotos = false;
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return Failed(QStringLiteral("the answer is not XML (%1, line %2, column %3)")
                          .arg(reader.errorString())
                          .arg(reader.lineNumber())
                          .arg(reader.columnNumber()));
    if (stat == TStat::Fail) {
        TServiceAnswer refused =
            Failed(QStringLiteral("the service refused the search: %1 (code %2)")
                       .arg(answer.ServiceError->Message.isEmpty() ? QStringLiteral("no reason given")
                                                                   : answer.ServiceError->Message)
                       .arg(answer.ServiceError->Code));
        refused.ServiceError = answer.ServiceError;
        return refused;
    }
    if (!photosSeen)
        return Failed(QStringLiteral("the answer has no photos element"));
    answer.Ok = true;
    return answer;
}
