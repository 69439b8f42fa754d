#include "app/HttpTransfer.h"

#include "net/PartFile.h"
#include "platform/BuildVersion.h"
#include "platform/OrvoExceptions.h"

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
