// The photo service stands in for the real service on a real network, so the
// transfer code is judged by what it does with round trips, reused and new
// connections, HTTPS, very large originals and answers that go wrong on the
// wire. These tests check the service itself at that level: through a raw
// socket where the framing of an answer matters, through httplib's client
// elsewhere. Durations are only ever checked from below.
#include "PhotoServiceProcess.h"

#include <httplib.h>

#include <QDateTime>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Sent as the api_key parameter of every search that SearchTarget builds.
const char kApiKey[] = "4b373f04ece9dc50b0cfd044eca27ae6";

// Builds a search target with the text inserted unescaped, so callers pass single plain words. For
// example, SearchTarget(3) ends in "&text=summer&per_page=3&page=1&extras=url_sq,url_m,url_o".
std::string SearchTarget(int perPage, int page = 1, const char* text = "summer") {
    return std::string("/services/rest/?method=flickr.photos.search&api_key=") + kApiKey + "&text=" + text +
           "&per_page=" + std::to_string(perPage) + "&page=" + std::to_string(page) +
           "&extras=url_sq,url_m,url_o";
}

QString TlsFile(const char* name) {
    // FRAMEHAUL_SOURCE_DIR must expand to a string literal, because it is joined to the next
    // literal at compile time.
    return QStringLiteral(FRAMEHAUL_SOURCE_DIR "/tests/support/tls/") + QLatin1String(name);
}

milliseconds Since(TClock::time_point start) {
    // Truncates to whole milliseconds, so the reported value never exceeds the true one. An
    // EXPECT_GE on it that passes therefore also holds for the real duration.
    return std::chrono::duration_cast<milliseconds>(TClock::now() - start);
}

// The values of one attribute on the photos of a search answer, in order.
QStringList Attribute(const QByteArray& answer, const QString& name) {
    QStringList values;
    // The leading space in the pattern keeps a name from matching the tail of a longer attribute
    // name. The name is not regex-escaped, so only plain attribute names work.
    const QRegularExpression pattern(QStringLiteral(" %1=\"([^\"]*)\"").arg(name));
    // Works line by line, so it relies on each photo element sitting on one line of the answer.
    for (const QString& line : QString::fromUtf8(answer).split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("<photo ")))
            continue;
        const QRegularExpressionMatch match = pattern.match(line);
        // A photo without the attribute still adds an empty entry. Lists for different attributes
        // of the same answer therefore stay aligned index by index.
        values << (match.hasMatch() ? match.captured(1) : QString());
    }
    return values;
}

// The path of a URL on the service.
std::string PathOf(const TPhotoServiceProcess& service, const QString& url) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value. On a mismatch the cut path below is still returned.
    EXPECT_TRUE(url.startsWith(service.BaseUrl())) << url.toStdString();
    return url.mid(service.BaseUrl().size()).toStdString();
}

// /_control/connections: opened, open, peak_open, active, peak_active.
std::map<std::string, long long> Connections(const TPhotoServiceProcess& service) {
    // The map is returned by value, so callers that use operator[] on a missing key read 0.
    std::map<std::string, long long> counts;
    for (const QString& line : QString::fromLatin1(service.Get(QStringLiteral("/_control/connections")))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A line without '=' gives -1. left(-1) then yields the whole line as the key, and the
        // value parses as 0.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        counts[line.left(equals).toStdString()] = line.mid(equals + 1).toLongLong();
    }
    return counts;
}

// The service learns that a client closed a connection a little later; counts
// of open connections are only exact once it has.
bool NoConnectionLeftOpen(const TPhotoServiceProcess& service) {
    // Polls the control endpoint, processing Qt events, for up to 10 s. It returns false if open
    // never reaches 0 in that time.
    return QTest::qWaitFor([&] { return Connections(service)["open"] == 0; }, 10000);
}

// One answer as it came over the wire.
struct TWireAnswer {
    int Status = 0;                             // 0: no status line came
    std::map<std::string, std::string> Headers; // names in lower case
    std::string Body;                           // chunks already joined
    bool Complete = false;                      // the body is as long as its framing says
    bool EndedByClose = false;                  // the service closed the connection to end or cut it

    // Header names are stored lower-cased, so callers must ask in lower case.
    bool Has(const std::string& name) const { return Headers.count(name) != 0; }
    // Returns an empty string for an absent header, so an absent header and an empty one look the
    // same here; Has tells them apart.
    std::string Header(const std::string& name) const {
        const auto it = Headers.find(name);
        return it == Headers.end() ? std::string() : it->second;
    }
};

// One TCP connection to the service, spoken to by hand.
class TWire {
  public:
    // Connects only to the loopback address. On a failed connect the descriptor is closed, so
    // IsOpen reports false instead of leaving a half-made socket.
    explicit TWire(int port) {
        // SOCK_CLOEXEC closes the descriptor across exec, so a process started later does not
        // inherit the connection.
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port must fit in 16 bits; larger values are cut by the cast.
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FSocket >= 0 && ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            Close();
    }
    // Destruction closes the socket, which is how a test makes a client leave the service.
    ~TWire() { Close(); }
    // Copying is forbidden, because two copies would close the same descriptor twice.
    TWire(const TWire&) = delete;
    TWire& operator=(const TWire&) = delete;

    bool IsOpen() const { return FSocket >= 0; }
    // Can be called again safely after the first close. It leaves FBuffer and FEnded as they are.
    void Close() {
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }

    bool Send(const std::string& target) {
        // A minimal HTTP/1.1 request with no Connection header, so the connection stays persistent
        // by HTTP/1.1 default unless the service ends it.
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (std::size_t sent = 0; sent < request.size();) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would kill the test process.
            const ssize_t count = ::send(FSocket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            // A partial send only advances the loop; zero or an error gives up and returns false.
            if (count <= 0)
                return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    }

    // The status line and headers of the next answer.
    TWireAnswer ReceiveHead() {
        // One 30 s deadline covers the head and also the body read afterwards by ReceiveBody,
        // which uses the same FDeadline.
        FDeadline = TClock::now() + std::chrono::seconds(30);
        TWireAnswer answer;
        std::string line;
        // Status stays 0 if no line arrives or it does not look like a status line. A line of
        // fewer than 12 characters cannot hold the three-digit code.
        if (!ReadLine(line) || line.rfind("HTTP/1.", 0) != 0 || line.size() < 12)
            return answer;
        // In "HTTP/1.1 200 OK" the code sits at offset 9, so substr(9, 3) gives "200".
        answer.Status = std::stoi(line.substr(9, 3));
        // Headers run until the empty line. A repeated header name keeps only its last value.
        while (ReadLine(line) && !line.empty()) {
            const std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A line without a colon becomes a header name with an empty value.
            std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
            // Only leading spaces are stripped; anything trailing stays in the value.
            value.erase(0, value.find_first_not_of(' '));
            answer.Headers[name] = value;
        }
        return answer;
    }

    // The body of the answer whose head came, read as its framing says.
    void ReceiveBody(TWireAnswer& answer) {
        // Each chunk-size line is hexadecimal. For example, "1a" means 26 data bytes plus the CRLF
        // after them, so Need(28).
        if (answer.Header("transfer-encoding") == "chunked") {
            std::string line;
            while (ReadLine(line)) {
                const std::size_t size = std::stoul(line, nullptr, 16);
                if (size == 0) {
                    // After the zero-size chunk, trailer lines are skipped up to the empty line.
                    // Complete is set only if that empty line was actually read.
                    while (ReadLine(line) && !line.empty()) {
                    }
                    answer.Complete = line.empty();
                    break;
                }
                // If the stream ends or the deadline passes inside a chunk, reading stops with
                // Complete still false.
                if (!Need(size + 2))
                    break;
                answer.Body += FBuffer.substr(0, size);
                // Drops the data together with the CRLF that follows it.
                FBuffer.erase(0, size + 2);
            }
        } else if (answer.Has("content-length")) {
            const std::size_t length = std::stoul(answer.Header("content-length"));
            // Its result is ignored on purpose: Complete below compares what arrived with the
            // announced length. For example, 5000 announced and 2500 received before a close gives
            // a 2500-byte Body and Complete false.
            Need(length);
            answer.Body = FBuffer.substr(0, length);
            FBuffer.erase(0, answer.Body.size());
            answer.Complete = answer.Body.size() == length;
        } else {
            // Only the end of the connection ends such a body.
            while (Fill()) {
            }
            answer.Body.swap(FBuffer);
            // FEnded separates a close, which completes such a body, from a deadline or error,
            // which leaves it incomplete.
            answer.Complete = FEnded;
        }
        // For a complete length or chunked body, a close that follows is not read yet. So false
        // here does not prove the connection stays open; the fault test checks that by sending
        // again.
        answer.EndedByClose = FEnded;
    }

    TWireAnswer Receive() {
        TWireAnswer answer = ReceiveHead();
        // A body is read only when a status line arrived.
        if (answer.Status != 0)
            ReceiveBody(answer);
        return answer;
    }

  private:
    // Adds what arrives before the deadline; false at the end of the stream,
    // on an error or at the deadline.
    bool Fill() {
        // FEnded is never cleared, so after the stream ends every later read on this TWire fails
        // at once.
        if (FSocket < 0 || FEnded)
            return false;
        // Remaining time to the deadline, which also serves as the poll timeout. Zero or less
        // means the deadline has passed.
        const auto left = std::chrono::duration_cast<milliseconds>(FDeadline - TClock::now()).count();
        pollfd wait{FSocket, POLLIN, 0};
        // Poll timing out or failing returns false without marking the stream ended, so such a
        // body counts as not ended by a close.
        if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0)
            return false;
        char chunk[65536];
        const ssize_t count = ::recv(FSocket, chunk, sizeof chunk, 0);
        // recv gives 0 on an orderly close and a negative value on error; both mark the stream as
        // ended.
        if (count <= 0) {
            FEnded = true;
            return false;
        }
        FBuffer.append(chunk, static_cast<std::size_t>(count));
        return true;
    }
    // True once FBuffer holds at least size bytes; false if the stream ends or the deadline passes
    // first.
    bool Need(std::size_t size) {
        while (FBuffer.size() < size)
            if (!Fill())
                return false;
        return true;
    }
    // Only CRLF ends a line; bytes after it stay in FBuffer for the next read.
    bool ReadLine(std::string& line) {
        std::size_t end;
        while ((end = FBuffer.find("\r\n")) == std::string::npos)
            if (!Fill())
                return false;
        line = FBuffer.substr(0, end);
        FBuffer.erase(0, end + 2);
        return true;
    }

    // -1 means no connection, both before a successful connect and after Close.
    int FSocket = -1;
    // Holds bytes received but not yet consumed, which can include the start of the next answer.
    std::string FBuffer;
    bool FEnded = false;
    // Set by ReceiveHead; every Fill until the next answer's head measures against it.
    TClock::time_point FDeadline;
};

// --- Round trips and connections --------------------------------------------

TEST(PhotoServiceRoundTrips, NewConnectionPaysTheHandshakeAndAReusedOneDoesNot) {
    // The service is started with this round-trip time. Below, a new connection's first answer
    // must take at least two of them and a reused connection's answers at least one.
    const milliseconds rtt(80);
    TPhotoServiceProcess::TOptions options;
    options.RttMs = static_cast<int>(rtt.count());
    TPhotoServiceProcess service(options);
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    // The setup requests go through service.Get before Reset. The test expects the counts read
    // later to cover only the connections measured after it.
    const QStringList thumbnails = Attribute(service.Get(QString::fromStdString(SearchTarget(3))), "url_sq");
    ASSERT_FALSE(thumbnails.isEmpty());
    const std::string path = PathOf(service, thumbnails.first());
    ASSERT_TRUE(service.Reset());

    // More requests than the server used to allow on one connection.
    const int kReused = 8;
    httplib::Client reused("127.0.0.1", service.Port());
    // Keep-alive lets all kReused requests share the connection opened by the first.
    reused.set_keep_alive(true);
    const auto start = TClock::now();
    for (int i = 0; i < kReused; ++i) {
        SCOPED_TRACE(i);
        const auto sent = TClock::now();
        const auto answer = reused.Get(path);
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        // Only the first request pays the handshake. With rtt 80 it needs at least 160 ms, each
        // later one at least 80 ms.
        EXPECT_GE(Since(sent), (i == 0 ? 2 : 1) * rtt);
    }
    // One handshake plus eight answers: at least (8 + 1) * 80 = 720 ms in total.
    EXPECT_GE(Since(start), (kReused + 1) * rtt);
    // Ends the client's connection before the service's counts are read.
    reused.stop();
    EXPECT_EQ(Connections(service)["opened"], 1) << "every request went over the one connection";

    ASSERT_TRUE(service.Reset());
    const int kFresh = 3;
    for (int i = 0; i < kFresh; ++i) {
        SCOPED_TRACE(i);
        // The client is destroyed at the end of each pass, so each request opens its own
        // connection; three passes should show opened equal to 3.
        httplib::Client fresh("127.0.0.1", service.Port());
        const auto sent = TClock::now();
        const auto answer = fresh.Get(path);
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        // Every fresh connection pays the handshake as well as the answer.
        EXPECT_GE(Since(sent), 2 * rtt);
    }
    EXPECT_EQ(Connections(service)["opened"], kFresh);
}

TEST(PhotoServiceConnections, StayOpenForManyRequestsAndAreCounted) {
    TPhotoServiceProcess service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    const std::string target = SearchTarget(2);
    // Reference body for the byte-by-byte comparisons below.
    const std::string expected = service.Get(QString::fromStdString(target)).toStdString();
    // Waits for the connection used by that Get to close, so it is not still open when the counts
    // restart.
    ASSERT_TRUE(NoConnectionLeftOpen(service));
    ASSERT_TRUE(service.Reset());

    TWire wire(service.Port());
    ASSERT_TRUE(wire.IsOpen());
    // Twenty-five answers in a row on one hand-driven connection. Each must be fully framed, not
    // end the connection, and match the reference.
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(wire.Send(target));
        const TWireAnswer answer = wire.Receive();
        ASSERT_EQ(answer.Status, 200);
        EXPECT_TRUE(answer.Complete);
        EXPECT_FALSE(answer.EndedByClose);
        EXPECT_EQ(answer.Body, expected);
    }

    // Three more connections, all open at once.
    std::vector<std::unique_ptr<TWire>> more;
    // All three send before any receives, so all four connections are open together when the
    // counts are read.
    for (int i = 0; i < 3; ++i) {
        more.push_back(std::make_unique<TWire>(service.Port()));
        ASSERT_TRUE(more.back()->Send(target));
    }
    for (const auto& other : more)
        EXPECT_EQ(other->Receive().Status, 200);
    // The exact expectations of 4 below assume the service leaves its own control requests out of
    // these counts.
    auto counts = Connections(service);
    EXPECT_EQ(counts["opened"], 4);
    EXPECT_EQ(counts["open"], 4);
    EXPECT_EQ(counts["peak_open"], 4);
    // Only checked from below, since how many connections are busy at the same moment depends on
    // timing.
    EXPECT_GE(counts["peak_active"], 1);

    wire.Close();
    // Destroys the three wires, closing their sockets together with the first one.
    more.clear();
    EXPECT_TRUE(NoConnectionLeftOpen(service)) << "the service noticed the closed connections";
}

// --- Faults on the wire -----------------------------------------------------

enum class TFraming { Length, Chunked, UntilClose };

// What a case's checks know besides the answer.
struct TFaultContext {
    // Refers to the suite's shared service, which outlives each case's check.
    const TPhotoServiceProcess& Service;
    std::string Target;
    std::string Normal; // the answer's body without the fault
    QDateTime SentAt;   // wall clock, for dates in headers
    QDateTime ReceivedAt;
    // Steady-clock time from just before connecting until the answer had been read.
    milliseconds Elapsed;
};

// Each case names a fault, the request it meets and how the answer must look on the wire. Check
// adds what is special to that fault.
struct TFaultCase {
    const char* Name;
    const char* Fault;
    TPhotoServiceProcess::TParams Params; // each case's fault meets one request
    bool Search;                          // a search meets the fault; else an image
    int Status;
    TFraming Framing;
    bool Closes; // the service ends the connection with this answer
    std::function<void(const TWireAnswer&, const TFaultContext&)> Check;
    // Makes gtest print just the case name instead of the raw bytes of the struct.
    friend void PrintTo(const TFaultCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

// Round-trip time of the shared fault service; each first answer must take at least twice this.
const int kFaultRttMs = 30;

// One service process serves all fault cases and TrickleStopsWhenTheClientGoesAway. SetUp resets
// it before each test so one case's fault cannot reach the next.
class PhotoServiceFaults : public ::testing::TestWithParam<TFaultCase> {
  protected:
    static void SetUpTestSuite() {
        TPhotoServiceProcess::TOptions options;
        // Every fault must also hold behind a slow network.
        options.RttMs = kFaultRttMs;
        FService = new TPhotoServiceProcess(options);
        // If Start fails, FService exists but is not running, so SetUp's IsRunning check fails
        // every test in the suite instead of letting them run.
        ASSERT_TRUE(FService->Start()) << FService->Error().toStdString();
    }
    static void TearDownTestSuite() {
        delete FService;
        FService = nullptr;
    }
    void SetUp() override {
        // Also guards against SetUpTestSuite having stopped before creating the service.
        ASSERT_TRUE(FService && FService->IsRunning());
        ASSERT_TRUE(FService->Reset());
    }
    static TPhotoServiceProcess* FService;
};

TPhotoServiceProcess* PhotoServiceFaults::FService = nullptr;

TEST_P(PhotoServiceFaults, ShowOnTheWire) {
    // Flow: fetch the normal body, arm the fault, send the same request on a fresh raw connection,
    // then check the framing, the case's own check and whether the connection survives.
    const TFaultCase& test = GetParam();
    TPhotoServiceProcess& service = *FService;
    const std::string search = SearchTarget(3);
    const QStringList images = Attribute(service.Get(QString::fromStdString(search)), "url_m");
    ASSERT_FALSE(images.isEmpty());
    // Image cases use the first medium-size picture from the search.
    const std::string target = test.Search ? search : PathOf(service, images.first());
    int status = 0;
    // The normal body is fetched before the fault is set, so it serves as the unfaulted reference.
    const std::string normal = service.Get(QString::fromStdString(target), &status).toStdString();
    ASSERT_EQ(status, 200);
    // A body of over 1000 bytes keeps the half-body comparisons meaningful.
    ASSERT_GT(normal.size(), 1000u);
    ASSERT_TRUE(service.SetFault(QString::fromLatin1(test.Fault), test.Params));

    // Wall-clock UTC, because Retry-After dates are compared with it.
    const QDateTime sentAt = QDateTime::currentDateTimeUtc();
    const auto start = TClock::now();
    TWire wire(service.Port());
    ASSERT_TRUE(wire.IsOpen());
    ASSERT_TRUE(wire.Send(target));
    const TWireAnswer answer = wire.Receive();
    // ReceivedAt is taken only after the whole answer has been read.
    const TFaultContext context{service,     target, normal, sentAt, QDateTime::currentDateTimeUtc(),
                                Since(start)};
    EXPECT_GE(context.Elapsed, 2 * milliseconds(kFaultRttMs)) << "a new connection's first answer";

    EXPECT_EQ(answer.Status, test.Status);
    switch (test.Framing) {
    case TFraming::Length:
        EXPECT_TRUE(answer.Has("content-length"));
        EXPECT_FALSE(answer.Has("transfer-encoding"));
        break;
    case TFraming::Chunked:
        EXPECT_EQ(answer.Header("transfer-encoding"), "chunked");
        EXPECT_FALSE(answer.Has("content-length"));
        EXPECT_TRUE(answer.Complete);
        break;
    // With no length or chunking, only the close ends the body, so the answer must say Connection:
    // close and carry no Keep-Alive header.
    case TFraming::UntilClose:
        EXPECT_FALSE(answer.Has("content-length"));
        EXPECT_FALSE(answer.Has("transfer-encoding"));
        EXPECT_EQ(answer.Header("connection"), "close");
        EXPECT_FALSE(answer.Has("keep-alive"));
        break;
    }
    test.Check(answer, context);

    // In closing cases only the close is checked. A second request on a closed connection could
    // not be answered.
    if (test.Closes) {
        EXPECT_TRUE(answer.EndedByClose);
    } else {
        // The connection stays usable, and the fault has run out.
        EXPECT_TRUE(answer.Complete);
        EXPECT_FALSE(answer.EndedByClose);
        // The cases set count to 1. A second answer on the same connection equal to the normal
        // body shows the fault did not leak to it and the connection stayed usable.
        ASSERT_TRUE(wire.Send(target));
        const TWireAnswer next = wire.Receive();
        EXPECT_EQ(next.Status, 200);
        EXPECT_EQ(next.Body, normal);
    }
}

// The faulted answer carried exactly the normal body.
void FullBody(const TWireAnswer& answer, const TFaultContext& context) {
    EXPECT_EQ(answer.Body, context.Normal);
}

void HalfBody(const TWireAnswer& answer, const TFaultContext& context) {
    // Integer halving. For example, a 5001-byte body must arrive as its first 2500 bytes.
    EXPECT_EQ(answer.Body, context.Normal.substr(0, context.Normal.size() / 2));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PhotoServiceFaults,
    ::testing::Values(
        TFaultCase{"RetryAfterSeconds",
                   "retry-after",
                   {{"seconds", "120"}, {"count", "1"}},
                   false,
                   429,
                   TFraming::Length,
                   false,
                   [](const TWireAnswer& answer, const TFaultContext&) {
                       // The header repeats the seconds asked for.
                       EXPECT_EQ(answer.Header("retry-after"), "120");
                   }},
        TFaultCase{"RetryAfterDate",
                   "retry-after",
                   {{"seconds", "30"}, {"date", "1"}, {"count", "1"}},
                   false,
                   429,
                   TFraming::Length,
                   false,
                   [](const TWireAnswer& answer, const TFaultContext& context) {
                       // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
                       const QString text = QString::fromStdString(answer.Header("retry-after"));
                       // The C locale parses English day and month names whatever the system
                       // locale is.
                       const QDateTime parsed =
                           QLocale::c().toDateTime(text, "ddd, dd MMM yyyy hh:mm:ss 'GMT'");
                       // The text is parsed as a local time, so its date and time are rebuilt as
                       // UTC to match the GMT in the header.
                       const QDateTime date(parsed.date(), parsed.time(), Qt::UTC);
                       ASSERT_TRUE(date.isValid()) << answer.Header("retry-after");
                       // Whole seconds: the date may lie up to one before the exact moment.
                       EXPECT_GE(date, context.SentAt.addSecs(29));
                       // At most 30 s after the answer had arrived.
                       EXPECT_LE(date, context.ReceivedAt.addSecs(30));
                   }},
        TFaultCase{"RetryAfterOnSearches",
                   "retry-after",
                   {{"scope", "rest"}, {"count", "1"}},
                   true,
                   429,
                   TFraming::Length,
                   false,
                   [](const TWireAnswer& answer, const TFaultContext&) {
                       // This case gives no seconds parameter and expects the header to read 1.
                       EXPECT_EQ(answer.Header("retry-after"), "1");
                   }},
        TFaultCase{
            "CutClose", "cut-close", {{"count", "1"}}, false, 200, TFraming::UntilClose, true, HalfBody},
        TFaultCase{"CloseNoLength",
                   "close-no-length",
                   {{"count", "1"}},
                   false,
                   200,
                   TFraming::UntilClose,
                   true,
                   FullBody},
        TFaultCase{"EmptyImage",
                   "empty",
                   {{"scope", "image"}, {"count", "1"}},
                   false,
                   200,
                   TFraming::Length,
                   false,
                   [](const TWireAnswer& answer, const TFaultContext&) {
                       // The image fault sends zero bytes while still labelling them as JPEG.
                       EXPECT_EQ(answer.Header("content-length"), "0");
                       EXPECT_EQ(answer.Header("content-type"), "image/jpeg");
                       EXPECT_TRUE(answer.Body.empty());
                   }},
        TFaultCase{"NotPicture",
                   "not-picture",
                   {{"count", "1"}},
                   false,
                   200,
                   TFraming::Length,
                   false,
                   [](const TWireAnswer& answer, const TFaultContext&) {
                       // rfind at position 0 tests for a prefix, so a charset parameter may follow
                       // the type.
                       EXPECT_EQ(answer.Header("content-type").rfind("text/html", 0), 0u);
                       EXPECT_NE(answer.Body.find("<html>"), std::string::npos);
                       // No image decoder Qt has accepts the body.
                       EXPECT_TRUE(QImage::fromData(QByteArray::fromStdString(answer.Body)).isNull());
                   }},
        TFaultCase{"GiantImage",
                   "giant",
                   {{"width", "4000"}, {"height", "3000"}, {"interlaced", "1"}, {"count", "1"}},
                   false,
                   200,
                   TFraming::Length,
                   false,
                   [](const TWireAnswer& answer, const TFaultContext&) {
                       EXPECT_EQ(answer.Header("content-type"), "image/png");
                       // 4000 × 3000 pixels must fit in under 100000 bytes, so the picture is
                       // expected to compress very well.
                       EXPECT_LT(answer.Body.size(), 100000u);
                       QBuffer buffer;
                       buffer.setData(QByteArray::fromStdString(answer.Body));
                       QImageReader reader(&buffer, "png");
                       // QImageReader::size reads the dimensions from the header without decoding
                       // the pixels.
                       EXPECT_EQ(reader.size(), QSize(4000, 3000));
                       const QImage picture = reader.read();
                       ASSERT_FALSE(picture.isNull());
                       // The bottom-right corner, the last pixel of the picture, must be black.
                       EXPECT_EQ(picture.pixel(3999, 2999), qRgb(0, 0, 0));
                   }},
        TFaultCase{"TrickleImage",
                   "trickle",
                   {{"scope", "image"}, {"bytes_per_s", "100000"}, {"count", "1"}},
                   false,
                   200,
                   TFraming::Chunked,
                   false,
                   FullBody},
        TFaultCase{"TrickleSearch",
                   "trickle",
                   {{"bytes_per_s", "4000"}, {"count", "1"}},
                   true,
                   200,
                   TFraming::Chunked,
                   false,
                   [](const TWireAnswer& answer, const TFaultContext& context) {
                       // Trickling must still deliver the normal body unchanged.
                       FullBody(answer, context);
                       // At 4000 bytes a second the body alone bounds the time from below. For
                       // example, 6000 bytes need at least 1500 ms; chunk framing only adds to
                       // this.
                       EXPECT_GE(context.Elapsed, milliseconds(context.Normal.size() * 1000 / 4000));
                   }},
        TFaultCase{"TruncateImage",
                   "truncate",
                   {{"scope", "image"}, {"count", "1"}},
                   false,
                   200,
                   TFraming::Length,
                   true,
                   [](const TWireAnswer& answer, const TFaultContext& context) {
                       // The full length is announced even though only half of the body follows
                       // before the close.
                       EXPECT_EQ(answer.Header("content-length"), std::to_string(context.Normal.size()));
                       EXPECT_FALSE(answer.Complete);
                       HalfBody(answer, context);
                   }},
        TFaultCase{"RedirectImage",
                   "redirect",
                   {{"scope", "image"}, {"count", "1"}},
                   false,
                   302,
                   TFraming::Length,
                   false,
                   [](const TWireAnswer& answer, const TFaultContext& context) {
                       // The redirect points at the same target under /_redirected on the
                       // service's own base URL.
                       EXPECT_EQ(answer.Header("location"),
                                 context.Service.BaseUrl().toStdString() + "/_redirected" + context.Target);
                   }},
        TFaultCase{"ErrorStatusImage",
                   "error-status",
                   {{"scope", "image"}, {"status", "503"}, {"count", "1"}},
                   false,
                   503,
                   TFraming::Length,
                   false,
                   [](const TWireAnswer& answer, const TFaultContext&) {
                       // The error status comes with an HTML body instead of the image.
                       EXPECT_EQ(answer.Header("content-type"), "text/html");
                   }}),
    [](const auto& Case) { return std::string(Case.param.Name); });

TEST_F(PhotoServiceFaults, TrickleStopsWhenTheClientGoesAway) {
    // Uses the fixture's shared service, so SetUp's Reset runs here too.
    const QStringList images = Attribute(FService->Get(QString::fromStdString(SearchTarget(1))), "url_m");
    ASSERT_FALSE(images.isEmpty());
    // At 2 bytes a second the image cannot finish in any time this test waits.
    ASSERT_TRUE(FService->SetFault("trickle", {{"scope", "image"}, {"bytes_per_s", "2"}}));
    // Waits until the search's connection has closed, so the open count below sees only the wire.
    ASSERT_TRUE(NoConnectionLeftOpen(*FService));
    {
        TWire wire(FService->Port());
        ASSERT_TRUE(wire.Send(PathOf(*FService, images.first())));
        // Only the head is read; the client then leaves in the middle of the body.
        const TWireAnswer head = wire.ReceiveHead();
        ASSERT_EQ(head.Status, 200);
        // Checked while the wire is still connected and receiving.
        EXPECT_EQ(Connections(*FService)["open"], 1);
    }
    // After the wire's destructor closes the socket, the service must notice within the 10 s wait
    // and drop the connection.
    EXPECT_TRUE(NoConnectionLeftOpen(*FService)) << "the service still sends to a client that left";
}

// --- HTTPS ------------------------------------------------------------------

TEST(PhotoServiceTls, ServesHttpsThatTheTestAuthorityVouchesFor) {
    const milliseconds rtt(60);
    TPhotoServiceProcess::TOptions options;
    options.TlsCert = TlsFile("server.pem");
    options.TlsKey = TlsFile("server.key");
    options.RttMs = static_cast<int>(rtt.count());
    TPhotoServiceProcess service(options);
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    // With a certificate and key set, the base URL switches to https on the same port.
    EXPECT_EQ(service.BaseUrl(), QStringLiteral("https://127.0.0.1:%1").arg(service.Port()));
    ASSERT_TRUE(service.Reset()) << "the control channel speaks TLS too";

    httplib::SSLClient client("127.0.0.1", service.Port());
    client.set_ca_cert_path(TlsFile("ca.pem").toStdString().c_str());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    const auto sent = TClock::now();
    const auto answer = client.Get(SearchTarget(3));
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    // At least 3 × 60 = 180 ms: the TCP handshake, the TLS handshake, then the answer.
    EXPECT_GE(Since(sent), 3 * rtt) << "TCP and TLS handshakes, then the answer";
    const QStringList images = Attribute(QByteArray::fromStdString(answer->body), "url_m");
    ASSERT_FALSE(images.isEmpty());
    // Links in the answer use the service's https base, so a client following them stays on TLS.
    EXPECT_TRUE(images.first().startsWith(service.BaseUrl() + QLatin1Char('/')))
        << images.first().toStdString();

    // The same keep-alive client fetches the picture, so both requests should share one
    // connection.
    const auto image = client.Get(PathOf(service, images.first()));
    ASSERT_TRUE(image) << httplib::to_string(image.error());
    EXPECT_EQ(image->status, 200);
    EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(image->body)).isNull());
    EXPECT_EQ(Connections(service)["opened"], 1);
}

TEST(PhotoServiceTls, AVerifyingClientRefusesAnUnknownCertificate) {
    TPhotoServiceProcess::TOptions options;
    options.TlsCert = TlsFile("wrong.pem");
    options.TlsKey = TlsFile("wrong.key");
    TPhotoServiceProcess service(options);
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();

    httplib::SSLClient verifying("127.0.0.1", service.Port());
    verifying.set_ca_cert_path(TlsFile("ca.pem").toStdString().c_str());
    verifying.enable_server_certificate_verification(true);
    const auto refused = verifying.Get(SearchTarget(1));
    // The service's certificate does not verify against the test CA, so the request fails before
    // any answer.
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

    // The service itself works: only trust is missing.
    httplib::SSLClient trusting("127.0.0.1", service.Port());
    // With verification off the same service answers, so the earlier failure comes only from
    // trust.
    trusting.enable_server_certificate_verification(false);
    const auto answer = trusting.Get(SearchTarget(1));
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
}

// --- Large originals --------------------------------------------------------

struct TOriginal {
    // Stored without the base URL, so it works on a service with a different port.
    QString Url;  // path on the service
    // The page on which this original appears.
    int Page = 0; // of the search for "photo", 500 a page
    int Width = 0;
    int Height = 0;
    // Kept for the pixel comparison with the padded picture.
    QByteArray File; // as encoded, without padding
};

// AddedToThePicture adds Bytes to the file's own size; Absolute uses Bytes as the whole size.
enum class TSize { AddedToThePicture, Absolute };

struct TPaddingCase {
    const char* Name;
    const char* Format;
    TSize Kind;
    qint64 Bytes;
    friend void PrintTo(const TPaddingCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class PhotoServiceOriginals : public ::testing::TestWithParam<TPaddingCase> {
  protected:
    // The smallest original of each format, from a service that does not pad.
    static void SetUpTestSuite() {
        // Runs its own service without the padding option, alive only during this setup.
        TPhotoServiceProcess plain;
        ASSERT_TRUE(plain.Start()) << plain.Error().toStdString();
        // Scans four pages of 500 results each for the word "photo".
        for (int page = 1; page <= 4; ++page) {
            const QByteArray answer = plain.Get(QString::fromStdString(SearchTarget(500, page, "photo")));
            const QStringList urls = Attribute(answer, "url_o");
            const QStringList widths = Attribute(answer, "width_o");
            const QStringList heights = Attribute(answer, "height_o");
            // Relies on Attribute keeping the url, width and height lists aligned index by index.
            for (qsizetype i = 0; i < urls.size(); ++i) {
                // Photos without an original are skipped.
                if (urls[i].isEmpty())
                    continue;
                // The format is the text after the last dot of the URL, for example "jpg".
                const QString format = urls[i].section(QLatin1Char('.'), -1);
                TOriginal& best = FOriginals[format];
                // The first original of a format, or one with a strictly smaller pixel area, wins.
                // Ties keep the one seen first, and areas are compared in 64 bits so large
                // dimensions cannot overflow.
                if (best.Url.isEmpty() ||
                    qint64(widths[i].toInt()) * heights[i].toInt() < qint64(best.Width) * best.Height)
                    best = {
                        urls[i].mid(plain.BaseUrl().size()), page, widths[i].toInt(), heights[i].toInt(), {}};
            }
        }
        for (auto& [format, original] : FOriginals) {
            int status = 0;
            original.File = plain.Get(original.Url, &status);
            ASSERT_EQ(status, 200) << format.toStdString();
        }
    }
    // Keyed by file extension and filled once for all padding cases.
    static std::map<QString, TOriginal> FOriginals;
};

std::map<QString, TOriginal> PhotoServiceOriginals::FOriginals;

TEST_P(PhotoServiceOriginals, ArePaddedToTheSizeAskedForAndStayPictures) {
    const TPaddingCase& test = GetParam();
    // Checked first, because the operator[] below would otherwise insert an empty original.
    ASSERT_TRUE(FOriginals.count(QLatin1String(test.Format))) << "no original in this format";
    const TOriginal& original = FOriginals[QLatin1String(test.Format)];
    // For example, a 5000-byte original with 2 added asks for 5002 bytes; Absolute 100 asks for
    // 100.
    const qint64 size = test.Kind == TSize::Absolute ? test.Bytes : original.File.size() + test.Bytes;
    // An original larger than the size asked for is sent as it is.
    const qint64 expected = std::max<qint64>(size, original.File.size());

    TPhotoServiceProcess::TOptions options;
    // Originals on this service are padded up to this many bytes.
    options.OriginalBytes = size;
    TPhotoServiceProcess service(options);
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();

    // The search answer still tells the picture's own size.
    const QByteArray search = service.Get(QString::fromStdString(SearchTarget(500, original.Page, "photo")));
    // Attribute returns full URLs, so the stored path is matched with the base URL put back in
    // front.
    const qsizetype index = Attribute(search, "url_o").indexOf(service.BaseUrl() + original.Url);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Attribute(search, "width_o").at(index).toInt(), original.Width);
    EXPECT_EQ(Attribute(search, "height_o").at(index).toInt(), original.Height);

    // Streamed, keeping its ends and, when small enough to decode, all of it.
    const bool keep = expected <= (16 << 20);
    std::string head, tail, whole;
    qint64 received = 0;
    std::string announced;
    httplib::Client client("127.0.0.1", service.Port());
    // A 60 s read timeout leaves room for very large originals.
    client.set_read_timeout(60);
    const auto answer = client.Get(
        original.Url.toStdString(),
        [&](const httplib::Response& response) {
            announced = response.get_header_value("Content-Length");
            return true;
        },
        [&](const char* data, std::size_t length) {
            // Keeps the first 16 bytes, even when they come split over several pieces.
            if (head.size() < 16)
                head.append(data, std::min(length, 16 - head.size()));
            tail.append(data, length);
            // Trims after each append so tail always holds the last 16 bytes received.
            if (tail.size() > 16)
                tail.erase(0, tail.size() - 16);
            if (keep)
                whole.append(data, length);
            received += static_cast<qint64>(length);
            return true;
        });
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    // The announced length and the bytes actually received must both equal the padded size.
    EXPECT_EQ(announced, std::to_string(expected));
    EXPECT_EQ(received, expected);

    const std::string format = test.Format;
    // The leading and closing bytes expected for each format. Any format other than jpg or png is
    // checked as gif.
    const std::string start = format == "jpg"   ? "\xFF\xD8\xFF"
                              : format == "png" ? "\x89PNG\r\n\x1A\n"
                                                : "GIF89a";
    const std::string end = format == "jpg"   ? "\xFF\xD9"
                            : format == "png" ? std::string("IEND\xAE\x42\x60\x82", 8)
                                              : ";";
    EXPECT_EQ(head.substr(0, start.size()), start);
    ASSERT_GE(tail.size(), end.size());
    EXPECT_EQ(tail.substr(tail.size() - end.size()), end);
    if (keep) {
        // Padding must leave a file that still decodes.
        const QImage padded = QImage::fromData(QByteArray::fromStdString(whole));
        ASSERT_FALSE(padded.isNull()) << "still a picture";
        EXPECT_EQ(padded.size(), QSize(original.Width, original.Height));
        // The padded file must decode to the same pixels as the unpadded one.
        EXPECT_EQ(padded, QImage::fromData(original.File)) << "the same picture";
    }
}

// Bytes is read according to Kind. Jpeg200MB asks for 200 << 20 = 209715200 bytes in total, and
// SmallerThanThePicture asks for fewer bytes than the file has, so the original is sent unchanged.
INSTANTIATE_TEST_SUITE_P(Sizes, PhotoServiceOriginals,
                         ::testing::Values(
                             // Fewer bytes than the smallest comment segment: fill bytes before a marker.
                             TPaddingCase{"JpegShortByTwoBytes", "jpg", TSize::AddedToThePicture, 2},
                             // The last of the full segments gives up some bytes to a minimal one.
                             TPaddingCase{"JpegSeveralComments", "jpg", TSize::AddedToThePicture,
                                          3 * 65537 + 1},
                             TPaddingCase{"PngChunks", "png", TSize::AddedToThePicture, 5 * 65548 + 7},
                             TPaddingCase{"GifComments", "gif", TSize::AddedToThePicture, 1000 * 259 + 3},
                             TPaddingCase{"Jpeg200MB", "jpg", TSize::Absolute, 200LL << 20},
                             TPaddingCase{"SmallerThanThePicture", "jpg", TSize::Absolute, 100}),
                         [](const auto& Case) { return std::string(Case.param.Name); });

} // namespace
