/*
 * Streams a body into a uniquely named file beside its target and puts it in place with one
 * rename, so the target never holds a partial body. Create must succeed before Write or Rewind.
 * Commit closes and renames; Discard, Abandon and the destructor remove the part file. An empty
 * FPartPath means no part file exists, and an FHandle of -1 means none is open.
 */
#include "net/PartFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

QString SystemErrorText(int Error) {
    char buffer[256] = {};
    // The GNU strerror_r gives either its buffer or a static text.
    return QString::fromLocal8Bit(strerror_r(Error, buffer, sizeof buffer));
}

TPartFile::~TPartFile() {
    Discard();
}

bool TPartFile::Create(const QString& Target, QString& Error) {
    Discard();
    const QByteArray target = QFile::encodeName(Target);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Up to 100 random six-character suffixes are tried. Only a name that already exists (EEXIST)
    // leads to another try; any other error ends at once.
    for (int tries = 0; tries < 100; ++tries) {
        QByteArray path = target + ".part-";
        for (int i = 0; i < 6; ++i)
            path += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        // 0666 minus the umask, as any file the user saves; O_EXCL keeps two transfers apart.
        const int handle = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle >= 0) {
            FTarget = Target;
            FPartPath = QFile::decodeName(path);
            FHandle = handle;
            return true;
        }
        if (errno != EEXIST) {
            Error = QStringLiteral("Cannot create a file in %1: %2")
                        .arg(QFileInfo(Target).absolutePath(), SystemErrorText(errno));
            return false;
        }
    }
    Error = QStringLiteral("Cannot create a file in %1: %2")
                .arg(QFileInfo(Target).absolutePath(), SystemErrorText(EEXIST));
    return false;
}

bool TPartFile::Write(const char* Data, std::size_t Size, QString& Error) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call (EINTR) is simply repeated.
    while (Size > 0) {
        const ssize_t written = ::write(FHandle, Data, Size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Error = QStringLiteral("Cannot write %1: %2").arg(FPartPath, SystemErrorText(errno));
            return false;
        }
        Data += written;
        Size -= std::size_t(written);
    }
    return true;
}

bool TPartFile::Rewind(QString& Error) {
    // Truncating alone would leave the offset at the old end, so the next write would leave a gap
    // of zeros before it. Both steps are needed to make the file empty at offset 0.
    if (::ftruncate(FHandle, 0) != 0 || ::lseek(FHandle, 0, SEEK_SET) != 0) {
        Error = QStringLiteral("Cannot write %1: %2").arg(FPartPath, SystemErrorText(errno));
        return false;
    }
    return true;
}

bool TPartFile::Close(QString& Error) {
    // A handle of -1 with a path still set is a file closed earlier, which counts as success. With
    // no path, Create never succeeded or the file is already gone.
    if (FHandle < 0) {
        // Closed already, or never made.
        if (FPartPath.isEmpty())
            Error = QStringLiteral("Cannot save %1: no file was written").arg(FTarget);
        return !FPartPath.isEmpty();
    }
    // A network file system may report a failed write only when the file closes.
    const int closed = ::close(FHandle);
    // Cleared before the check, so the Discard below only unlinks the path.
    FHandle = -1;
    if (closed != 0) {
        Error = QStringLiteral("Cannot write %1: %2").arg(FPartPath, SystemErrorText(errno));
        Discard();
        return false;
    }
    return true;
}

bool TPartFile::Commit(QString& Error) {
    if (!Close(Error))
        return false;
    if (::rename(QFile::encodeName(FPartPath).constData(), QFile::encodeName(FTarget).constData()) != 0) {
        Error = QStringLiteral("Cannot save %1: %2").arg(FTarget, SystemErrorText(errno));
        Discard();
        return false;
    }
    // The part file now carries the target's name; clearing the path keeps Discard and the
    // destructor from unlinking the committed file.
    FPartPath.clear();
    return true;
}

int TPartFile::Abandon() {
    if (!FPartPath.isEmpty()) {
        ::unlink(QFile::encodeName(FPartPath).constData());
        FPartPath.clear();
    }
    // Handed over unclosed: from here the caller owns the descriptor.
    const int handle = FHandle;
    FHandle = -1;
    return handle;
}

void TPartFile::Discard() {
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (!FPartPath.isEmpty()) {
        ::unlink(QFile::encodeName(FPartPath).constData());
        FPartPath.clear();
    }
}
