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

void WriteFileAtomically(const QString& FileName, const QByteArray& Data, const TBeforeCommit& BeforeCommit) {
    // The transfers' own temporary file, not QSaveFile: that one misses a write
    // that fails while it closes (a full disk), puts the cut file in place and
    // calls the copy a success, and its other errors say "Unknown error".
    TPartFile part;
    QString error;
    if (!part.Create(FileName, error) || !part.Write(Data.constData(), std::size_t(Data.size()), error))
        throw EFileError(error);
    if (BeforeCommit) {
        if (!part.Close(error))
            throw EFileError(error);
        if (const QString refused = BeforeCommit(part.PartPath(), FileName); !refused.isEmpty())
            throw EFileError(refused); // the part file goes with `part`
    }
    if (!part.Commit(error))
        throw EFileError(error);
}
