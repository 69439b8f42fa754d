/*
 * Maps licences to the groups a search can be limited to, and keeps the licence list for the run.
 * Group membership comes only from a licence's URL: LicenceTermsOf reads the host and path into
 * TLicenceTerms, IsInGroup combines those flags per group, and LicenceIds turns a group into the
 * sorted, deduplicated ids a search sends. ReadLicencesAnswer parses the service's XML answer.
 * TLicenceTable::Take installs that answer into the shared table only when it is usable; otherwise
 * the built-in list stays. LoadLicences fetches the answer at most once per run and reports
 * through Done, delivered via Context.
 */
#include "search/Licences.h"

#include "net/TransferEngine.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// One row of kGroups: a group with its command-line code and its caption.
struct TGroupText {
    TLicenceGroup Group;
    const char* Code;
    const char* Caption;
};

// Row order is the order LicenceGroups returns, and the first row is also what TextOf falls back
// to.
const TGroupText kGroups[] = {
    {TLicenceGroup::Any, "any", "Any licence"},
    {TLicenceGroup::CreativeCommons, "cc", "All Creative Commons"},
    {TLicenceGroup::Commercial, "commercial", "Commercial use allowed"},
    {TLicenceGroup::Changes, "changes", "Changes allowed"},
    {TLicenceGroup::CommercialChanges, "commercial-changes", "Commercial use and changes allowed"},
    {TLicenceGroup::PublicDomain, "public", "No known copyright restrictions or public domain"},
};

// Linear search. A value not in the table, such as an out-of-range cast integer, yields the first
// row (Any) instead of failing.
const TGroupText& TextOf(TLicenceGroup Group) {
    for (const TGroupText& text : kGroups)
        if (text.Group == Group)
            return text;
    return kGroups[0];
}

bool HostIs(const QUrl& Url, QLatin1String Domain) {
    const QString host = Url.host().toLower();
    return host == Domain || host.endsWith(QLatin1Char('.') + Domain);
}

// A real answer lists a couple of dozen licences in a few kilobytes.
constexpr qsizetype kMaxAnswerBytes = 1024 * 1024;
// Licences past this count in one answer are dropped, which bounds the table whatever the answer
// holds.
constexpr int kMaxLicences = 1000;

} // namespace

QList<TLicenceGroup> LicenceGroups() {
    QList<TLicenceGroup> groups;
    for (const TGroupText& text : kGroups)
        groups << text.Group;
    return groups;
}

QString LicenceGroupCaption(TLicenceGroup Group) {
    return QString::fromUtf8(TextOf(Group).Caption);
}

QString LicenceGroupCode(TLicenceGroup Group) {
    return QString::fromLatin1(TextOf(Group).Code);
}

// Exact, case-sensitive comparison with the codes, so "CC" or " cc" give nullopt.
std::optional<TLicenceGroup> LicenceGroupFromCode(const QString& Code) {
    for (const TGroupText& text : kGroups)
        if (Code == QLatin1String(text.Code))
            return text.Group;
    return std::nullopt;
}

// An empty, invalid or hostless URL, like the All Rights Reserved entry, gives all-false terms,
// which only the Any group accepts.
TLicenceTerms LicenceTermsOf(const TLicence& Licence) {
    TLicenceTerms terms;
    const QUrl url(Licence.Url.trimmed());
    if (!url.isValid() || url.host().isEmpty())
        return terms;
    // Lowercased and split without empty parts, so "/licenses/BY-NC/2.0/" becomes ["licenses",
    // "by-nc", "2.0"].
    const QStringList path = url.path().toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (HostIs(url, QLatin1String("creativecommons.org"))) {
        // "/licenses/by-nc-sa/2.0/": the licence's terms are its path.
        if (path.size() >= 2 && path[0] == QLatin1String("licenses")) {
            // Terms are whole dash-separated words, so "by-nc-nd" sets both restriction flags
            // while "by-sa" sets neither.
            const QStringList elements = path[1].split(QLatin1Char('-'));
            terms.CreativeCommons = true;
            terms.NonCommercial = elements.contains(QLatin1String("nc"));
            terms.NoDerivatives = elements.contains(QLatin1String("nd"));
        } else if (path.size() >= 2 && path[0] == QLatin1String("publicdomain")) {
            // CC0 is a Creative Commons tool; the Public Domain Mark only labels a work.
            terms.PublicDomain = true;
            // As a result, /publicdomain/mark/1.0/ falls into every group except CreativeCommons,
            // while /publicdomain/zero/ falls into all of them.
            terms.CreativeCommons = path[1] == QLatin1String("zero");
        }
    } else if (HostIs(url, QLatin1String("flickr.com"))) {
        // The Commons: "no known copyright restrictions".
        terms.PublicDomain = path.size() >= 1 && path[0] == QLatin1String("commons");
    } else if (HostIs(url, QLatin1String("usa.gov"))) {
        // A work of the United States government has no copyright at home.
        terms.PublicDomain = true;
    }
    return terms;
}

// Public-domain licences pass every permission group; a CC licence passes only when it lacks the
// restricting word. For example, CC BY-NC 2.0 (id 2) gives Commercial false, Changes true and
// CommercialChanges false.
bool IsInGroup(const TLicence& Licence, TLicenceGroup Group) {
    const TLicenceTerms terms = LicenceTermsOf(Licence);
    switch (Group) {
    case TLicenceGroup::Any:
        return true;
    case TLicenceGroup::CreativeCommons:
        return terms.CreativeCommons;
    case TLicenceGroup::Commercial:
        return terms.PublicDomain || (terms.CreativeCommons && !terms.NonCommercial);
    case TLicenceGroup::Changes:
        return terms.PublicDomain || (terms.CreativeCommons && !terms.NoDerivatives);
    case TLicenceGroup::CommercialChanges:
        return terms.PublicDomain || (terms.CreativeCommons && !terms.NonCommercial && !terms.NoDerivatives);
    case TLicenceGroup::PublicDomain:
        return terms.PublicDomain;
    }
    // Reached only for a TLicenceGroup value outside the enum's named values.
    return false;
}

// Ids run 0 to 16 in order. Each cc() entry builds its name and URL from the same terms: cc(4,
// "by", "2.0") gives "CC BY 2.0" and ".../licenses/by/2.0/". Its groups are therefore read from
// the URL exactly as for a service entry.
QList<TLicence> BuiltInLicences() {
    const auto cc = [](int Id, const char* Terms, const char* Version) {
        return TLicence{Id,
                        QStringLiteral("CC %1 %2")
                            .arg(QString::fromLatin1(Terms).toUpper(), QString::fromLatin1(Version)),
                        QStringLiteral("https://creativecommons.org/licenses/%1/%2/")
                            .arg(QString::fromLatin1(Terms), QString::fromLatin1(Version))};
    };
    return {
        {0, QStringLiteral("All Rights Reserved"), QString()},
        cc(1, "by-nc-sa", "2.0"),
        cc(2, "by-nc", "2.0"),
        cc(3, "by-nc-nd", "2.0"),
        cc(4, "by", "2.0"),
        cc(5, "by-sa", "2.0"),
        cc(6, "by-nd", "2.0"),
        {7, QStringLiteral("No known copyright restrictions"),
         QStringLiteral("https://www.flickr.com/commons/usage/")},
        {8, QStringLiteral("United States Government Work"),
         QStringLiteral("http://www.usa.gov/copyright.shtml")},
        {9, QStringLiteral("Public Domain Dedication (CC0)"),
         QStringLiteral("https://creativecommons.org/publicdomain/zero/1.0/")},
        {10, QStringLiteral("Public Domain Mark"),
         QStringLiteral("https://creativecommons.org/publicdomain/mark/1.0/")},
        cc(11, "by", "4.0"),
        cc(12, "by-sa", "4.0"),
        cc(13, "by-nd", "4.0"),
        cc(14, "by-nc", "4.0"),
        cc(15, "by-nc-sa", "4.0"),
        cc(16, "by-nc-nd", "4.0"),
    };
}

// Any returns an empty list, which a search sends as no licence parameter at all, not as every id.
// Sorting and dropping duplicates keep the request the same when a list repeats an id.
QList<int> LicenceIds(TLicenceGroup Group, const QList<TLicence>& Licences) {
    QList<int> ids;
    if (Group == TLicenceGroup::Any)
        return ids;
    for (const TLicence& licence : Licences)
        if (IsInGroup(licence, Group))
            ids << licence.Id;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Walks the XML once while tracking element depth. The root must be rsp. With stat="ok", a depth-2
// licenses element enables reading depth-3 license elements; otherwise a depth-2 err supplies the
// refusal message.
TLicencesAnswer ReadLicencesAnswer(const QByteArray& Body) {
    TLicencesAnswer answer;
    if (Body.isEmpty()) {
        answer.Reason = QStringLiteral("the licence list is empty");
        return answer;
    }
    if (Body.size() > kMaxAnswerBytes) {
        answer.Reason =
            QStringLiteral("the licence list has %1 bytes, more than it may have").arg(Body.size());
        return answer;
    }
    QXmlStreamReader reader(Body);
    // Names are compared as written, including any prefix.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    bool ok = false;
    bool listSeen = false;
    QString refusal;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        // A document type declaration is refused outright rather than being read.
        case QXmlStreamReader::DTD:
            answer.Reason = QStringLiteral("the licence list is not the service's XML");
            return answer;
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView name = reader.qualifiedName();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (depth == 1) {
                if (name != QLatin1String("rsp")) {
                    answer.Reason = QStringLiteral("the licence list has no rsp element");
                    return answer;
                }
                // Any stat other than "ok", including a missing one, ends as a refusal after the
                // loop.
                ok = attributes.value(QLatin1String("stat")) == QLatin1String("ok");
            } else if (depth == 2 && !ok && name == QLatin1String("err")) {
                refusal = attributes.value(QLatin1String("msg")).toString();
            } else if (depth == 2 && ok && name == QLatin1String("licenses")) {
                listSeen = true;
            } else if (depth == 3 && listSeen && name == QLatin1String("license")) {
                bool number = false;
                const int id = attributes.value(QLatin1String("id")).toInt(&number);
                // A licence without a usable id cannot be asked for; the rest still can.
                if (!number || id < 0 || answer.Licences.size() >= kMaxLicences)
                    break;
                // Name and URL are trimmed. A missing attribute gives an empty string, so such a
                // licence lands only in Any.
                answer.Licences.push_back({id, attributes.value(QLatin1String("name")).toString().trimmed(),
                                           attributes.value(QLatin1String("url")).toString().trimmed()});
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // A parse error discards licences already collected. A refusal is reported in preference to an
    // empty list.
    if (reader.hasError()) {
        answer.Reason = QStringLiteral("the licence list is not XML (%1)").arg(reader.errorString());
        answer.Licences.clear();
    } else if (!ok) {
        answer.Reason = QStringLiteral("the service refused the licence list: %1")
                            .arg(refusal.isEmpty() ? QStringLiteral("no reason given") : refusal);
    } else if (answer.Licences.isEmpty()) {
        answer.Reason = QStringLiteral("the licence list names no licence");
    } else {
        answer.Ok = true;
    }
    // Guarantees Licences is non-empty exactly when Ok is set, whichever branch gave the reason.
    if (!answer.Ok)
        answer.Licences.clear();
    return answer;
}

QString LicencesRequestURL(const QString& RestHost, const QString& ApiKey) {
    QString host = RestHost;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host +
           QStringLiteral("/services/rest/?method=flickr.photos.licenses.getInfo&format=rest&api_key=") +
           QString::fromLatin1(QUrl::toPercentEncoding(ApiKey));
}

// Function-local static: built on first call and starts with the built-in list.
TLicenceTable& TLicenceTable::Shared() {
    static TLicenceTable table;
    return table;
}

// Returns an empty string on success. On failure, both the list and IsFromService stay as they
// were.
QString TLicenceTable::Take(const QByteArray& Body) {
    TLicencesAnswer answer = ReadLicencesAnswer(Body);
    if (!answer.Ok)
        return answer.Reason;
    FLicences = std::move(answer.Licences);
    FFromService = true;
    return {};
}

// The returned pointer points into FLicences and becomes invalid when Take replaces the list.
const TLicence* TLicenceTable::Find(int Id) const {
    for (const TLicence& licence : FLicences)
        if (licence.Id == Id)
            return &licence;
    return nullptr;
}

void LoadLicences(TTransferService& Service, const QString& RestHost, const QString& ApiKey, QObject* Context,
                  std::function<void(const QString& Problem)> Done) {
    // When already loaded, Done is still posted through the event loop rather than called before
    // LoadLicences returns, so callers meet one calling pattern.
    if (TLicenceTable::Shared().IsFromService()) {
        QMetaObject::invokeMethod(
            Context, [Done = std::move(Done)] { Done(QString()); }, Qt::QueuedConnection);
        return;
    }
    TTransfer* transfer =
        Service.Start(TTransferRequest(LicencesRequestURL(RestHost, ApiKey), QString(),
                                       TTransferPriority::Interactive, TTransferKind::Answer));
    // Gone with the context, which cancels it, when the front end ends first.
    transfer->setParent(Context);
    // Context is the receiver, so the callback is dropped if Context goes first. The transfer is
    // deleted later because it is the sender of the signal being handled. A failed transfer passes
    // its own reason; a successful one passes Take's result, which is empty when the list was
    // taken.
    QObject::connect(transfer, &TTransfer::Finished, Context,
                     [transfer, Done = std::move(Done)](const TTransferResult& Result) {
                         transfer->deleteLater();
                         const QString problem =
                             Result.Succeeded() ? TLicenceTable::Shared().Take(Result.Body) : Result.Reason;
                         Done(problem);
                     });
}
