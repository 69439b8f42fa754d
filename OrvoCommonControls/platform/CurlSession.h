#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <functional>

// What one transfer achieved. An answer that ends early still counts as an
// answer: callers that keep a partial body need to tell it from no answer at all.
struct TCurlResult {
    bool Answered = false; // the server's final answer began (status and headers at least)
    bool Complete = false; // the body arrived to its end
    bool Aborted = false;  // ended on the caller's request (Abort or a refusing sink)
    long HttpStatus = 0;   // of the final answer after redirects; 0 when none came
    qint64 BytesReceived = 0;
    QString Error; // libcurl's description when not Complete
};

// One HTTP(S) client over libcurl, for one thread at a time. It follows
// redirects, gives up on a connection that cannot be made within
// ConnectTimeoutSeconds and on a transfer that stays under one byte a second
// for StallSeconds, and talks only http and https, whatever a URL or a
// redirect asks for. The loopback address is never sent through a proxy.
class TCurlSession {
  public:
    TCurlSession();
    ~TCurlSession();
    TCurlSession(const TCurlSession&) = delete;
    TCurlSession& operator=(const TCurlSession&) = delete;

    QString UserAgent;
    long ConnectTimeoutSeconds = 15;
    long StallSeconds = 30;
    long MaxRedirects = 10;

    // Receives the body piece by piece; returning false stops the transfer. An
    // exception it raises ends the transfer and leaves Get.
    using TDataSink = std::function<bool(const char* Data, std::size_t Size)>;

    TCurlResult Get(const QString& URL, const TDataSink& Sink);
    // Appends the body to Body.
    TCurlResult Get(const QString& URL, QByteArray& Body);

    // May be called from any thread while Get runs: the transfer stops within
    // about a second (libcurl's progress callback is where the request is seen).
    void Abort() { FAbort.store(true); }
    // Clears an earlier abort request so that the session can be used again.
    void ResetAbort() { FAbort.store(false); }
    bool AbortRequested() const { return FAbort.load(); }

  private:
    std::atomic<bool> FAbort{false};
};
