#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// Runs the local photo service (build/tools/photo-service) for a test: starts
// it on a free port of 127.0.0.1, tells where it listens, switches its faults
// and stops it when the object goes away.
//
//     TPhotoServiceProcess service;             // 5000 photos, seed 1
//     ASSERT_TRUE(service.Start()) << service.Error();
//     client.RestHost = service.BaseUrl();       // "http://127.0.0.1:PORT"
//     service.SetFault("slow", {{"delay_ms", "1500"}, {"count", "1"}});
//     ... service.LastSearchValue("text"), service.Requests() ...
//
// Faults and their parameters are those of GET /_control/fault, described in
// tools/photo-service/README.md.
class TPhotoServiceProcess {
  public:
    using TParams = QList<QPair<QString, QString>>;

    struct TOptions {
        int Photos = 5000;
        quint32 Seed = 1;
        // Faults on from the start, each as the query of /_control/fault ("name=slow&delay_ms=3000").
        QStringList Faults;
        QString Executable = DefaultExecutable();
        // The network the service pretends to sit behind (--rtt-ms): every
        // answer starts RttMs after its request, and a new connection's first
        // request waits one more round trip (two with TLS). 0: none.
        int RttMs = 0;
        // Originals padded to this many bytes (--original-bytes); 0: as encoded.
        qint64 OriginalBytes = 0;
        // PEM files: with both set the service speaks HTTPS (--tls-cert, --tls-key).
        QString TlsCert;
        QString TlsKey;
    };

    // The executable of this build; the environment variable
    // FRAMEHAUL_PHOTO_SERVICE, when set, names another one.
    static QString DefaultExecutable() {
        const QString fromEnvironment = qEnvironmentVariable("FRAMEHAUL_PHOTO_SERVICE");
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
#ifdef FRAMEHAUL_BINARY_DIR
        return QStringLiteral(FRAMEHAUL_BINARY_DIR "/tools/photo-service");
#else
        return QString();
#endif
    }

    TPhotoServiceProcess() : TPhotoServiceProcess(TOptions()) {}
    explicit TPhotoServiceProcess(TOptions Options);
    ~TPhotoServiceProcess();
    TPhotoServiceProcess(const TPhotoServiceProcess&) = delete;
    TPhotoServiceProcess& operator=(const TPhotoServiceProcess&) = delete;

    // Starts the service and waits (up to 10 s) for the line that gives its
    // port. False, with Error() telling why, when the executable is missing or
    // does not announce itself.
    bool Start();
    // Ends the service (SIGTERM, then SIGKILL after 3 s). Safe to call twice.
    void Stop();
    bool IsRunning() const;
    QString Error() const {
        return FError;
    }

    int Port() const {
        return FPort;
    }
    // "http://127.0.0.1:PORT" ("https://" with TLS): the REST host and the
    // image host of the service.
    QString BaseUrl() const;

    // Switches a fault on; true when the service accepted it.
    bool SetFault(const QString& Name, const TParams& Params = {});
    // Switches every fault off.
    bool ClearFaults();
    // Faults off, request log and last search forgotten.
    bool Reset();

    // The request targets (path and raw query) the service received, oldest
    // first, without the control requests.
    QStringList Requests() const;
    // Requests() that went to /services/rest/.
    QStringList SearchRequests() const;
    // The decoded query of the last search request, keys in the order received.
    TParams LastSearch() const;
    QString LastSearchValue(const QString& Key) const;

    // A plain GET of a path and query on the service, outside the code under
    // test. Status receives the HTTP status (0 when no answer came). Over TLS
    // it does not check the service's certificate.
    QByteArray Get(const QString& PathAndQuery, int* Status = nullptr) const;

  private:
    bool Control(const QString& PathAndQuery) const;

    TOptions FOptions;
    std::unique_ptr<QProcess> FProcess;
    int FPort = 0;
    bool FTls = false;
    QString FError;
};

// One photo service for the whole test program, started before the first test
// and stopped after the last (while the application object still exists).
// A program registers it once, at namespace scope:
//
//     [[maybe_unused]] const bool Registered = RegisterSharedPhotoService(options);
bool RegisterSharedPhotoService(TPhotoServiceProcess::TOptions Options = {});
// The same with a catalogue of Photos photos, the other options as they are.
inline bool RegisterSharedPhotoService(int Photos) {
    TPhotoServiceProcess::TOptions options;
    options.Photos = Photos;
    return RegisterSharedPhotoService(options);
}
// The registered service; valid from the first test on.
TPhotoServiceProcess& SharedPhotoService();
