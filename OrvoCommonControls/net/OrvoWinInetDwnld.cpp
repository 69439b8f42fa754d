#include "net/OrvoWinInetDwnld.h"

#include "net/TransferEngine.h"
#include "platform/OrvoExceptions.h"

#include <QCoreApplication>

#include <exception>
#include <memory>

namespace {

void CheckURL(const QString& Value) {
    // The service answers only the secure scheme today, so "https://" is as good as "http://".
    if (Value.length() < 5 ||
        !(Value.contains(QLatin1String("http://")) || Value.contains(QLatin1String("https://"))))
        throw EOrvoError(QStringLiteral("Invalid URL address"));
}

} // namespace

TWinInetObj::TWinInetObj(QObject* Parent) : QThread(Parent) {}

TWinInetObj::~TWinInetObj() {
    FSession.Abort();
    wait();
}

void TWinInetObj::SetURL(const QString& Value) {
    CheckURL(Value);
    FUrl = Value;
}

void TWinInetObj::Execute() {
    DownloadEnded = false;
    FData.clear();
    try {
        FSession.UserAgent = UserAgent;
        const TCurlResult result = FSession.Get(FUrl, FData);
        if (result.Answered && !result.Aborted) {
            DownloadCompleate = true;
            if (FOnDownload)
                FOnDownload(this);
        }
    } catch (...) {
        // Nothing may leave a thread's body: the error waits for the side that reads the result.
        FFatalException = std::current_exception();
    }
    DownloadEnded = true;
}

bool FetchURLText(const QString& URL, QString& Text, const bool* AbortRequest) {
    Text.clear();
    CheckURL(URL);
    const auto stopped = [AbortRequest] { return AbortRequest && *AbortRequest; };
    // Deleting a transfer that has not finished cancels it: every way out of
    // the wait below ends the transfer.
    std::unique_ptr<TTransfer> transfer(TTransferEngine::Instance().Start(
        TTransferRequest(URL, QString(), TTransferPriority::Interactive, TTransferKind::Answer)));
    // The end comes as a queued event, and a handler that sets the stop request
    // runs as one: each round of events is followed by a look at both.
    while (!transfer->IsFinished()) {
        if (stopped())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (stopped())
        return false;
    const TTransferResult& result = transfer->Result();
    if (result.Succeeded()) {
        Text = QString::fromLatin1(result.Body);
        return true;
    }
    // A body failure of an answer is an empty 2xx answer (a short one fails as
    // a broken connection): it was read, and the caller says what is wrong with it.
    return result.Failure == TTransferFailure::Body;
}
