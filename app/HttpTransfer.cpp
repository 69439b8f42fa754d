#include "app/HttpTransfer.h"

#include "net/PartFile.h"
#include "platform/BuildVersion.h"
#include "platform/OrvoExceptions.h"

#include <QFile>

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

void CopyFileAtomically(const QString& Source, const QString& FileName, const TBeforeCommit& BeforeCommit) {
    QFile source(Source);
    if (!source.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(Source, source.errorString()));
    // The transfers' own temporary file, not QSaveFile: that one misses a write
    // that fails while it closes (a full disk), puts the cut file in place and
    // calls the copy a success, and its other errors say "Unknown error".
    TPartFile part;
    QString error;
    if (!part.Create(FileName, error))
        throw EFileError(error);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(block.data(), block.size());
        if (read < 0)
            throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(Source, source.errorString()));
        if (read == 0)
            break;
        if (!part.Write(block.constData(), std::size_t(read), error))
            throw EFileError(error);
    }
    if (BeforeCommit) {
        if (!part.Close(error))
            throw EFileError(error);
        if (const QString refused = BeforeCommit(part.PartPath(), FileName); !refused.isEmpty())
            throw EFileError(refused); // the part file goes with `part`
    }
    if (!part.Commit(error))
        throw EFileError(error);
}
