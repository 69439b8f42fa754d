/*
 * A state machine that turns a search into one page request at a time and folds each answer into
 * deduplicated, filtered results. Next decides from FState (Ready, Waiting, Exhausted, Failed)
 * whether to hand out the following page. Feed accepts only the answer for the page last
 * requested, merges it, and calls EndIfLast to decide whether the search is over. Abandon and Fail
 * move the session to Failed, and Retry steps FLastRequested back so the failed page is asked
 * again. FSeen holds every id met, including filtered ones, so a photo is counted once across
 * pages.
 */
#include "search/SearchSession.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

// Ceiling division: 4000 results at 32 per page give 125 pages, and 4001 give 126. PerPage is at
// least 1 because the constructor clamps it.
qint64 PagesFor(qint64 Results, qint64 PerPage) {
    // Written so that a total near INT64_MAX cannot overflow.
    return Results / PerPage + (Results % PerPage != 0 ? 1 : 0);
}

QString Encoded(const QString& Text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(Text));
}

} // namespace

TSearchSession::TSearchSession(TSearchParameters Parameters) : FParameters(std::move(Parameters)) {
    // The service caps the page size; asking for more would make the pages it
    // sends differ from the pages this session counts.
    FParameters.PerPage = std::clamp<qint32>(FParameters.PerPage, 1, MaxPerPage);
    FParameters.MinWidth = std::max<qint32>(FParameters.MinWidth, 0);
    FParameters.MinHeight = std::max<qint32>(FParameters.MinHeight, 0);
    // A blank Text leaves the session Failed and not retryable from the start, so Next reports
    // Failed and no request is ever made.
    if (FParameters.Text.trimmed().isEmpty())
        Fail(QStringLiteral("there is nothing to search for"));
}

QString TSearchSession::PageURL(qint32 Page) const {
    QString host = FParameters.RestHost;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    QString url =
        host + QStringLiteral(
                   "/services/rest/?method=flickr.photos.search&format=rest&extras=url_o,url_l,url_m,url_s");
    // The credit extras extend the same list, for example
    // extras=url_o,url_l,url_m,url_s,license,owner_name.
    if (FParameters.CreditExtras)
        url += QStringLiteral(",license,owner_name");
    url += QStringLiteral("&api_key=") + Encoded(FParameters.ApiKey) + QStringLiteral("&text=") +
           Encoded(FParameters.Text) + QStringLiteral("&page=") + QString::number(Page) +
           QStringLiteral("&per_page=") + QString::number(FParameters.PerPage) + QStringLiteral("&sort=") +
           Encoded(FParameters.Sort);
    // Without licence ids the parameter is left out entirely. Ids 4, 5, 6 give &license=4,5,6, in
    // the order given.
    if (!FParameters.Licences.isEmpty()) {
        QStringList ids;
        for (const int id : FParameters.Licences)
            ids << QString::number(id);
        url += QStringLiteral("&license=") + ids.join(QLatin1Char(','));
    }
    return url;
}

TAnswerLimits TSearchSession::AnswerLimits() const {
    TAnswerLimits limits;
    // An answer is read for at most one page's worth of photos; extra photo elements are counted
    // as ignored rather than taken.
    limits.MaxPhotos = FParameters.PerPage;
    return limits;
}

qint32 TSearchSession::LastPage() const {
    // Pages whose first result lies past the distinct ones only repeat them.
    qint64 last = PagesFor(DistinctResults, FParameters.PerPage);
    // Before any answer, only the distinct-results cap applies: at 100 per page, that is 40. After
    // an answer, the smallest of that cap, the pages the total implies and the pages the service
    // claims is used; a total of 250 gives 3.
    if (FAnswered)
        last = std::min({last, PagesFor(FTotal, FParameters.PerPage), FServicePages});
    return qint32(last);
}

// Enough takes precedence over every state, even Waiting or Failed, once Wanted results are held.
TNextStep TSearchSession::Next(qsizetype Wanted) {
    if (qsizetype(FResults.size()) >= Wanted)
        return {TSearchStep::Enough, 0, {}, {}};
    switch (FState) {
    case TState::Waiting:
        return {TSearchStep::Waiting, FLastRequested, {}, {}};
    case TState::Exhausted:
        return {TSearchStep::Exhausted, 0, {}, FReason};
    case TState::Failed:
        return {TSearchStep::Failed, FLastRequested, {}, FReason};
    case TState::Ready:
        break;
    }
    // Reached only from Ready. The counter advances before the request is handed out, so a second
    // Next returns Waiting for the same page instead of a new request.
    const qint32 page = FLastRequested + 1;
    FLastRequested = page;
    FState = TState::Waiting;
    return {TSearchStep::Request, page, PageURL(page), {}};
}

TPageOutcome TSearchSession::Feed(qint32 Page, const QByteArray& Body) {
    // A late answer to an abandoned request is not worth reading.
    if (FState != TState::Waiting || Page != FLastRequested)
        return Feed(Page, TServiceAnswer());
    // A stale page's default answer still goes to the other overload, which rejects it without
    // changing state.
    return Feed(Page, ReadServiceAnswer(Body, AnswerLimits()));
}

TPageOutcome TSearchSession::Feed(qint32 Page, TServiceAnswer Answer) {
    TPageOutcome outcome;
    outcome.Page = Page;
    // Nothing changes here: Accepted stays false and the session keeps waiting for its page.
    if (FState != TState::Waiting || Page != FLastRequested) {
        outcome.Reason =
            FState == TState::Waiting
                ? QStringLiteral("page %1 was not asked for: the search waits for page %2")
                      .arg(Page)
                      .arg(FLastRequested)
                : QStringLiteral("page %1 was not asked for: the search waits for no page").arg(Page);
        return outcome;
    }
    outcome.Accepted = true;
    // A failed page adds nothing. FRetryable is set after Fail because Fail clears it, and the
    // service's own error is kept for ServiceError().
    if (!Answer.Ok) {
        outcome.Reason = Answer.Reason;
        Fail(QStringLiteral("page %1: %2").arg(Page).arg(Answer.Reason));
        FServiceError = Answer.ServiceError;
        FRetryable = true;
        return outcome;
    }
    outcome.Ok = true;
    FAnswered = true;
    FTotal = Answer.Total;
    FServicePages = Answer.Pages;

    // FirstAdded marks where this page's results begin, so a caller can show just the range from
    // FirstAdded to FirstAdded + Added.
    outcome.FirstAdded = qsizetype(FResults.size());
    outcome.Skipped = qsizetype(Answer.Skipped.size());
    outcome.Ignored = Answer.Ignored;
    FIgnored += Answer.Ignored;
    // Skipped photos are tagged with the page they came from.
    for (TSkippedPhoto& skipped : Answer.Skipped) {
        skipped.Page = Page;
        FSkipped.push_back(std::move(skipped));
    }
    for (TFoundPhoto& photo : Answer.Photos) {
        // Checked before the filter, so that a photo filtered once and met again
        // counts as the repeat it is.
        if (FSeen.contains(photo.Detail.ID)) {
            ++outcome.Duplicates;
            continue;
        }
        FSeen.insert(photo.Detail.ID);
        if (FParameters.FilterBySize && !PassesFilter(photo.Detail)) {
            ++outcome.Filtered;
            continue;
        }
        FResults.push_back(std::move(photo));
    }
    outcome.Added = qsizetype(FResults.size()) - outcome.FirstAdded;
    FFiltered += outcome.Filtered;
    FDuplicates += outcome.Duplicates;
    // Set to Ready before EndIfLast, which may then turn it into Exhausted.
    FState = TState::Ready;
    EndIfLast(Page, Answer);
    return outcome;
}

// Only the page being waited for can be abandoned; any other page returns false with no change.
// Unlike a failure from Fail alone, this one is retryable.
bool TSearchSession::Abandon(qint32 Page, const QString& Reason) {
    if (FState != TState::Waiting || Page != FLastRequested)
        return false;
    Fail(QStringLiteral("page %1: %2").arg(Page).arg(Reason));
    FRetryable = true;
    return true;
}

bool TSearchSession::Retry() {
    if (FState != TState::Failed || !FRetryable)
        return false;
    // Nothing of the failed page was taken, so asking for it again cannot repeat a result.
    --FLastRequested;
    FState = TState::Ready;
    FReason.clear();
    FServiceError.reset();
    FRetryable = false;
    return true;
}

bool TSearchSession::PassesFilter(const TPhotoDetail& Photo) const {
    // A photo passes on its largest offered width and largest offered height, taken separately, so
    // the width of one size and the height of another may combine.
    const qint32 width = std::max({Photo.WidthO, Photo.WidthL, Photo.WidthM, Photo.WidthS});
    const qint32 height = std::max({Photo.HeightO, Photo.HeightL, Photo.HeightM, Photo.HeightS});
    return width >= FParameters.MinWidth && height >= FParameters.MinHeight;
}

// Every failure starts as not retryable; callers that allow a retry set FRetryable afterwards.
void TSearchSession::Fail(QString Reason) {
    FState = TState::Failed;
    FReason = std::move(Reason);
    FRetryable = false;
}

// Checks run in order: an empty page, a page number the service did not echo, then reaching
// LastPage. For example, at 100 per page with a total of 250 and 3 service pages, page 3 ends with
// "every page of the 250 results has been read".
void TSearchSession::EndIfLast(qint32 Page, const TServiceAnswer& Answer) {
    QString reason;
    if (Answer.PhotoElements() == 0) {
        reason = FTotal == 0 && FResults.empty() ? QStringLiteral("the service found no photos")
                                                 : QStringLiteral("the service has no more results "
                                                                  "(page %1 came back empty)")
                                                       .arg(Page);
    } else if (Answer.Page != Page) {
        // The service answers a page past its end with another page: what
        // follows would only repeat it.
        reason =
            QStringLiteral("the service answered page %1 when asked for page %2").arg(Answer.Page).arg(Page);
    } else if (Page >= LastPage()) {
        const qint64 byTotal = PagesFor(FTotal, FParameters.PerPage);
        // When neither the total nor the service's page count is what limits, the distinct-results
        // cap ended the search: a total of 10000 at 100 per page with 100 service pages stops at
        // page 40.
        if (FTotal == 0)
            reason = QStringLiteral("the service reports no results");
        else if (byTotal <= FServicePages && Page >= byTotal)
            reason = QStringLiteral("every page of the %1 results has been read").arg(FTotal);
        else if (Page >= FServicePages)
            reason = QStringLiteral("every one of the %1 pages the service reports has been read")
                         .arg(FServicePages);
        else
            reason = QStringLiteral("the service gives no more than %1 distinct results per search")
                         .arg(DistinctResults);
    }
    // No reason means more pages may follow, and the session stays Ready.
    if (reason.isEmpty())
        return;
    FState = TState::Exhausted;
    FReason = reason;
}
