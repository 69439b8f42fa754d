#pragma once

#include <QString>

#include <cstddef>

// The temporary file a body streams into, next to its target
// ("<target>.part-XXXXXX", a name no other transfer holds), so that the target
// is replaced in one rename and only by a whole file. Errors carry the
// system's own words ("No space left on device") and the file they concern.
class TPartFile {
  public:
    TPartFile() = default;
    // Removes a part file that was neither committed nor discarded.
    ~TPartFile();
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    bool Create(const QString& Target, QString& Error);
    bool Write(const char* Data, std::size_t Size, QString& Error);
    // Empties the file for another attempt.
    bool Rewind(QString& Error);
    // Closes the file, so that another reader or writer may open it by its
    // path; on failure the part file is gone.
    bool Close(QString& Error);
    // Closes the file (unless closed) and renames it over the target; on failure the part file is gone.
    bool Commit(QString& Error);
    void Discard();
    // Removes the part file's name at once and hands over its open handle:
    // closing a large deleted file frees its blocks, which may take a while,
    // so the caller may close it when nobody is waiting. -1 when none was open.
    int Abandon();

    bool IsOpen() const { return FHandle >= 0; }
    const QString& PartPath() const { return FPartPath; }
    const QString& Target() const { return FTarget; }

  private:
    QString FTarget;
    QString FPartPath;
    int FHandle = -1;
};

// The system's words for an errno value.
QString SystemErrorText(int Error);
