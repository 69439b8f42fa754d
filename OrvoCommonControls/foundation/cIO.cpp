/*
 * Implements the folder and file helpers on top of Qt's QDir, QFile, QFileInfo and QStandardPaths,
 * using std::filesystem only for copying. Paths are plain strings with "/" as delimiter: the
 * helpers in the anonymous namespace split them at the last "/" and build missing folder chains
 * recursively, and folder results go through Trail so that they end in "/". The ...Msg functions,
 * and StringToFile with ShowErrors, wrap the silent checks and report failures through the message
 * boxes of OrvoTPU. ListFilesOf collects the folders to scan and hands each one to ListFiles,
 * which filters that folder's name-sorted entries with the case-insensitive wildcard matcher.
 */
#include "foundation/cIO.h"

#include "platform/OrvoExceptions.h"
#include "foundation/OrvoTPU.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

const QChar Delimiter = QLatin1Char('/');

// Everything up to and including the last "/"; empty when there is none.
QString ParentPart(const QString& Path) {
    // With no "/" in Path, lastIndexOf gives -1, so left(0) yields the empty string; "a/b/c" gives
    // "a/b/".
    return Path.left(Path.lastIndexOf(Delimiter) + 1);
}

QString NamePart(const QString& Path) {
    // The same -1 makes mid(0) return the whole Path when it has no "/"; a trailed path gives an
    // empty name.
    return Path.mid(Path.lastIndexOf(Delimiter) + 1);
}

std::filesystem::path NativePath(const QString& Path) {
    // std::filesystem gets the bytes of QFile::encodeName, the local 8-bit encoding Qt itself uses
    // for file names.
    return std::filesystem::path(QFile::encodeName(Path).toStdString());
}

bool CreateFolderTree(const QString& Path) {
    if (Path.isEmpty())
        return false;
    QString folder = Path;
    // Every trailing "/" goes: "a/b//" names the folder a/b, not a/b/ itself.
    while (folder.size() > 1 && folder.endsWith(Delimiter))
        folder.chop(1);
    // Recursion stops at the root, or at the first ancestor that already exists.
    if (folder == QStringLiteral("/") || FolderExists(folder))
        return true;
    // The parent keeps its trailing "/" ("a/b" gives "a/"); the recursive call chops it back to
    // "a".
    const QString parent = ParentPart(folder);
    if (parent == folder)
        return true;
    // A relative name without "/" lives in the current directory, which exists.
    if (!parent.isEmpty() && !CreateFolderTree(parent))
        return false;
    // mkdir creates only the last level; the recursion above has already made every parent.
    return QDir().mkdir(folder);
}

// Case-insensitive wildcard match: "*" any run of characters, "?" one character.
bool MatchesMask(const QString& Name, const QString& Mask) {
    qsizetype n = 0;
    qsizetype m = 0;
    // Position of the last "*" seen in Mask, or -1 before any; starName is the Name position that
    // "*" was matched from.
    qsizetype starMask = -1;
    qsizetype starName = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == QLatin1Char('*')) {
            starMask = m++;
            starName = n;
        } else if (m < Mask.size() &&
                   (Mask[m] == QLatin1Char('?') || Mask[m].toCaseFolded() == Name[n].toCaseFolded())) {
            ++n;
            ++m;
        } else if (starMask >= 0) {
            // Let the last "*" swallow one more character and try again from there.
            m = starMask + 1;
            // Backtracking only to the most recent "*" is enough: an earlier "*" can never need to
            // match more. Example: "ab.txt" against "*.t?t" first tries an empty run, fails at
            // 'a', then grows the run until ".txt" lines up.
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == QLatin1Char('*'))
        ++m;
    // Name is used up; only trailing "*" may remain, so "abc" matches "abc**" but not "abc?".
    return m == Mask.size();
}

// Appends the files directly in Folder that match one of the masks, as full paths.
void ListFiles(const QString& Folder, const QStringList& MaskArray, QStringList& Result) {
    const QString folder = Trail(Folder);
    // Sorted by name, ignoring case, so that the result does not depend on the
    // order in which the file system happens to keep its entries.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        for (const QString& mask : MaskArray) {
            // Empty masks, as produced by ";;" or a trailing ";", never match; the first matching
            // mask adds the name once, so overlapping masks give no duplicates.
            if (!mask.isEmpty() && MatchesMask(name, mask)) {
                Result << folder + name;
                break;
            }
        }
    }
}

} // namespace

QString Trail(const QString& Path) {
    if (Path.isEmpty())
        throw EOrvoError(QStringLiteral("Empty path cannot be trailed."));
    return Path.endsWith(Delimiter) ? Path : Path + Delimiter;
}

bool FolderExists(const QString& Path, bool FollowLink) {
    // A trailing blank makes the result false even when a folder of that name exists.
    if (Path.isEmpty() || Path.endsWith(QLatin1Char(' ')))
        return false;
    const QFileInfo info(Path);
    if (FollowLink)
        return info.isDir();
    // A trailed path to a link resolves through the link; look at the link itself.
    QString linkPath = Path;
    while (linkPath.size() > 1 && linkPath.endsWith(Delimiter))
        linkPath.chop(1);
    // Both checks are needed: info.isDir() follows links, while isSymLink on the untrailed path
    // tells whether that folder is reached through one.
    return info.isDir() && !QFileInfo(linkPath).isSymLink();
}

int ForceFolder(const QString& Path) {
    ORVO_ASSERT(!Path.isEmpty(), "cIO");
    if (FolderExists(Path))
        return 0;
    // CreateFolderTree fails when any level cannot be made; levels created before the failure stay
    // in place.
    return CreateFolderTree(Path) ? 1 : -1;
}

int ForceFolderMsg(const QString& Path) {
    const int result = ForceFolder(Path);
    if (result == -1)
        MsgError(
            QStringLiteral("Cannot create folder: ") + Path +
            QStringLiteral("\r\nProbably you are trying to write to a folder to which you don't have write "
                           "permissions, or, the folder you want to create is invalid."));
    return result;
}

QString ExtractOnlyName(const QString& Path) {
    // This test runs on the whole Path, so a dot in a folder name alone still lets the name part
    // be cut.
    if (!Path.contains(QLatin1Char('.')))
        return Path;
    const QString name = NamePart(Path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name without extension below a folder whose name has a point: the whole name.
    return dot < 0 ? name : name.left(dot);
}

QString CorrectFileName(const QString& Text, QChar Replacement) {
    static const QString Forbidden = QStringLiteral("\"*/:<>?\\|");
    QString result = Text;
    for (QChar& ch : result) {
        // Each forbidden or control character becomes Replacement, so "a:b" becomes "a b" with the
        // default.
        if (ch.unicode() < 32 || Forbidden.contains(ch))
            ch = Replacement;
    }
    qsizetype first = 0;
    qsizetype last = result.size();
    // The trim drops everything up to and including code 32 at both ends, so a blank Replacement
    // at an edge disappears as well.
    while (first < last && result[first].unicode() <= 32)
        ++first;
    while (last > first && result[last - 1].unicode() <= 32)
        --last;
    return result.mid(first, last - first);
}

bool FileExistsMsg(const QString& FileName) {
    if (!FileName.isEmpty() && QFileInfo(FileName).isFile())
        return true;
    if (FileName.isEmpty())
        ShowMsg(QStringLiteral("No file specified!"));
    else
        ShowMsg(QStringLiteral("File \"") + FileName + QStringLiteral("\" does not exist"));
    return false;
}

qint64 FileSizeOf(const QString& FileName) {
    if (!FileExistsMsg(FileName))
        return -1;
    QFile file(FileName);
    // Opening checks that the file is readable; a file that exists but cannot be opened also gives
    // -1, with no message.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.size();
}

bool TestWriteAccess(const QString& Path) {
    // For a trailed folder ParentPart is the folder itself; a Path without any "/" has an empty
    // parent, for which FolderExists is false.
    if (!FolderExists(ParentPart(Path)))
        return false;
    const QFileInfo info(Path);
    const bool isFolder = info.isDir();
    // For a folder, a probe name inside it is created and deleted; for a file, the file itself is
    // tried.
    const QString probe = isFolder ? Trail(Path) + QStringLiteral("WriteAccessTest.DeleteMe") : Path;
    QFile file(probe);
    if (QFileInfo(probe).isFile())
        return file.open(QIODevice::ReadWrite); // no truncation: the file stays as it was
    // NewOnly: never take over a file that appeared in the meantime.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    file.remove();
    return true;
}

QString CannotWriteText(const QString& Path) {
    return QStringLiteral("Cannot write to \"") + Path +
           QStringLiteral("\" because you don't have necessary privileges or the drive is not ready!\r\n"
                          "\r\n"
                          "You can try to:\r\n"
                          " * change the privileges of this folder/file\r\n"
                          " * contact your system administrator to change the permissions\r\n"
                          " * move your files to a different folder\r\n"
                          " * run the program with elevated rights (as administrator)");
}

bool TestWriteAccessMsg(const QString& Path) {
    if (TestWriteAccess(Path))
        return true;
    ShowMsg(CannotWriteText(Path));
    return false;
}

bool StringToFile(const QString& FileName, const QByteArray& Data, bool Overwrite, bool ShowErrors) {
    QFile file(FileName);
    // With Overwrite false the file is created when it is missing and appended to when it exists.
    const bool replace = Overwrite || !QFileInfo::exists(FileName);
    const QIODevice::OpenMode mode =
        replace ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append;
    if (!file.open(mode)) {
        if (ShowErrors)
            MsgError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()) +
                QStringLiteral("\r\nFile may be read-only, hidden or locked by other programs.\r\n"
                               "Some antivirus programs are also known to be the reason for this error."));
        return false;
    }
    const qint64 written = file.write(Data);
    // The bytes may still sit in the buffer: a full disk shows only when they are flushed.
    const bool complete = written == Data.size() && file.flush();
    file.close();
    if (!complete) {
        if (ShowErrors)
            ShowMsg(CannotWriteText(FileName));
        return false;
    }
    return true;
}

bool CopyFileTo(const QString& FileName, const QString& DestFolder, bool Overwrite) {
    // DestFolder must already end with "/", because the name is appended directly.
    const QString target = DestFolder + NamePart(FileName);
    std::error_code error;
    // copy_file refuses a file copied onto itself, which would otherwise empty it.
    return std::filesystem::copy_file(NativePath(FileName), NativePath(target),
                                      Overwrite ? std::filesystem::copy_options::overwrite_existing
                                                : std::filesystem::copy_options::none,
                                      error) &&
           !error;
}

void EmptyFolder(const QString& Path) {
    if (Path.isEmpty())
        throw EFileError(QStringLiteral("No folder was given to empty"));
    const QFileInfo info(Path);
    if (!info.isDir())
        throw EFileError(QStringLiteral("The folder \"%1\" does not exist").arg(Path));
    // Never wipe the whole file system because a caller passed its root.
    if (QDir(info.absoluteFilePath()).isRoot())
        throw EFileWriteError(
            QStringLiteral("The folder \"%1\" is the root of a file system and is never emptied").arg(Path));
    // removeRecursively deletes the folder itself as well, so ForceFolder below creates it again;
    // its result is not checked.
    if (!QDir(Path).removeRecursively())
        throw EFileWriteError(QStringLiteral("Cannot empty the folder \"%1\"").arg(Path));
    ForceFolder(Path);
}

std::unique_ptr<QStringList> ListFilesOf(const QString& Folder, const QString& Masks, bool FullPath,
                                         bool Recursive) {
    if (!FolderExists(Folder))
        return nullptr;
    auto result = std::make_unique<QStringList>();
    // "*.txt;*.ini" gives two masks; an empty Masks gives one empty mask, which matches nothing.
    const QStringList maskArray = Masks.split(QLatin1Char(';'));
    ListFiles(Folder, maskArray, *result);
    if (Recursive) {
        QString base = Folder;
        while (base.size() > 1 && base.endsWith(Delimiter))
            base.chop(1);
        QStringList folders;
        QDirIterator it(base, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << it.next();
        // Subfolders are sorted ignoring case, so the order of the result does not depend on the
        // order the iterator returns them in; Folder's own files come first.
        folders.sort(Qt::CaseInsensitive);
        for (const QString& folder : folders)
            if (FolderExists(folder))
                ListFiles(folder, maskArray, *result);
    }
    if (!FullPath)
        for (QString& entry : *result)
            entry = NamePart(entry);
    return result;
}

QString AppDataFolder(const QString& AppName) {
    // When the platform has no data location, SpecialFolder returns empty and Trail raises
    // EOrvoError.
    return Trail(Trail(SpecialFolder(CSIDL_APPDATA)) + AppName);
}

QString AppDataFolderForced(const QString& AppName) {
    const QString folder = AppDataFolder(AppName);
    if (!FolderExists(folder))
        ForceFolder(folder);
    return folder;
}

QString GetIniFile(const QString& AppName) {
    return AppDataFolderForced(AppName) + AppName + QStringLiteral(".ini");
}

QString SpecialFolder(int CSIDL) {
    QStandardPaths::StandardLocation location;
    switch (CSIDL) {
    case CSIDL_PERSONAL:
        location = QStandardPaths::DocumentsLocation;
        break;
    case CSIDL_DESKTOPDIRECTORY:
        location = QStandardPaths::DesktopLocation;
        break;
    case CSIDL_APPDATA:
        // CSIDL_APPDATA maps to GenericDataLocation, the per-user data root, not a folder specific
        // to this application.
        location = QStandardPaths::GenericDataLocation;
        break;
    default:
        return {};
    }
    const QString path = QStandardPaths::writableLocation(location);
    // An empty result stays empty instead of raising from Trail, so callers can test for a missing
    // location.
    return path.isEmpty() ? QString() : Trail(path);
}

QString DesktopFolder() {
    return Trail(SpecialFolder(CSIDL_DESKTOPDIRECTORY));
}
