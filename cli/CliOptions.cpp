/*
 * Turns framehaul-get's arguments into a TCliParse: options to run, a help or version text to
 * print, or a usage error with a hint. ReadCliDefaults first fills a TCliDefaults from the
 * settings file, or from the service defaults when there is none. ParseCommandLine copies those
 * defaults into the options, so any option on the command line overrides them. The thumbnail
 * command goes whole to ParseThumbnail, which takes no service options. Both parsers classify
 * arguments with ReadArgument, take a value after '=' or from the next argument, and stop at the
 * first bad value with a Usage result.
 */
#include "cli/CliOptions.h"

#include "foundation/cIO.h"
#include "graphics/ResampleFilters.h"
#include "net/AddressPolicy.h"
#include "platform/BuildVersion.h"
#include "platform/IniFile.h"
#include "search/FlickrXMLParser.h"
#include "search/ServiceDefaults.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Names both the folder under the application data folder and the settings file inside it, which
// SettingsFilePath joins.
const QString AppName = QStringLiteral("Zenfara Framehaul");
// Upper bound for --jobs and for the settings file's ParallelTransfers, so a file value of 100
// becomes 32.
constexpr int kMaxJobs = 32;
// Largest side accepted by --box and --min-size; their patterns allow up to seven digits
// (9999999), and Number rejects anything above this.
constexpr qint32 kMaxSide = 1'000'000;

// One argument as the commands read it: a word (a positional argument, "-",
// or anything after "--"), the "--" that ends the options, or an option with
// the value written into it, if any ("--out=DIR").
struct TArgument {
    enum TKind { Word, EndOfOptions, Option };
    TKind Kind = Word;
    // For a Word, the whole argument; for an Option, the part before the first '=' ("--out" from
    // "--out=DIR").
    QString Name;
    // Set only when the option carried '='; "--out=" gives a present but empty value, which the
    // checks treat differently from a missing one.
    std::optional<QString> InlineValue;
};

// Once "--" was seen, every argument is a word, so "search -- -x" searches for "-x". A lone "-" is
// always a word. Only the first '=' splits, so "--key=a=b" gives the value "a=b". The test equals
// > 0 holds for any '=' here, since the argument starts with '-'.
TArgument ReadArgument(const QString& Argument, bool OptionsEnded) {
    if (OptionsEnded || !Argument.startsWith(QLatin1Char('-')) || Argument == QLatin1String("-"))
        return {TArgument::Word, Argument, std::nullopt};
    if (Argument == QLatin1String("--"))
        return {TArgument::EndOfOptions, QString(), std::nullopt};
    if (const qsizetype equals = Argument.indexOf(QLatin1Char('=')); equals > 0)
        return {TArgument::Option, Argument.left(equals), Argument.mid(equals + 1)};
    return {TArgument::Option, Argument, std::nullopt};
}

// Shown for --help, -h or help given as the first argument; the settings path is filled in when
// the text is built.
QString GeneralHelp() {
    return QStringLiteral(
               "Usage: framehaul-get COMMAND TEXT [OPTIONS]\n"
               "\n"
               "Searches the photo service for TEXT and lists or saves what it finds.\n"
               "\n"
               "Commands:\n"
               "  search TEXT     list the results: id, size, title and address\n"
               "  download TEXT   save the results in a folder, at the largest size offered\n"
               "  thumbnail FILE  write the viewer's thumbnail of each picture as a PNG\n"
               "\n"
               "  --help          this text; \"framehaul-get COMMAND --help\" gives a command's options\n"
               "  --version       the program's version\n"
               "\n"
               "The key, the service's addresses, the sort order and the size filter come\n"
               "from the window's settings file when there is one:\n"
               "  %1\n")
        .arg(SettingsFilePath());
}

// %1 takes the wrapped sort codes and %2 and %3 the default hosts; option texts start at column
// 20, which matches Wrapped's indent.
const char* const kCommonHelp =
    "  --sort ORDER      the order of the results, one of %1\n"
    "  --min-size WxH    only photos whose largest size is at least W x H pixels\n"
    "  --license GROUP   only photos under a licence of GROUP: any (default), cc,\n"
    "                    commercial, changes, commercial-changes or public\n"
    "  --limit N         at most N results (default 100; the service gives no\n"
    "                    more than 4000 for one search)\n"
    "  --key KEY         the service key to search with\n"
    "  --rest-host URL   the service's address (default %2)\n"
    "  --image-host URL  the address of its pictures, \"{farm}\" standing for the\n"
    "                    farm number (default %3)\n"
    "  --ca-file FILE    trust the certificate authorities of this PEM file\n"
    "  --help            this text\n";

// Words wrapped under an option's text, the first line having FirstLineRoom columns left.
QString Wrapped(const QStringList& Words, qsizetype FirstLineRoom) {
    const QString indent(20, QLatin1Char(' '));
    QString text;
    qsizetype room = FirstLineRoom;
    for (const QString& word : Words) {
        // The first word never wraps, so an over-long first word still sits on the first line.
        if (!text.isEmpty() && word.size() + 1 > room) {
            text += QLatin1Char('\n') + indent;
            // The space that would have come before the word is not written after a break, so it
            // is not counted.
            room = 79 - indent.size();
        } else if (!text.isEmpty()) {
            text += QLatin1Char(' ');
            --room;
        }
        text += word;
        room -= word.size();
    }
    return text;
}

QString CommonHelp() {
    // Splitting the joined codes on spaces leaves each word with its trailing comma, so line
    // breaks fall only between codes.
    const QStringList codes = SortCodes().join(QStringLiteral(", ")).split(QLatin1Char(' '));
    return QString::fromLatin1(kCommonHelp)
        .arg(Wrapped(codes, 79 - 51), ServiceDefaults::RestHost, ServiceDefaults::ImageHostPattern);
}

// The search help is its own --json line, then the options shared with download, then the exit
// statuses.
QString SearchHelp() {
    return QStringLiteral("Usage: framehaul-get search TEXT [OPTIONS]\n"
                          "\n"
                          "Lists the photos the service finds for TEXT, one a line: id, width x height of\n"
                          "the largest size, title and address, separated by tabs.\n"
                          "\n"
                          "  --json            one JSON object a line instead\n") +
           CommonHelp() +
           QStringLiteral("\n"
                          "Exit status: 0 listed; 1 a later page of results failed; 2 bad usage or the\n"
                          "search failed; 130 interrupted.\n");
}

// The download help adds --out, --jobs, --skip-existing and --credits ahead of the shared options.
QString DownloadHelp() {
    return QStringLiteral("Usage: framehaul-get download TEXT --out DIR [OPTIONS]\n"
                          "\n"
                          "Saves the photos the service finds for TEXT in DIR, each at the largest size\n"
                          "offered, named as the window names them. A progress bar shows on a terminal,\n"
                          "a line per photo otherwise; a summary ends the run.\n"
                          "\n"
                          "  --out DIR         the folder to save in (created when missing)\n"
                          "  --jobs N          photos fetched at once (default 6, or the settings' number)\n"
                          "  --skip-existing   leave out photos whose file is already in DIR, so that a\n"
                          "                    stopped download goes on where it ended\n"
                          "  --credits         keep each photo's credit (title, author, licence, its page)\n"
                          "                    in the picture's own metadata (beside a GIF: FILE.xmp) and\n"
                          "                    as a row of DIR/credits.csv\n") +
           CommonHelp() +
           QStringLiteral("\n"
                          "Exit status: 0 every photo saved or skipped; 1 a photo failed, or the download\n"
                          "ended early (a page of results failed, the folder could not be written);\n"
                          "2 bad usage or the search failed; 130 interrupted (Ctrl-C).\n");
}

// Keeps the order of ResampleFilters, so a name's position here is the FilterIndex that --filter
// stores.
QStringList FilterNames() {
    QStringList names;
    for (const TResampleFilter& filter : ResampleFilters)
        names << filter.Name.toString();
    return names;
}

QString ThumbnailHelp() {
    return QStringLiteral("Usage: framehaul-get thumbnail FILE... --box WxH --out DIR [--filter NAME]\n"
                          "\n"
                          "Writes the thumbnail the viewer shows of each picture (BMP, PNG, GIF, JPEG,\n"
                          "JPEG 2000, KX1) as a PNG in DIR, named after the picture: \"photo.jpg\" gives\n"
                          "\"photo.png\". A thumbnail fills the box on one side and keeps the picture's\n"
                          "proportions. A picture that cannot be read is named on standard error, and\n"
                          "the others are still written.\n"
                          "\n"
                          "  --box WxH         the box, in pixels (160x120)\n"
                          "  --out DIR         the folder to write in (created when missing)\n"
                          "  --filter NAME     the resampling filter, one of %1\n"
                          "  --help            this text\n"
                          "\n"
                          "Exit status: 0 every thumbnail written; 1 a picture could not be read or its\n"
                          "thumbnail not written; 2 bad usage.\n")
        .arg(Wrapped((FilterNames().join(QStringLiteral(", ")) + QStringLiteral(" (default Hermite)"))
                         .split(QLatin1Char(' ')),
                     79 - 50));
}

// Thumbnail breaks out of the switch, so the function returns on every path; any other value also
// gives "thumbnail".
QString CommandName(TCliCommand Command) {
    switch (Command) {
    case TCliCommand::Search:
        return QStringLiteral("search");
    case TCliCommand::Download:
        return QStringLiteral("download");
    case TCliCommand::Thumbnail:
        break;
    }
    return QStringLiteral("thumbnail");
}

// Only Action and Text are set; the options keep their defaults.
TCliParse Print(QString Text) {
    TCliParse parse;
    parse.Action = TCliParse::Print;
    parse.Text = std::move(Text);
    return parse;
}

// With an empty HelpCommand the hint reads "framehaul-get --help"; with "search" it reads
// "framehaul-get search --help".
TCliParse Usage(const QString& Problem, const QString& HelpCommand) {
    TCliParse parse;
    parse.Action = TCliParse::Usage;
    parse.Text = QStringLiteral("framehaul-get: %1\nRun \"framehaul-get%2 --help\" for the options.\n")
                     .arg(Problem, HelpCommand.isEmpty() ? QString() : QLatin1Char(' ') + HelpCommand);
    return parse;
}

// Accepts only base-10 text within Min..Max. A leading '+' is refused even though toLongLong would
// read it. With Min 1, "0" and "-3" fail the range check.
std::optional<qint64> Number(const QString& Text, qint64 Min, qint64 Max) {
    bool ok = false;
    const qint64 value = Text.toLongLong(&ok, 10);
    if (!ok || value < Min || value > Max || Text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return value;
}

// "https://farm{farm}.staticflickr.com", "http://127.0.0.1:8765" or a bare
// host, which is taken as https.
QString HostUrl(const QString& Text) {
    const QString url = Text.contains(QStringLiteral("://")) ? Text : QStringLiteral("https://") + Text;
    return TTransferEndpoint::FromUrl(url).IsValid() ? url : QString();
}

// "160x120": both sides at least 1 and at most kMaxSide.
std::optional<std::pair<qint32, qint32>> BoxSize(const QString& Text) {
    // Compiled once and shared by every call. "160x120" and "160X120" give (160, 120). "0x5" fails
    // because the minimum is 1, and "2000000x1" matches the pattern but is above kMaxSide.
    static const QRegularExpression size(QStringLiteral("^(\\d{1,7})[xX](\\d{1,7})$"));
    const QRegularExpressionMatch match = size.match(Text);
    const auto width = match.hasMatch() ? Number(match.captured(1), 1, kMaxSide) : std::nullopt;
    const auto height = match.hasMatch() ? Number(match.captured(2), 1, kMaxSide) : std::nullopt;
    if (!width || !height)
        return std::nullopt;
    // The casts cannot overflow, because both values are at most kMaxSide.
    return std::make_pair(qint32(*width), qint32(*height));
}

// thumbnail works on files alone: none of the service's options apply.
TCliParse ParseThumbnail(const QStringList& Arguments) {
    const QString command = CommandName(TCliCommand::Thumbnail);
    TCliParse parse;
    TCliOptions& options = parse.Options;
    options.Command = TCliCommand::Thumbnail;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const TArgument argument = ReadArgument(Arguments[i], optionsEnded);
        if (argument.Kind == TArgument::Word) {
            options.Files << argument.Name;
            continue;
        }
        if (argument.Kind == TArgument::EndOfOptions) {
            optionsEnded = true;
            continue;
        }
        const QString& name = argument.Name;
        const std::optional<QString>& inlineValue = argument.InlineValue;
        // Help only without '=': "--help=x" is then reported as an unknown option.
        if ((name == QLatin1String("--help") || name == QLatin1String("-h")) && !inlineValue)
            return Print(ThumbnailHelp());
        static const QStringList valued = {QStringLiteral("--box"), QStringLiteral("--out"),
                                           QStringLiteral("--filter")};
        if (!valued.contains(name))
            return Usage(QStringLiteral("%1 has no option %2").arg(command, name), command);
        QString value;
        if (inlineValue)
            value = *inlineValue;
        else if (i + 1 < Arguments.size())
            value = Arguments[++i];
        else
            return Usage(QStringLiteral("%1 needs a value").arg(name), command);

        if (name == QLatin1String("--box")) {
            const auto box = BoxSize(value);
            if (!box)
                return Usage(
                    QStringLiteral("--box: \"%1\" is not WIDTHxHEIGHT in pixels, each 1 or more (160x120)")
                        .arg(value),
                    command);
            options.BoxWidth = box->first;
            options.BoxHeight = box->second;
        } else if (name == QLatin1String("--filter")) {
            const QStringList names = FilterNames();
            // The comparison ignores case, so "hermite" and "HERMITE" pick the same filter.
            const auto match = std::find_if(names.begin(), names.end(), [&](const QString& Name) {
                return Name.compare(value, Qt::CaseInsensitive) == 0;
            });
            // -1 stands for no match; otherwise the position in FilterNames, which is the index
            // into ResampleFilters.
            const qsizetype index = match == names.end() ? -1 : qsizetype(match - names.begin());
            if (index < 0)
                return Usage(QStringLiteral("--filter: \"%1\" is not one of %2")
                                 .arg(value, FilterNames().join(QStringLiteral(", "))),
                             command);
            options.FilterIndex = int(index);
        } else if (name == QLatin1String("--out")) {
            if (value.isEmpty())
                return Usage(QStringLiteral("--out: the folder is empty"), command);
            options.OutFolder = value;
        }
    }
    // Files are checked first, then the box, then the folder, so only the first missing piece is
    // reported. BoxWidth stays 0 only when --box was never given, since BoxSize refuses 0.
    if (options.Files.isEmpty())
        return Usage(QStringLiteral("thumbnail needs one or more picture FILEs"), command);
    if (options.BoxWidth == 0)
        return Usage(QStringLiteral("thumbnail needs --box WxH, the size thumbnails fit in"), command);
    if (options.OutFolder.isEmpty())
        return Usage(QStringLiteral("thumbnail needs --out DIR, the folder to write in"), command);
    return parse;
}

} // namespace

QString SettingsFilePath() {
    // The application data folder is joined to the file name without adding a separator.
    return AppDataFolder(AppName) + AppName + QStringLiteral(".ini");
}

// Starts from the service defaults and returns them when Path is not a file. Otherwise each key
// falls back to the value already held.
TCliDefaults ReadCliDefaults(const QString& Path) {
    TCliDefaults defaults;
    defaults.ApiKey = ServiceDefaults::ApiKey;
    defaults.RestHost = ServiceDefaults::RestHost;
    defaults.ImageHost = ServiceDefaults::ImageHostPattern;
    if (!QFileInfo(Path).isFile())
        return defaults;
    // The keys are the window's (app/FormFlickrSettings.cpp); the sort is kept
    // as the index of its list, which SortCode() reads.
    const TIniFile ini(Path);
    defaults.ApiKey =
        ini.ReadString(QStringLiteral("Settings"), QStringLiteral("edtFlikrAPI"), defaults.ApiKey);
    // A missing key gives index 0, and so SortCode(0), not the empty "service order". An index
    // outside 0..255 becomes empty.
    const int sort = ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("cmbSortList"), 0);
    defaults.Sort = sort >= 0 && sort <= 255 ? SortCode(quint8(sort)) : QString();
    defaults.FilterBySize = ini.ReadBool(QStringLiteral("Settings"), QStringLiteral("chkResFilter"), false);
    defaults.MinWidth =
        qMax(0, ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("spnPicsMinW"), 0));
    defaults.MinHeight =
        qMax(0, ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("spnPicsMinH"), 0));
    defaults.RestHost =
        ini.ReadString(QStringLiteral("Service"), QStringLiteral("RestHost"), defaults.RestHost);
    // A file the window last wrote before the image host moved holds the former default.
    defaults.ImageHost = ServiceDefaults::CurrentImageHostPattern(
        ini.ReadString(QStringLiteral("Service"), QStringLiteral("ImageHostPattern"), defaults.ImageHost));
    defaults.Credits = ini.ReadBool(QStringLiteral("Settings"), QStringLiteral("chkCredits"), false);
    // Clamped to 1..kMaxJobs, so 0 becomes 1 and 50 becomes 32.
    defaults.Jobs = qBound(
        1, ini.ReadInteger(QStringLiteral("Service"), QStringLiteral("ParallelTransfers"), defaults.Jobs),
        kMaxJobs);
    return defaults;
}

// Collects codes in index order and stops at the first index whose code is empty. The position of
// a code therefore matches the index the settings file stores.
QStringList SortCodes() {
    QStringList codes;
    for (quint8 index = 0; !SortCode(index).isEmpty(); ++index)
        codes << SortCode(index);
    return codes;
}

// Only the first argument may be help, --version or a command; a later "--version" is an unknown
// option. The defaults are copied before the loop, so the command line wins. Credits from the
// settings apply only to download.
TCliParse ParseCommandLine(const QStringList& Arguments, const TCliDefaults& Defaults) {
    if (Arguments.isEmpty())
        return Usage(QStringLiteral("no command given (search, download or thumbnail)"), QString());
    const QString first = Arguments.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help"))
        return Print(GeneralHelp());
    if (first == QLatin1String("--version"))
        return Print(QStringLiteral("framehaul-get " FRAMEHAUL_VERSION_TEXT "\n"));

    TCliParse parse;
    TCliOptions& options = parse.Options;
    if (first == QLatin1String("search"))
        options.Command = TCliCommand::Search;
    else if (first == QLatin1String("download"))
        options.Command = TCliCommand::Download;
    else if (first == QLatin1String("thumbnail"))
        return ParseThumbnail(Arguments);
    else
        return Usage(QStringLiteral("unknown command \"%1\" (search, download or thumbnail)").arg(first),
                     QString());
    const QString command = CommandName(options.Command);
    const bool download = options.Command == TCliCommand::Download;

    options.ApiKey = Defaults.ApiKey;
    options.RestHost = Defaults.RestHost;
    options.ImageHost = Defaults.ImageHost;
    options.Sort = Defaults.Sort;
    options.FilterBySize = Defaults.FilterBySize;
    options.MinWidth = Defaults.MinWidth;
    options.MinHeight = Defaults.MinHeight;
    options.Jobs = Defaults.Jobs;
    options.Credits = download && Defaults.Credits;

    QStringList words;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const TArgument argument = ReadArgument(Arguments[i], optionsEnded);
        if (argument.Kind == TArgument::Word) {
            words << argument.Name;
            continue;
        }
        if (argument.Kind == TArgument::EndOfOptions) {
            optionsEnded = true;
            continue;
        }
        const QString& name = argument.Name;
        const std::optional<QString>& inlineValue = argument.InlineValue;
        // Returns false for "--json=x" and the like, which then becomes a "takes no value" error.
        const auto flag = [&](bool& Field) {
            if (inlineValue)
                return false;
            Field = true;
            return true;
        };
        // Unlike thumbnail, help is printed here even when the option carries '='.
        if (name == QLatin1String("--help") || name == QLatin1String("-h"))
            return Print(download ? DownloadHelp() : SearchHelp());
        // --json is recognised only for search, and --skip-existing and --credits only for
        // download. For the other command they fall through to the valued check and are reported
        // as unknown.
        if (name == QLatin1String("--json") && !download) {
            if (!flag(options.Json))
                return Usage(QStringLiteral("--json takes no value"), command);
            continue;
        }
        if (name == QLatin1String("--skip-existing") && download) {
            if (!flag(options.SkipExisting))
                return Usage(QStringLiteral("--skip-existing takes no value"), command);
            continue;
        }
        if (name == QLatin1String("--credits") && download) {
            if (!flag(options.Credits))
                return Usage(QStringLiteral("--credits takes no value"), command);
            continue;
        }
        static const QStringList valued = {QStringLiteral("--sort"),      QStringLiteral("--min-size"),
                                           QStringLiteral("--limit"),     QStringLiteral("--key"),
                                           QStringLiteral("--rest-host"), QStringLiteral("--image-host"),
                                           QStringLiteral("--ca-file"),   QStringLiteral("--out"),
                                           QStringLiteral("--jobs"),      QStringLiteral("--license")};
        const bool downloadOnly = name == QLatin1String("--out") || name == QLatin1String("--jobs");
        // --out and --jobs are refused for search with the same "has no option" message an unknown
        // option gets.
        if (!valued.contains(name) || (downloadOnly && !download))
            return Usage(QStringLiteral("%1 has no option %2").arg(command, name), command);
        QString value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < Arguments.size()) {
            value = Arguments[++i];
        } else {
            return Usage(QStringLiteral("%1 needs a value").arg(name), command);
        }

        if (name == QLatin1String("--sort")) {
            // Codes are matched exactly, with case, unlike --filter.
            if (!SortCodes().contains(value))
                return Usage(QStringLiteral("--sort: \"%1\" is not one of %2")
                                 .arg(value, SortCodes().join(QStringLiteral(", "))),
                             command);
            options.Sort = value;
        } else if (name == QLatin1String("--license")) {
            const std::optional<TLicenceGroup> group = LicenceGroupFromCode(value);
            if (!group) {
                QStringList codes;
                for (const TLicenceGroup known : LicenceGroups())
                    codes << LicenceGroupCode(known);
                return Usage(QStringLiteral("--license: \"%1\" is not one of %2")
                                 .arg(value, codes.join(QStringLiteral(", "))),
                             command);
            }
            options.Licence = *group;
        } else if (name == QLatin1String("--min-size")) {
            // Unlike --box, a side may be 0, so "0x600" filters on height alone. Any accepted
            // value turns the size filter on, overriding the settings.
            static const QRegularExpression size(QStringLiteral("^(\\d{1,7})[xX](\\d{1,7})$"));
            const QRegularExpressionMatch match = size.match(value);
            const auto width = match.hasMatch() ? Number(match.captured(1), 0, kMaxSide) : std::nullopt;
            const auto height = match.hasMatch() ? Number(match.captured(2), 0, kMaxSide) : std::nullopt;
            if (!width || !height)
                return Usage(
                    QStringLiteral("--min-size: \"%1\" is not WIDTHxHEIGHT in pixels (1920x1080)").arg(value),
                    command);
            options.FilterBySize = true;
            options.MinWidth = qint32(*width);
            options.MinHeight = qint32(*height);
        } else if (name == QLatin1String("--limit")) {
            // Limited to the qint32 range, so the stored qsizetype stays within it.
            const auto limit = Number(value, 1, std::numeric_limits<qint32>::max());
            if (!limit)
                return Usage(
                    QStringLiteral("--limit: \"%1\" is not a number of results (1 or more)").arg(value),
                    command);
            options.Limit = qsizetype(*limit);
        } else if (name == QLatin1String("--jobs")) {
            const auto jobs = Number(value, 1, kMaxJobs);
            if (!jobs)
                return Usage(
                    QStringLiteral("--jobs: \"%1\" is not a number from 1 to %2").arg(value).arg(kMaxJobs),
                    command);
            options.Jobs = int(*jobs);
        } else if (name == QLatin1String("--key")) {
            // A key of only spaces is refused, but an accepted key is stored untrimmed.
            if (value.trimmed().isEmpty())
                return Usage(QStringLiteral("--key: the key is empty"), command);
            options.ApiKey = value;
        } else if (name == QLatin1String("--rest-host") || name == QLatin1String("--image-host")) {
            const QString url = HostUrl(value);
            if (url.isEmpty())
                return Usage(QStringLiteral("%1: \"%2\" is not an http or https address").arg(name, value),
                             command);
            (name == QLatin1String("--rest-host") ? options.RestHost : options.ImageHost) = url;
        } else if (name == QLatin1String("--ca-file")) {
            // The file is checked when the arguments are read, so an unreadable file fails as bad
            // usage rather than during the search.
            if (!QFileInfo(value).isFile() || !QFileInfo(value).isReadable())
                return Usage(QStringLiteral("--ca-file: cannot read \"%1\"").arg(value), command);
            options.CaFile = value;
        } else if (name == QLatin1String("--out")) {
            if (value.isEmpty())
                return Usage(QStringLiteral("--out: the folder is empty"), command);
            options.OutFolder = value;
        }
    }

    // The words are joined with single spaces: "search red car" searches for "red car". A TEXT of
    // only empty or blank words trims to nothing and is refused.
    options.Text = words.join(QLatin1Char(' ')).trimmed();
    if (options.Text.isEmpty())
        return Usage(QStringLiteral("%1 needs a TEXT to search for").arg(command), command);
    if (download && options.OutFolder.isEmpty())
        return Usage(QStringLiteral("download needs --out DIR, the folder to save in"), command);
    return parse;
}
