#include "app/HttpTransfer.h"

#include "platform/CurlSession.h"
#include "platform/OrvoExceptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <memory>

bool HttpGet(const QString& URL, QByteArray& Body, const std::function<bool()>& Cancelled) {
    TCurlSession session;
    session.UserAgent = QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
    session.MaxRedirects = 0;
    TCurlResult result;
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = session.Get(URL, Body);
        done.store(true);
    }));
    worker->start();
    bool cancelled = false;
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!cancelled && Cancelled()) {
            session.Abort();
            cancelled = true;
        }
        worker->wait(QDeadlineTimer(20));
    }
    worker->wait();
    const bool ok = !cancelled && result.Complete && result.HttpStatus >= 200 && result.HttpStatus < 300;
    if (!ok)
        Body.clear();
    return ok;
}

void WriteFileAtomically(const QString& FileName, const QByteArray& Data) {
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(Data) != Data.size() || !file.commit())
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
}
