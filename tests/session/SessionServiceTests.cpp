// The session against the local photo service over real HTTP: the answers are
// the service's own, fetched the way a front end would, outside the session.
#include "search/SearchSession.h"

#include "AnswerFixtures.h"
#include "PhotoServiceProcess.h"

#include <QDomDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>

namespace {

using CaseTables::PrintTo;

// A wanted count no session can reach, so Drive only returns at Exhausted or Failed.
constexpr qsizetype kEverything = std::numeric_limits<qsizetype>::max();

// One service process for the whole suite, started in SetUpTestSuite and reset before each test.
std::unique_ptr<TPhotoServiceProcess> TheService;

TPhotoServiceProcess& Service() {
    return *TheService;
}

// Get takes only a path and query, so the base URL is cut from the front of the session's absolute
// URL. This matches because RestHost is set to BaseUrl in Parameters.
QByteArray Fetch(const QString& Url, int* Status = nullptr) {
    return Service().Get(Url.mid(Service().BaseUrl().size()), Status);
}

// What a front end does: fetch what the session asks for until it needs nothing.
TNextStep Drive(TSearchSession& Session, qsizetype Wanted) {
    // Each Request step is answered before Next is asked again. A 200 body goes to Feed, and any
    // other status goes to Abandon as "HTTP status N", including 0 when nothing answered. After
    // 5000 requests the loop records a failure instead of hanging.
    for (int requests = 0;; ++requests) {
        const TNextStep next = Session.Next(Wanted);
        if (next.Step != TSearchStep::Request)
            return next;
        if (requests > 5000) {
            ADD_FAILURE() << "the session does not stop asking";
            return next;
        }
        int status = 0;
        const QByteArray body = Fetch(next.Url, &status);
        if (status == 200)
            Session.Feed(next.Page, body);
        else
            Session.Abandon(next.Page, QStringLiteral("HTTP status %1").arg(status));
    }
}

// The search requests the service received, oldest first.
QStringList SearchTargets() {
    return Service().SearchRequests();
}

// Page numbers of the logged search targets, in order. A target without a page parameter yields 0,
// which can never match OneTo.
QList<qint32> PagesOf(const QStringList& Targets) {
    QList<qint32> pages;
    for (const QString& target : Targets)
        pages
            << QUrlQuery(target.section(QLatin1Char('?'), 1)).queryItemValue(QStringLiteral("page")).toInt();
    return pages;
}

// 1 through Last; empty when Last is below 1.
QList<qint32> OneTo(qint32 Last) {
    QList<qint32> pages;
    for (qint32 page = 1; page <= Last; ++page)
        pages << page;
    return pages;
}

// The results the given requests should give, read with another XML reader:
// each photo once, in order, through the minimum-size filter on the largest size.
QStringList ExpectedIds(const QStringList& Targets, const TSearchParameters& Parameters) {
    QStringList ids;
    // Repeats across pages are dropped by id before the size filter, so only a photo's first
    // appearance counts.
    std::set<QString> seen;
    for (const QString& target : Targets) {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(Service().Get(target)));
        const QDomElement photos = document.documentElement().firstChildElement(QStringLiteral("photos"));
        for (QDomElement photo = photos.firstChildElement(QStringLiteral("photo")); !photo.isNull();
             photo = photo.nextSiblingElement(QStringLiteral("photo"))) {
            const QString id = photo.attribute(QStringLiteral("id"));
            if (!seen.insert(id).second)
                continue;
            int width = 0;
            int height = 0;
            // Width and height are maxima taken separately over slots with a non-empty url, as in
            // the EmptySizeSlot cases. A photo can therefore pass on the width of one slot and the
            // height of another.
            for (const char* letter : {"o", "l", "m", "s"}) {
                if (photo.attribute(QStringLiteral("url_") + QLatin1String(letter)).isEmpty())
                    continue;
                width = std::max(width,
                                 photo.attribute(QStringLiteral("width_") + QLatin1String(letter)).toInt());
                height = std::max(height,
                                  photo.attribute(QStringLiteral("height_") + QLatin1String(letter)).toInt());
            }
            if (!Parameters.FilterBySize || (width >= Parameters.MinWidth && height >= Parameters.MinHeight))
                ids << id;
        }
    }
    return ids;
}

class SessionServiceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        TheService = std::make_unique<TPhotoServiceProcess>();
        TheService->Start();
    }
    static void TearDownTestSuite() { TheService.reset(); }
    void SetUp() override {
        // Each test stops early with the service's error if the process never started.
        ASSERT_TRUE(Service().IsRunning()) << Service().Error().toStdString();
        // The service is reset so that the request log SearchTargets reads holds only this test's
        // traffic, which the OneTo comparison needs.
        ASSERT_TRUE(Service().Reset());
    }

    static TSearchParameters Parameters(const QString& Text, qint32 PerPage) {
        TSearchParameters parameters;
        parameters.Text = Text;
        parameters.Sort = QStringLiteral("relevance");
        parameters.PerPage = PerPage;
        parameters.ApiKey = QStringLiteral("4b373f04ece9dc50b0cfd044eca27ae6");
        parameters.RestHost = Service().BaseUrl();
        return parameters;
    }
};

// ---- Paging through the service's answers ---------------------------------------------

struct TPagingCase {
    const char* Name;
    const char* Text;
    qint32 PerPage;
    bool Filter;
    qint32 MinWidth;
    qint32 MinHeight;
    qsizetype Batch;
    int Batches;           // 0: until the search is exhausted
    const char* EndReason; // the start of the reason it is exhausted, when run to the end
    qint32 Requests;       // 0: as many as the batches need
};

// SummerInBatches needs 5 * 30 = 150 results at 50 per page, so exactly 3 requests. The photo rows
// stop after 8 pages of 500, the 4000-result cap named in the reason. NothingMatches ends after
// its single page.
const TPagingCase kPagingCases[] = {
    {"SummerInBatches", "summer", 50, false, 0, 0, 30, 5, "", 3},
    {"SummerFilteredInBatches", "summer", 50, true, 2000, 1500, 20, 4, "", 0},
    {"CityNightFilteredToTheEnd", "city night", 25, true, 1000, 800, 40, 0, "every page of the ", 0},
    {"PhotoFilteredToTheCap", "photo", 500, true, 4000, 3000, 100, 0,
     "the service gives no more than 4000 distinct results per search", 8},
    {"PhotoToTheCap", "photo", 500, false, 0, 0, 1000, 0,
     "the service gives no more than 4000 distinct results per search", 8},
    {"NothingMatches", "zzqqxxjj", 100, false, 0, 0, 10, 0, "the service found no photos", 1},
};

class SessionPaging : public SessionServiceTest, public ::testing::WithParamInterface<TPagingCase> {};

TEST_P(SessionPaging, AsksForEachPageOnceInOrderAndYieldsNoDuplicate) {
    const TPagingCase& test = GetParam();
    TSearchParameters parameters = Parameters(QString::fromLatin1(test.Text), test.PerPage);
    parameters.FilterBySize = test.Filter;
    parameters.MinWidth = test.MinWidth;
    parameters.MinHeight = test.MinHeight;
    TSearchSession session(parameters);

    TNextStep last;
    // Each pass raises the wanted count to Batch times the pass number, so the session resumes
    // where the last pass stopped. Any step other than Enough ends the loop.
    for (int batch = 1; test.Batches == 0 || batch <= test.Batches; ++batch) {
        last = Drive(session, test.Batch * batch);
        if (last.Step != TSearchStep::Enough)
            break;
        EXPECT_GE(qsizetype(session.Results().size()), test.Batch * batch);
    }
    const QStringList targets = SearchTargets();
    // Every page from 1 to the session's count was requested exactly once and in order, with no
    // gaps or repeats.
    EXPECT_EQ(PagesOf(targets), OneTo(session.PagesRequested()));
    if (test.Requests > 0) {
        EXPECT_EQ(session.PagesRequested(), test.Requests);
    }
    if (test.Batches == 0) {
        EXPECT_EQ(last.Step, TSearchStep::Exhausted) << last.Reason.toStdString();
        EXPECT_TRUE(last.Reason.startsWith(QLatin1String(test.EndReason))) << last.Reason.toStdString();
    }

    const QStringList ids = IdsOf(session.Results());
    EXPECT_EQ(std::set<QString>(ids.begin(), ids.end()).size(), size_t(ids.size()));
    // The session's results must equal an independent reading of the same pages with QDomDocument.
    EXPECT_EQ(ids, ExpectedIds(targets, parameters));
    // The service's first 4000 results are distinct, and nothing past them was asked for.
    EXPECT_EQ(session.Duplicates(), 0);
    EXPECT_EQ(session.Skipped(), 0);
    if (test.Filter) {
        EXPECT_GT(session.Filtered(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Service, SessionPaging, ::testing::ValuesIn(kPagingCases), TCaseName());

// The service reports 5000 matches for "photo", yet run to the end the session yields exactly
// DistinctResults photos.
TEST_F(SessionServiceTest, AllDistinctResultsUnfilteredAreTheFirst4000) {
    TSearchSession session(Parameters(QStringLiteral("photo"), 500));
    EXPECT_EQ(Drive(session, kEverything).Step, TSearchStep::Exhausted);
    EXPECT_EQ(session.Results().size(), size_t(TSearchSession::DistinctResults));
    EXPECT_EQ(session.Total(), 5000);
}

// ---- The service's faults on the second page ----------------------------------------------

struct TFaultCase {
    const char* Name;
    const char* Fault; // the query of /_control/fault, without count
    const char* Reason;
    int ServiceCode;
};

const TFaultCase kFaults[] = {
    {"Fail", "name=fail", "page 2: the service refused the search: Service currently unavailable (code 105)",
     105},
    {"BadKey", "name=fail&code=100&msg=Invalid API Key (Key has invalid format)",
     "page 2: the service refused the search: Invalid API Key (Key has invalid format) (code 100)", 100},
    {"NotXml", "name=not-xml", "page 2: the answer has no rsp element (its top element is \"html\")", 0},
    {"NoRsp", "name=no-rsp", "page 2: the answer has no rsp element (its top element is \"error\")", 0},
    {"NoPhotos", "name=no-photos", "page 2: the answer has no photos element", 0},
    {"NoTotal", "name=drop-attr&attr=total", "page 2: the answer's photos element has no total", 0},
    {"Empty", "name=empty", "page 2: the answer is empty", 0},
    {"ErrorStatus", "name=error-status&status=503", "page 2: HTTP status 503", 0},
};

class SessionFault : public SessionServiceTest, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(SessionFault, StopsTheSearchWithItsReasonUntilRetried) {
    const TFaultCase& test = GetParam();
    TSearchSession session(Parameters(QStringLiteral("summer"), 20));
    ASSERT_EQ(Drive(session, 20).Step, TSearchStep::Enough);

    // The fault text is parsed as a query: its first item is the fault name, and the rest become
    // parameters. count=1 is appended so that only the next answer is spoiled.
    const QUrlQuery fault(QString::fromLatin1(test.Fault));
    TPhotoServiceProcess::TParams params = fault.queryItems(QUrl::FullyDecoded);
    const QString name = params.takeFirst().second;
    params.append({QStringLiteral("count"), QStringLiteral("1")});
    ASSERT_TRUE(Service().SetFault(name, params));

    const TNextStep failed = Drive(session, 40);
    EXPECT_EQ(failed.Step, TSearchStep::Failed);
    EXPECT_EQ(failed.Reason, QLatin1String(test.Reason));
    EXPECT_EQ(session.ServiceError() ? session.ServiceError()->Code : 0, test.ServiceCode);
    // The failed page adds nothing, and page 1's 20 results remain.
    EXPECT_EQ(session.Results().size(), 20u);

    // Retry asks for the failed page again, so the log shows page 2 twice. The results must match
    // one reading of pages 1 and 2, refetched now that the one-shot fault is spent.
    ASSERT_TRUE(session.Retry());
    EXPECT_EQ(Drive(session, 40).Step, TSearchStep::Enough);
    EXPECT_EQ(PagesOf(SearchTargets()), QList<qint32>({1, 2, 2}));
    EXPECT_EQ(IdsOf(session.Results()), ExpectedIds(SearchTargets().mid(0, 2), session.Parameters()));
}

INSTANTIATE_TEST_SUITE_P(Service, SessionFault, ::testing::ValuesIn(kFaults), TCaseName());

TEST_F(SessionServiceTest, PhotosWithoutOwnerAreSkippedAndTheirPagesKept) {
    ASSERT_TRUE(
        Service().SetFault(QStringLiteral("drop-attr"), {{QStringLiteral("attr"), QStringLiteral("owner")},
                                                         {QStringLiteral("every"), QStringLiteral("4")}}));
    TSearchSession session(Parameters(QStringLiteral("summer"), 20));
    EXPECT_EQ(Drive(session, 45).Step, TSearchStep::Enough);
    // Photos 0, 4, 8, 12 and 16 of each page lose their owner: 15 of 20 stay.
    EXPECT_EQ(session.PagesRequested(), 3);
    EXPECT_EQ(session.Results().size(), 45u);
    ASSERT_EQ(session.Skipped(), 15);
    for (const TSkippedPhoto& skipped : session.SkippedPhotos()) {
        EXPECT_EQ(skipped.Index % 4, 0);
        EXPECT_EQ(skipped.Reason, QStringLiteral("photo %1 has no owner").arg(skipped.ID));
    }
    // Faults are cleared before ExpectedIds refetches the pages, so its reading has every owner,
    // and the skipped ids are removed from it one by one.
    ASSERT_TRUE(Service().ClearFaults());
    QStringList expected = ExpectedIds(SearchTargets(), session.Parameters());
    for (const TSkippedPhoto& skipped : session.SkippedPhotos())
        expected.removeOne(skipped.ID);
    EXPECT_EQ(IdsOf(session.Results()), expected);
}

} // namespace
