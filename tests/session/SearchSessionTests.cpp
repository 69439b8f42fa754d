/*
 * Tests the search session as a state machine driven from outside. A test asks Next for the next
 * step, answers each Request by Feed with XML built in memory or by Abandon, and checks the steps,
 * reasons and counters that follow. TFakeService computes the ids on each page, and Drive loops
 * Next and Feed the way a front end would, recording the pages asked for. The cases cover where
 * paging ends, how growing batches are filled, and how bad records, failed pages and out-of-turn
 * answers are handled.
 */
#include "search/SearchSession.h"

#include "AnswerFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

namespace {

using CaseTables::PrintTo;

// As Wanted, this is never reached, so the session runs until it stops by itself.
constexpr qsizetype kEverything = std::numeric_limits<qsizetype>::max();

// Every session uses the same loopback host and key; with Filter set, the tests expect photos of
// at most 500 x 333 to be dropped and the 3000 x 2000 ones kept.
TSearchParameters Parameters(qint32 PerPage, bool Filter = false) {
    TSearchParameters parameters;
    parameters.Text = QStringLiteral("summer");
    parameters.Sort = QStringLiteral("relevance");
    parameters.PerPage = PerPage;
    parameters.FilterBySize = Filter;
    parameters.MinWidth = 1000;
    parameters.MinHeight = 700;
    parameters.ApiKey = QStringLiteral("4b373f04ece9dc50b0cfd044eca27ae6");
    parameters.RestHost = QStringLiteral("http://127.0.0.1:9");
    return parameters;
}

// A service in memory. Page p holds PerPage photos; with Overlap > 0 each page
// starts Overlap results before the previous one ended, as the real service's
// pages do when photos are added while someone pages.
struct TFakeService {
    qint32 PerPage = 10;
    QString Pages = QStringLiteral("10");
    QString Total = QStringLiteral("100");
    qint32 EmptyFrom = 0; // this page and those after come back empty; 0: none does
    qint32 Overlap = 0;
    std::function<TAttributeChanges(qint64 Id)> Changes = [](qint64) { return TAttributeChanges(); };

    QList<qint64> Ids(qint32 Page) const {
        QList<qint64> ids;
        if (EmptyFrom > 0 && Page >= EmptyFrom)
            return ids;
        // Example with PerPage 10 and Overlap 3: page 1 holds ids 1..10, page 2 holds 8..17 and
        // page 3 holds 15..24, so each page repeats the last three ids of the one before.
        const qint64 first = qint64(Page - 1) * (PerPage - Overlap) + 1;
        for (qint64 id = first; id < first + PerPage; ++id)
            ids << id;
        return ids;
    }
    QByteArray Answer(qint32 Page) const {
        QByteArray photos;
        for (qint64 id : Ids(Page))
            photos += PhotoXml(id, Changes(id));
        // Page and per-page come from the request, while pages and total are the strings set on
        // the service, so a test can make them claim anything, even numbers beyond int64.
        return AnswerXml(QString::number(Page), Pages, QString::number(PerPage), Total, photos);
    }
};

// Photos whose id is a multiple of three are large; the others offer 500 x 333 at most.
TAttributeChanges EveryThirdLarge(qint64 Id) {
    // Without url_o and url_l, the largest sizes left are url_m at 500 x 333 and url_s.
    if (Id % 3 == 0)
        return {};
    return {{"url_o", std::nullopt}, {"url_l", std::nullopt}};
}

struct TRun {
    QList<qint32> Pages; // in the order they were asked for
    TNextStep Last;      // the step that ended the run
};

// Does what a front end does: fetch every page asked for until the session
// needs none, for as many results as Wanted.
void Drive(TSearchSession& Session, const TFakeService& Service, qsizetype Wanted, TRun& Into) {
    // Each Request is fed before Next is called again, so the session never reports Waiting here.
    for (;;) {
        const TNextStep next = Session.Next(Wanted);
        if (next.Step != TSearchStep::Request) {
            Into.Last = next;
            return;
        }
        EXPECT_EQ(next.Url, Session.PageURL(next.Page));
        // The page is recorded before the cap check; a fatal assertion there returns only from
        // Drive, not from the calling test.
        Into.Pages << next.Page;
        // A runaway session must fail the test, not hang it.
        ASSERT_LE(Into.Pages.size(), 5000) << "the session does not stop asking";
        // Every answer the fake service builds is expected to feed with Ok, even when it holds bad
        // records.
        EXPECT_TRUE(Session.Feed(next.Page, Service.Answer(next.Page)).Ok);
    }
}

QList<qint32> OneTo(qint32 Last) {
    QList<qint32> pages;
    for (qint32 page = 1; page <= Last; ++page)
        pages << page;
    return pages;
}

// ---- The request ------------------------------------------------------------------

TEST(SessionRequest, IsThePageURLTheServiceDocuments) {
    // A host with a trailing slash and text that needs percent-encoding check that the URL neither
    // doubles the slash nor leaves spaces, & or % raw.
    TSearchParameters parameters = Parameters(24);
    parameters.RestHost = QStringLiteral("http://127.0.0.1:9/");
    parameters.Text = QStringLiteral("red car & 100%");
    parameters.Sort = QStringLiteral("date-posted-desc");
    TSearchSession session(parameters);
    const TNextStep first = session.Next(1);
    ASSERT_EQ(first.Step, TSearchStep::Request);
    EXPECT_EQ(first.Page, 1);
    EXPECT_EQ(first.Url,
              QStringLiteral("http://127.0.0.1:9/services/rest/?method=flickr.photos.search&format=rest"
                             "&extras=url_o,url_l,url_m,url_s&api_key=4b373f04ece9dc50b0cfd044eca27ae6"
                             "&text=red%20car%20%26%20100%25&page=1&per_page=24&sort=date-posted-desc"));
}

// Asked is the page size given to the session; Used is the size it keeps, which these cases expect
// to be clamped to 1..500.
struct TPerPageCase {
    const char* Name;
    qint32 Asked;
    qint32 Used;
};

// So 0 and -5 become 1, 501 becomes 500, and values inside the range pass unchanged.
const TPerPageCase kPerPageCases[] = {
    {"Zero", 0, 1},    {"Negative", -5, 1},   {"One", 1, 1},
    {"Usual", 32, 32}, {"Largest", 500, 500}, {"PastTheCap", 501, 500},
};

class SessionPerPage : public ::testing::TestWithParam<TPerPageCase> {};

TEST_P(SessionPerPage, IsBroughtIntoWhatTheServiceServes) {
    TSearchSession session(Parameters(GetParam().Asked));
    EXPECT_EQ(session.Parameters().PerPage, GetParam().Used);
    EXPECT_TRUE(session.Next(1).Url.contains(QStringLiteral("&per_page=%1&").arg(GetParam().Used)));
    // The page size also caps how many photos a single answer may hold.
    EXPECT_EQ(session.AnswerLimits().MaxPhotos, GetParam().Used);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SessionPerPage, ::testing::ValuesIn(kPerPageCases), TCaseName());

TEST(SessionRequest, NothingToSearchForAsksForNothing) {
    TSearchParameters parameters = Parameters(10);
    // Whitespace-only text counts as nothing to search for: the first Next fails, Retry returns
    // false and the failure stays.
    parameters.Text = QStringLiteral(" \t ");
    TSearchSession session(parameters);
    const TNextStep next = session.Next(10);
    EXPECT_EQ(next.Step, TSearchStep::Failed);
    EXPECT_EQ(next.Reason, QStringLiteral("there is nothing to search for"));
    EXPECT_FALSE(session.Retry());
    EXPECT_EQ(session.Next(10).Step, TSearchStep::Failed);
}

// ---- Where paging ends ----------------------------------------------------------------

struct TPagingEndCase {
    const char* Name;
    qint32 PerPage;
    const char* Pages; // as the answers claim
    const char* Total;
    qint32 EmptyFrom;
    qint32 Requests; // pages 1..Requests are asked for, then none
    const char* Reason;
};

// Worked limits: 4000 distinct results take 125 pages at 32 per page and 8 pages at 500. At 7 per
// page, page 572 starts at result 3998, still under 4000, so it is asked for and page 573 is not.
// A smaller claimed page count or total ends paging first. An empty page is still asked for, so
// EmptyPageEnds requests 4 pages but reads only 3 full ones.
const TPagingEndCase kPagingEnds[] = {
    {"ClaimedPagesBeyondTheTotal", 10, "2147483647", "100", 0, 10,
     "every page of the 100 results has been read"},
    {"TotalNotAMultipleOfThePage", 10, "10", "95", 0, 10, "every page of the 95 results has been read"},
    {"HugeTotalStopsAt4000", 32, "2147483647", "2147483647", 0, 125,
     "the service gives no more than 4000 distinct results per search"},
    {"TotalPastInt64", 500, "99999999999999999999", "99999999999999999999", 0, 8,
     "the service gives no more than 4000 distinct results per search"},
    {"LastPageStartsJustUnder4000", 7, "14286", "100000", 0, 572,
     "the service gives no more than 4000 distinct results per search"},
    {"FewerPagesClaimedThanTheTotalAllows", 10, "3", "1000", 0, 3,
     "every one of the 3 pages the service reports has been read"},
    {"EmptyPageEnds", 10, "100", "1000", 4, 4, "the service has no more results (page 4 came back empty)"},
    {"NoResults", 10, "0", "0", 1, 1, "the service found no photos"},
    {"NegativeTotal", 10, "2147483647", "-5", 0, 1, "the service reports no results"},
};

class PagingEnd : public ::testing::TestWithParam<TPagingEndCase> {};

TEST_P(PagingEnd, AsksForEachPageOnceInOrderAndNoFurther) {
    const TPagingEndCase& test = GetParam();
    TFakeService service;
    service.PerPage = test.PerPage;
    service.Pages = QString::fromLatin1(test.Pages);
    service.Total = QString::fromLatin1(test.Total);
    service.EmptyFrom = test.EmptyFrom;
    TSearchSession session(Parameters(test.PerPage));

    TRun run;
    Drive(session, service, kEverything, run);
    EXPECT_EQ(run.Pages, OneTo(test.Requests));
    EXPECT_EQ(run.Last.Step, TSearchStep::Exhausted);
    EXPECT_EQ(run.Last.Reason, QLatin1String(test.Reason));
    EXPECT_TRUE(session.IsExhausted());
    // The first result of every page asked for lies among the distinct ones.
    EXPECT_LT(qint64(session.PagesRequested() - 1) * test.PerPage, TSearchSession::DistinctResults);

    const QStringList ids = IdsOf(session.Results());
    // Equal sizes of the set and the list mean no id was returned twice.
    EXPECT_EQ(std::set<QString>(ids.begin(), ids.end()).size(), size_t(ids.size()));
    // Only pages before the first empty one hold photos: EmptyFrom 4 gives 3 pages of 10, that is
    // 30 ids, and NoResults with EmptyFrom 1 gives none.
    const qint32 fullPages = test.EmptyFrom > 0 ? test.EmptyFrom - 1 : test.Requests;
    EXPECT_EQ(ids.size(), qsizetype(fullPages) * test.PerPage);
    EXPECT_EQ(session.Duplicates(), 0);
    // Asking again changes nothing.
    EXPECT_EQ(session.Next(kEverything).Step, TSearchStep::Exhausted);
    EXPECT_EQ(session.PagesRequested(), test.Requests);
}

INSTANTIATE_TEST_SUITE_P(Ends, PagingEnd, ::testing::ValuesIn(kPagingEnds), TCaseName());

// ---- Batches: the window asks for the next few results ----------------------------------

struct TBatchCase {
    const char* Name;
    bool Filter;
    qint32 Overlap;
    // The amount Wanted grows by on each round, as a window showing a few results at a time would
    // ask.
    qsizetype Batch;
};

// With 10 per page, an overlap of 3 repeats three seen ids on each page, and EveryThirdLarge lets
// the filter keep only ids divisible by three.
const TBatchCase kBatchCases[] = {
    {"Unfiltered", false, 0, 4},
    {"Filtered", true, 0, 4},
    {"FilteredWithOverlappingPages", true, 3, 4},
    {"UnfilteredWithOverlappingPages", false, 3, 7},
    {"FilteredLargeBatch", true, 0, 25},
};

class Batches : public ::testing::TestWithParam<TBatchCase> {};

TEST_P(Batches, AskEachPageOnceInOrderAndYieldNoDuplicate) {
    const TBatchCase& test = GetParam();
    TFakeService service;
    service.Overlap = test.Overlap;
    service.Changes = EveryThirdLarge;
    // The session uses the fake service's page size, so its page numbers line up with the ids Ids
    // computes.
    TSearchSession session(Parameters(service.PerPage, test.Filter));

    TRun run;
    // Wanted grows by Batch until a Drive ends in anything but Enough; run keeps collecting pages
    // across all rounds.
    for (qsizetype wanted = test.Batch;; wanted += test.Batch) {
        Drive(session, service, wanted, run);
        if (run.Last.Step != TSearchStep::Enough)
            break;
        // A batch stops as soon as it has what it wants: the page just read was needed.
        EXPECT_GE(qsizetype(session.Results().size()), wanted);
        EXPECT_LT(qsizetype(session.Results().size()) - session.Parameters().PerPage, wanted);
    }
    EXPECT_EQ(run.Last.Step, TSearchStep::Exhausted) << run.Last.Reason.toStdString();
    // The default claims of 10 pages and 100 results end paging after page 10, even when
    // overlapping pages bring ids past 100.
    EXPECT_EQ(run.Pages, OneTo(10));

    // What the pages hold, in order, each photo once, through the filter.
    QStringList expected;
    std::set<qint64> seen;
    qint64 repeats = 0;
    // Replays pages 1..10: an id seen before counts as a repeat, and any other id is kept when no
    // filter is on or it is a multiple of three.
    for (qint32 page = 1; page <= 10; ++page)
        for (qint64 id : service.Ids(page)) {
            if (!seen.insert(id).second)
                ++repeats;
            else if (!test.Filter || id % 3 == 0)
                expected << QString::number(id);
        }
    EXPECT_EQ(IdsOf(session.Results()), expected);
    EXPECT_EQ(session.Duplicates(), repeats);
    // Filtered counts distinct photos the filter dropped; repeated ids count only as duplicates.
    EXPECT_EQ(session.Filtered(), test.Filter ? qint64(seen.size()) - expected.size() : 0);
}

INSTANTIATE_TEST_SUITE_P(Paging, Batches, ::testing::ValuesIn(kBatchCases), TCaseName());

TEST(Batches, WaitWhileAPageIsBeingFetched) {
    TFakeService service;
    TSearchSession session(Parameters(10));
    // Once page 1 is outstanding, Next reports Waiting for that page instead of asking for it
    // again.
    ASSERT_EQ(session.Next(5).Step, TSearchStep::Request);
    const TNextStep waiting = session.Next(5);
    EXPECT_EQ(waiting.Step, TSearchStep::Waiting);
    EXPECT_EQ(waiting.Page, 1);
    const TPageOutcome outcome = session.Feed(1, service.Answer(1));
    // FirstAdded is the index of the first new result, 0 on an empty session; 10 results cover 5
    // wanted, while 11 wanted needs page 2.
    EXPECT_EQ(outcome.FirstAdded, 0);
    EXPECT_EQ(outcome.Added, 10);
    EXPECT_EQ(session.Next(5).Step, TSearchStep::Enough);
    EXPECT_EQ(session.Next(11).Page, 2);
}

// ---- Bad records and failed pages ---------------------------------------------------------

TEST(BadRecords, AreCountedWithTheirPageAndTheSearchGoesOn) {
    TFakeService service;
    service.Pages = QStringLiteral("3");
    service.Total = QStringLiteral("30");
    // The first photo of each page has no owner; the fifth one an impossible width.
    service.Changes = [](qint64 id) -> TAttributeChanges {
        // Ids 1, 11 and 21 lose their owner, and 5, 15 and 25 get a width past 2147483647: six
        // records skipped and 24 kept over three pages.
        if (id % 10 == 1)
            return {{"owner", std::nullopt}};
        if (id % 10 == 5)
            return {{"width_o", "1099511627776"}};
        return {};
    };
    TSearchSession session(Parameters(10));
    TRun run;
    Drive(session, service, kEverything, run);
    EXPECT_EQ(run.Pages, OneTo(3));
    EXPECT_EQ(session.Results().size(), 24u);
    ASSERT_EQ(session.Skipped(), 6);
    const std::vector<TSkippedPhoto>& skipped = session.SkippedPhotos();
    // Skipped records keep their page order: entry 2 is id 11 at index 0 of page 2, and entry 5 is
    // id 25 on page 3.
    EXPECT_EQ(skipped[2].Page, 2);
    EXPECT_EQ(skipped[2].Index, 0);
    EXPECT_EQ(skipped[2].ID, QStringLiteral("11"));
    EXPECT_EQ(skipped[2].Reason, QStringLiteral("photo 11 has no owner"));
    EXPECT_EQ(skipped[5].Page, 3);
    EXPECT_EQ(skipped[5].Reason,
              QStringLiteral("photo 25 has width_o \"1099511627776\", not a size from 1 to 2147483647"));
}

struct TFailureCase {
    const char* Name;
    QByteArray Answer; // empty: the fetch itself fails
    const char* Reason;
    int ServiceCode; // 0: not the service's refusal
};

// Each failure hits page 2 after page 1 was read, so every reason starts with the page; NotXml is
// matched only by prefix, since the parser's message follows it.
const TFailureCase kFailures[] = {
    {"ServiceRefuses", FailXml(105, "Service currently unavailable"),
     "page 2: the service refused the search: Service currently unavailable (code 105)", 105},
    {"NotXml", "Busy, try again later", "page 2: the answer is not XML (", 0},
    {"NoPhotos", "<rsp stat=\"ok\">\n</rsp>\n", "page 2: the answer has no photos element", 0},
    {"FetchFails", "", "page 2: connection refused", 0},
};

class FailedPage : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(FailedPage, StopsTheSearchUntilRetriedAndKeepsWhatCameBefore) {
    const TFailureCase& test = GetParam();
    TFakeService service;
    TSearchSession session(Parameters(10));
    TRun run;
    // Wanting 5 reads only page 1; asking for 15 then needs page 2.
    Drive(session, service, 5, run);
    ASSERT_EQ(session.Next(15).Page, 2);
    // Without an answer the fetch is given up through Abandon; otherwise the answer is accepted
    // for page 2 but is not Ok.
    if (test.Answer.isEmpty()) {
        EXPECT_TRUE(session.Abandon(2, QStringLiteral("connection refused")));
    } else {
        const TPageOutcome outcome = session.Feed(2, test.Answer);
        EXPECT_TRUE(outcome.Accepted);
        EXPECT_FALSE(outcome.Ok);
    }
    // Next is asked twice to show that the failure persists instead of leading to a new request.
    for (int ask = 0; ask < 2; ++ask) {
        const TNextStep next = session.Next(15);
        EXPECT_EQ(next.Step, TSearchStep::Failed);
        EXPECT_TRUE(next.Reason.startsWith(QLatin1String(test.Reason))) << next.Reason.toStdString();
    }
    // Only a stat="fail" answer leaves a service error behind, and its code is compared here.
    EXPECT_EQ(session.ServiceError() ? session.ServiceError()->Code : 0, test.ServiceCode);
    EXPECT_EQ(session.Results().size(), 10u);

    // The first Retry clears the failure and the service error, and a second finds nothing to
    // retry; page 2 is then asked for again, and its 10 new ids join the 10 kept without repeats.
    ASSERT_TRUE(session.Retry());
    EXPECT_FALSE(session.Retry());
    EXPECT_FALSE(session.ServiceError());
    const TNextStep again = session.Next(15);
    ASSERT_EQ(again.Step, TSearchStep::Request);
    EXPECT_EQ(again.Page, 2);
    EXPECT_TRUE(session.Feed(2, service.Answer(2)).Ok);
    EXPECT_EQ(IdsOf(session.Results()).size(), 20);
    EXPECT_EQ(session.Duplicates(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedPage, ::testing::ValuesIn(kFailures), TCaseName());

TEST(FeedingOutOfTurn, ChangesNothing) {
    TFakeService service;
    TSearchSession session(Parameters(10));
    // An answer fed before any request, or for a page other than the one awaited, is refused and
    // leaves the session waiting.
    EXPECT_FALSE(session.Feed(1, service.Answer(1)).Accepted) << "nothing was asked for yet";
    ASSERT_EQ(session.Next(5).Page, 1);
    const TPageOutcome early = session.Feed(2, service.Answer(2));
    EXPECT_FALSE(early.Accepted);
    EXPECT_EQ(early.Reason, QStringLiteral("page 2 was not asked for: the search waits for page 1"));
    EXPECT_TRUE(session.IsWaiting());

    // A late answer to an abandoned request is dropped.
    EXPECT_FALSE(session.Abandon(2, QStringLiteral("cancelled")));
    // Abandon accepts only the awaited page; after it, that page's answer is refused, no results
    // appear, and the reason names the page.
    EXPECT_TRUE(session.Abandon(1, QStringLiteral("cancelled")));
    EXPECT_FALSE(session.Feed(1, service.Answer(1)).Accepted);
    EXPECT_TRUE(session.Results().empty());
    EXPECT_EQ(session.Reason(), QStringLiteral("page 1: cancelled"));
}

TEST(ServiceAnswersAnotherPage, EndsTheSearchWithoutRepeats) {
    TFakeService service;
    service.Pages = QStringLiteral("5");
    service.Total = QStringLiteral("50");
    TSearchSession session(Parameters(10));
    TRun run;
    Drive(session, service, 5, run);
    // Asked for page 2, the service sends page 1 again, as it does past its end.
    ASSERT_EQ(session.Next(15).Page, 2);
    // Page 1's answer fed as page 2 is Ok but adds nothing, since all 10 ids are duplicates; the
    // session then ends as Exhausted and names the mismatch.
    const TPageOutcome outcome = session.Feed(2, service.Answer(1));
    EXPECT_TRUE(outcome.Ok);
    EXPECT_EQ(outcome.Added, 0);
    EXPECT_EQ(outcome.Duplicates, 10);
    const TNextStep next = session.Next(15);
    EXPECT_EQ(next.Step, TSearchStep::Exhausted);
    EXPECT_EQ(next.Reason, QStringLiteral("the service answered page 1 when asked for page 2"));
}

} // namespace
