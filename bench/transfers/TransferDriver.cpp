// Fetches a list of URLs with the transfer engine into a folder, the way a
// download job does: one group, every URL a picture transfer.
//
//   transfer-driver --out DIR --urls FILE [--parallel N] [--endpoint URL]...
//                   [--ca FILE] [--priority interactive|visible|background]
//                   [--cancel-after-ms N]
//
// FILE holds one URL a line ("-": standard input); file I of the list is saved
// as DIR/I-<last part of its path>. --endpoint names an address the transfers
// may reach although it is on this machine (the local service). With
// --cancel-after-ms the group is cancelled that long after the start, and the
// time from Cancel() until every transfer has finished is measured.
//
// Prints "transfers: OK ok, FAILED failed, BYTES bytes, MS ms", then with
// --cancel-after-ms "cancel ms: X, part files left: N", then
// "peak rss kb: K". Exit status 1 when a transfer failed (not by the cancel).

#include "net/TransferEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

[[noreturn]] void Usage(const char* Problem) {
    std::fprintf(stderr, "transfer-driver: %s\n", Problem);
    std::fprintf(
        stderr,
        "usage: transfer-driver --out DIR --urls FILE [--parallel N] [--endpoint URL]... [--ca FILE]\n"
        "                       [--priority interactive|visible|background] [--cancel-after-ms N]\n");
    std::exit(2);
}

QStringList ReadUrls(const QString& Path) {
    QFile file;
    const bool opened = Path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(Path), file.open(QIODevice::ReadOnly));
    if (!opened)
        Usage("cannot read the URL list");
    QStringList urls;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            urls << line;
    }
    return urls;
}

// The most memory the process has held, from the kernel's own count.
long PeakRssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QString out, urlList, ca;
    int parallel = 6;
    int cancelAfterMs = -1;
    TTransferPriority priority = TTransferPriority::Visible;
    QList<TTransferEndpoint> endpoints;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (i + 1 >= arguments.size())
            Usage("an option lacks its value");
        const QString value = arguments[++i];
        if (option == QLatin1String("--out"))
            out = value;
        else if (option == QLatin1String("--urls"))
            urlList = value;
        else if (option == QLatin1String("--parallel"))
            parallel = value.toInt();
        else if (option == QLatin1String("--endpoint"))
            endpoints << TTransferEndpoint::FromUrl(value);
        else if (option == QLatin1String("--ca"))
            ca = value;
        else if (option == QLatin1String("--cancel-after-ms"))
            cancelAfterMs = value.toInt();
        else if (option == QLatin1String("--priority"))
            priority = value == QLatin1String("interactive")  ? TTransferPriority::Interactive
                       : value == QLatin1String("background") ? TTransferPriority::Background
                                                              : TTransferPriority::Visible;
        else
            Usage("unknown option");
    }
    if (out.isEmpty() || urlList.isEmpty() || parallel < 1)
        Usage("--out and --urls are needed, --parallel at least 1");
    const QStringList urls = ReadUrls(urlList);
    if (!QDir().mkpath(out))
        Usage("cannot make the output folder");

    TTransferEngineOptions options;
    options.ParallelTransfers = parallel;
    options.Endpoints = endpoints;
    options.CaFile = ca;
    TTransferEngine engine(options);
    TTransferGroup group(engine);
    int failed = 0;
    qint64 bytes = 0;
    QElapsedTimer clock;
    QElapsedTimer sinceCancel;
    clock.start();
    for (int i = 0; i < urls.size(); ++i) {
        const QString name = QUrl(urls[i]).fileName();
        TTransferRequest request(urls[i], QDir(out).filePath(QStringLiteral("%1-%2").arg(i).arg(name)),
                                 priority, TTransferKind::Picture);
        TTransfer* transfer = group.Start(std::move(request));
        QObject::connect(transfer, &TTransfer::Finished, [&](const TTransferResult& Result) {
            bytes += Result.Succeeded() ? Result.Bytes : 0;
            if (Result.Outcome == TTransferOutcome::Failed) {
                ++failed;
                std::fprintf(stderr, "%s: %s\n", qPrintable(Result.Url), qPrintable(Result.Reason));
            }
        });
    }
    QObject::connect(&group, &TTransferGroup::Idle, &app, &QCoreApplication::quit);
    if (cancelAfterMs >= 0)
        QTimer::singleShot(cancelAfterMs, &group, [&] {
            sinceCancel.start();
            group.Cancel();
        });
    if (!urls.isEmpty())
        app.exec();
    const qint64 elapsed = clock.elapsed();
    const double cancelMs = sinceCancel.isValid() ? double(sinceCancel.nsecsElapsed()) / 1e6 : -1.0;
    const TTransferCounts counts = group.Counts();
    std::printf("transfers: %d ok, %d failed, %lld bytes, %lld ms\n", counts.Succeeded, failed,
                static_cast<long long>(bytes), static_cast<long long>(elapsed));
    if (cancelAfterMs >= 0) {
        const int parts = int(QDir(out).entryList({QStringLiteral("*.part-*")}, QDir::Files).size());
        std::printf("cancel ms: %.1f, part files left: %d\n", cancelMs, parts);
    }
    std::printf("peak rss kb: %ld\n", PeakRssKb());
    return failed ? 1 : 0;
}
