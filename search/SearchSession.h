#pragma once

#include "search/ServiceAnswer.h"
#include "search/ServiceDefaults.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// What a search is made of, taken once when it starts.
struct TSearchParameters {
    QString Text;
    QString Sort; // a service sort code (SortCode()); empty: the service's own order
    bool FilterBySize = false;
    qint32 MinWidth = 0; // inclusive, compared with the largest size offered
    qint32 MinHeight = 0;
    qint32 PerPage = 32; // brought into 1..TSearchSession::MaxPerPage
    QString ApiKey = ServiceDefaults::ApiKey;
    QString RestHost = ServiceDefaults::RestHost; // scheme and host; the path is fixed
    // Only photos under one of these licence ids (LicenceIds()); empty: any
    // licence, and the request is as it was before licences were known.
    QList<int> Licences;
    // Asks for the extras a credit needs (licence id and owner's name) as well.
    bool CreditExtras = false;
};

// What a front end should do next to have the results it wants.
enum class TSearchStep {
    Enough,    // the results are there
    Request,   // fetch Url and Feed() its body as Page
    Waiting,   // Page is being fetched; Feed() or Abandon() it first
    Exhausted, // there is no more to fetch (Reason says why)
    Failed,    // the last page failed (Reason); Retry() asks for it again
};

struct TNextStep {
    TSearchStep Step = TSearchStep::Enough;
    qint32 Page = 0; // Request, Waiting
    QString Url;     // Request
    QString Reason;  // Exhausted, Failed
};

// What one fed page did to the session.
struct TPageOutcome {
    qint32 Page = 0;
    bool Accepted = false;    // false when the page was not the one being fetched: nothing changed
    bool Ok = false;          // the answer was usable
    QString Reason;           // why not, when fed but not Ok
    qsizetype FirstAdded = 0; // index in Results() of the first new result
    qsizetype Added = 0;
    qsizetype Filtered = 0;
    qsizetype Skipped = 0;
    qsizetype Duplicates = 0;
    qsizetype Ignored = 0;
};

// One search as a value that the window and the command-line program share. It
// does no I/O: it says which page to fetch, and takes the answer's bytes back.
// Pages are asked for one at a time, in order, each at most once (a page whose
// fetch failed is asked again only on Retry()), and never past what the answer's
// total allows nor past the 4000 distinct results the service gives a query.
//
//     TSearchSession session(parameters);
//     for (TNextStep next = session.Next(wanted); next.Step == TSearchStep::Request;
//          next = session.Next(wanted))
//         session.Feed(next.Page, fetch(next.Url));   // or Abandon(next.Page, reason)
//     ... session.Results(), session.Reason() ...
//
// Not thread-safe; ReadServiceAnswer() may run elsewhere and its result be fed.
class TSearchSession {
  public:
    // The service repeats results past this position, whatever its total says.
    static constexpr qint64 DistinctResults = 4000;
    static constexpr qint32 MaxPerPage = 500;

    explicit TSearchSession(TSearchParameters Parameters);

    // As taken, with the page size brought into range.
    const TSearchParameters& Parameters() const { return FParameters; }
    // The request for one page, in the form the service documents; key, text and
    // sort percent-encoded.
    QString PageURL(qint32 Page) const;
    // The limits to read this session's answers with.
    TAnswerLimits AnswerLimits() const;

    // What to do to have Wanted results in all. A Request marks its page as asked.
    TNextStep Next(qsizetype Wanted);
    // The answer to the page being fetched.
    TPageOutcome Feed(qint32 Page, const QByteArray& Body);
    TPageOutcome Feed(qint32 Page, TServiceAnswer Answer);
    // The fetch of Page failed or was cancelled: the search stops with Reason.
    bool Abandon(qint32 Page, const QString& Reason);
    // After a failure, lets Next() ask for the failed page again.
    bool Retry();

    // Results that passed the filter, in the service's order, each photo once.
    const std::vector<TFoundPhoto>& Results() const { return FResults; }
    // The last answer's total and page count, as claimed (clamped); 0 before.
    qint64 Total() const { return FTotal; }
    qint64 ServicePages() const { return FServicePages; }
    // The last page that may be asked for, as far as known now.
    qint32 LastPage() const;
    // The page the next Request will be for.
    qint32 NextPage() const { return FLastRequested + 1; }
    qint32 PagesRequested() const { return FLastRequested; }

    qint64 Filtered() const { return FFiltered; }
    qint64 Skipped() const { return qint64(FSkipped.size()); }
    qint64 Duplicates() const { return FDuplicates; }
    qint64 Ignored() const { return FIgnored; }
    const std::vector<TSkippedPhoto>& SkippedPhotos() const { return FSkipped; }
    // Set while the search is failed, as the service said it.
    const std::optional<TServiceError>& ServiceError() const { return FServiceError; }

    bool IsWaiting() const { return FState == TState::Waiting; }
    bool IsExhausted() const { return FState == TState::Exhausted; }
    bool IsFailed() const { return FState == TState::Failed; }
    // Why the search is exhausted or failed; empty otherwise.
    QString Reason() const { return FReason; }

  private:
    enum class TState { Ready, Waiting, Exhausted, Failed };

    bool PassesFilter(const TPhotoDetail& Photo) const;
    void Fail(QString Reason);
    void EndIfLast(qint32 Page, const TServiceAnswer& Answer);

    TSearchParameters FParameters;
    TState FState = TState::Ready;
    QString FReason;
    bool FRetryable = false;
    qint32 FLastRequested = 0;
    bool FAnswered = false;
    qint64 FTotal = 0;
    qint64 FServicePages = 0;
    std::vector<TFoundPhoto> FResults;
    QSet<QString> FSeen; // ids of results and of filtered photos
    qint64 FFiltered = 0;
    qint64 FDuplicates = 0;
    qint64 FIgnored = 0;
    std::vector<TSkippedPhoto> FSkipped;
    std::optional<TServiceError> FServiceError;
};
