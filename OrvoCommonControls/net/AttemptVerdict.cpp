/*
 * Turns the facts of one transfer attempt into a verdict: the kind of failure, a message and
 * whether a retry may help. JudgeAttempt checks the libcurl code, then a redirect, the HTTP status
 * and the body verdict, stopping at the first that fails. Only a fully successful attempt gets the
 * default verdict.
 */
#include "net/AttemptVerdict.h"

#include <curl/curl.h>

QString LimitText(std::chrono::milliseconds Limit) {
    // Whole seconds print without a fraction, others with one decimal: 30000 ms gives "30 s", 1500
    // ms gives "1.5 s".
    if (Limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(Limit.count() / 1000);
    return QStringLiteral("%1 s").arg(double(Limit.count()) / 1000.0, 0, 'f', 1);
}

namespace {

TAttemptVerdict Verdict(TTransferFailure Failure, const QString& Reason, bool Retry = false) {
    return TAttemptVerdict{Failure, Reason, Retry};
}

// The verdict follows from the libcurl code alone, except for a timeout, which also weighs whether
// the request went out, and a cut-short body, which depends on Picture.
TAttemptVerdict JudgeCurlError(const TAttemptFacts& Facts, const TTransferLimits& Limits) {
    const QString& host = Facts.Host;
    const QString& text = Facts.CurlText;
    switch (CURLcode(Facts.CurlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
        // libcurl's clock and the engine's differ by a little: an attempt that
        // sent its request, or ended at the deadline, met the overall limit.
        if (Limits.TotalTimeout.count() > 0 && (Facts.RequestSent || Facts.NearDeadline))
            return Verdict(
                TTransferFailure::Timeout,
                QStringLiteral("no complete answer within %1").arg(LimitText(Limits.TotalTimeout)));
        // Otherwise the deadline came while connecting, which the connect limit governs; of the
        // two timeouts only this one is retried.
        return Verdict(
            TTransferFailure::Timeout,
            QStringLiteral("no connection to %1 within %2").arg(host, LimitText(Limits.ConnectTimeout)),
            true);
    case CURLE_COULDNT_CONNECT:
        return Verdict(TTransferFailure::Connection,
                       QStringLiteral("Cannot connect to %1: %2").arg(host, text), true);
    // The message drops a port from Host: "example.com:443" gives "example.com".
    case CURLE_COULDNT_RESOLVE_HOST:
        // A name that is not found now will not be found in a second either.
        return Verdict(TTransferFailure::Connection,
                       QStringLiteral("Cannot find the server %1").arg(host.section(QLatin1Char(':'), 0, 0)));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Verdict(TTransferFailure::Connection, QStringLiteral("Cannot find the proxy: %1").arg(text));
    // A body cut short counts against the picture when a picture was fetched, otherwise against
    // the connection; either way it is retried.
    case CURLE_PARTIAL_FILE:
        return Verdict(Facts.Picture ? TTransferFailure::Body : TTransferFailure::Connection,
                       BodyVerdictReason(TBodyVerdict::CutShort), true);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return Verdict(TTransferFailure::Connection,
                       QStringLiteral("the connection to %1 broke off: %2").arg(host, text), true);
    // Certificate and TLS failures are not retried.
    case CURLE_PEER_FAILED_VERIFICATION:
        return Verdict(TTransferFailure::Tls,
                       QStringLiteral("the certificate of %1 was refused: %2").arg(host, text));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return Verdict(TTransferFailure::Tls,
                       QStringLiteral("no secure connection to %1: %2").arg(host, text));
    case CURLE_TOO_MANY_REDIRECTS:
        return Verdict(TTransferFailure::Redirect,
                       QStringLiteral("more than %1 redirects").arg(Limits.MaxRedirects));
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Verdict(TTransferFailure::BadRequest,
                       QStringLiteral("only http and https addresses are fetched: %1").arg(text));
    // Any other code is a connection failure with libcurl's own text and no retry.
    default:
        return Verdict(TTransferFailure::Connection, text);
    }
}

} // namespace

TAttemptVerdict JudgeAttempt(const TAttemptFacts& Facts, const TTransferLimits& Limits) {
    if (Facts.CurlCode != CURLE_OK)
        return JudgeCurlError(Facts, Limits);
    // A 3xx is a redirect only when it has a Location. One without falls to the status check below
    // and is not retried.
    if (Facts.Status >= 300 && Facts.Status < 400 && !Facts.Location.isEmpty()) {
        const QString target = QString::fromLatin1(Facts.Location);
        if (Facts.Picture)
            return Verdict(
                TTransferFailure::Redirect,
                QStringLiteral("the picture's server sent a redirect to %1; pictures are not fetched "
                               "through redirects")
                    .arg(target));
        return Verdict(TTransferFailure::Redirect,
                       QStringLiteral("the service sent a redirect to %1").arg(target));
    }
    // trimmed drops the trailing space when StatusText is empty, as in "the service answered 404".
    // Only 429 and 5xx are retried.
    if (Facts.Status < 200 || Facts.Status >= 300)
        return Verdict(
            TTransferFailure::HttpStatus,
            QStringLiteral("the service answered %1 %2").arg(Facts.Status).arg(Facts.StatusText).trimmed(),
            Facts.Status == 429 || Facts.Status >= 500);
    // Of the body verdicts only CutShort is retried.
    if (Facts.Body != TBodyVerdict::Picture)
        return Verdict(TTransferFailure::Body, BodyVerdictReason(Facts.Body),
                       Facts.Body == TBodyVerdict::CutShort);
    return TAttemptVerdict{};
}
