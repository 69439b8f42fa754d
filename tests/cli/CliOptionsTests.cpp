// framehaul-get's arguments and the defaults it takes from the window's settings.
#include "cli/CliOptions.h"

#include "search/ServiceDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// One command line, the action ParseCommandLine must choose for it, and a piece of text its
// message must contain.
struct TArgumentCase {
    const char* Name;
    std::vector<const char*> Arguments;
    TCliParse::TAction Action;
    const char* TextHas;
};
// Lets the test framework show a failing case by its Name instead of its raw bytes.
void PrintTo(const TArgumentCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// Help and version print; every malformed line is a usage error. Some cases use the
// "--option=value" form, and "-5x10" is taken as the value of --min-size, not as an option.
const TArgumentCase kArgumentCases[] = {
    {"NoCommand", {}, TCliParse::Usage, "no command"},
    {"UnknownCommand", {"fetch", "cats"}, TCliParse::Usage, "unknown command \"fetch\""},
    {"Help", {"--help"}, TCliParse::Print, "Usage: framehaul-get COMMAND"},
    {"Version", {"--version"}, TCliParse::Print, "framehaul-get 1."},
    {"SearchHelp", {"search", "--help"}, TCliParse::Print, "--json"},
    {"DownloadHelp", {"download", "cats", "--help"}, TCliParse::Print, "--skip-existing"},
    {"SortNotKnown", {"search", "cats", "--sort", "sideways"}, TCliParse::Usage, "--sort: \"sideways\""},
    {"MinSizeNotWxH", {"search", "cats", "--min-size", "big"}, TCliParse::Usage, "--min-size"},
    {"MinSizeNegative", {"search", "cats", "--min-size", "-5x10"}, TCliParse::Usage, "--min-size"},
    {"LimitZero", {"search", "cats", "--limit", "0"}, TCliParse::Usage, "--limit"},
    {"LimitNotANumber", {"search", "cats", "--limit=many"}, TCliParse::Usage, "--limit"},
    {"JobsTooMany", {"download", "cats", "--out", "d", "--jobs", "99"}, TCliParse::Usage, "--jobs"},
    {"JobsOnSearch", {"search", "cats", "--jobs", "2"}, TCliParse::Usage, "search has no option --jobs"},
    {"JsonOnDownload", {"download", "cats", "--out", "d", "--json"}, TCliParse::Usage, "no option --json"},
    {"FlagWithValue", {"search", "cats", "--json=yes"}, TCliParse::Usage, "--json takes no value"},
    {"DownloadWithoutOut", {"download", "cats"}, TCliParse::Usage, "--out DIR"},
    {"NoText", {"search", "--limit", "5"}, TCliParse::Usage, "TEXT"},
    {"ValueMissing", {"search", "cats", "--limit"}, TCliParse::Usage, "--limit needs a value"},
    {"RestHostNotHttp",
     {"search", "cats", "--rest-host", "ftp://example.org"},
     TCliParse::Usage,
     "not an http"},
    {"CaFileMissing", {"search", "cats", "--ca-file", "/nonexistent/ca.pem"}, TCliParse::Usage, "--ca-file"},
    {"KeyEmpty", {"search", "cats", "--key="}, TCliParse::Usage, "--key"},
    {"LicenceNotKnown", {"search", "cats", "--license", "free"}, TCliParse::Usage, "--license: \"free\""},
    {"CreditsOnSearch", {"search", "cats", "--credits"}, TCliParse::Usage, "search has no option --credits"},
    {"CreditsWithValue", {"download", "cats", "--out", "d", "--credits=yes"}, TCliParse::Usage, "no value"},
    {"DownloadHelpTellsCredits", {"download", "--help"}, TCliParse::Print, "--credits"},
    {"SearchHelpTellsLicences", {"search", "--help"}, TCliParse::Print, "commercial-changes"},
};

class Arguments : public ::testing::TestWithParam<TArgumentCase> {};

// Each case is parsed on its own and is expected to fail or print before any search or download
// starts.
TEST_P(Arguments, AreCheckedBeforeAnythingRuns) {
    const TArgumentCase& c = GetParam();
    QStringList arguments;
    for (const char* argument : c.Arguments)
        arguments << QString::fromUtf8(argument);
    // The defaults come from ReadCliDefaults with an empty path, so each case turns only on its
    // arguments.
    const TCliParse parse = ParseCommandLine(arguments, ReadCliDefaults(QString()));
    EXPECT_EQ(parse.Action, c.Action) << parse.Text.toStdString();
    EXPECT_TRUE(parse.Text.contains(QString::fromUtf8(c.TextHas))) << parse.Text.toStdString();
    // Besides its own text, every usage error must also point the user to --help.
    if (c.Action == TCliParse::Usage) {
        EXPECT_TRUE(parse.Text.contains(QStringLiteral("--help"))) << "a usage error points to the help";
    }
}

// Each instance is named after its case; the names must stay unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cli, Arguments, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Text words come between options ("red", then "car" after --out=photos), and "--" ends the
// options, so "--sale" joins the text.
TEST(CliArguments, EveryOptionReachesTheRun) {
    const QStringList arguments = {
        QStringLiteral("download"),
        QStringLiteral("red"),
        QStringLiteral("--out=photos"),
        QStringLiteral("car"),
        QStringLiteral("--sort"),
        QStringLiteral("relevance"),
        QStringLiteral("--min-size"),
        QStringLiteral("1920x1080"),
        QStringLiteral("--limit"),
        QStringLiteral("7"),
        QStringLiteral("--jobs"),
        QStringLiteral("3"),
        QStringLiteral("--skip-existing"),
        QStringLiteral("--license=commercial-changes"),
        QStringLiteral("--credits"),
        QStringLiteral("--key"),
        QStringLiteral("0123456789abcdef0123456789abcdef"),
        QStringLiteral("--rest-host"),
        QStringLiteral("http://127.0.0.1:9"),
        QStringLiteral("--image-host"),
        QStringLiteral("127.0.0.1:9"),
        QStringLiteral("--"),
        QStringLiteral("--sale"),
    };
    // ASSERT rather than EXPECT: the checks below read Options, which means nothing unless the
    // action is Run.
    const TCliParse parse = ParseCommandLine(arguments, ReadCliDefaults(QString()));
    ASSERT_EQ(parse.Action, TCliParse::Run) << parse.Text.toStdString();
    const TCliOptions& o = parse.Options;
    EXPECT_EQ(o.Command, TCliCommand::Download);
    // The text words are joined with single blanks in the order given.
    EXPECT_EQ(o.Text, QStringLiteral("red car --sale"));
    EXPECT_EQ(o.OutFolder, QStringLiteral("photos"));
    EXPECT_EQ(o.Sort, QStringLiteral("relevance"));
    EXPECT_TRUE(o.FilterBySize);
    EXPECT_EQ(o.MinWidth, 1920);
    EXPECT_EQ(o.MinHeight, 1080);
    EXPECT_EQ(o.Limit, 7);
    EXPECT_EQ(o.Jobs, 3);
    EXPECT_TRUE(o.SkipExisting);
    EXPECT_EQ(o.Licence, TLicenceGroup::CommercialChanges);
    EXPECT_TRUE(o.Credits);
    EXPECT_EQ(o.ApiKey, QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(o.RestHost, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(o.ImageHost, QStringLiteral("https://127.0.0.1:9"));
}

// A settings file's text and the defaults expected from it; Credits is false unless a case says
// otherwise.
struct TSettingsCase {
    const char* Name;
    const char* Ini; // empty: no settings file
    const char* Sort;
    bool Filter;
    int MinWidth;
    int MinHeight;
    const char* RestHost;
    int Jobs;
    bool Credits = false;
};
void PrintTo(const TSettingsCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// cmbSortList=2 must give "relevance" and -1 no sort, while a value that is no number gives
// "interestingness-desc". A width that is no number gives 0, and ParallelTransfers=999 comes back
// as 32. Without a file, Jobs is 6 and the REST host is the service default.
const TSettingsCase kSettingsCases[] = {
    {"NoFile", nullptr, "", false, 0, 0, "https://api.flickr.com", 6},
    {"TheWindowsChoices",
     "[Settings]\nchkResFilter=1\ncmbSortList=2\nspnPicsMinH=1080\nspnPicsMinW=1920\n"
     "chkCredits=1\n[Service]\nRestHost=http://127.0.0.1:8765\nParallelTransfers=3\n",
     "relevance", true, 1920, 1080, "http://127.0.0.1:8765", 3, true},
    {"NoSortChosen", "[Settings]\ncmbSortList=-1\n", "", false, 0, 0, "https://api.flickr.com", 6},
    {"NumbersThatAreNot", "[Settings]\ncmbSortList=abc\nspnPicsMinW=wide\n[Service]\nParallelTransfers=999\n",
     "interestingness-desc", false, 0, 0, "https://api.flickr.com", 32},
};

class SettingsDefaults : public ::testing::TestWithParam<TSettingsCase> {};

TEST_P(SettingsDefaults, ComeFromTheWindowsSettingsFile) {
    const TSettingsCase& c = GetParam();
    // The folder and all written into it are removed when the test ends.
    QTemporaryDir folder;
    // For NoFile this path names a file that is never written.
    QString path = folder.filePath(QStringLiteral("none.ini"));
    if (c.Ini) {
        path = folder.filePath(QStringLiteral("Zenfara Framehaul.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile is closed when this block ends, so the file is complete before ReadCliDefaults
        // reads it.
        file.write(c.Ini);
    }
    const TCliDefaults defaults = ReadCliDefaults(path);
    EXPECT_EQ(defaults.Sort, QString::fromLatin1(c.Sort));
    EXPECT_EQ(defaults.FilterBySize, c.Filter);
    EXPECT_EQ(defaults.MinWidth, c.MinWidth);
    EXPECT_EQ(defaults.MinHeight, c.MinHeight);
    EXPECT_EQ(defaults.RestHost, QString::fromLatin1(c.RestHost));
    EXPECT_EQ(defaults.Jobs, c.Jobs);
    // No case's file names a key, so the key is always the service default.
    EXPECT_EQ(defaults.ApiKey, ServiceDefaults::ApiKey);
    EXPECT_EQ(defaults.Credits, c.Credits);

    // Arguments still win over the file.
    const TCliParse parse = ParseCommandLine({QStringLiteral("search"), QStringLiteral("cats"),
                                              QStringLiteral("--sort"), QStringLiteral("date-taken-asc")},
                                             defaults);
    // The file gives the defaults and the arguments are parsed over them; a Run is needed before
    // Options can be read.
    ASSERT_EQ(parse.Action, TCliParse::Run);
    EXPECT_EQ(parse.Options.Sort, QStringLiteral("date-taken-asc"));
    // --sort replaced the file's sort, but the size filter the file chose carries through.
    EXPECT_EQ(parse.Options.FilterBySize, c.Filter);
    // This holds for TheWindowsChoices too, whose file sets chkCredits=1.
    EXPECT_FALSE(parse.Options.Credits) << "a search writes no file";
}

// Named after each case, as for the argument cases.
INSTANTIATE_TEST_SUITE_P(Cli, SettingsDefaults, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
