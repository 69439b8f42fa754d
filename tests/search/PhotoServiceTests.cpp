// The local photo service must behave like the real one where the client
// meets it, or the other tests prove nothing.
#include "SharedPhotoService.h"

#include <QDomDocument>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

#include <set>

namespace {

// Builds a search request. The text is percent-encoded, so "cat dog" is sent as "cat%20dog". The
// default key passes the service's key check; the FailAnswers cases swap in a key that is too
// short or not hex.
QString SearchQuery(const QString& Text, int Page, int PerPage,
                    const QString& Sort = QStringLiteral("relevance"),
                    const QString& Key = QStringLiteral("4b8b5c6e3d8e1229def878803aad1711")) {
    return QStringLiteral(
               "/services/rest/?method=flickr.photos.search&format=rest&extras=url_o,url_l,url_m,url_s"
               "&api_key=%1&text=%2&page=%3&per_page=%4&sort=%5")
        .arg(Key, QString::fromLatin1(QUrl::toPercentEncoding(Text)))
        .arg(Page)
        .arg(PerPage)
        .arg(Sort);
}

// The elements are handles into Document, so they are kept in the same struct as the document they
// point into.
struct TAnswer {
    QDomDocument Document;
    QDomElement Rsp;
    QDomElement Photos;
    std::vector<QDomElement> Items;
};

// Checks with non-fatal EXPECTs. An unparsable body then leaves Rsp and Photos null and Items
// empty, and the caller's own checks report it instead of the helper aborting. Items keeps the
// order of the document. Failure answers still expect status 200.
TAnswer Search(TPhotoServiceProcess& Service, const QString& PathAndQuery) {
    TAnswer answer;
    int status = 0;
    const QByteArray body = Service.Get(PathAndQuery, &status);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(answer.Document.setContent(body)) << body.left(200).toStdString();
    answer.Rsp = answer.Document.documentElement();
    answer.Photos = answer.Rsp.firstChildElement(QStringLiteral("photos"));
    for (QDomElement photo = answer.Photos.firstChildElement(QStringLiteral("photo")); !photo.isNull();
         photo = photo.nextSiblingElement(QStringLiteral("photo")))
        answer.Items.push_back(photo);
    return answer;
}

std::vector<QString> Ids(const TAnswer& Answer) {
    std::vector<QString> ids;
    for (const QDomElement& photo : Answer.Items)
        ids.push_back(photo.attribute(QStringLiteral("id")));
    return ids;
}

class PhotoServiceTest : public TPhotoServiceTest {};

TEST_F(PhotoServiceTest, PagesThroughDistinctResults) {
    const TAnswer first = Search(Service(), SearchQuery(QStringLiteral("summer"), 1, 50));
    EXPECT_EQ(first.Rsp.attribute(QStringLiteral("stat")), QStringLiteral("ok"));
    const int total = first.Photos.attribute(QStringLiteral("total")).toInt();
    // The page count is the total divided by 50, rounded up: 120 results would give (120 + 49) /
    // 50 = 3 pages.
    EXPECT_EQ(first.Photos.attribute(QStringLiteral("pages")).toInt(), (total + 49) / 50);
    EXPECT_EQ(first.Photos.attribute(QStringLiteral("perpage")), QStringLiteral("50"));
    EXPECT_EQ(first.Items.size(), 50u);
    const TAnswer second = Search(Service(), SearchQuery(QStringLiteral("summer"), 2, 50));
    std::set<QString> ids;
    for (const auto& answer : {first, second})
        for (const QString& id : Ids(answer))
            ids.insert(id);
    // Two full pages of 50 giving 100 distinct ids shows that the pages do not overlap.
    EXPECT_EQ(ids.size(), 100u);
}

TEST_F(PhotoServiceTest, CapsPageSizeAt500) {
    // A per_page of 800 is cut to 500, both in the perpage attribute and in the number of items.
    const TAnswer answer = Search(Service(), SearchQuery(QStringLiteral("photo"), 1, 800));
    EXPECT_EQ(answer.Photos.attribute(QStringLiteral("perpage")), QStringLiteral("500"));
    EXPECT_EQ(answer.Items.size(), 500u);
}

// The answer announces 5000 results over 10 pages, but pages 1 to 8 (8 × 500) give only 4000
// distinct ids, and page 9 repeats page 1 exactly while still reporting the same total.
TEST_F(PhotoServiceTest, RepeatsResultsAfterTheFirst4000) {
    // "photo" matches the whole catalogue of 5000.
    const TAnswer first = Search(Service(), SearchQuery(QStringLiteral("photo"), 1, 500));
    EXPECT_EQ(first.Photos.attribute(QStringLiteral("total")), QStringLiteral("5000"));
    EXPECT_EQ(first.Photos.attribute(QStringLiteral("pages")), QStringLiteral("10"));
    std::set<QString> distinct;
    for (int page = 1; page <= 8; ++page)
        for (const QString& id : Ids(Search(Service(), SearchQuery(QStringLiteral("photo"), page, 500))))
            distinct.insert(id);
    EXPECT_EQ(distinct.size(), 4000u);
    const TAnswer ninth = Search(Service(), SearchQuery(QStringLiteral("photo"), 9, 500));
    EXPECT_EQ(ninth.Photos.attribute(QStringLiteral("total")), QStringLiteral("5000"));
    EXPECT_EQ(Ids(ninth), Ids(first));
}

// Ascending date order reversed must equal descending order. This holds only if every result fits
// on one page, which the ASSERT checks. Interestingness order must differ from date order.
TEST_F(PhotoServiceTest, SortCodesOrderTheResults) {
    const auto newest = Ids(Search(
        Service(), SearchQuery(QStringLiteral("cat dog"), 1, 500, QStringLiteral("date-posted-desc"))));
    auto oldest = Ids(
        Search(Service(), SearchQuery(QStringLiteral("cat dog"), 1, 500, QStringLiteral("date-posted-asc"))));
    ASSERT_LT(newest.size(), 500u) << "one page should hold every result";
    std::reverse(oldest.begin(), oldest.end());
    EXPECT_EQ(newest, oldest);
    const auto best = Ids(Search(
        Service(), SearchQuery(QStringLiteral("cat dog"), 1, 500, QStringLiteral("interestingness-desc"))));
    EXPECT_NE(best, newest);
}

struct TFailCase {
    const char* Name;
    QString Query;
    int Code;
    friend void PrintTo(const TFailCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class FailAnswers : public PhotoServiceTest, public ::testing::WithParamInterface<TFailCase> {};

// A refused request still comes with HTTP status 200, which Search checks. The failure shows only
// as stat="fail" plus an err element whose code must match.
TEST_P(FailAnswers, ComeAsStatFailWithStatus200) {
    const TAnswer answer = Search(Service(), GetParam().Query);
    EXPECT_EQ(answer.Rsp.attribute(QStringLiteral("stat")), QStringLiteral("fail"));
    EXPECT_EQ(answer.Rsp.firstChildElement(QStringLiteral("err")).attribute(QStringLiteral("code")).toInt(),
              GetParam().Code);
}

// A short key and a non-hex key both give code 100, empty text gives 3, and an unknown method
// gives 112. The key cases pass an empty sort, which does not mask the key error.
INSTANTIATE_TEST_SUITE_P(
    Requests, FailAnswers,
    ::testing::Values(
        TFailCase{"ShortKey", SearchQuery(QStringLiteral("summer"), 1, 5, QString(), QStringLiteral("abc")),
                  100},
        TFailCase{"NonHexKey",
                  SearchQuery(QStringLiteral("summer"), 1, 5, QString(), QString(32, QLatin1Char('g'))), 100},
        TFailCase{"EmptyText", SearchQuery(QString(), 1, 5), 3},
        TFailCase{"UnknownMethod", QStringLiteral("/services/rest/?method=flickr.photos.getInfo"), 112}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// A text with no matches is not a failure: the answer is "ok" with zero pages, zero total and no
// items.
TEST_F(PhotoServiceTest, TextWithoutMatchesGivesZeroPages) {
    const TAnswer answer = Search(Service(), SearchQuery(QStringLiteral("zzyzx"), 1, 5));
    EXPECT_EQ(answer.Photos.attribute(QStringLiteral("pages")), QStringLiteral("0"));
    EXPECT_EQ(answer.Photos.attribute(QStringLiteral("total")), QStringLiteral("0"));
    EXPECT_TRUE(answer.Items.empty());
}

TEST_F(PhotoServiceTest, CatalogueHoldsEveryKindOfPhoto) {
    int noOriginal = 0, noLarge = 0, png = 0, gif = 0, empty = 0, unicode = 0, badForFiles = 0, portrait = 0;
    std::map<QString, int> titles;
    for (int page = 1; page <= 8; ++page) {
        for (const QDomElement& photo :
             Search(Service(), SearchQuery(QStringLiteral("photo"), page, 500)).Items) {
            const QString title = photo.attribute(QStringLiteral("title"));
            ++titles[title];
            empty += title.isEmpty();
            unicode += std::any_of(title.begin(), title.end(), [](QChar c) { return c.unicode() > 255; });
            badForFiles += title.contains(QRegularExpression(QStringLiteral("[\"*/:<>?\\\\|\\x00-\\x1f]")));
            noOriginal += !photo.hasAttribute(QStringLiteral("url_o"));
            noLarge +=
                !photo.hasAttribute(QStringLiteral("url_o")) && !photo.hasAttribute(QStringLiteral("url_l"));
            png += photo.attribute(QStringLiteral("url_o")).endsWith(QLatin1String(".png"));
            gif += photo.attribute(QStringLiteral("url_o")).endsWith(QLatin1String(".gif"));
            portrait += photo.attribute(QStringLiteral("height_m")).toInt() >
                        photo.attribute(QStringLiteral("width_m")).toInt();
        }
    }
    for (int count : {noOriginal, noLarge, png, gif, empty, unicode, badForFiles, portrait})
        EXPECT_GT(count, 0);
    // At least one non-empty title must occur more than once.
    EXPECT_GT(std::count_if(titles.begin(), titles.end(),
                            [](const auto& item) { return item.second > 1 && !item.first.isEmpty(); }),
              0)
        << "no duplicate titles";
}

// A second process started with the default seed must give the same answer once each base URL,
// which differs only in its port, is replaced by "HOST". A process with seed 2 must give a
// different answer to the same query.
TEST_F(PhotoServiceTest, SameSeedSameCatalogue) {
    TPhotoServiceProcess again;
    ASSERT_TRUE(again.Start()) << again.Error().toStdString();
    const QString query = SearchQuery(QStringLiteral("summer beach"), 2, 100);
    QByteArray mine = Service().Get(query);
    QByteArray theirs = again.Get(query);
    // The answers differ only in the port inside the image URLs.
    mine.replace(Service().BaseUrl().toLatin1(), "HOST");
    theirs.replace(again.BaseUrl().toLatin1(), "HOST");
    EXPECT_EQ(mine, theirs);

    TPhotoServiceProcess::TOptions options;
    options.Seed = 2;
    TPhotoServiceProcess other(options);
    ASSERT_TRUE(other.Start()) << other.Error().toStdString();
    QByteArray different = other.Get(query);
    different.replace(other.BaseUrl().toLatin1(), "HOST");
    EXPECT_NE(mine, different);
}

// The url_* extras point to files with the service's suffixes, and every
// file is a real image of the size the answer announced.
TEST_F(PhotoServiceTest, ImagesAreRealFilesOfTheAnnouncedSizes) {
    // For the s, m and l extras, the URL must be the server, id and secret followed by "_m",
    // nothing, or "_b". The original must end in its own ten-hex-digit secret with a jpg, png or
    // gif suffix. Each file is fetched by stripping the base URL to get its path, and must decode
    // to the announced width and height. With 24 photos, checked must exceed 48, so more than two
    // sizes per photo are served on average.
    const TAnswer answer = Search(Service(), SearchQuery(QStringLiteral("photo"), 1, 24));
    int checked = 0;
    for (const QDomElement& photo : answer.Items) {
        const QString id = photo.attribute(QStringLiteral("id"));
        const QString secret = photo.attribute(QStringLiteral("secret"));
        const QString stem = Service().BaseUrl() + QLatin1Char('/') +
                             photo.attribute(QStringLiteral("server")) + QLatin1Char('/') + id +
                             QLatin1Char('_');
        const struct {
            const char* Extra;
            QString Expected;
        } sizes[] = {{"s", stem + secret + QStringLiteral("_m.jpg")},
                     {"m", stem + secret + QStringLiteral(".jpg")},
                     {"l", stem + secret + QStringLiteral("_b.jpg")},
                     {"o", QString()}};
        for (const auto& size : sizes) {
            const QString extra = QString::fromLatin1(size.Extra);
            const QString url = photo.attribute(QStringLiteral("url_") + extra);
            if (url.isEmpty())
                continue;
            SCOPED_TRACE(url.toStdString());
            if (extra == QLatin1String("o")) {
                EXPECT_TRUE(url.contains(
                    QRegularExpression(QStringLiteral("/%1_[0-9a-f]{10}_o\\.(jpg|png|gif)$").arg(id))));
                EXPECT_FALSE(url.contains(secret)) << "the original has a secret of its own";
            } else {
                EXPECT_EQ(url, size.Expected);
            }
            int status = 0;
            const QByteArray file = Service().Get(url.mid(Service().BaseUrl().size()), &status);
            ASSERT_EQ(status, 200);
            QImage image;
            ASSERT_TRUE(image.loadFromData(file));
            EXPECT_EQ(image.width(), photo.attribute(QStringLiteral("width_") + extra).toInt());
            EXPECT_EQ(image.height(), photo.attribute(QStringLiteral("height_") + extra).toInt());
            ++checked;
        }
    }
    EXPECT_GT(checked, 48);
}

// Each thumbnail letter fixes the longest side: s is a 75 square, t is 100, q is a 150 square, m
// is 240 and n is 320. Letters that are not square keep the same orientation as the medium size.
// An empty letter and a changed secret must both give 404.
TEST_F(PhotoServiceTest, StaticPathServesEveryThumbnailLetter) {
    // A photo with a large size, so that no thumbnail is held back by a small original.
    const TAnswer answer = Search(Service(), SearchQuery(QStringLiteral("photo"), 1, 20));
    const auto withLarge =
        std::find_if(answer.Items.begin(), answer.Items.end(),
                     [](const QDomElement& item) { return item.hasAttribute(QStringLiteral("url_l")); });
    ASSERT_NE(withLarge, answer.Items.end());
    const QDomElement photo = *withLarge;
    const QString path = QLatin1Char('/') + photo.attribute(QStringLiteral("server")) + QLatin1Char('/') +
                         photo.attribute(QStringLiteral("id")) + QLatin1Char('_') +
                         photo.attribute(QStringLiteral("secret"));
    const int width = photo.attribute(QStringLiteral("width_m")).toInt();
    const int height = photo.attribute(QStringLiteral("height_m")).toInt();
    const struct {
        char Letter;
        int Longest;
        bool Square;
    } letters[] = {
        {'s', 75, true}, {'t', 100, false}, {'q', 150, true}, {'m', 240, false}, {'n', 320, false}};
    for (const auto& letter : letters) {
        SCOPED_TRACE(letter.Letter);
        int status = 0;
        QImage image;
        ASSERT_TRUE(image.loadFromData(Service().Get(
            path + QLatin1Char('_') + QLatin1Char(letter.Letter) + QStringLiteral(".jpg"), &status)));
        if (letter.Square) {
            EXPECT_EQ(image.size(), QSize(letter.Longest, letter.Longest));
        } else {
            EXPECT_EQ(std::max(image.width(), image.height()), letter.Longest);
            EXPECT_EQ(image.width() >= image.height(), width >= height);
        }
    }
    int status = 0;
    Service().Get(path + QStringLiteral("_.jpg"), &status);
    EXPECT_EQ(status, 404) << "an empty size letter names no file";
    Service().Get(path.left(path.size() - 1) + QStringLiteral("0_m.jpg"), &status);
    EXPECT_EQ(status, 404) << "a wrong secret names no file";
}

// The image-404 fault set for one photo's id makes only that photo's file answer 404, while the
// second photo's file still answers 200. An unknown fault name makes SetFault return false.
TEST_F(PhotoServiceTest, ImageFaultAnswers404ForTheChosenPhotoOnly) {
    const TAnswer answer = Search(Service(), SearchQuery(QStringLiteral("photo"), 1, 2));
    const QString first =
        answer.Items.at(0).attribute(QStringLiteral("url_m")).mid(Service().BaseUrl().size());
    const QString second =
        answer.Items.at(1).attribute(QStringLiteral("url_m")).mid(Service().BaseUrl().size());
    ASSERT_TRUE(Service().SetFault(QStringLiteral("image-404"),
                                   {{"id", answer.Items.at(0).attribute(QStringLiteral("id"))}}));
    int status = 0;
    Service().Get(first, &status);
    EXPECT_EQ(status, 404);
    Service().Get(second, &status);
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(Service().SetFault(QStringLiteral("no-such-fault")));
}

// With a count of 2, the first two searches come back as failures and the third is normal.
// SearchRequests counts all three requests, the failed ones included.
TEST_F(PhotoServiceTest, FaultWithACountRunsOut) {
    ASSERT_TRUE(Service().SetFault(QStringLiteral("fail"), {{"count", "2"}}));
    const QString query = SearchQuery(QStringLiteral("summer"), 1, 1);
    EXPECT_EQ(Search(Service(), query).Rsp.attribute(QStringLiteral("stat")), QStringLiteral("fail"));
    EXPECT_EQ(Search(Service(), query).Rsp.attribute(QStringLiteral("stat")), QStringLiteral("fail"));
    EXPECT_EQ(Search(Service(), query).Rsp.attribute(QStringLiteral("stat")), QStringLiteral("ok"));
    EXPECT_EQ(Service().SearchRequests().size(), 3);
}

} // namespace
