#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// GETs URL into Body on a worker thread while the window goes on handling its
// events (every few milliseconds, well within 250 ms), so that Stop and the
// other handlers work during the wait. Only a 2xx answer is a success: error
// statuses and redirects (which are not followed) fail, as does a transfer
// that Cancelled() ends. Body is empty after a failure.
bool HttpGet(const QString& URL, QByteArray& Body, const std::function<bool()>& Cancelled);

// Writes Data as the whole file: the file appears under its name only when
// complete. Raises EInOutError when it cannot be written.
void WriteFileAtomically(const QString& FileName, const QByteArray& Data);
