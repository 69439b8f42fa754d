#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The sectioned key-value settings file: "[Section]" on a line of its own, then
// "Key=Value" lines. The whole file is held in memory; sections and keys keep the
// order in which they were read or first written, and lines the reader does not
// understand (comments, blank lines) are kept where they were. Section and key
// names compare without regard to case, as the settings files of the other
// platform do. Integers are decimal, booleans 1 and 0, strings are stored as
// they are.
class TIniFile {
  public:
    // Reads the file when it exists; a missing or unreadable file gives an empty
    // settings set (every read then yields its default).
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return FFileName; }

    // A missing key yields the default; a value that is not a 32-bit decimal
    // number yields the default.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Any integer other than 0 is true; a value that is not a number yields the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // A key already present keeps its place; a new key goes to the end of its
    // section, a new section to the end of the file. Line breaks inside a value
    // would split it into lines of their own, so each becomes a blank.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const; // the keys, in file order
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

    // Writes the whole settings set. The text goes to a temporary file next to the
    // target that is renamed over it only when complete, so a failure part-way
    // never leaves a truncated settings file. Raises EFileError when the file
    // cannot be written.
    void UpdateFile() const;

    // The file's text as UpdateFile writes it.
    QString ToText() const;

  private:
    struct TLine {
        QString Key;   // empty for a line kept as it was read
        QString Value; // the value, or the whole line when Key is empty
    };
    struct TSection {
        QString Name;
        std::vector<TLine> Lines;
    };

    void Parse(const QString& text);
    const TSection* FindSection(const QString& name) const;
    TSection* FindSection(const QString& name);
    static const TLine* FindKey(const TSection& section, const QString& key);

    QString FFileName;
    std::vector<TLine> FPreamble; // lines before the first section
    std::vector<TSection> FSections;
};
