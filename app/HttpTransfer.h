#pragma once

#include "net/TransferEngine.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Points the program's engine at the service the settings name: the REST host
// and the image host pattern are the addresses it may reach on this machine or
// the local network; Parallel transfers at most at once; CaFile the
// certificate authorities to trust (empty: the system's).
void ConfigureTransfers(TTransferEngine& Engine, const QString& RestHost, const QString& ImageHostPattern,
                        int Parallel, const QString& CaFile);

// Copies Source as the whole file FileName, a block at a time, so that a large
// picture costs no more memory than a small one: the file appears under its
// name only when complete, and a file of that name stays as it was until then.
// Raises EFileError with the system's reason when Source cannot be read or the
// file cannot be written. BeforeCommit, when given, runs on the whole file
// (closed) before it takes its name; a reason it returns refuses the file
// (EFileError with it).
using TBeforeCommit = std::function<QString(const QString& PartFile, const QString& TargetFile)>;
void CopyFileAtomically(const QString& Source, const QString& FileName,
                        const TBeforeCommit& BeforeCommit = {});
