/*
 * Helpers for the transfer tests. They give access to one shared photo service, build engine
 * options and fast-retry limits aimed at it, pull image URLs out of its search answers, wait on
 * transfers, inspect files and find a loopback port with no listener. ImageUrls builds its request
 * with SearchPath and scrapes one size attribute from the answer; PathOf turns such a URL back
 * into the form the service's Get takes. WaitFinished deletes a transfer that has no parent, so
 * callers never free one themselves.
 */
#include "TransferTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs during this file's static initialization, so the registration happens without any test
// calling it; the bool exists only to give that call a place to run.
[[maybe_unused]] const bool Registered = RegisterSharedPhotoService(1000);

} // namespace

TPhotoServiceProcess& NetService() {
    return SharedPhotoService();
}

TTransferEngineOptions OptionsFor(const TPhotoServiceProcess& Service, int Parallel) {
    TTransferEngineOptions options;
    options.ParallelTransfers = Parallel;
    // A single endpoint taken from the service's base URL; Parallel sets how many transfers may
    // run at once.
    options.Endpoints = {TTransferEndpoint::FromUrl(Service.BaseUrl())};
    return options;
}

TTransferLimits QuickLimits(TTransferKind Kind, int RetryAfterCapMs) {
    // Starts from the kind's own limits and shortens only the backoff (10 to 40 ms) and the
    // Retry-After cap, so retry tests take milliseconds.
    TTransferLimits limits =
        Kind == TTransferKind::Answer ? TTransferLimits::ForAnswer() : TTransferLimits::ForPicture();
    limits.BackoffBase = std::chrono::milliseconds(10);
    limits.BackoffMax = std::chrono::milliseconds(40);
    limits.RetryAfterCap = std::chrono::milliseconds(RetryAfterCapMs);
    return limits;
}

QString SearchPath(int PerPage, const QString& Extras) {
    return QStringLiteral(
               "/services/rest/?method=flickr.photos.search&api_key=4b373f04ece9dc50b0cfd044eca27ae6"
               "&text=photo&page=1&per_page=%1&extras=%2")
        .arg(PerPage)
        .arg(Extras);
}

// The search path always asks for page 1, so this fetches Count*Page results and slices out the
// Page-th block: Count 5, Page 3 fetches 15 and keeps indexes 10 to 14. Photos that lack the
// requested size attribute give no match, so later URLs move forward.
QStringList ImageUrls(const TPhotoServiceProcess& Service, const QString& Extra, int Count, int Page) {
    const QByteArray answer = Service.Get(SearchPath(Count * Page, Extra));
    // Matches a leading blank, the attribute name, then the quoted value, e.g. ` url_s="..."`;
    // capture 1 is the value.
    const QRegularExpression attribute(QLatin1Char(' ') + Extra + QStringLiteral("=\"([^\"]+)\""));
    QStringList urls;
    QRegularExpressionMatchIterator it = attribute.globalMatch(QString::fromUtf8(answer));
    while (it.hasNext())
        urls << it.next().captured(1);
    return urls.mid((Page - 1) * Count, Count);
}

QString PathOf(const QString& Url) {
    const QUrl url(Url);
    return url.path(QUrl::FullyEncoded) +
           (url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyEncoded) : QString());
}

TTransferResult WaitFinished(TTransfer* Transfer, int TimeoutMs) {
    // An unparented transfer is deleted on every return from here; one with a parent is left to
    // that parent.
    const std::unique_ptr<TTransfer> owned(Transfer->parent() ? nullptr : Transfer);
    // Checking first avoids waiting for a Finished that was already emitted before the spy
    // existed.
    if (!Transfer->IsFinished()) {
        QSignalSpy finished(Transfer, &TTransfer::Finished);
        if (!finished.wait(TimeoutMs)) {
            // A default result stands for the timeout, with only Reason set.
            TTransferResult none;
            none.Reason = QStringLiteral("no Finished within %1 ms").arg(TimeoutMs);
            return none;
        }
    }
    return Transfer->Result();
}

QStringList PartFiles(const QString& Folder) {
    return QDir(Folder).entryList({QStringLiteral("*.part-*")}, QDir::Files | QDir::Hidden);
}

QByteArray FileBytes(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile file(Path);
    if (file.open(QIODevice::WriteOnly))
        file.write(Bytes);
}

int ClosedPort() {
    // Ask the system for a free port, then let it go: nothing listens there afterwards.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Stays 0 when bind or getsockname fails; binding port 0 lets the system choose, and
    // getsockname reads the choice back.
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

std::string Describe(const TTransferResult& Result) {
    // The name is picked by the Outcome's integer value, in this order.
    static const char* const kOutcomes[] = {"Succeeded", "Failed", "Cancelled"};
    return std::string(kOutcomes[int(Result.Outcome)]) + " (" + Result.Reason.toStdString() + "), HTTP " +
           std::to_string(Result.HttpStatus) + ", " + std::to_string(Result.Attempts) + " attempts, " +
           std::to_string(Result.Bytes) + " bytes";
}
