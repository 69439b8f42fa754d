#pragma once

#include "net/BodyCheck.h"
#include "net/TransferEngine.h"

#include <QByteArray>
#include <QString>

// What one attempt of a transfer came to, as libcurl and the answer left it.
struct TAttemptFacts {
    int CurlCode = 0;          // a CURLcode; 0 when libcurl ended without error
    QString CurlText;          // libcurl's words for it
    QString Host;              // "host:port" as the URL gives them
    bool Picture = false;      // TTransferKind::Picture
    bool RequestSent = false;  // the attempt got past connecting
    bool NearDeadline = false; // the overall time limit has run out, or all but
    long Status = 0;           // of the final answer; 0 when none came
    QString StatusText;
    QByteArray Location;
    // Of a 2xx answer's body: a picture's check, an answer only for being empty.
    TBodyVerdict Body = TBodyVerdict::Picture;
};

struct TAttemptVerdict {
    TTransferFailure Failure = TTransferFailure::None;
    QString Reason;
    // Worth another attempt: connection failures, time-outs (but the overall
    // one), 5xx and 429, and bodies cut short.
    bool Retry = false;
};

TAttemptVerdict JudgeAttempt(const TAttemptFacts& Facts, const TTransferLimits& Limits);

// "30 s", "0.3 s": a limit as the reasons name it.
QString LimitText(std::chrono::milliseconds Limit);
