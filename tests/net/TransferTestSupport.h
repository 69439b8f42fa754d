#pragma once

#include "PhotoServiceProcess.h"
#include "net/TransferEngine.h"

#include <QStringList>

#include <gtest/gtest.h>

// One plain-HTTP photo service for the whole test program.
TPhotoServiceProcess& NetService();

// The engine options that let transfers reach Service (its address is local).
TTransferEngineOptions OptionsFor(const TPhotoServiceProcess& Service, int Parallel = 6);

// Limits that keep retries quick: backoff of a few milliseconds, Retry-After capped at CapMs.
TTransferLimits QuickLimits(TTransferKind Kind, int RetryAfterCapMs = 100);

// Image URLs of one search answer of Service: the sizes in Extras ("url_s", "url_o"), in answer order.
QStringList ImageUrls(const TPhotoServiceProcess& Service, const QString& Extra, int Count, int Page = 1);
QString SearchPath(int PerPage, const QString& Extras);
// The path and query of a URL, as TPhotoServiceProcess::Get takes it.
QString PathOf(const QString& Url);

// Waits (up to TimeoutMs) for the transfer's Finished and gives its result; a
// failed result with Reason "no Finished" when it did not come. Deletes the
// transfer afterwards unless a group owns it.
TTransferResult WaitFinished(TTransfer* Transfer, int TimeoutMs = 20000);

// Temporary files of transfers left in Folder.
QStringList PartFiles(const QString& Folder);
QByteArray FileBytes(const QString& Path);
void WriteFile(const QString& Path, const QByteArray& Bytes);

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// Prints results readably in assertion messages.
std::string Describe(const TTransferResult& Result);
