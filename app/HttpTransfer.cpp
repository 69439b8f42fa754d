#include "app/HttpTransfer.h"

#include "net/PartFile.h"
#include "platform/BuildVersion.h"
#include "platform/OrvoExceptions.h"

#include <QCoreApplication>
#include <QPointer>

TTransferResult FetchPicture(TTransferGroup& Group, const QString& URL, const QString& FileName,
                             TTransferPriority Priority) {
    QPointer<TTransfer> transfer =
        Group.Start(TTransferRequest(URL, FileName, Priority, TTransferKind::Picture));
    // The end comes as a queued event, as do the handlers that run meanwhile
    // (Stop cancels the group). A handler may start a transfer of its own and
    // wait for it in turn: the state, not a signal, says when this one is over.
    while (transfer && !transfer->IsFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!transfer) {
        // Only the group's end takes its transfers away: the window is going.
        TTransferResult gone;
        gone.Outcome = TTransferOutcome::Cancelled;
        gone.Failure = TTransferFailure::Cancelled;
        gone.Reason = QStringLiteral("cancelled");
        gone.Url = URL;
        gone.TargetFile = FileName;
        return gone;
    }
    TTransferResult result = transfer->Result();
    delete transfer.data();
    return result;
}

void ConfigureTransfers(TTransferEngine& Engine, const QString& RestHost, const QString& ImageHostPattern,
                        int Parallel, const QString& CaFile) {
    QList<TTransferEndpoint> endpoints;
    for (const QString& address : {RestHost, ImageHostPattern})
        if (const TTransferEndpoint endpoint = TTransferEndpoint::FromUrl(address); endpoint.IsValid())
            endpoints << endpoint;
    Engine.SetEndpoints(endpoints);
    Engine.SetParallelTransfers(Parallel);
    Engine.SetCaFile(CaFile);
    Engine.SetUserAgent(QStringLiteral("Framehaul/" FRAMEHAUL_VERSION_TEXT));
}

void WriteFileAtomically(const QString& FileName, const QByteArray& Data) {
    // The transfers' own temporary file, not QSaveFile: that one misses a write
    // that fails while it closes (a full disk), puts the cut file in place and
    // calls the copy a success, and its other errors say "Unknown error".
    TPartFile part;
    QString error;
    if (!part.Create(FileName, error) || !part.Write(Data.constData(), std::size_t(Data.size()), error) ||
        !part.Commit(error))
        throw EFileError(error);
}
