#include "net/OrvoWinInetDwnld.h"

#include "platform/OrvoExceptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <exception>
#include <memory>

TWinInetObj::TWinInetObj(QObject* Parent) : QThread(Parent) {}

TWinInetObj::~TWinInetObj() {
    FSession.Abort();
    wait();
}

void TWinInetObj::SetURL(const QString& Value) {
    // The service answers only the secure scheme today, so "https://" is as good as "http://".
    if (Value.length() < 5 ||
        !(Value.contains(QLatin1String("http://")) || Value.contains(QLatin1String("https://"))))
        throw EOrvoError(QStringLiteral("Invalid URL address"));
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
    auto worker = std::make_unique<TWinInetObj>();
    worker->UserAgent = QStringLiteral("IEXPLORE");
    worker->SetURL(URL);
    worker->start();
    bool aborted = false;
    while (!worker->DownloadEnded) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (AbortRequest && *AbortRequest && !aborted) {
            aborted = true;
            worker->Abort();
        }
        // Sleeps until the worker ends, but no longer than the user would notice.
        // A worker that is not running without having ended never started (no
        // thread could be created): waiting for it would never end.
        if (worker->wait(QDeadlineTimer(10)) && !worker->DownloadEnded)
            return false;
    }
    if (worker->FatalException())
        std::rethrow_exception(worker->FatalException());
    if (aborted)
        return false;
    Text = QString::fromLatin1(worker->Data());
    return worker->DownloadCompleate;
}
