/*
 * Tests the Flickr search client TFlicker against a local photo service that stands in for the
 * real one: the search URL it builds, how BuildPhotoList pages through answers into a TPhotoList,
 * how single photo elements are read, and how failures show message boxes or raise
 * EServiceAnswerError. The FlickerTest fixture points the client at the service, lets the transfer
 * engine reach that host, and attaches the list that batches append to. Several tests first fetch
 * the service's own answer through ServiceAnswer and then call Reset, so that the request counts
 * they check cover only the client's requests. Table-driven suites reuse each case's Name both for
 * printing and as the test's name suffix.
 */
#include "search/FlickrXMLParser.h"

#include "net/TransferEngine.h"
#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"
#include "SharedPhotoService.h"
#include "foundation/cIO.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <functional>
#include <set>

namespace {

// The service's own answer to the request the client would make now, read
// independently of the client.
QDomElement ServiceAnswer(const TFlicker& Client, QDomDocument& Document) {
    // SearchURL reflects the client's current state (page, page size, text, sort), so calling this
    // before a batch gives the very page the client is about to fetch.
    const QString url = Client.SearchURL();
    // Cutting off the base URL only gives a path and query when the client's RestHost begins with
    // the shared service's base URL, as FlickerTest::SetUp arranges.
    const QString pathAndQuery = url.mid(SharedService().BaseUrl().size());
    // The service counts this request like any other, which is why callers that check request
    // counts call Reset afterwards; the tree lives in the caller's Document, so the returned
    // element is only usable while that document lives.
    Document.setContent(SharedService().Get(pathAndQuery));
    // Null when the answer has no photos element.
    return Document.documentElement().firstChildElement(QStringLiteral("photos"));
}

class FlickerTest : public TPhotoServiceTest {
  protected:
    void SetUp() override {
        TPhotoServiceTest::SetUp();
        // From here on every request of the client goes to the local service instead of the real
        // host.
        Client.RestHost = Service().BaseUrl();
        // As the window does with its settings: the engine may reach the REST host on this machine.
        TTransferEngine::Instance().SetEndpoints({TTransferEndpoint::FromUrl(Client.RestHost)});
        // BuildPhotoList appends to this list; a client without one raises EAssertionFailed, as
        // the last test shows.
        Client.PhotoList = &List;
    }
    // Declared before Client, so it is destroyed after it and the client's pointer never outlives
    // the list.
    TPhotoList List;
    TFlicker Client;
};

// ---- The request -------------------------------------------------------------

// The request a client makes: a fresh one asks for the first page of "summer"
// at the real service with the sample key.
struct TRequestCase {
    const char* Name;
    // Adjusts a fresh client before the URL is built; an empty lambda keeps every default.
    std::function<void(TFlicker&)> Set;
    const char* Url;
    // Lets GoogleTest print the case by its name rather than as raw bytes.
    friend void PrintTo(const TRequestCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class FlickerSearchURL : public ::testing::TestWithParam<TRequestCase> {};

// The URL is compared as a whole string, so a change in parameter order or escaping fails here.
TEST_P(FlickerSearchURL, HasTheFixedKeysInOrder) {
    TFlicker client;
    GetParam().Set(client);
    EXPECT_EQ(client.SearchURL(), QString::fromLatin1(GetParam().Url));
}

// The last argument turns each Name into the test's suffix, so names must be unique and valid as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Requests, FlickerSearchURL,
    ::testing::Values(
        TRequestCase{"FreshClient", [](TFlicker&) {},
                     "https://api.flickr.com/services/rest/?method=flickr.photos.search&format=rest"
                     "&extras=url_o,url_l,url_m,url_s&api_key=4b373f04ece9dc50b0cfd044eca27ae6"
                     "&text=summer&page=1&per_page=32&sort=interestingness-desc"},
        TRequestCase{"EverySettingChanged",
                     [](TFlicker& client) {
                         // Nothing is fetched in this suite, so a port nothing listens on is fine;
                         // the trailing slash must not double up before "services", as the
                         // expected URL shows.
                         client.RestHost = QStringLiteral("http://127.0.0.1:9/");
                         // SortBy 4 is expected as "date-posted-desc", the same as entry 4 of
                         // kSortCodes below.
                         client.SortBy = 4;
                         client.CurPage = 3;
                         client.PicsPerPage = 24;
                         // The blank must go out as %20, not as a plus sign.
                         client.SearchString = QStringLiteral("red car");
                     },
                     "http://127.0.0.1:9/services/rest/?method=flickr.photos.search&format=rest"
                     "&extras=url_o,url_l,url_m,url_s&api_key=4b373f04ece9dc50b0cfd044eca27ae6"
                     "&text=red%20car&page=3&per_page=24&sort=date-posted-desc"}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// Indexed by SortBy; entries 7 and 8 are empty, so those values are expected to end the URL with a
// bare "&sort=".
const char* const kSortCodes[] = {"interestingness-desc",
                                  "interestingness-asc",
                                  "relevance",
                                  "date-posted-asc",
                                  "date-posted-desc",
                                  "date-taken-asc",
                                  "date-taken-desc",
                                  "",
                                  ""};

class SortCodes : public FlickerTest, public ::testing::WithParamInterface<int> {};

TEST_P(SortCodes, ReachTheServiceAsTheTableSays) {
    Client.SortBy = quint8(GetParam());
    const QString code = QString::fromLatin1(kSortCodes[GetParam()]);
    EXPECT_TRUE(Client.SearchURL().endsWith(QStringLiteral("&sort=") + code));
    // The free function SortCode must agree with what the URL carries.
    EXPECT_EQ(SortCode(Client.SortBy), code);
    // The round trip through the service checks that the code survives decoding on the far side
    // too.
    ASSERT_TRUE(Client.PerformSearch());
    EXPECT_EQ(Service().LastSearchValue(QStringLiteral("sort")), code);
}

// Range's end is exclusive, so 0 to 8 are tested, one per table entry.
INSTANTIATE_TEST_SUITE_P(SortBy, SortCodes, ::testing::Range(0, 9));

struct TTextCase {
    const char* Name;
    // Kept in UTF-8 so that the accented, Japanese and emoji cases can be written as they are
    // typed.
    const char* Text; // UTF-8
    friend void PrintTo(const TTextCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class SearchTextRoundTrip : public FlickerTest, public ::testing::WithParamInterface<TTextCase> {};

TEST_P(SearchTextRoundTrip, ReachesTheServiceExactlyAsTyped) {
    Client.SearchString = QString::fromUtf8(GetParam().Text);
    // Collects any boxes the search shows; the search's result is not checked, only what the
    // service received.
    TMessageRecorder boxes;
    Client.PerformSearch();
    const auto received = Service().LastSearch();
    // The URL carries eight pairs (method, format, extras, api_key, text, page, per_page, sort);
    // an unescaped "&" in "cats & dogs&page=9" would add pairs, and an unescaped "#" would cut the
    // rest off.
    ASSERT_EQ(received.size(), 8) << "a character of the text split the query";
    // Index 4 is the text pair, index 5 the page that follows it, as in the URL's fixed order.
    EXPECT_EQ(received[4].first, QStringLiteral("text"));
    EXPECT_EQ(received[4].second, Client.SearchString);
    EXPECT_EQ(received[5], qMakePair(QStringLiteral("page"), QStringLiteral("1")));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SearchTextRoundTrip,
    ::testing::Values(TTextCase{"Blanks", "red  car "}, TTextCase{"Ampersand", "cats & dogs&page=9"},
                      TTextCase{"Hash", "#summer"}, TTextCase{"Plus", "1+1 = 2"},
                      TTextCase{"Percent", "100% off %41"}, TTextCase{"Reserved", "a/b?c;d:e@f,g$h"},
                      TTextCase{"Accented", "Zürich Bahnhofstraße"}, TTextCase{"Japanese", "東京タワー"},
                      TTextCase{"Emoji", "sunset 🌅"}, TTextCase{"Quotes", "\"say\" 'cheese'"}),
    [](const auto& Case) { return std::string(Case.param.Name); });

TEST_F(FlickerTest, KeyFromTheSettingsReachesTheService) {
    // A key set on the client replaces the sample key in the request.
    Client.ApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(Client.PerformSearch());
    EXPECT_EQ(Service().LastSearchValue(QStringLiteral("api_key")), Client.ApiKey);
}

// ---- One page and one batch ----------------------------------------------------

TEST_F(FlickerTest, OneBatchCostsOnePageAndAdvancesCurPage) {
    Client.PicsPerPage = 24;
    QDomDocument document;
    // Read before the client's batch, so it is the answer to page 1 with 24 photos per page.
    const QDomElement photos = ServiceAnswer(Client, document);
    // Forgets ServiceAnswer's request, so the count below is the client's alone.
    Service().Reset();

    // Without a filter one batch takes exactly one page.
    Client.BuildPhotoList();
    EXPECT_EQ(List.Count(), 24);
    // CurPage moves from 1 to the next page to fetch, 2.
    EXPECT_EQ(Client.CurPage, 2);
    EXPECT_EQ(Service().SearchRequests().size(), 1);
    EXPECT_EQ(Client.FTotalPages, photos.attribute(QStringLiteral("pages")).toInt());
    EXPECT_EQ(Client.FTotalPhotos, photos.attribute(QStringLiteral("total")).toInt());
    EXPECT_EQ(Client.TotalPages(), Client.FTotalPages);
    EXPECT_EQ(Client.TotalPhotos(), Client.FTotalPhotos);
    // More than two pages are needed so that the second batch below still has a page to fetch.
    EXPECT_GT(Client.FTotalPages, 2);

    Client.BuildPhotoList();
    EXPECT_EQ(List.Count(), 48);
    EXPECT_EQ(Client.CurPage, 3);
    // The second batch asked for page 2, the value CurPage held before it.
    EXPECT_EQ(Service().LastSearchValue(QStringLiteral("page")), QStringLiteral("2"));
    // A set of IDs shows whether the two pages overlap; 48 distinct IDs means they did not.
    std::set<QString> ids;
    for (int i = 0; i < List.Count(); ++i)
        ids.insert(List.getRecord(i)->ID);
    EXPECT_EQ(ids.size(), 48u) << "the second batch repeated photos of the first";
}

TEST_F(FlickerTest, RecordsHoldTheLargestSizeOfferedAndACleanTitle) {
    // A big page of the whole catalogue meets every kind of title and size the service makes.
    Client.SearchString = QStringLiteral("photo");
    // A page of 500 photos is large enough to hold titles and sizes of every kind checked below.
    Client.PicsPerPage = 500;
    QDomDocument document;
    const QDomElement photos = ServiceAnswer(Client, document);
    Client.BuildPhotoList();
    ASSERT_EQ(List.Count(), 500);

    // These counters prove that the answer reached each fallback and the title cleaning at least
    // once.
    int withoutOriginal = 0;
    int withoutLarge = 0;
    int awkwardTitles = 0;
    int index = 0;
    // Walks the answer's photo elements alongside the list's records, which assumes the client
    // kept their order and skipped none.
    for (QDomElement photo = photos.firstChildElement(); !photo.isNull();
         photo = photo.nextSiblingElement(), ++index) {
        const TPhotoDetail& record = *List.getRecord(index);
        SCOPED_TRACE(record.ID.toStdString());
        EXPECT_EQ(record.ID, photo.attribute(QStringLiteral("id")));
        EXPECT_EQ(record.Owner, photo.attribute(QStringLiteral("owner")));
        EXPECT_EQ(record.Secret, photo.attribute(QStringLiteral("secret")));
        EXPECT_EQ(record.Server, photo.attribute(QStringLiteral("server")));
        EXPECT_EQ(record.Farm, photo.attribute(QStringLiteral("farm")));
        const QString title = photo.attribute(QStringLiteral("title"));
        // The stored title is the answer's title after CorrectFileName with a blank as the
        // replacement.
        EXPECT_EQ(record.Title, CorrectFileName(title, QLatin1Char(' ')));
        if (record.Title != title)
            ++awkwardTitles;
        // Expected size: the original if offered, else the large one, else the medium one; a photo
        // with url_l but no url_o must hold url_l, width_l and height_l in its O fields.
        QString letter = QStringLiteral("o");
        if (!photo.hasAttribute(QStringLiteral("url_o"))) {
            ++withoutOriginal;
            letter = QStringLiteral("l");
            if (!photo.hasAttribute(QStringLiteral("url_l"))) {
                ++withoutLarge;
                letter = QStringLiteral("m");
            }
        }
        EXPECT_EQ(record.URLo, photo.attribute(QStringLiteral("url_") + letter));
        EXPECT_EQ(record.WidthO, photo.attribute(QStringLiteral("width_") + letter).toInt());
        EXPECT_EQ(record.HeightO, photo.attribute(QStringLiteral("height_") + letter).toInt());
        // Only the O fields are filled; the L, M and S URLs and sizes stay empty and zero.
        EXPECT_TRUE(record.URLl.isEmpty() && record.URLm.isEmpty() && record.URLs.isEmpty());
        EXPECT_EQ(record.WidthL + record.HeightL + record.WidthM + record.HeightM + record.WidthS +
                      record.HeightS,
                  0);
    }
    EXPECT_EQ(index, 500);
    // Each of these three counts being above zero means each branch was actually exercised.
    EXPECT_GT(withoutOriginal, 0);
    EXPECT_GT(withoutLarge, 0);
    EXPECT_GT(awkwardTitles, 0);
}

TEST_F(FlickerTest, ShortLastPageEndsTheBatchShort) {
    Client.PicsPerPage = 100;
    // A first search fills in FTotalPages and FTotalPhotos at 100 per page.
    ASSERT_TRUE(Client.PerformSearch());
    const int pages = Client.FTotalPages;
    // E.g. 250 photos over 3 pages leave 250 - 2 * 100 = 50 on the last page.
    const int onLastPage = Client.FTotalPhotos - (pages - 1) * 100;
    ASSERT_GT(onLastPage, 0);
    ASSERT_LT(onLastPage, 100) << "pick a text whose results do not fill the last page";
    Service().Reset();

    // Jumping to the last page makes the batch's only page a short one.
    Client.CurPage = pages;
    Client.BuildPhotoList();
    EXPECT_EQ(List.Count(), onLastPage);
    // Even a short last page advances CurPage by one, past the last page.
    EXPECT_EQ(Client.CurPage, pages + 1);
    EXPECT_EQ(Service().SearchRequests().size(), 1);
}

TEST_F(FlickerTest, FilterDropsSmallPhotosAndPagesOnUntilTheBatchIsFull) {
    Client.PicsPerPage = 24;
    Client.FilterImages = true;
    // Only photos at least 3000 wide and 2000 high pass.
    List.MinWidthFilter = 3000;
    List.MinHeightFilter = 2000;
    Client.BuildPhotoList();

    // At least 24, not exactly: the last page is taken whole, so the batch may go beyond its size.
    EXPECT_GE(List.Count(), 24);
    for (int i = 0; i < List.Count(); ++i)
        EXPECT_TRUE(List.PassFilter(List.getRecord(i)));
    const int requests = int(Service().SearchRequests().size());
    EXPECT_GT(requests, 1) << "a filter this strict should need several pages";
    // Each request advanced CurPage by one from 1; three requests leave it at 4.
    EXPECT_EQ(Client.CurPage, 1 + requests);

    // SkipedPics counts the photos of the last page only.
    Client.CurPage = Client.CurPage - 1;
    QDomDocument document;
    const QDomElement photos = ServiceAnswer(Client, document);
    int dropped = 0;
    for (QDomElement photo = photos.firstChildElement(); !photo.isNull();
         photo = photo.nextSiblingElement()) {
        TPhotoDetail record;
        // Later letters overwrite earlier ones, so the largest size the photo offers decides
        // whether it passes.
        for (const char* letter : {"n", "m", "l", "o"})
            if (photo.hasAttribute(QStringLiteral("width_") + QLatin1String(letter))) {
                record.WidthO = photo.attribute(QStringLiteral("width_") + QLatin1String(letter)).toInt();
                record.HeightO = photo.attribute(QStringLiteral("height_") + QLatin1String(letter)).toInt();
            }
        dropped += List.PassFilter(&record) ? 0 : 1;
    }
    // SkipedPics must equal the photos of that page that fail the filter, not the total over all
    // pages.
    EXPECT_EQ(Client.SkipedPics, dropped);
    EXPECT_GT(Client.SkipedPics, 0);
}

TEST_F(FlickerTest, FilterThatNothingPassesPagesToTheEnd) {
    Client.SearchString = QStringLiteral("cat dog");
    Client.PicsPerPage = 32;
    Client.FilterImages = true;
    // No photo is this wide, so nothing passes and the batch never fills.
    List.MinWidthFilter = 100000;
    Client.BuildPhotoList();
    EXPECT_EQ(List.Count(), 0);
    ASSERT_GT(Client.FTotalPages, 1);
    // The batch paged through everything, leaving CurPage one past the last page.
    EXPECT_EQ(Client.CurPage, Client.FTotalPages + 1);
    // One request per page, and no more.
    EXPECT_EQ(int(Service().SearchRequests().size()), Client.FTotalPages);
}

TEST_F(FlickerTest, StopRequestDuringAFetchEndsTheBatchAfterThatPage) {
    Client.SearchString =
        QStringLiteral("cat dog"); // a few pages, so that a batch that ignores Stop ends soon
    Client.PicsPerPage = 24;
    Client.FilterImages = true;
    List.MinWidthFilter = 100000; // without the stop the batch would page through every result
    // The first page's answer is held: the stop comes while it is awaited.
    ASSERT_TRUE(Service().SetFault(QStringLiteral("slow"), {{"delay_ms", "3000"}, {"count", "1"}}));
    bool stopSeenByHandler = false;
    // The handler sets the stop flag when the service receives the search request, while the
    // client still waits for the answer.
    const TOnServiceRequest whenAsked(QStringLiteral("/services/rest/"), [&] {
        Client.DownloadAborted = true;
        stopSeenByHandler = true;
    });
    Client.BuildPhotoList();
    EXPECT_TRUE(stopSeenByHandler);
    // A single request: the stop ends the batch before a second page is asked for.
    EXPECT_EQ(Service().SearchRequests().size(), 1);
    EXPECT_EQ(Client.CurPage, 2);
    // All 24 photos of the fetched page failed the filter, so they all count as skipped.
    EXPECT_EQ(Client.SkipedPics, 24) << "the page fetched when Stop came is still processed";
}

TEST_F(FlickerTest, StopRequestFromBeforeTheBatchIsForgotten) {
    Client.SearchString = QStringLiteral("cat dog");
    Client.FilterImages = true;
    List.MinWidthFilter = 100000;
    // Set before the batch starts; the batch pages to the end, so this flag does not stop it.
    Client.DownloadAborted = true;
    Client.BuildPhotoList();
    EXPECT_EQ(Client.CurPage, Client.FTotalPages + 1);
}

TEST_F(FlickerTest, PhotoWithoutIdIsSkipped) {
    Client.PicsPerPage = 24;
    // Every second photo of each page loses its id, so a page of 24 yields 12 records.
    ASSERT_TRUE(Service().SetFault(QStringLiteral("drop-attr"), {{"attr", "id"}, {"every", "2"}}));
    Client.BuildPhotoList();
    EXPECT_EQ(List.Count(), 24);
    // Two pages at 12 records each fill the batch of 24.
    EXPECT_EQ(Service().SearchRequests().size(), 2)
        << "half of each page is skipped, so two pages fill the batch";
    for (int i = 0; i < List.Count(); ++i)
        EXPECT_FALSE(List.getRecord(i)->ID.isEmpty());
}

// ---- What goes wrong ----------------------------------------------------------

struct TFailureCase {
    const char* Name;
    // Checked through its first character: an empty string sets no fault.
    const char* Fault; // "" for none
    TPhotoServiceProcess::TParams Params;
    const char* Text;
    // When true, the client is pointed at a port nothing listens on.
    bool Unreachable;
    std::vector<TShownMessage> Boxes;
    friend void PrintTo(const TFailureCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class FailureWithBoxes : public FlickerTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(FailureWithBoxes, ShowsTheBoxesAndEndsTheBatch) {
    const TFailureCase& failure = GetParam();
    if (*failure.Fault) {
        ASSERT_TRUE(Service().SetFault(QString::fromLatin1(failure.Fault), failure.Params));
    }
    if (failure.Unreachable)
        Client.RestHost = QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort());
    Client.SearchString = QString::fromUtf8(failure.Text);
    TMessageRecorder boxes;
    Client.BuildPhotoList();
    EXPECT_EQ(List.Count(), 0);
    // The number and order of the boxes both matter, not just their texts.
    ASSERT_EQ(boxes.Messages().size(), failure.Boxes.size());
    for (std::size_t i = 0; i < failure.Boxes.size(); ++i) {
        EXPECT_EQ(boxes.Messages()[i].Kind, failure.Boxes[i].Kind);
        EXPECT_EQ(boxes.Messages()[i].Caption, failure.Boxes[i].Caption);
        EXPECT_EQ(boxes.Messages()[i].Text, failure.Boxes[i].Text);
    }
}

// The closing box that the failure cases expect, except NoPages, which shows only its own box.
const TShownMessage kSearchFailed{TMessageKind::Info, QStringLiteral("Info"),
                                  QStringLiteral("The search failed")};

// The names double as test names; NoPages quotes the search text in its box, inner quotes
// included.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureWithBoxes,
    ::testing::Values(
        TFailureCase{"Unreachable",
                     "",
                     {},
                     "summer",
                     true,
                     {{TMessageKind::Error, QStringLiteral("Error"),
                       QStringLiteral("Search failed. Please check your internet conection/firewall.")},
                      kSearchFailed}},
        TFailureCase{"FailAnswer",
                     "fail",
                     {},
                     "summer",
                     false,
                     {{TMessageKind::Error, QStringLiteral("Error"),
                       QStringLiteral("Flickr server was unable to respond. Please try again.")},
                      kSearchFailed}},
        TFailureCase{"FailForEmptyText",
                     "",
                     {},
                     "",
                     false,
                     {{TMessageKind::Error, QStringLiteral("Error"),
                       QStringLiteral("Flickr server was unable to respond. Please try again.")},
                      kSearchFailed}},
        TFailureCase{"NoRsp", "no-rsp", {}, "summer", false, {kSearchFailed}},
        // An error status that stays after the retries is no answer.
        TFailureCase{"ErrorStatusPage",
                     "error-status",
                     {},
                     "summer",
                     false,
                     {{TMessageKind::Error, QStringLiteral("Error"),
                       QStringLiteral("Search failed. Please check your internet conection/firewall.")},
                      kSearchFailed}},
        TFailureCase{"NoPages",
                     "",
                     {},
                     "zzyzx \"nothing\"",
                     false,
                     {{TMessageKind::Info, QStringLiteral("Info"),
                       QStringLiteral("No results for \"zzyzx \"nothing\"\"")}}}),
    [](const auto& Case) { return std::string(Case.param.Name); });

TEST_F(FlickerTest, BadKeyIsAFailAnswer) {
    Client.ApiKey = QStringLiteral("not-a-key");
    TMessageRecorder boxes;
    // Through PerformSearch alone a failed answer shows one box, without the closing box that
    // BuildPhotoList adds in the table above.
    EXPECT_FALSE(Client.PerformSearch());
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].Text,
              QStringLiteral("Flickr server was unable to respond. Please try again."));
}

TEST_F(FlickerTest, MissingPhotosElementRaises) {
    ASSERT_TRUE(Service().SetFault(QStringLiteral("no-photos")));
    try {
        Client.BuildPhotoList();
        // FAIL ends the test here when no exception came.
        FAIL() << "no error raised";
    } catch (const EServiceAnswerError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Cannot obtain photo nodes"));
    }
}

// An answer the client cannot read raises, and the message says what is wrong
// with it in the user's words.
struct TRaiseCase {
    const char* Name;
    const char* Fault;
    TPhotoServiceProcess::TParams Params;
    // Wrapped in ^ and $ at 635, so it must match the entire message, not part of it.
    const char* Message; // a regular expression for the whole message
    friend void PrintTo(const TRaiseCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class FailureRaises : public FlickerTest, public ::testing::WithParamInterface<TRaiseCase> {};

TEST_P(FailureRaises, LeavesTheBatchWithAnError) {
    ASSERT_TRUE(Service().SetFault(QString::fromLatin1(GetParam().Fault), GetParam().Params));
    TMessageRecorder boxes;
    try {
        Client.BuildPhotoList();
        // ADD_FAILURE, unlike FAIL, lets the checks after the try still run.
        ADD_FAILURE() << "no error raised";
    } catch (const EServiceAnswerError& error) {
        const QRegularExpression expected(QStringLiteral("^%1$").arg(QString::fromUtf8(GetParam().Message)));
        EXPECT_TRUE(expected.match(error.Message()).hasMatch()) << error.Message().toStdString();
    }
    // An answer that raises shows no box at all; the error goes to the caller instead.
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_EQ(List.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureRaises,
    ::testing::Values(TRaiseCase{"NotXml",
                                 "not-xml",
                                 {},
                                 R"(The service's answer is not readable XML: .+ \(line \d+, column \d+\))"},
                      TRaiseCase{"EmptyBody", "empty", {}, R"(The service's answer is empty)"},
                      TRaiseCase{"NoStat",
                                 "drop-attr",
                                 {{"attr", "stat"}},
                                 R"(The service's answer has no status \("stat"\))"},
                      TRaiseCase{"NoPages",
                                 "drop-attr",
                                 {{"attr", "pages"}},
                                 R"(The service's answer has no page count \("pages"\))"},
                      TRaiseCase{"NoTotal",
                                 "drop-attr",
                                 {{"attr", "total"}},
                                 R"(The service's answer has no count of photos \("total"\))"},
                      TRaiseCase{"PhotoWithoutOwner",
                                 "drop-attr",
                                 {{"attr", "owner"}},
                                 R"(Photo \d+ in the service's answer has no owner)"},
                      TRaiseCase{"PhotoWithoutTitle",
                                 "drop-attr",
                                 {{"attr", "title"}},
                                 R"(Photo \d+ in the service's answer has no title)"}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// Records appended by an earlier batch stay in the list when a later batch raises.
TEST_F(FlickerTest, RecordsAppendedBeforeAnErrorStay) {
    Client.PicsPerPage = 10;
    Client.BuildPhotoList();
    ASSERT_EQ(List.Count(), 10);
    ASSERT_TRUE(Service().SetFault(QStringLiteral("no-photos")));
    EXPECT_THROW(Client.BuildPhotoList(), EServiceAnswerError);
    EXPECT_EQ(List.Count(), 10);
}

TEST_F(FlickerTest, RedirectedRequestIsFollowed) {
    // With the "redirect" fault the client must follow the redirect to get its five photos.
    ASSERT_TRUE(Service().SetFault(QStringLiteral("redirect")));
    Client.PicsPerPage = 5;
    Client.BuildPhotoList();
    EXPECT_EQ(List.Count(), 5);
}

// ---- Answers made in the test ---------------------------------------------------

TEST(FlickerPhotoDetails, SizeOfTheLastCompletePairWins) {
    // No service and no list: the answer is put into XMLDoc by hand and read photo by photo.
    TFlicker client;
    ASSERT_TRUE(client.XMLDoc.setContent(QByteArrayLiteral(
        "<rsp stat=\"ok\"><photos pages=\"1\" total=\"3\">"
        "<photo id=\"1\" owner=\"o\" secret=\"s\" server=\"7\" farm=\"1\" title=\"a/b: c?\""
        " url_m=\"M\" height_m=\"333\" width_m=\"500\" url_l=\"L\" height_l=\"683\" width_l=\"1024\"/>"
        "<photo id=\"2\" owner=\"o\" secret=\"s\" server=\"7\" farm=\"1\" title=\"t\""
        " url_l=\"L\" height_l=\"683\" width_l=\"1024\" url_o=\"O\" height_o=\"2000\"/>"
        "<!-- not a photo --><photo owner=\"o\"/>"
        "<photo id=\"4\" owner=\"o\" secret=\"s\" server=\"7\" farm=\"1\" title=\"t\" height_l=\"x\" "
        "width_l=\"1\"/>"
        "</photos></rsp>")));
    // Set by hand as the client does after reading an answer, so GetPhotoDetails has nodes to
    // index.
    client.PhotoNodes = client.XMLDoc.documentElement().firstChildElement(QStringLiteral("photos"));

    TPhotoDetail large;
    ASSERT_TRUE(client.GetPhotoDetails(0, &large));
    // Both the m and the l pair are complete; the l pair comes later and wins.
    EXPECT_EQ(large.URLo, QStringLiteral("L"));
    EXPECT_EQ(large.WidthO, 1024);
    EXPECT_EQ(large.HeightO, 683);
    // The "/" and ":" of the title each become a blank.
    EXPECT_EQ(large.Title, QStringLiteral("a b  c"));

    TPhotoDetail halfPair;
    ASSERT_TRUE(client.GetPhotoDetails(1, &halfPair));
    // url_o sets the URL, but with no width_o the size still comes from the last complete pair, l.
    EXPECT_EQ(halfPair.URLo, QStringLiteral("O"));
    EXPECT_EQ(halfPair.WidthO, 1024);
    EXPECT_EQ(halfPair.HeightO, 683);

    TPhotoDetail untouched;
    untouched.Title = QStringLiteral("keep");
    // Index 2 is the comment node, so indices count child nodes, not only photo elements.
    EXPECT_FALSE(client.GetPhotoDetails(2, &untouched)); // the comment
    EXPECT_FALSE(client.GetPhotoDetails(3, &untouched)); // no id
    // Failing calls leave the record as it was.
    EXPECT_EQ(untouched.Title, QStringLiteral("keep"));
    EXPECT_TRUE(untouched.ID.isEmpty());

    TPhotoDetail notANumber;
    try {
        client.GetPhotoDetails(4, &notANumber);
        ADD_FAILURE() << "no error raised";
    } catch (const EServiceAnswerError& error) {
        // A non-numeric size raises, naming the photo's index and the attribute.
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Photo 4 in the service's answer has a height that is not a "
                                 "whole number: \"x\" (\"height_l\")"));
    }
    // Index 5 is past the last node, which fails an assertion rather than returning false.
    EXPECT_THROW(client.GetPhotoDetails(5, &notANumber), EAssertionFailed);
}

TEST(FlickerBuildPhotoList, WithoutAListIsAnAssertion) {
    TFlicker client;
    EXPECT_THROW(client.BuildPhotoList(), EAssertionFailed);
}

} // namespace
