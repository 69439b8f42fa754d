// The search session must survive answers that are well-formed HTTP but
// hostile XML: nested without end, larger than any sane limit, holding far
// more photos than asked for, claiming absurd page counts, with broken
// records, or repeating and emptying pages. These tests check that the
// service gives exactly those answers over real HTTP, that each fault bends
// only what it names, and the licence extras the search answers carry.
#include "PhotoServiceProcess.h"

#include <httplib.h>

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The key every request here sends; the licence test shows that another key gets stat="fail".
const char kApiKey[] = "4b373f04ece9dc50b0cfd044eca27ae6";

using TRecord = std::map<QString, QString>;

// extra is appended as is, so it must begin with "&"; text defaults to "summer", and an empty text
// makes a failing search.
std::string Search(const std::string& extra, const std::string& text = "summer") {
    return std::string("/services/rest/?method=flickr.photos.search&api_key=") + kApiKey + "&text=" + text +
           extra;
}

std::string LicensesTarget() {
    return std::string("/services/rest/?method=flickr.photos.licenses.getInfo&api_key=") + kApiKey;
}

// One answer as httplib's client received it.
struct TFetched {
    // Stays 0 when no answer arrived.
    int Status = 0;
    // Kept as the header's text, so it can be compared with the number of bytes actually received.
    std::string ContentLength;
    QByteArray Body;
};

TFetched Fetch(const TPhotoServiceProcess& service, const std::string& target) {
    httplib::Client client("127.0.0.1", service.Port());
    client.set_read_timeout(60);
    TFetched fetched;
    const auto answer = client.Get(target);
    EXPECT_TRUE(answer) << httplib::to_string(answer.error());
    if (!answer)
        return fetched;
    fetched.Status = answer->status;
    fetched.ContentLength = answer->get_header_value("Content-Length");
    fetched.Body = QByteArray::fromStdString(answer->body);
    return fetched;
}

// A REST answer as an XML reader sees it.
struct TParsed {
    QString Error; // empty: well-formed to the end
    QString Stat;
    TRecord Photos;             // the attributes of the photos element
    std::vector<TRecord> Items; // photo (or license) elements, in order
    QStringList RspChildren;    // names of rsp's child elements
    int Depth = 0;              // of the deepest element, rsp being 1
};

// Walks the XML with a depth counter and no tree, so a 100000-level nest costs one int. Depth 1 is
// rsp, whose stat is read; depth 2 gives rsp's child names and the photos attributes; depth 3
// gives the elements named item. QXmlStreamReader reports atEnd on an error too, so the loop stops
// there, Error holds the message, and what was read before the error stays in the result.
TParsed Parse(const QByteArray& body, const QString& item = QStringLiteral("photo")) {
    TParsed parsed;
    QXmlStreamReader reader(body);
    int depth = 0;
    auto attributes = [&] {
        TRecord record;
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            record[attribute.name().toString()] = attribute.value().toString();
        return record;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            parsed.Depth = std::max(parsed.Depth, depth);
            if (depth == 1)
                parsed.Stat = reader.attributes().value(QStringLiteral("stat")).toString();
            if (depth == 2)
                parsed.RspChildren << reader.name().toString();
            if (depth == 2 && reader.name() == QStringLiteral("photos"))
                parsed.Photos = attributes();
            // Only elements exactly two levels below rsp count as items, so nested padding is not
            // mistaken for a photo.
            if (depth == 3 && reader.name() == item)
                parsed.Items.push_back(attributes());
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (reader.hasError())
        parsed.Error = reader.errorString();
    return parsed;
}

// record.at throws when an item has no id, which ends the test with an exception.
QStringList Ids(const TParsed& parsed) {
    QStringList ids;
    for (const TRecord& record : parsed.Items)
        ids << record.at(QStringLiteral("id"));
    return ids;
}

// One service process is shared by the whole suite and started once. SetUp insists it is still
// running and that Reset succeeds before each test, so a fault left by one test does not carry
// into the next.
class PhotoServiceAnswers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        FService = new TPhotoServiceProcess();
        ASSERT_TRUE(FService->Start()) << FService->Error().toStdString();
    }
    static void TearDownTestSuite() {
        delete FService;
        FService = nullptr;
    }
    void SetUp() override {
        // Also stops every test when Start failed in SetUpTestSuite and left the process down.
        ASSERT_TRUE(FService && FService->IsRunning());
        ASSERT_TRUE(FService->Reset());
    }
    // Fetches target, expects HTTP 200 and well-formed XML, and hands the raw answer back through
    // fetched when it is given.
    static TParsed Answer(const std::string& target, TFetched* fetched = nullptr) {
        const TFetched answer = Fetch(*FService, target);
        EXPECT_EQ(answer.Status, 200);
        if (fetched)
            *fetched = answer;
        const TParsed parsed = Parse(answer.Body);
        EXPECT_TRUE(parsed.Error.isEmpty()) << parsed.Error.toStdString();
        return parsed;
    }
    static TPhotoServiceProcess* FService;
};

TPhotoServiceProcess* PhotoServiceAnswers::FService = nullptr;

// --- Search faults ----------------------------------------------------------

// What a case's checks know: the bent answer and the one without the fault.
struct TBent {
    // References only: they stay valid while the test body's locals live, which covers the Check
    // call.
    const TPhotoServiceProcess& Service;
    const TFetched& Fetched;
    const TParsed& Answer;
    const TParsed& Normal;
};

struct TSearchFaultCase {
    const char* Name;
    // The fault name given to SetFault.
    const char* Fault;
    TPhotoServiceProcess::TParams Params; // count=1 is added
    // The request asked once without the fault and then once with it.
    std::string Target;
    // Requests the fault must pass by without spending its one use.
    std::vector<std::string> PassedBy;
    std::function<void(const TBent&)> Check;
    // Makes gtest print the case name, not its bytes, in failure messages.
    friend void PrintTo(const TSearchFaultCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class PhotoServiceSearchFaults : public PhotoServiceAnswers,
                                 public ::testing::WithParamInterface<TSearchFaultCase> {};

// The order matters. The plain answer and the passed-by answers are taken before the fault is set;
// the passed-by requests are repeated under the fault and must come back unchanged. Then the
// target gets the bent answer, and a last fetch of the target must equal the plain one because the
// fault was limited to one use.
TEST_P(PhotoServiceSearchFaults, BendOnlyWhatTheyName) {
    const TSearchFaultCase& test = GetParam();
    TFetched plain;
    const TParsed normal = Answer(test.Target, &plain);
    ASSERT_EQ(normal.Stat, QStringLiteral("ok"));
    std::vector<QByteArray> passedBy;
    for (const std::string& target : test.PassedBy)
        passedBy.push_back(Fetch(*FService, target).Body);

    TPhotoServiceProcess::TParams params = test.Params;
    // count=1 lets the fault act on a single request, which the final check relies on.
    params.append({QStringLiteral("count"), QStringLiteral("1")});
    ASSERT_TRUE(FService->SetFault(QString::fromLatin1(test.Fault), params));
    for (std::size_t i = 0; i < test.PassedBy.size(); ++i)
        EXPECT_EQ(Fetch(*FService, test.PassedBy[i]).Body, passedBy[i]) << test.PassedBy[i];

    const TFetched fetched = Fetch(*FService, test.Target);
    ASSERT_EQ(fetched.Status, 200);
    // The declared length must match the bytes received, even for the 17 MiB answer.
    EXPECT_EQ(fetched.ContentLength, std::to_string(fetched.Body.size()));
    const TParsed answer = Parse(fetched.Body);
    EXPECT_TRUE(answer.Error.isEmpty()) << "well-formed: " << answer.Error.toStdString();
    EXPECT_EQ(answer.Stat, QStringLiteral("ok"));
    test.Check(TBent{*FService, fetched, answer, normal});

    EXPECT_EQ(Fetch(*FService, test.Target).Body, plain.Body) << "the fault has run out";
}

// The records of the bent answer are those of the normal one.
void SameRecords(const TBent& bent) {
    EXPECT_EQ(bent.Answer.Items, bent.Normal.Items);
    EXPECT_EQ(bent.Answer.Photos, bent.Normal.Photos);
}

void Deep(const TBent& bent, int depth) {
    // rsp, photos, then the nest.
    EXPECT_EQ(bent.Answer.Depth, 2 + depth);
    SameRecords(bent);
}

// bytes is the exact body size the fault pads to, and fill says how. "element" must add padding
// children under rsp; any other fill must leave photos as rsp's only child, and only "comment"
// puts "<!--" into the body.
void Huge(const TBent& bent, qint64 bytes, const char* fill) {
    EXPECT_EQ(bent.Fetched.Body.size(), bytes);
    EXPECT_EQ(bent.Fetched.ContentLength, std::to_string(bytes));
    SameRecords(bent);
    const QString padding = QString::fromLatin1(fill);
    if (padding == QStringLiteral("element")) {
        EXPECT_GT(bent.Answer.RspChildren.count(QStringLiteral("padding")), 0);
    } else {
        EXPECT_EQ(bent.Answer.RspChildren, QStringList{QStringLiteral("photos")});
        EXPECT_EQ(bent.Fetched.Body.contains("<!--"), padding == QStringLiteral("comment"));
    }
}

void ManyPhotos(const TBent& bent, int count) {
    // The page attributes stay those of the normal answer while the item count is count. The ids
    // must be distinct, each listed attribute must appear once, and url_m must end in
    // /id_secret.jpg.
    EXPECT_EQ(bent.Answer.Photos, bent.Normal.Photos) << "the page still claims what was asked for";
    ASSERT_EQ(static_cast<int>(bent.Answer.Items.size()), count);
    const QStringList ids = Ids(bent.Answer);
    EXPECT_EQ(static_cast<int>(std::set<QString>(ids.begin(), ids.end()).size()), count) << "distinct ids";
    for (const TRecord& record : bent.Answer.Items) {
        for (const char* name : {"id", "owner", "secret", "server", "farm", "title", "url_m"})
            ASSERT_EQ(record.count(QLatin1String(name)), 1u) << name;
        EXPECT_TRUE(record.at(QStringLiteral("url_m"))
                        .endsWith(QLatin1Char('/') + record.at(QStringLiteral("id")) + QLatin1Char('_') +
                                  record.at(QStringLiteral("secret")) + QStringLiteral(".jpg")))
            << record.at(QStringLiteral("url_m")).toStdString();
    }
}

void Claims(const TBent& bent, std::optional<QString> pages, std::optional<QString> total) {
    // Only pages and total may differ, and only the ones given. They are compared as text, so -1
    // or "abc" must come back exactly as sent.
    TRecord expected = bent.Normal.Photos;
    if (pages)
        expected[QStringLiteral("pages")] = *pages;
    if (total)
        expected[QStringLiteral("total")] = *total;
    EXPECT_EQ(bent.Answer.Photos, expected);
    EXPECT_EQ(bent.Answer.Items, bent.Normal.Items);
}

// The records at the given positions changed one attribute (nullopt: dropped it); the others did not.
void BadRecords(const TBent& bent, std::set<std::size_t> spoiled, const char* name,
                std::optional<QString> value) {
    EXPECT_EQ(bent.Answer.Photos, bent.Normal.Photos);
    ASSERT_EQ(bent.Answer.Items.size(), bent.Normal.Items.size());
    for (std::size_t i = 0; i < bent.Normal.Items.size(); ++i) {
        SCOPED_TRACE(i);
        TRecord expected = bent.Normal.Items[i];
        // spoiled holds item indexes counted from 0.
        if (spoiled.count(i) != 0) {
            if (value)
                expected[QLatin1String(name)] = *value;
            else
                expected.erase(QLatin1String(name));
        }
        EXPECT_EQ(bent.Answer.Items[i], expected);
    }
}

// Five results with three size extras, shared by most fault cases.
const std::string kPage = "&per_page=5&extras=url_s,url_l,url_o";

// Seven per page in a fixed sort; the repeat cases compare pages fetched at different times, so
// these must come back alike.
std::string RepeatedPage(int page) {
    return Search("&per_page=7&sort=interestingness-desc&page=" + std::to_string(page));
}

// Spoils item 1, the second record, with the given kind. The check first makes sure that record
// carries all three sizes, so a kind that drops or changes a size attribute has something to act
// on.
TSearchFaultCase BadRecordCase(const char* name, const char* kind, const char* attribute,
                               std::optional<QString> value) {
    return TSearchFaultCase{
        name,
        "bad-record",
        {{"kind", kind}, {"index", "1"}},
        // Page 2 of the photos that offer every size asked for.
        Search("&sort=date-posted-asc&page=2&per_page=4&extras=url_s,url_l,url_o", "photo"),
        {},
        [=](const TBent& bent) {
            ASSERT_GE(bent.Normal.Items.size(), 2u);
            for (const char* size : {"url_s", "url_l", "url_o"})
                ASSERT_EQ(bent.Normal.Items[1].count(QLatin1String(size)), 1u)
                    << "a record with sizes to spoil";
            BadRecords(bent, {1}, attribute, value);
        }};
}

// The final lambda names each generated test after its case's Name.
INSTANTIATE_TEST_SUITE_P(
    Faults, PhotoServiceSearchFaults,
    ::testing::Values(
        TSearchFaultCase{"Deep",
                         "deep",
                         {},
                         Search(kPage),
                         {},
                         [](const TBent& bent) {
                             // Without a depth parameter the nest is 100000 levels deep.
                             Deep(bent, 100000);
                             // <e> and </e> a level: about 700 KB.
                             EXPECT_GT(bent.Fetched.Body.size(), 700000);
                             EXPECT_LT(bent.Fetched.Body.size(), 720000);
                         }},
        TSearchFaultCase{"DeepTen",
                         "deep",
                         {{"depth", "10"}},
                         Search(kPage),
                         {},
                         [](const TBent& bent) { Deep(bent, 10); }},
        // Not a search: neither the licence list nor a failed search meets a search fault.
        TSearchFaultCase{"DeepPassesByOtherRequests",
                         "deep",
                         {},
                         Search(kPage),
                         {LicensesTarget(),
                          "/services/rest/?method=flickr.photos.search&api_key=nokey&text=summer",
                          Search("&per_page=5", "")},
                         [](const TBent& bent) { Deep(bent, 100000); }},
        TSearchFaultCase{"HugeOver16MB",
                         "huge",
                         {},
                         Search(kPage),
                         {},
                         [](const TBent& bent) {
                             // 17 << 20 is 17 MiB (17825792 bytes). With no parameters, the fault
                             // uses this size and pads with a comment.
                             Huge(bent, 17 << 20, "comment");
                             EXPECT_GT(bent.Fetched.Body.size(), 16000000);
                         }},
        TSearchFaultCase{"HugeUnknownElements",
                         "huge",
                         {{"bytes", "100003"}, {"fill", "element"}},
                         Search(kPage),
                         {},
                         [](const TBent& bent) { Huge(bent, 100003, "element"); }},
        TSearchFaultCase{"HugeWhitespace",
                         "huge",
                         {{"bytes", "50001"}, {"fill", "space"}},
                         Search(kPage),
                         {},
                         [](const TBent& bent) { Huge(bent, 50001, "space"); }},
        TSearchFaultCase{"ManyPhotos",
                         "many-photos",
                         {},
                         Search("&per_page=5&extras=url_m"),
                         {},
                         [](const TBent& bent) { ManyPhotos(bent, 20000); }},
        // More than the catalogue holds, so copies under new ids.
        TSearchFaultCase{"ManyPhotosPastTheCatalogue",
                         "many-photos",
                         {{"photos", "12345"}},
                         Search("&per_page=1&page=3&extras=url_m"),
                         {},
                         [](const TBent& bent) { ManyPhotos(bent, 12345); }},
        TSearchFaultCase{"ClaimPagesAndTotal",
                         "claim-pages",
                         {{"pages", "2147483647"}, {"total", "99999999999999"}},
                         Search(kPage),
                         {},
                         [](const TBent& bent) {
                             // 2147483647 is the largest 32-bit int, and the total needs more than
                             // 32 bits; both must pass through unchanged.
                             Claims(bent, QStringLiteral("2147483647"), QStringLiteral("99999999999999"));
                         }},
        TSearchFaultCase{"ClaimPagesOnly",
                         "claim-pages",
                         {{"pages", "-1"}},
                         Search(kPage),
                         {},
                         [](const TBent& bent) { Claims(bent, QStringLiteral("-1"), std::nullopt); }},
        TSearchFaultCase{"ClaimTotalOnly",
                         "claim-pages",
                         {{"total", "abc"}},
                         Search(kPage),
                         {},
                         [](const TBent& bent) { Claims(bent, std::nullopt, QStringLiteral("abc")); }},
        BadRecordCase("BadRecordNoOwner", "no-owner", "owner", std::nullopt),
        BadRecordCase("BadRecordNoTitle", "no-title", "title", std::nullopt),
        BadRecordCase("BadRecordHugeWidth", "huge-width", "width_o", QStringLiteral("1099511627776")),
        BadRecordCase("BadRecordNegativeHeight", "negative-height", "height_l", QStringLiteral("-5")),
        BadRecordCase("BadRecordNotNumber", "not-number", "width_s", QStringLiteral("abc")),
        BadRecordCase("BadRecordEmptyUrlO", "empty-url-o", "url_o", QString()),
        TSearchFaultCase{"BadRecordEvery",
                         "bad-record",
                         {{"kind", "no-title"}, {"index", "1"}, {"every", "3"}},
                         Search("&per_page=9"),
                         {},
                         [](const TBent& bent) {
                             // every=3 starting at index 1 spoils items 1, 4 and 7 of the nine.
                             BadRecords(bent, {1, 4, 7}, "title", std::nullopt);
                         }},
        TSearchFaultCase{"RepeatPage",
                         "repeat-page",
                         {},
                         RepeatedPage(3),
                         {RepeatedPage(1)},
                         [](const TBent& bent) {
                             // The page attributes still say page 3, but the items are page 1's,
                             // fetched again here after the fault is spent so they can be
                             // compared.
                             EXPECT_EQ(bent.Answer.Photos, bent.Normal.Photos) << "page 3, as asked";
                             const TParsed first = Parse(Fetch(bent.Service, RepeatedPage(1)).Body);
                             EXPECT_EQ(bent.Answer.Items, first.Items);
                             // Proves pages 1 and 3 really differ; otherwise the check above would
                             // pass with no fault at all.
                             EXPECT_NE(Ids(bent.Answer), Ids(bent.Normal));
                         }},
        TSearchFaultCase{"RepeatPageFrom",
                         "repeat-page",
                         {{"from", "2"}},
                         RepeatedPage(5),
                         {RepeatedPage(1), RepeatedPage(2)},
                         [](const TBent& bent) {
                             // from=2 serves page 2's items in place of page 5's, while pages 1
                             // and 2 themselves passed by the fault unchanged.
                             const TParsed second = Parse(Fetch(bent.Service, RepeatedPage(2)).Body);
                             EXPECT_EQ(bent.Answer.Items, second.Items);
                         }},
        TSearchFaultCase{"EmptyPage",
                         "empty-page",
                         {},
                         Search("&per_page=5&page=2"),
                         {Search("&per_page=5&page=1")},
                         [](const TBent& bent) {
                             EXPECT_EQ(bent.Answer.Photos, bent.Normal.Photos) << "still claims more pages";
                             // More than two pages are claimed, so the empty page lies inside the
                             // range the header announces.
                             EXPECT_GT(bent.Answer.Photos.at(QStringLiteral("pages")).toInt(), 2);
                             EXPECT_EQ(bent.Normal.Items.size(), 5u);
                             EXPECT_TRUE(bent.Answer.Items.empty());
                         }},
        TSearchFaultCase{"EmptyPageFromTheFirst",
                         "empty-page",
                         {{"from", "1"}},
                         Search("&per_page=5"),
                         {},
                         [](const TBent& bent) {
                             // from=1 empties even the first page.
                             EXPECT_EQ(bent.Answer.Photos, bent.Normal.Photos);
                             EXPECT_TRUE(bent.Answer.Items.empty());
                         }}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// SetFault returns false for bad-record without a kind, an unknown kind, an unknown fill, and
// 5000000 photos, a count the 12345 case shows is above what works.
TEST_F(PhotoServiceAnswers, RefusesSearchFaultsItCannotMake) {
    EXPECT_FALSE(FService->SetFault(QStringLiteral("bad-record")));
    EXPECT_FALSE(FService->SetFault(QStringLiteral("bad-record"), {{"kind", "no-such-kind"}}));
    EXPECT_FALSE(FService->SetFault(QStringLiteral("huge"), {{"fill", "confetti"}}));
    EXPECT_FALSE(FService->SetFault(QStringLiteral("many-photos"), {{"photos", "5000000"}}));
}

// --- Licences and owner names -----------------------------------------------

TEST_F(PhotoServiceAnswers, ListsTheLicencesOfTheRealService) {
    // The id, name and url expected of each license element, in answer order; licence 0 has an
    // empty url.
    struct TLicence {
        const char* Id;
        const char* Name;
        const char* Url;
    };
    const TLicence expected[] = {
        {"0", "All Rights Reserved", ""},
        {"1", "CC BY-NC-SA 2.0", "https://creativecommons.org/licenses/by-nc-sa/2.0/"},
        {"2", "CC BY-NC 2.0", "https://creativecommons.org/licenses/by-nc/2.0/"},
        {"3", "CC BY-NC-ND 2.0", "https://creativecommons.org/licenses/by-nc-nd/2.0/"},
        {"4", "CC BY 2.0", "https://creativecommons.org/licenses/by/2.0/"},
        {"5", "CC BY-SA 2.0", "https://creativecommons.org/licenses/by-sa/2.0/"},
        {"6", "CC BY-ND 2.0", "https://creativecommons.org/licenses/by-nd/2.0/"},
        {"7", "No known copyright restrictions", "https://www.flickr.com/commons/usage/"},
        {"8", "United States Government Work", "http://www.usa.gov/copyright.shtml"},
        {"9", "Public Domain Dedication (CC0)", "https://creativecommons.org/publicdomain/zero/1.0/"},
        {"10", "Public Domain Mark", "https://creativecommons.org/publicdomain/mark/1.0/"},
        {"11", "CC BY 4.0", "https://creativecommons.org/licenses/by/4.0/"},
        {"12", "CC BY-SA 4.0", "https://creativecommons.org/licenses/by-sa/4.0/"},
        {"13", "CC BY-ND 4.0", "https://creativecommons.org/licenses/by-nd/4.0/"},
        {"14", "CC BY-NC 4.0", "https://creativecommons.org/licenses/by-nc/4.0/"},
        {"15", "CC BY-NC-SA 4.0", "https://creativecommons.org/licenses/by-nc-sa/4.0/"},
        {"16", "CC BY-NC-ND 4.0", "https://creativecommons.org/licenses/by-nc-nd/4.0/"},
    };
    const TFetched fetched = Fetch(*FService, LicensesTarget());
    ASSERT_EQ(fetched.Status, 200);
    // Parsed with "license" as the item name, since this answer holds licenses/license rather than
    // photos/photo.
    const TParsed answer = Parse(fetched.Body, QStringLiteral("license"));
    ASSERT_TRUE(answer.Error.isEmpty()) << answer.Error.toStdString();
    EXPECT_EQ(answer.Stat, QStringLiteral("ok"));
    EXPECT_EQ(answer.RspChildren, QStringList{QStringLiteral("licenses")});
    ASSERT_EQ(answer.Items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].Id);
        EXPECT_EQ(answer.Items[i], (TRecord{{QStringLiteral("id"), QLatin1String(expected[i].Id)},
                                            {QStringLiteral("name"), QLatin1String(expected[i].Name)},
                                            {QStringLiteral("url"), QLatin1String(expected[i].Url)}}));
    }

    // As every method of the real service, it wants a key.
    const TParsed refused =
        Parse(Fetch(*FService, "/services/rest/?method=flickr.photos.licenses.getInfo&api_key=nokey").Body);
    // Without the accepted key the method answers stat="fail".
    EXPECT_EQ(refused.Stat, QStringLiteral("fail"));
}

TEST_F(PhotoServiceAnswers, ExtrasCarryLicenceAndOwnerNameOnlyWhenAskedFor) {
    // Asks for the same 500 photos without and then with the extras. The extras must add license
    // and ownername and change nothing else, item by item.
    const TParsed plain = Answer(Search("&per_page=500", "photo"));
    ASSERT_EQ(plain.Items.size(), 500u);
    for (const TRecord& record : plain.Items) {
        EXPECT_EQ(record.count(QStringLiteral("license")), 0u);
        EXPECT_EQ(record.count(QStringLiteral("ownername")), 0u);
    }

    const TParsed answer = Answer(Search("&per_page=500&extras=license,owner_name", "photo"));
    ASSERT_EQ(answer.Items.size(), 500u);
    std::map<QString, QString> names; // owner -> name
    int creativeCommons = 0;
    std::set<int> licences;
    for (std::size_t i = 0; i < answer.Items.size(); ++i) {
        const TRecord& record = answer.Items[i];
        TRecord without = record;
        without.erase(QStringLiteral("license"));
        without.erase(QStringLiteral("ownername"));
        EXPECT_EQ(without, plain.Items[i]) << "nothing else changes";
        bool number = false;
        const int licence = record.at(QStringLiteral("license")).toInt(&number);
        ASSERT_TRUE(number);
        // The licences seen lie in 0 to 10, although ids up to 16 are listed.
        EXPECT_GE(licence, 0);
        EXPECT_LE(licence, 10);
        licences.insert(licence);
        // Ids 1 to 6 are the CC 2.0 licences; of the 500, their count must be at least 176 and at
        // most 324.
        creativeCommons += licence >= 1 && licence <= 6;
        const QString name = record.at(QStringLiteral("ownername"));
        EXPECT_FALSE(name.isEmpty());
        // emplace keeps the first name seen for an owner, and every later record of that owner
        // must carry the same name.
        const auto [known, added] = names.emplace(record.at(QStringLiteral("owner")), name);
        EXPECT_EQ(known->second, name) << "one name per owner";
    }
    // More than 8 distinct values out of the 11 that are allowed.
    EXPECT_GT(licences.size(), 8u) << "most licences occur";
    EXPECT_GT(creativeCommons, 175);
    EXPECT_LT(creativeCommons, 325);

    // The same catalogue from a second service: the same licences and names.
    TPhotoServiceProcess again;
    ASSERT_TRUE(again.Start()) << again.Error().toStdString();
    const TParsed repeated =
        Parse(Fetch(again, Search("&per_page=500&extras=license,owner_name", "photo")).Body);
    ASSERT_EQ(repeated.Items.size(), answer.Items.size());
    for (std::size_t i = 0; i < answer.Items.size(); ++i) {
        EXPECT_EQ(repeated.Items[i].at(QStringLiteral("license")),
                  answer.Items[i].at(QStringLiteral("license")));
        EXPECT_EQ(repeated.Items[i].at(QStringLiteral("ownername")),
                  answer.Items[i].at(QStringLiteral("ownername")));
    }
}

struct TLicenceFilterCase {
    const char* Name;
    // The filter text sent as is; "%20" in it is an encoded blank.
    const char* License;
    // The licence ids the filter must keep.
    std::set<QString> Allowed; // empty: no filter
    friend void PrintTo(const TLicenceFilterCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class PhotoServiceLicenceFilter : public PhotoServiceAnswers,
                                  public ::testing::WithParamInterface<TLicenceFilterCase> {};

TEST_P(PhotoServiceLicenceFilter, KeepsOnlyTheLicencesAskedFor) {
    const TLicenceFilterCase& test = GetParam();
    // Every photo of the catalogue once, with its licence: the first half of
    // the catalogue from each end (only 4000 results of a search are distinct).
    std::map<QString, QString> licenceOf;
    // Two sorts times 5 pages of 500 gives 5000 slots. The assert below then shows that these
    // pages reach exactly 5000 distinct ids.
    for (const char* sort : {"date-posted-asc", "date-posted-desc"})
        for (int page = 1; page <= 5; ++page)
            for (const TRecord& record :
                 Answer(Search("&per_page=500&extras=license&sort=" + std::string(sort) +
                                   "&page=" + std::to_string(page),
                               "photo"))
                     .Items)
                licenceOf[record.at(QStringLiteral("id"))] = record.at(QStringLiteral("license"));
    ASSERT_EQ(licenceOf.size(), 5000u);

    const std::string filtered =
        "&sort=date-posted-asc&per_page=500&extras=license&license=" + std::string(test.License);
    const TParsed first = Answer(Search(filtered, "photo"));
    if (test.Allowed.empty()) {
        // A filter that names no id leaves total at all 5000 and the first page the same as
        // without a filter.
        EXPECT_EQ(first.Photos.at(QStringLiteral("total")), QStringLiteral("5000"));
        EXPECT_EQ(first.Items,
                  Answer(Search("&sort=date-posted-asc&per_page=500&extras=license", "photo")).Items);
        return;
    }
    std::set<QString> expected;
    for (const auto& [id, licence] : licenceOf)
        if (test.Allowed.count(licence) != 0)
            expected.insert(id);
    // total must equal the number of catalogue photos whose licence is allowed.
    EXPECT_EQ(first.Photos.at(QStringLiteral("total")).toULongLong(), expected.size());
    std::set<QString> found;
    const int pages = first.Photos.at(QStringLiteral("pages")).toInt();
    // 8 pages of 500 is 4000, the distinct results a search gives, so every match must fit within
    // them.
    ASSERT_LE(pages, 8) << "within the distinct results";
    for (int page = 1; page <= pages; ++page)
        for (const TRecord& record :
             Answer(Search(filtered + "&page=" + std::to_string(page), "photo")).Items) {
            found.insert(record.at(QStringLiteral("id")));
            // Each returned item must carry an allowed licence.
            EXPECT_EQ(test.Allowed.count(record.at(QStringLiteral("license"))), 1u);
        }
    // The union over all pages must be exactly the expected ids, with nothing missing and nothing
    // extra.
    EXPECT_EQ(found, expected);
}

// "1,%202,3,4,5,6" sends a blank before 2, so the ids must be trimmed. For 14 the expected set is
// built the same way and must match whatever the catalogue holds. "abc" must leave the search
// unfiltered.
INSTANTIATE_TEST_SUITE_P(
    Filters, PhotoServiceLicenceFilter,
    ::testing::Values(TLicenceFilterCase{"One", "4", {QStringLiteral("4")}},
                      TLicenceFilterCase{"Two", "4,9", {QStringLiteral("4"), QStringLiteral("9")}},
                      TLicenceFilterCase{"CreativeCommonsWithBlanks",
                                         "1,%202,3,4,5,6",
                                         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                          QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")}},
                      TLicenceFilterCase{"NoPhotoHasIt", "14", {QStringLiteral("14")}},
                      TLicenceFilterCase{"NotAnIdFiltersNothing", "abc", {}}),
    [](const auto& Case) { return std::string(Case.param.Name); });

} // namespace
