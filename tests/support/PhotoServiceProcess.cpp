/*
 * Runs the local photo service as a child process for tests and talks to it over HTTP. Start
 * launches the executable on port 0 and reads its first printed line to learn the port and whether
 * it speaks TLS; Stop terminates it. Every other call goes through Get, which opens a fresh client
 * for each request against BaseUrl. The paths under /_control arm and clear faults, reset the
 * service and report the requests it received. A gtest environment can hold one shared instance
 * for a whole test binary.
 */
#include "PhotoServiceProcess.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QUrl>

#include <httplib.h>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Percent-encodes each key and value and joins them as key=value pairs with &, so a message with
// spaces or parentheses survives inside the control URL.
QString Query(const TPhotoServiceProcess::TParams& Params) {
    QStringList items;
    for (const auto& [key, value] : Params)
        items << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    return items.join(QLatin1Char('&'));
}

} // namespace

TPhotoServiceProcess::TPhotoServiceProcess(TOptions Options) : FOptions(std::move(Options)) {}

TPhotoServiceProcess::~TPhotoServiceProcess() {
    Stop();
}

bool TPhotoServiceProcess::Start() {
    // Any earlier child is stopped first, so a second Start restarts the service instead of
    // leaving the old process running.
    Stop();
    FError.clear();
    if (FOptions.Executable.isEmpty() || !QFileInfo(FOptions.Executable).isExecutable()) {
        FError = QStringLiteral("photo service not built: ") + FOptions.Executable;
        return false;
    }
    // Port 0 leaves the choice of port to the service, which is why the announced port is read
    // back below.
    QStringList arguments = {QStringLiteral("--port"),   QStringLiteral("0"),
                             QStringLiteral("--photos"), QString::number(FOptions.Photos),
                             QStringLiteral("--seed"),   QString::number(FOptions.Seed)};
    for (const QString& fault : FOptions.Faults)
        arguments << QStringLiteral("--fault") << fault;
    if (FOptions.RttMs > 0)
        arguments << QStringLiteral("--rtt-ms") << QString::number(FOptions.RttMs);
    if (FOptions.OriginalBytes > 0)
        arguments << QStringLiteral("--original-bytes") << QString::number(FOptions.OriginalBytes);
    if (!FOptions.TlsCert.isEmpty() || !FOptions.TlsKey.isEmpty())
        arguments << QStringLiteral("--tls-cert") << FOptions.TlsCert << QStringLiteral("--tls-key")
                  << FOptions.TlsKey;
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes or is killed must not leave its service running (and
    // holding the test runner's error pipe open).
    FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    FProcess->start(FOptions.Executable, arguments);
    if (!FProcess->waitForStarted(10000)) {
        FError = QStringLiteral("photo service did not start: ") + FProcess->errorString();
        FProcess.reset();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    // Waits up to 10 s in all for a complete first line, stopping early if the process exits. The
    // remaining time is floored at 1 ms so waitForReadyRead never receives 0 or a negative value.
    while (!FProcess->canReadLine() && !deadline.hasExpired() && FProcess->state() == QProcess::Running)
        FProcess->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    const QString line = QString::fromUtf8(FProcess->readLine()).trimmed();
    bool ok = false;
    for (const bool tls : {false, true}) {
        const QString prefix = tls ? QStringLiteral("listening on https://127.0.0.1:")
                                   : QStringLiteral("listening on http://127.0.0.1:");
        if (line.startsWith(prefix)) {
            FPort = line.mid(prefix.size()).toInt(&ok);
            FTls = tls;
        }
    }
    // A missing line, an unknown prefix or a port that is not a positive number all stop the child
    // and report the line that was seen.
    if (!ok || FPort <= 0) {
        FError = QStringLiteral("photo service did not announce its port; first line: \"") + line +
                 QLatin1Char('"');
        Stop();
        return false;
    }
    return true;
}

// Sends terminate, then kill after 3 s, waiting up to 3 s more. Port and TLS flag are cleared, so
// later Get calls return empty at once.
void TPhotoServiceProcess::Stop() {
    if (FProcess) {
        if (FProcess->state() != QProcess::NotRunning) {
            FProcess->terminate();
            if (!FProcess->waitForFinished(3000)) {
                FProcess->kill();
                FProcess->waitForFinished(3000);
            }
        }
        FProcess.reset();
    }
    FPort = 0;
    FTls = false;
}

bool TPhotoServiceProcess::IsRunning() const {
    return FProcess && FProcess->state() == QProcess::Running;
}

QString TPhotoServiceProcess::BaseUrl() const {
    return (FTls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
           QString::number(FPort);
}

// Status stays 0 and the body is empty when no port is known or the request gets no answer at all.
// Otherwise the HTTP status is reported even for non-200 answers, together with their body.
QByteArray TPhotoServiceProcess::Get(const QString& PathAndQuery, int* Status) const {
    if (Status)
        *Status = 0;
    if (FPort <= 0)
        return QByteArray();
    httplib::Client client(BaseUrl().toStdString());
    // The control channel only needs to reach the service, whatever certificate it was given.
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    const auto answer = client.Get(PathAndQuery.toStdString());
    if (!answer)
        return QByteArray();
    if (Status)
        *Status = answer->status;
    return QByteArray::fromStdString(answer->body);
}

// A control call succeeds only on status 200; its body is discarded.
bool TPhotoServiceProcess::Control(const QString& PathAndQuery) const {
    int status = 0;
    Get(PathAndQuery, &status);
    return status == 200;
}

bool TPhotoServiceProcess::SetFault(const QString& Name, const TParams& Params) {
    TParams all = {{QStringLiteral("name"), Name}};
    all += Params;
    return Control(QStringLiteral("/_control/fault?") + Query(all));
}

bool TPhotoServiceProcess::ClearFaults() {
    return Control(QStringLiteral("/_control/clear"));
}

bool TPhotoServiceProcess::Reset() {
    return Control(QStringLiteral("/_control/reset"));
}

QStringList TPhotoServiceProcess::Requests() const {
    return QString::fromUtf8(Get(QStringLiteral("/_control/requests")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Keeps only search targets, including those reached under /_redirected/, in the order the service
// lists them.
QStringList TPhotoServiceProcess::SearchRequests() const {
    QStringList found;
    for (const QString& target : Requests())
        if (target.startsWith(QLatin1String("/services/rest/")) ||
            target.startsWith(QLatin1String("/_redirected/services/rest/")))
            found << target;
    return found;
}

// One key=value per line, split at the first =. A line without = becomes a key with a null value.
TPhotoServiceProcess::TParams TPhotoServiceProcess::LastSearch() const {
    TParams params;
    for (const QString& line : QString::fromUtf8(Get(QStringLiteral("/_control/last-search")))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        params.append({line.left(equals), equals < 0 ? QString() : line.mid(equals + 1)});
    }
    return params;
}

// The first matching key wins; a key that is absent gives a null string.
QString TPhotoServiceProcess::LastSearchValue(const QString& Key) const {
    for (const auto& [key, value] : LastSearch())
        if (key == Key)
            return value;
    return QString();
}

namespace {

std::unique_ptr<TPhotoServiceProcess> TheSharedService;

// gtest calls SetUp before the first test and TearDown after the last. The result of Start is not
// checked here, so tests must check IsRunning themselves.
class TSharedServiceEnvironment : public ::testing::Environment {
  public:
    explicit TSharedServiceEnvironment(TPhotoServiceProcess::TOptions Options)
        : FOptions(std::move(Options)) {}
    void SetUp() override {
        TheSharedService = std::make_unique<TPhotoServiceProcess>(FOptions);
        TheSharedService->Start();
    }
    void TearDown() override { TheSharedService.reset(); }

  private:
    TPhotoServiceProcess::TOptions FOptions;
};

} // namespace

bool RegisterSharedPhotoService(TPhotoServiceProcess::TOptions Options) {
    ::testing::AddGlobalTestEnvironment(new TSharedServiceEnvironment(std::move(Options)));
    return true;
}

TPhotoServiceProcess& SharedPhotoService() {
    // Valid only between the environment's SetUp and TearDown.
    return *TheSharedService;
}
