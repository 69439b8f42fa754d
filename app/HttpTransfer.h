#pragma once

#include "net/TransferEngine.h"

#include <QByteArray>
#include <QString>

// Fetches the picture at URL into FileName as a transfer of Group (whose Cancel
// ends it) and waits for its end while the window goes on handling its events,
// so that Stop and the other handlers work during the wait. The engine streams
// the body into a temporary file next to FileName and renames it over FileName
// only once it is whole and a picture: after a failure or a cancel an existing
// file of that name is as it was, and no temporary file is left. Only a 2xx
// answer counts; redirects are not followed.
TTransferResult FetchPicture(TTransferGroup& Group, const QString& URL, const QString& FileName,
                             TTransferPriority Priority);

// Points the program's engine at the service the settings name: the REST host
// and the image host pattern are the addresses it may reach on this machine or
// the local network; Parallel transfers at most at once; CaFile the
// certificate authorities to trust (empty: the system's).
void ConfigureTransfers(TTransferEngine& Engine, const QString& RestHost, const QString& ImageHostPattern,
                        int Parallel, const QString& CaFile);

// Writes Data as the whole file: the file appears under its name only when
// complete, and a file of that name stays as it was until then. Raises
// EFileError with the system's reason when it cannot be written.
void WriteFileAtomically(const QString& FileName, const QByteArray& Data);
