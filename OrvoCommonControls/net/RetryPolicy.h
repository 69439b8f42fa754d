#pragma once

#include <QByteArray>
#include <QDateTime>

#include <chrono>
#include <optional>

// How long an answer's Retry-After asks to wait: delay-seconds or an HTTP date
// (IMF-fixdate, RFC 850 or asctime form), counted from Now; a date in the past
// is no wait. Nothing for a value that is neither.
std::optional<std::chrono::milliseconds> ParseRetryAfter(QByteArray Value, const QDateTime& Now);

// The wait before retry number Retry (1 for the first): exponential from Base,
// at most Max, with jitter: Random (0..1) picks a point in [d/2, d], so that
// clients that failed together do not come back together.
std::chrono::milliseconds RetryBackoff(int Retry, std::chrono::milliseconds Base,
                                       std::chrono::milliseconds Max, double Random);
