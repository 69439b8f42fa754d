/*
 * Runs one blocking HTTP(S) GET per call on a fresh libcurl easy handle. Get fills a TTransfer on
 * its stack and passes its address to three callbacks: OnHeader works out which response is the
 * final one, OnData feeds the sink and counts bytes, and OnProgress polls the abort flag. After
 * curl_easy_perform returns, a sink exception is raised again; otherwise the transfer state and
 * libcurl's code become one TCurlResult. Library-wide initialisation runs once, from the first
 * session constructed.
 */
#include "platform/CurlSession.h"

#include <QList>

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

namespace {

void GlobalInit() {
    // call_once runs the global init exactly once, even when sessions are created on several
    // threads at the same moment.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Per-call state shared by the callbacks through their context pointer; it lives on Get's stack,
// so it is valid only while curl_easy_perform runs.
struct TTransfer {
    const TCurlSession::TDataSink* Sink = nullptr;
    const TCurlSession* Session = nullptr;
    bool FollowRedirects = true;
    qint64 Bytes = 0;
    bool SinkRefused = false;
    std::exception_ptr SinkError;
    // The answer being read: a redirect's headers do not make it the final one.
    long Status = 0;
    bool HasLocation = false;
    bool FinalHeadersSeen = false;
};

size_t OnHeader(char* buffer, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<TTransfer*>(context);
    const QByteArray line = QByteArray(buffer, qsizetype(size * count)).trimmed();
    // Each status line starts a new response (interim, redirect or final), so the Location flag is
    // reset for it; "HTTP/1.1 301 Moved" gives Status 301.
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.split(' ');
        transfer->Status = parts.size() > 1 ? parts[1].toLong() : 0;
        transfer->HasLocation = false;
    } else if (line.toLower().startsWith("location:")) {
        transfer->HasLocation = true;
    } else if (line.isEmpty() && transfer->Status >= 200) {
        const bool redirect = transfer->Status >= 300 && transfer->Status < 400 && transfer->HasLocation &&
                              transfer->FollowRedirects;
        if (!redirect)
            transfer->FinalHeadersSeen = true;
    }
    // The whole line is reported as consumed; a different count would make libcurl fail the
    // transfer.
    return size * count;
}

size_t OnData(char* buffer, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<TTransfer*>(context);
    const size_t bytes = size * count;
    bool accepted = false;
    try {
        // The abort flag is checked before the sink, so no more data reaches the sink once Abort
        // has been seen.
        accepted = !transfer->Session->AbortRequested() && (*transfer->Sink)(buffer, bytes);
    } catch (...) {
        // An exception must not cross libcurl's C frames; it is raised again once the transfer is over.
        transfer->SinkError = std::current_exception();
    }
    if (!accepted) {
        transfer->SinkRefused = true;
        return 0; // makes libcurl end the transfer with a write error
    }
    // Only accepted pieces are counted, so BytesReceived matches what the sink took.
    transfer->Bytes += qint64(bytes);
    return bytes;
}

int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes libcurl stop; this is how Abort reaches a transfer that is waiting
    // rather than receiving.
    return static_cast<TTransfer*>(context)->Session->AbortRequested() ? 1 : 0;
}

QByteArray NoProxyList() {
    // Keep the user's exceptions and add the loopback addresses to them.
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty())
        list = qgetenv("NO_PROXY");
    if (!list.isEmpty())
        list += ',';
    return list + "localhost,127.0.0.1,::1";
}

struct TCurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

} // namespace

TCurlSession::TCurlSession() {
    GlobalInit();
}

TCurlSession::~TCurlSession() = default;

TCurlResult TCurlSession::Get(const QString& URL, const TDataSink& Sink) {
    TCurlResult result;
    // The handle is freed by TCurlDeleter on every way out of Get, a re-raised sink exception
    // included.
    std::unique_ptr<CURL, TCurlDeleter> handle(curl_easy_init());
    if (!handle) {
        result.Error = QStringLiteral("Cannot start an internet session");
        return result;
    }
    TTransfer transfer;
    transfer.Sink = &Sink;
    transfer.Session = this;
    // With MaxRedirects at 0 redirects are not followed, and OnHeader then takes a 3xx reply as
    // the final answer.
    transfer.FollowRedirects = MaxRedirects > 0;
    // libcurl writes its error text here during perform, so the buffer stays in scope until the
    // result is built.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = URL.toUtf8();
    const QByteArray agent = UserAgent.toUtf8();
    const QByteArray noProxy = NoProxyList();
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, transfer.FollowRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, StallSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // time-outs must not use signals on a worker thread
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.constData());
    // A proxy's reply to the tunnel request (https through a proxy) is not the
    // server's answer: a tunnel that fails must not look like an answer.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!agent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    // A sink exception wins over any result: the caller gets it instead of a TCurlResult.
    if (transfer.SinkError)
        std::rethrow_exception(transfer.SinkError);
    result.BytesReceived = transfer.Bytes;
    result.Complete = code == CURLE_OK;
    // A refusing sink and Abort both end in a libcurl error, so Aborted is set only for a transfer
    // that did not complete.
    result.Aborted = !result.Complete && (transfer.SinkRefused || AbortRequested());
    // Example: a 200 whose body stalls halfway is Answered but not Complete, with HttpStatus 200;
    // a refused connection leaves HttpStatus 0.
    result.Answered = result.Complete || transfer.FinalHeadersSeen || transfer.Bytes > 0;
    if (result.Answered)
        result.HttpStatus = transfer.Status;
    if (!result.Complete)
        result.Error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
    return result;
}

TCurlResult TCurlSession::Get(const QString& URL, QByteArray& Body) {
    // The sink always accepts, so only Abort, a failure or an exception from append ends the
    // transfer early; Body is appended to, never cleared.
    return Get(URL, [&Body](const char* Data, std::size_t Size) {
        Body.append(Data, qsizetype(Size));
        return true;
    });
}
