#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// Every place where the system touches folders and files. Paths use "/" as
// delimiter; folder paths returned here always end with exactly one "/".

// Appends "/" unless Path already ends with one; an empty Path raises
// EOrvoError "Empty path cannot be trailed.".
QString Trail(const QString& Path);
// False for an empty Path and for one whose last character is a blank.
// Without FollowLink a symbolic link to a folder does not count as the folder.
bool FolderExists(const QString& Path, bool FollowLink = true);
// 0 = the folder existed, 1 = created (with missing parents), -1 = could not be
// created. An empty Path is an assertion failure.
int ForceFolder(const QString& Path);
// As ForceFolder; on -1 also shows MsgError.
int ForceFolderMsg(const QString& Path);
// The file name without folder and without its last extension; a Path without
// any "." comes back unchanged.
QString ExtractOnlyName(const QString& Path);
// Replaces the characters that no file name may hold (" * / : < > ? \ | and
// control characters) by Replacement, then trims.
QString CorrectFileName(const QString& Text, QChar Replacement = QLatin1Char(' '));

// True when the file exists; otherwise tells the user and returns false.
bool FileExistsMsg(const QString& FileName);
// Size in bytes, or -1 (a missing file is reported through FileExistsMsg).
qint64 FileSizeOf(const QString& FileName);

// Path names a folder (trailed or not) or a file. True when a file can be
// created or opened for writing there; leaves nothing behind and never changes
// an existing file.
bool TestWriteAccess(const QString& Path);
bool TestWriteAccessMsg(const QString& Path);
// The multi-line text that tells the user Path cannot be written.
QString CannotWriteText(const QString& Path);

// Writes Data as raw bytes: replaces the file with Overwrite (or when it does not
// exist), appends otherwise. Errors are shown only with ShowErrors.
bool StringToFile(const QString& FileName, const QByteArray& Data, bool Overwrite, bool ShowErrors);
// Copies FileName into DestFolder (trailed) under its own name.
bool CopyFileTo(const QString& FileName, const QString& DestFolder, bool Overwrite);
// Deletes Path with everything in it and creates it again, empty. A missing
// folder raises EFileError, one that cannot be emptied (or a file system's
// root) EFileWriteError; neither is re-created.
void EmptyFolder(const QString& Path);
// The files of Folder whose names match one of the ";"-separated wildcard Masks
// (case-insensitive). Nothing (nullptr) when Folder does not exist.
std::unique_ptr<QStringList> ListFilesOf(const QString& Folder, const QString& Masks, bool FullPath,
                                         bool Recursive);

// Special folder numbers understood by SpecialFolder.
constexpr int CSIDL_PERSONAL = 5;          // documents
constexpr int CSIDL_DESKTOPDIRECTORY = 16; // desktop
constexpr int CSIDL_APPDATA = 26;          // per-user application data (XDG data home)

// The per-user data folder of AppName, trailed.
QString AppDataFolder(const QString& AppName);
// The same, created when missing.
QString AppDataFolderForced(const QString& AppName);
// AppDataFolderForced(AppName) + AppName + ".ini".
QString GetIniFile(const QString& AppName);
// The special folder with that number, trailed; empty when unknown.
QString SpecialFolder(int CSIDL);
// Raises "Empty path cannot be trailed." when the platform has no desktop folder.
QString DesktopFolder();
