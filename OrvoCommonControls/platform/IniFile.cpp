/*
 * Holds a settings file as an in-memory list of lines, so that writing it back keeps comments,
 * blank lines and order. The constructor reads the file once and Parse splits it into a preamble
 * and sections. The Read and Write methods find sections and keys without regard to case and edit
 * that list in place. ToText rebuilds the text, and nothing reaches the disk until UpdateFile
 * replaces the file with it.
 */
#include "platform/IniFile.h"

#include "platform/OrvoExceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>
#include <iterator>
#include <utility>

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {
    QFile file(fileName);
    // A missing or unreadable file is not an error: the object starts empty, and UpdateFile later
    // creates the file.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8); // a byte-order mark, if any, is skipped
    Parse(stream.readAll());
}

void TIniFile::Parse(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Lines go to the preamble until the first section header. target is set again right after any
    // push_back into FSections, so a reallocation never leaves it pointing at a moved section.
    std::vector<TLine>* target = &FPreamble;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Both "\n" and "\r\n" line ends are accepted; ToText writes "\n" only.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // split() yields one empty piece after a final line break; it is not a line.
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        const QString trimmed = line.trimmed();
        // A header such as "[ Colours ]" names the section "Colours"; the brackets must be the
        // first and last non-blank characters of the line.
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            TSection* existing = FindSection(name);
            if (!existing) {
                FSections.push_back(TSection{name, {}});
                existing = &FSections.back();
            }
            // A section that appears twice is read as one, in the order of its lines.
            target = &existing->Lines;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const bool comment = trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
        // Example: "Width = 10" becomes key "Width" with value " 10", since the value is not
        // trimmed. "=x", a line without '=', and a line starting with ';' or '#' are kept verbatim
        // with an empty key.
        if (eq > 0 && !comment && !line.left(eq).trimmed().isEmpty())
            target->push_back(TLine{line.left(eq).trimmed(), line.mid(eq + 1)});
        else
            target->push_back(TLine{QString(), line});
    }
}

const TIniFile::TSection* TIniFile::FindSection(const QString& name) const {
    for (const TSection& section : FSections)
        if (section.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(const QString& name) {
    // Shares the search with the const overload; casting the const away is sound because this
    // overload is only reached through a non-const object.
    return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

const TIniFile::TLine* TIniFile::FindKey(const TSection& section, const QString& key) {
    // The first of two equal keys wins, as with the other platform's reader.
    for (const TLine& line : section.Lines)
        if (!line.Key.isEmpty() && line.Key.compare(key, Qt::CaseInsensitive) == 0)
            return &line;
    return nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const TSection* found = FindSection(section);
    if (!found)
        return defaultValue;
    const TLine* line = FindKey(*found, key);
    return line ? line->Value : defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const TSection* found = FindSection(section);
    const TLine* line = found ? FindKey(*found, key) : nullptr;
    if (!line)
        return defaultValue;
    bool ok = false;
    // Blanks around the number are ignored; "12abc", an empty value or a number beyond int range
    // gives the default.
    const int value = line->Value.trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    // The default goes through as 1 or 0, so a value that is not a number gives it back unchanged;
    // "-1" reads as true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    QString clean = value;
    // "\r\n" is replaced first so that it becomes one blank, not two.
    clean.replace(QLatin1String("\r\n"), QLatin1String(" "));
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));

    TSection* target = FindSection(section);
    if (!target) {
        FSections.push_back(TSection{section, {}});
        target = &FSections.back();
    }
    // An existing key keeps its position; of duplicate keys only the first is changed.
    if (TLine* line = const_cast<TLine*>(FindKey(*target, key))) {
        line->Value = clean;
        return;
    }
    // New keys go after the last key of the section, ahead of trailing blank lines
    // that separate it from the next section.
    auto insertAt = target->Lines.end();
    // Walks back over trailing blank verbatim lines; a comment line stops the walk. Example: with
    // lines A=1, blank, blank, the new key lands between A=1 and the blanks.
    while (insertAt != target->Lines.begin()) {
        auto previous = std::prev(insertAt);
        if (!previous->Key.isEmpty() || !previous->Value.trimmed().isEmpty())
            break;
        insertAt = previous;
    }
    target->Lines.insert(insertAt, TLine{key, clean});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& section) const {
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    const TSection* found = FindSection(section);
    return found && FindKey(*found, key);
}

QStringList TIniFile::ReadSections() const {
    QStringList names;
    for (const TSection& section : FSections)
        names << section.Name;
    return names;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList keys;
    if (const TSection* found = FindSection(section))
        for (const TLine& line : found->Lines)
            if (!line.Key.isEmpty())
                keys << line.Key;
    return keys;
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    TSection* found = FindSection(section);
    if (!found)
        return;
    // Unlike the readers, which see only the first match, this removes every line with that key.
    std::erase_if(found->Lines, [&](const TLine& line) {
        return !line.Key.isEmpty() && line.Key.compare(key, Qt::CaseInsensitive) == 0;
    });
}

void TIniFile::EraseSection(const QString& section) {
    // The section's lines go with it, its comments and blank lines included.
    std::erase_if(FSections,
                  [&](const TSection& s) { return s.Name.compare(section, Qt::CaseInsensitive) == 0; });
}

QString TIniFile::ToText() const {
    QString text;
    const auto put = [&text](const std::vector<TLine>& lines) {
        for (const TLine& line : lines) {
            if (line.Key.isEmpty())
                text += line.Value;
            else
                text += line.Key + QLatin1Char('=') + line.Value;
            text += QLatin1Char('\n');
        }
    };
    put(FPreamble);
    for (const TSection& section : FSections) {
        // The name is written as stored, so a header read as "[ a ]" comes back as "[a]", and a
        // section that appeared twice is written once.
        text += QLatin1Char('[') + section.Name + QLatin1String("]\n");
        put(section.Lines);
    }
    return text;
}

void TIniFile::UpdateFile() const {
    QSaveFile file(FFileName);
    // On any failure the QSaveFile is destroyed without a commit, which discards the temporary
    // file and leaves the old settings file as it was.
    const QByteArray bytes = ToText().toUtf8();
    // Unbuffered: a buffered QSaveFile writes a small file only as it commits,
    // misses a write that fails there (a full disk) and puts the cut file in
    // place; this way the write itself reports it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        !file.commit())
        throw EFileError(QStringLiteral("Unable to write to %1").arg(FFileName));
}
