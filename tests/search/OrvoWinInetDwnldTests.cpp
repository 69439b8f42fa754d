/*
 * Checks the download helper at three levels: the URL check in TWinInetObj::SetURL, the blocking
 * FetchURLText call, and the TWinInetObj worker thread with its OnDownload handler. The transfer
 * tests run against a local photo service that the fixture starts, and they point the
 * TTransferEngine singleton's endpoint list at it. Most tests take the bytes the service returns
 * to a direct Get as the expected result, then inject a fault into the service and compare.
 * TFakeProxy and TScopedEnv route one test through a local proxy by setting process environment
 * variables for the length of a scope. TMessageRecorder checks that no message box is shown along
 * the way.
 */
#include "net/OrvoWinInetDwnld.h"

#include "net/TransferEngine.h"
#include "platform/MessageDialogs.h"
#include "platform/OrvoExceptions.h"
#include "SharedPhotoService.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The request fetched both directly and through the code under test, so that the two bodies can be
// compared byte for byte. It asks for 100 results with several image-size extras.
const QString kSearchQuery =
    QStringLiteral("/services/rest/?method=flickr.photos.search&format=rest&extras=url_o,url_l,url_m,url_s"
                   "&api_key=4b373f04ece9dc50b0cfd044eca27ae6&text=photo&page=1&per_page=100&sort=relevance");

// ---- URL check -------------------------------------------------------------

struct TUrlCase {
    const char* Name;
    const char* Url;
    bool Accepted;
    // PrintTo makes gtest print only the case name in failure output, not the raw bytes of the
    // struct.
    friend void PrintTo(const TUrlCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class UrlCheck : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(UrlCheck, AcceptsOrRefusesAsTheCheckSays) {
    TWinInetObj worker;
    // A known URL is set first, so that a refused URL can be shown to leave the earlier value in
    // place.
    worker.SetURL(QStringLiteral("http://before"));
    const QString url = QString::fromUtf8(GetParam().Url);
    if (GetParam().Accepted) {
        worker.SetURL(url);
        EXPECT_EQ(worker.URL(), url);
    } else {
        // A refusal must come as EOrvoError with exactly this message. Any other exception type
        // escapes the catch and fails the test.
        try {
            worker.SetURL(url);
            FAIL() << "accepted " << GetParam().Url;
        } catch (const EOrvoError& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Invalid URL address"));
        }
        EXPECT_EQ(worker.URL(), QStringLiteral("http://before"));
    }
}

// The name generator turns each Name into the test's suffix, so names must be unique and made only
// of letters, digits and underscores. The cases pin down the check's verdicts, including that
// "HttpAfterOtherText" is accepted while "UpperCaseScheme" is refused.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlCheck,
    ::testing::Values(TUrlCase{"EightCharacters", "http://a", true},
                      TUrlCase{"FourCharacters", "http", false}, TUrlCase{"Empty", "", false},
                      TUrlCase{"NoScheme", "example.com/x", false},
                      TUrlCase{"SecureScheme", "https://api.flickr.com/services/rest/", true},
                      TUrlCase{"HttpAfterOtherText", "see http://example.com", true},
                      TUrlCase{"FileScheme", "file:///etc/passwd", false},
                      TUrlCase{"UpperCaseScheme", "HTTP://EXAMPLE.COM", false}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// ---- Transfers against the local service -----------------------------------

// The program points its engine at the service it is configured for; here
// that is the local one (any other address of this machine is refused).
class FetchURLTextTest : public TPhotoServiceTest {
  protected:
    // The base setup runs first so that Service() already has its base URL when the engine's
    // endpoint list is replaced with it.
    void SetUp() override {
        TPhotoServiceTest::SetUp();
        TTransferEngine::Instance().SetEndpoints({TTransferEndpoint::FromUrl(Service().BaseUrl())});
    }
};

// The body holds non-ASCII bytes, so this shows that FetchURLText turns each byte into one
// character. toLatin1 gives back the same bytes and the sizes match; a two-byte UTF-8 sequence
// stays two characters instead of becoming one.
TEST_F(FetchURLTextTest, CompleteAnswerGivesTheBodyBytesOneCharacterEach) {
    const QByteArray expected = Service().Get(kSearchQuery);
    ASSERT_TRUE(expected.startsWith("<?xml"));
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](char c) { return uchar(c) >= 0x80; }))
        << "the page should hold non-ASCII titles";

    // Records the dialogs opened while it lives. An empty record shows that a successful fetch
    // shows no box.
    TMessageRecorder boxes;
    // Preset to "stale" so that each test shows the output is overwritten, not appended to.
    QString text = QStringLiteral("stale");
    EXPECT_TRUE(FetchURLText(ServiceUrl(kSearchQuery), text));
    EXPECT_EQ(text.toLatin1(), expected);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(boxes.Messages().empty());
}

TEST_F(FetchURLTextTest, UnreachableHostGivesFalseEmptyTextAndNoMessage) {
    TMessageRecorder boxes;
    QString text = QStringLiteral("stale");
    // Nothing listens on ClosedPort(), so the connection is refused. The expected result is false,
    // the stale text cleared, and still no dialog.
    EXPECT_FALSE(FetchURLText(QStringLiteral("http://127.0.0.1:%1/services/rest/").arg(ClosedPort()), text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(boxes.Messages().empty());
}

TEST_F(FetchURLTextTest, InvalidUrlRaisesBeforeAnyTransfer) {
    QString text = QStringLiteral("stale");
    // "ftp" fails the URL check, so the call throws; the next line shows the text was cleared
    // before the throw.
    EXPECT_THROW(FetchURLText(QStringLiteral("ftp"), text), EOrvoError);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(FetchURLTextTest, SchemeOtherThanHttpIsNotFetchedEvenWhenTheCheckPasses) {
    // The check only looks for "http://" somewhere, so it lets this through; the transfer must not read the
    // file.
    QString text;
    EXPECT_FALSE(FetchURLText(QStringLiteral("file:///etc/hostname?from=http://x"), text));
    EXPECT_TRUE(text.isEmpty());
}

// What counts as an answer that was read. Errors that the engine tries again
// (5xx, a connection dropped halfway) are an answer when a retry gets one.
enum class TRead { Whole, Empty, None };

// Fault names a fault mode of the local service and Params its settings. Read says what the fetch
// must yield: Whole is true with the full body, Empty is true with no text, and None is false with
// no text.
struct TOddAnswer {
    const char* Name;
    const char* Fault;
    TPhotoServiceProcess::TParams Params;
    TRead Read;
    friend void PrintTo(const TOddAnswer& Case, std::ostream* Out) { *Out << Case.Name; }
};

class FetchOddAnswer : public FetchURLTextTest, public ::testing::WithParamInterface<TOddAnswer> {};

TEST_P(FetchOddAnswer, IsReadWholeOrNotAtAll) {
    // The reference body is taken before the fault is set, so the fault cannot affect it.
    const QByteArray full = Service().Get(kSearchQuery);
    ASSERT_TRUE(Service().SetFault(QString::fromLatin1(GetParam().Fault), GetParam().Params));
    QString text = QStringLiteral("stale");
    const bool read = FetchURLText(ServiceUrl(kSearchQuery), text);
    // The result is true for Whole and Empty and false for None. The text matches only the Whole
    // case; the other two leave it empty.
    EXPECT_EQ(read, GetParam().Read != TRead::None);
    EXPECT_EQ(text.toLatin1(), GetParam().Read == TRead::Whole ? full : QByteArray());
}

// A "count" of 1 makes the fault happen once, so the engine's retry gets the normal answer
// (ErrorStatusOnce, ConnectionDroppedOnce). Without a count, the 500 with a body, the 404 and the
// dropped connection give no answer. A 300 ms delay and a redirect still give the whole body.
INSTANTIATE_TEST_SUITE_P(
    Faults, FetchOddAnswer,
    ::testing::Values(
        TOddAnswer{"ErrorStatusWithBody",
                   "error-status",
                   {{"status", "500"}, {"body", QString(150, QLatin1Char('e'))}},
                   TRead::None},
        TOddAnswer{"ErrorStatusOnce", "error-status", {{"status", "503"}, {"count", "1"}}, TRead::Whole},
        TOddAnswer{"NotFound", "error-status", {{"status", "404"}}, TRead::None},
        TOddAnswer{"EmptyBody", "empty", {}, TRead::Empty},
        TOddAnswer{"ConnectionDroppedHalfway", "truncate", {}, TRead::None},
        TOddAnswer{"ConnectionDroppedOnce", "truncate", {{"count", "1"}}, TRead::Whole},
        TOddAnswer{"Redirected", "redirect", {}, TRead::Whole},
        TOddAnswer{"Delayed", "slow", {{"delay_ms", "300"}}, TRead::Whole}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// A web proxy on 127.0.0.1 that answers every tunnel request (CONNECT) with one
// fixed reply and then hangs up, as a proxy does when it cannot reach the host.
class TFakeProxy {
  public:
    // The address is zero-initialised, so the port is 0 and the system picks a free one, which
    // getsockname reads back. If bind, listen or getsockname fails, FPort stays 0, and the test
    // asserts against that before using the proxy.
    explicit TFakeProxy(QByteArray Reply) : FReply(std::move(Reply)) {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(FSocket, 4) == 0 &&
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    // Serve polls with a 50 ms timeout, so it sees FStop within about that time. The listening
    // socket is closed only after the thread has been joined, so the thread never polls a closed
    // descriptor.
    ~TFakeProxy() {
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }
    int Port() const { return FPort; }
    int Tunnels() const { return FTunnels; }

  private:
    // Serves one client at a time. It reads until the blank line that ends the headers, or until 2
    // s pass with no data, or until the peer closes. It counts the request if it is a tunnel
    // request, sends the fixed reply whatever was asked, and hangs up. MSG_NOSIGNAL keeps a send
    // to a peer that has already closed from raising SIGPIPE.
    void Serve() {
        while (!FStop) {
            pollfd waiting{FSocket, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept(FSocket, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray request;
            char buffer[512];
            while (!request.contains("\r\n\r\n")) {
                pollfd reading{client, POLLIN, 0};
                if (::poll(&reading, 1, 2000) <= 0)
                    break;
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, got);
            }
            if (request.startsWith("CONNECT "))
                ++FTunnels;
            [[maybe_unused]] const ssize_t sent =
                ::send(client, FReply.constData(), size_t(FReply.size()), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    QByteArray FReply;
    int FSocket = -1;
    int FPort = 0;
    // Both fields are atomic because the test thread and the serving thread share them: the flag
    // is written by the destructor, and the counter is read by Tunnels().
    std::atomic<bool> FStop{false};
    std::atomic<int> FTunnels{0};
    std::thread FThread;
};

// Sets an environment variable for one scope and puts the old value back.
class TScopedEnv {
  public:
    // A null Value unsets the variable, while an empty but non-null value would set it to empty.
    // FHad records whether the variable was set at all, because qgetenv returns empty both for an
    // unset variable and for one set to empty.
    TScopedEnv(const char* Name, const QByteArray& Value)
        : FName(Name), FHad(qEnvironmentVariableIsSet(Name)), FOld(qgetenv(Name)) {
        if (Value.isNull())
            qunsetenv(Name);
        else
            qputenv(Name, Value);
    }
    ~TScopedEnv() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    // Copying is deleted so that no two objects restore the same variable.
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; each caller passes a string
    // literal.
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

struct TTunnelCase {
    const char* Name;
    const char* Reply;
    friend void PrintTo(const TTunnelCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class FetchThroughProxy : public ::testing::TestWithParam<TTunnelCase> {};

// The proxy's reply to the tunnel request is not the server's answer: when the
// tunnel fails, no answer was obtained at all.
TEST_P(FetchThroughProxy, FailedTunnelIsNoAnswer) {
    // Both spellings of the secure-proxy variable name the fake proxy. The general and no-proxy
    // variables are unset so that no other setting bypasses it. The .invalid host cannot resolve,
    // so only a tunnel could reach it, and the tunnel count at the end shows the request went
    // through the proxy. The locals are destroyed in reverse order, so the environment is restored
    // before the proxy stops.
    TFakeProxy proxy{QByteArray(GetParam().Reply)};
    ASSERT_NE(proxy.Port(), 0);
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.Port());
    const TScopedEnv lower("https_proxy", proxyUrl);
    const TScopedEnv upper("HTTPS_PROXY", proxyUrl);
    const TScopedEnv all("all_proxy", QByteArray());
    const TScopedEnv noProxy("no_proxy", QByteArray());
    const TScopedEnv noProxyUpper("NO_PROXY", QByteArray());
    TMessageRecorder boxes;
    QString text = QStringLiteral("stale");
    EXPECT_FALSE(FetchURLText(QStringLiteral("https://photos.invalid/services/rest/?text=x"), text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_GE(proxy.Tunnels(), 1) << "the request did not go through the proxy";
}

// One reply refuses the tunnel with 502; the other accepts it with 200 and then hangs up before
// any answer. Both must count as no answer.
INSTANTIATE_TEST_SUITE_P(
    Tunnels, FetchThroughProxy,
    ::testing::Values(TTunnelCase{"HostUnreachable", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"},
                      TTunnelCase{"ClosedAfterSetUp", "HTTP/1.1 200 Connection established\r\n\r\n"}),
    [](const auto& Case) { return std::string(Case.param.Name); });

// The wait for an answer serves the event loop: a handler that runs while the
// service holds the answer can stop the transfer.
TEST_F(FetchURLTextTest, AStopFromAHandlerWhileTheAnswerIsHeldEndsTheWaitWithoutText) {
    // Holds the first answer for 20 s, far longer than the test should take. A fetch that returned
    // text would therefore have had to outwait the hold.
    ASSERT_TRUE(Service().SetFault(QStringLiteral("slow"), {{"delay_ms", "20000"}, {"count", "1"}}));
    bool stop = false;
    bool returned = false;
    bool stoppedBeforeTheEnd = false;
    // The handler runs when the service receives a request on this path. Because returned is still
    // false at that moment, stoppedBeforeTheEnd shows that the handler ran during FetchURLText's
    // wait.
    const TOnServiceRequest whenAsked(QStringLiteral("/services/rest/"), [&] {
        stoppedBeforeTheEnd = !returned;
        stop = true;
    });
    QString text = QStringLiteral("stale");
    // The stop flag is passed by address, so the fetch sees the handler's write while it waits and
    // returns false with no text.
    EXPECT_FALSE(FetchURLText(ServiceUrl(kSearchQuery), text, &stop));
    returned = true;
    EXPECT_TRUE(whenAsked.Done());
    EXPECT_TRUE(stoppedBeforeTheEnd);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(FetchURLTextTest, WorkerCallsOnDownloadOnceAfterACompleteRead) {
    TWinInetObj worker;
    // These are atomic because OnDownload is called from the worker thread while the test thread
    // reads them after wait().
    std::atomic<int> calls{0};
    std::atomic<bool> sawItself{false};
    std::atomic<bool> completeWhenCalled{false};
    worker.SetOnDownload([&](TWinInetObj* Sender) {
        ++calls;
        sawItself = Sender == &worker;
        // Shows that DownloadCompleate is already set, and DownloadEnded not yet set, when the
        // handler runs.
        completeWhenCalled = Sender->DownloadCompleate.load() && !Sender->DownloadEnded.load();
    });
    worker.SetURL(ServiceUrl(kSearchQuery));
    worker.start();
    // The 30 s deadline keeps a hung worker from blocking the suite; a timeout fails the test
    // here.
    ASSERT_TRUE(worker.wait(QDeadlineTimer(30000)));
    EXPECT_TRUE(worker.DownloadEnded);
    EXPECT_TRUE(worker.DownloadCompleate);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sawItself);
    EXPECT_TRUE(completeWhenCalled);
    EXPECT_EQ(worker.Data(), Service().Get(kSearchQuery));
}

TEST_F(FetchURLTextTest, WorkerWithoutAnswerEndsIncompleteWithoutOnDownload) {
    TWinInetObj worker;
    int calls = 0;
    worker.SetOnDownload([&](TWinInetObj*) { ++calls; });
    // Nothing listens on this port, so the worker ends with no data, DownloadCompleate false, and
    // the handler never called.
    worker.SetURL(QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()));
    worker.start();
    ASSERT_TRUE(worker.wait(QDeadlineTimer(30000)));
    EXPECT_TRUE(worker.DownloadEnded);
    EXPECT_FALSE(worker.DownloadCompleate);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(worker.Data().isEmpty());
}

TEST_F(FetchURLTextTest, ErrorInsideTheWorkerIsKeptForTheWaitingSide) {
    TWinInetObj worker;
    // The handler's exception is caught inside the worker and stored as an exception_ptr. The
    // worker still ends, and FatalException() hands the same error type to the side that waited.
    worker.SetOnDownload([](TWinInetObj*) { throw EOrvoError(QStringLiteral("handler failed")); });
    worker.SetURL(ServiceUrl(kSearchQuery));
    worker.start();
    ASSERT_TRUE(worker.wait(QDeadlineTimer(30000)));
    EXPECT_TRUE(worker.DownloadEnded);
    ASSERT_TRUE(worker.FatalException());
    EXPECT_THROW(std::rethrow_exception(worker.FatalException()), EOrvoError);
}

} // namespace
