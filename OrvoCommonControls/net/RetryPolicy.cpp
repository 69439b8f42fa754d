#include "net/RetryPolicy.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <algorithm>

std::optional<std::chrono::milliseconds> ParseRetryAfter(QByteArray Value, const QDateTime& Now) {
    Value = Value.trimmed();
    if (Value.isEmpty())
        return std::nullopt;
    if (std::all_of(Value.begin(), Value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        bool ok = false;
        const qlonglong seconds = Value.size() > 12 ? -1 : Value.toLongLong(&ok);
        // A number too large for any sensible wait is still a long wait, not no wait.
        if (!ok || seconds < 0)
            return std::chrono::milliseconds(std::chrono::hours(24 * 365));
        return std::chrono::milliseconds(seconds * 1000);
    }
    // The day's name repeats what the date says (Qt would refuse a two-digit
    // year whose century makes it wrong), so it is dropped before parsing.
    QString text = QString::fromLatin1(Value).simplified();
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    text = comma >= 0 ? text.mid(comma + 1).trimmed() : text.mid(text.indexOf(QLatin1Char(' ')) + 1);
    const QLocale c = QLocale::c();
    QDateTime when;
    for (const char* format :
         {"dd MMM yyyy hh:mm:ss 'GMT'", "dd-MMM-yy hh:mm:ss 'GMT'", "MMM d hh:mm:ss yyyy"}) {
        when = c.toDateTime(text, QString::fromLatin1(format));
        if (when.isValid())
            break;
    }
    if (!when.isValid())
        return std::nullopt;
    when.setTimeZone(QTimeZone::utc());
    // The two-digit years of RFC 850 are read by Qt as 19xx; a date far in the
    // past would mean no wait, so they count from 2000 as every client does now.
    if (when.date().year() < 1970)
        when = when.addYears(100);
    const qint64 ms = Now.msecsTo(when);
    return std::chrono::milliseconds(std::max<qint64>(0, ms));
}

std::chrono::milliseconds RetryBackoff(int Retry, std::chrono::milliseconds Base,
                                       std::chrono::milliseconds Max, double Random) {
    using std::chrono::milliseconds;
    milliseconds delay = Base;
    for (int i = 1; i < Retry && delay < Max; ++i)
        delay *= 2;
    delay = std::min(delay, Max);
    Random = std::clamp(Random, 0.0, 1.0);
    return milliseconds(delay.count() / 2 + qint64(double(delay.count() - delay.count() / 2) * Random));
}
