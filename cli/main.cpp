// framehaul-get: the photo service from a terminal or a script, on the same
// core as the window (search/, OrvoCommonControls/net/).
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("framehaul-get"));

    const TCliParse parse =
        ParseCommandLine(QCoreApplication::arguments().mid(1), ReadCliDefaults(SettingsFilePath()));
    switch (parse.Action) {
    case TCliParse::Print:
        std::fputs(parse.Text.toLocal8Bit().constData(), stdout);
        return ExitStatus::Done;
    case TCliParse::Usage:
        std::fputs(parse.Text.toLocal8Bit().constData(), stderr);
        return ExitStatus::Usage;
    case TCliParse::Run:
        break;
    }
    return RunCommand(parse.Options);
}
