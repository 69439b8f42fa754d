#pragma once

#include "search/Licences.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What framehaul-get was asked to do, read from its arguments over the
// defaults of the window's settings file.

// What a run starts from before its arguments: the window's settings when
// there are some, the program's defaults otherwise.
struct TCliDefaults {
    QString ApiKey;
    QString RestHost;
    QString ImageHost;
    QString Sort; // a service sort code; empty: the service's own order
    bool FilterBySize = false;
    qint32 MinWidth = 0;
    qint32 MinHeight = 0;
    int Jobs = 6;
    bool Credits = false; // [Settings] chkCredits
};

// The window's settings file: "$XDG_DATA_HOME/Zenfara Framehaul/Zenfara Framehaul.ini".
QString SettingsFilePath();
// The defaults, with what the settings file at Path says over them (a missing
// file, key or unreadable number leaves the default).
TCliDefaults ReadCliDefaults(const QString& Path);

enum class TCliCommand { Search, Download, Thumbnail };

struct TCliOptions {
    TCliCommand Command = TCliCommand::Search;
    QString Text;
    QString Sort;
    bool FilterBySize = false;
    qint32 MinWidth = 0;
    qint32 MinHeight = 0;
    qsizetype Limit = 100;
    bool Json = false; // search
    QString OutFolder; // download
    int Jobs = 6;      // download
    bool SkipExisting = false;
    TLicenceGroup Licence = TLicenceGroup::Any;
    bool Credits = false; // download
    QString ApiKey;
    QString RestHost;
    QString ImageHost;
    QString CaFile;
    // thumbnail: the pictures, the box their thumbnails fit, the resampling
    // filter (an index of ResampleFilters) and OutFolder
    QStringList Files;
    qint32 BoxWidth = 0;
    qint32 BoxHeight = 0;
    int FilterIndex = 2; // Hermite, the viewer's own default
};

struct TCliParse {
    enum TAction { Run, Print, Usage };
    TAction Action = Run;
    TCliOptions Options;
    // Print: the help or version text, for standard output; Usage: what is
    // wrong, with a hint where to look, for standard error.
    QString Text;
};

// Arguments without the program name.
TCliParse ParseCommandLine(const QStringList& Arguments, const TCliDefaults& Defaults);

// The service's sort codes, as --sort takes them.
QStringList SortCodes();
