/*
 * Unit tests, written with GoogleTest and Qt's test helpers, for the transfer layer's policy
 * functions and its small file and service pieces. Body checks run each sample body both whole and
 * streamed in pieces of many sizes. Address, proxy, retry and attempt tests push tables of cases
 * through free functions and stream the failing case's name with each expectation. Part-file tests
 * work in a temporary folder and compare folder listings and file contents. The last test replaces
 * the network with a prepared service and checks that a transfer group reports results, counts and
 * cancellations only once the Qt event loop runs.
 */
#include "FileSizeLimit.h"
#include "net/AddressPolicy.h"
#include "net/AttemptVerdict.h"
#include "net/BodyCheck.h"
#include "net/PartFile.h"
#include "net/RetryPolicy.h"
#include "net/TransferEngine.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

// ---- Body check --------------------------------------------------------------

QByteArray Bytes(std::initializer_list<int> Values) {
    // Builds raw bytes from ints, each cast to a char, so byte values above 127 can be written as
    // plain numbers in the tables below.
    QByteArray bytes;
    for (const int value : Values)
        bytes += char(value);
    return bytes;
}

// Yields Size letters cycling a to z, so Filler(28) is a to z then "ab". Because it holds only
// letters, filler can never contain an end marker or the ';' that some cases append, so each
// verdict depends only on the bytes a case places on purpose.
QByteArray Filler(int Size) {
    QByteArray filler;
    for (int i = 0; i < Size; ++i)
        filler += char('a' + i % 26);
    return filler;
}

// Start and end markers of the formats the body check knows, used as given; cases put filler
// between them to build whole, truncated or padded bodies.
const QByteArray kJpegStart = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}) + "JFIF";
const QByteArray kJpegEnd = Bytes({0xFF, 0xD9});
const QByteArray kPngStart = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
const QByteArray kPngEnd = Bytes({0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
const QByteArray kJ2kStart = Bytes({0xFF, 0x4F, 0xFF, 0x51});
const QByteArray kJp2Start = Bytes({0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A});

// Builds a body whose two bytes after "BM" hold Announced, low byte first, and whose total length
// is Size. Bmp(200, 150) is a 6-byte header plus 144 filler bytes, 150 bytes in all while
// announcing 200, which the ByClose case expects to be cut short.
QByteArray Bmp(int Announced, int Size) {
    QByteArray bmp = "BM" + Bytes({Announced & 0xFF, (Announced >> 8) & 0xFF, 0, 0});
    return bmp + Filler(Size - int(bmp.size()));
}

// One body-check case: the body, how the transfer said the body ended, and the verdict expected
// from both CheckPictureBody and the streaming TBodyCheck. PrintTo makes GoogleTest show the case
// name instead of raw bytes.
struct TBodyCase {
    const char* Name;
    QByteArray Body;
    TBodyEnd End;
    TBodyVerdict Verdict;
    friend void PrintTo(const TBodyCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

// Under ByClose a body is a picture only if its format's end marker forms its last bytes, so a
// missing end or trailing data gives CutShort. Under ByLength and ByFraming a recognised start is
// enough. A prefix of a known start is CutShort by close but NotPicture by length. Formats outside
// the known set, such as WebP or GIF90a, and a lone end marker are NotPicture.
const TBodyCase kBodyCases[] = {
    {"EmptyByLength", "", TBodyEnd::ByLength, TBodyVerdict::Empty},
    {"EmptyByClose", "", TBodyEnd::ByClose, TBodyVerdict::Empty},
    {"JpegWholeByClose", kJpegStart + Filler(5000) + kJpegEnd, TBodyEnd::ByClose, TBodyVerdict::Picture},
    {"JpegWithoutEndByClose", kJpegStart + Filler(5000), TBodyEnd::ByClose, TBodyVerdict::CutShort},
    {"JpegWithoutEndByLength", kJpegStart + Filler(5000), TBodyEnd::ByLength, TBodyVerdict::Picture},
    {"JpegWithDataAfterEndByLength", kJpegStart + Filler(50) + kJpegEnd + "trailer", TBodyEnd::ByLength,
     TBodyVerdict::Picture},
    {"JpegWithDataAfterEndByClose", kJpegStart + Filler(50) + kJpegEnd + "trailer", TBodyEnd::ByClose,
     TBodyVerdict::CutShort},
    {"JpegFramedByChunks", kJpegStart + Filler(50), TBodyEnd::ByFraming, TBodyVerdict::Picture},
    {"FirstTwoJpegBytesByClose", Bytes({0xFF, 0xD8}), TBodyEnd::ByClose, TBodyVerdict::CutShort},
    {"FirstTwoJpegBytesByLength", Bytes({0xFF, 0xD8}), TBodyEnd::ByLength, TBodyVerdict::NotPicture},
    {"PngWholeByClose", kPngStart + Filler(300) + kPngEnd, TBodyEnd::ByClose, TBodyVerdict::Picture},
    {"PngWithoutIendByClose", kPngStart + Filler(300), TBodyEnd::ByClose, TBodyVerdict::CutShort},
    {"PngWithDataAfterIendByClose", kPngStart + Filler(30) + kPngEnd + "x", TBodyEnd::ByClose,
     TBodyVerdict::CutShort},
    {"PngSignatureByClose", kPngStart, TBodyEnd::ByClose, TBodyVerdict::CutShort},
    {"Gif87aWholeByClose", "GIF87a" + Filler(40) + ";", TBodyEnd::ByClose, TBodyVerdict::Picture},
    {"Gif89aWholeByClose", "GIF89a" + Filler(40) + ";", TBodyEnd::ByClose, TBodyVerdict::Picture},
    {"GifWithoutTrailerByClose", "GIF89a" + Filler(40), TBodyEnd::ByClose, TBodyVerdict::CutShort},
    {"GifOfAnotherVersion", "GIF90a" + Filler(40) + ";", TBodyEnd::ByLength, TBodyVerdict::NotPicture},
    {"BmpAsLongAsItsHeaderSaysByClose", Bmp(200, 200), TBodyEnd::ByClose, TBodyVerdict::Picture},
    {"BmpShorterThanItsHeaderSaysByClose", Bmp(200, 150), TBodyEnd::ByClose, TBodyVerdict::CutShort},
    {"BmpShorterThanItsHeaderSaysByLength", Bmp(200, 150), TBodyEnd::ByLength, TBodyVerdict::Picture},
    {"J2kCodestreamWholeByClose", kJ2kStart + Filler(100) + kJpegEnd, TBodyEnd::ByClose,
     TBodyVerdict::Picture},
    {"J2kCodestreamCutByClose", kJ2kStart + Filler(100), TBodyEnd::ByClose, TBodyVerdict::CutShort},
    {"Jp2WholeByClose", kJp2Start + Filler(100) + kJpegEnd, TBodyEnd::ByClose, TBodyVerdict::Picture},
    {"Jp2ByLength", kJp2Start + Filler(100), TBodyEnd::ByLength, TBodyVerdict::Picture},
    {"HtmlPageByLength", "<!DOCTYPE html><html><body>Over quota</body></html>", TBodyEnd::ByLength,
     TBodyVerdict::NotPicture},
    {"HtmlPageByClose", "<html>Bad gateway</html>", TBodyEnd::ByClose, TBodyVerdict::NotPicture},
    {"TextStartingWithB", "Bad gateway", TBodyEnd::ByLength, TBodyVerdict::NotPicture},
    {"WebP", "RIFF" + Bytes({0x10, 0, 0, 0}) + "WEBPVP8 " + Filler(20), TBodyEnd::ByLength,
     TBodyVerdict::NotPicture},
    {"JpegEndOnlyByClose", kJpegEnd, TBodyEnd::ByClose, TBodyVerdict::NotPicture},
};

// Parameterised fixture; each kBodyCases entry becomes its own test, named by the generator passed
// to INSTANTIATE_TEST_SUITE_P.
class BodyCheckCase : public ::testing::TestWithParam<TBodyCase> {};

TEST_P(BodyCheckCase, WholeAndStreamedInAnyPiecesGiveTheVerdict) {
    const TBodyCase& c = GetParam();
    // The one-shot function gives the reference verdict, and the streamed check below must agree
    // with it for every piece size.
    EXPECT_EQ(CheckPictureBody(c.Body, c.End), c.Verdict);
    // A piece size of 1 splits every marker across feeds; 15, 16 and 17 straddle one size; 4096
    // hands most bodies over in a single feed.
    for (const int piece : {1, 2, 3, 7, 15, 16, 17, 4096}) {
        TBodyCheck check;
        // Feeding a stale prefix and then calling Reset shows that Reset clears both the byte
        // count and any marker state; otherwise Size would be 5 too large.
        check.Feed("stale", 5);
        check.Reset();
        // The last piece is the remainder, so a 50-byte body in pieces of 16 is fed as 16, 16, 16
        // and 2 bytes.
        for (qsizetype at = 0; at < c.Body.size(); at += piece)
            check.Feed(c.Body.constData() + at, std::size_t(std::min<qsizetype>(piece, c.Body.size() - at)));
        // Size counts every byte fed since Reset, whatever the verdict turns out to be.
        EXPECT_EQ(check.Size(), c.Body.size());
        EXPECT_EQ(check.Verdict(c.End), c.Verdict) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodyCheckCase, ::testing::ValuesIn(kBodyCases),
                         [](const auto& Case) { return std::string(Case.param.Name); });

// Picture maps to an empty reason. The other texts are the same reasons JudgeAttempt gives for
// body failures, as the EmptyBody and BodyCutAtClose attempt cases repeat.
TEST(BodyCheck, ReasonsAreTheTextsTransfersGive) {
    EXPECT_EQ(BodyVerdictReason(TBodyVerdict::Picture), QString());
    EXPECT_EQ(BodyVerdictReason(TBodyVerdict::Empty), QStringLiteral("the service sent an empty answer"));
    EXPECT_EQ(BodyVerdictReason(TBodyVerdict::CutShort), QStringLiteral("the answer was cut short"));
    EXPECT_EQ(BodyVerdictReason(TBodyVerdict::NotPicture), QStringLiteral("the answer is not a picture"));
}

// ---- Address policy ----------------------------------------------------------

TEST(AddressPolicy, LocalAddressesAreThoseOfThisMachineAndTheLocalNetwork) {
    const struct {
        const char* Address;
        bool Local;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.5.6.7", true},
        {"0.0.0.0", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.168.1.1", true},
        {"192.169.1.1", false},
        {"169.254.169.254", true},
        {"100.64.0.1", true},
        {"100.128.0.1", false},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        {"::1", true},
        {"::", true},
        {"[::1]", true},
        {"fd00::1", true},
        {"fc12:3456::1", true},
        {"fe80::1%eth0", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:192.168.0.9", true},
        {"::ffff:8.8.8.8", false},
        {"2001:db8::1", false},
        {"2a00:1450:4001:80b::200e", false},
        {"example.com", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLocalAddress(QString::fromLatin1(c.Address)), c.Local) << c.Address;
}

TEST(AddressPolicy, EndpointsMatchSchemeHostAndPortWithPlaceholders) {
    // Matching ignores the endpoint's path and the host's letter case and treats an explicit
    // default port as equal to none; otherwise scheme and port must agree. A {farm} placeholder
    // needs a non-empty stretch inside a single host label: "farm." alone fails, and so do extra
    // labels before or after it. An ftp endpoint and an unparseable one match nothing.
    const struct {
        const char* Endpoint;
        const char* Url;
        bool Matches;
    } cases[] = {
        {"https://farm{farm}.staticflickr.com", "https://farm5.staticflickr.com/1/2_3.jpg", true},
        {"https://farm{farm}.staticflickr.com", "https://FARM66.StaticFlickr.com/1/2_3.jpg", true},
        {"https://farm{farm}.staticflickr.com", "http://farm5.staticflickr.com/1/2_3.jpg", false},
        {"https://farm{farm}.staticflickr.com", "https://farm5.staticflickr.com:8443/1.jpg", false},
        {"https://farm{farm}.staticflickr.com", "https://farm.staticflickr.com/1.jpg", false},
        {"https://farm{farm}.staticflickr.com", "https://farm5.evil.example/1.jpg", false},
        {"https://farm{farm}.staticflickr.com", "https://x.farm5.staticflickr.com/1.jpg", false},
        {"https://farm{farm}.staticflickr.com", "https://farm5.x.staticflickr.com/1.jpg", false},
        {"http://127.0.0.1:8765/services/rest/", "http://127.0.0.1:8765/1/2_3_o.jpg", true},
        {"http://127.0.0.1:8765", "http://127.0.0.1:8766/secret", false},
        {"http://127.0.0.1:8765", "http://localhost:8765/secret", false},
        {"https://api.flickr.com", "https://api.flickr.com:443/services/rest/", true},
        {"http://api.flickr.com", "http://api.flickr.com:80/", true},
        {"ftp://127.0.0.1", "ftp://127.0.0.1/", false},
        {"not a url", "http://127.0.0.1/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTransferEndpoint::FromUrl(QString::fromLatin1(c.Endpoint))
                      .Matches(QUrl(QString::fromLatin1(c.Url))),
                  c.Matches)
            << c.Endpoint << " vs " << c.Url;
}

TEST(AddressPolicy, ALocalAddressIsRefusedUnlessItIsAConfiguredEndpoint) {
    // Two endpoints, a fixed local service and a placeholder host; a local address is let through
    // only for a URL that matches one of them.
    const QList<TTransferEndpoint> endpoints{
        TTransferEndpoint::FromUrl(QStringLiteral("http://127.0.0.1:8765")),
        TTransferEndpoint::FromUrl(QStringLiteral("https://farm{farm}.example"))};
    const struct {
        const char* Name;
        const char* Url;
        const char* Connected;
        const char* Refusal; // a part of the reason; empty when allowed
    } cases[] = {
        {"ConfiguredService", "http://127.0.0.1:8765/1/2_o.jpg", "127.0.0.1", ""},
        {"AnotherLocalPort", "http://127.0.0.1:9999/secret", "", "http://127.0.0.1:9999 leads to 127.0.0.1"},
        {"LocalhostByName", "http://localhost:8765/secret", "", "http://localhost:8765 leads to localhost"},
        {"NameThatLeadsHome", "http://home.example/secret", "192.168.1.1", "leads to 192.168.1.1"},
        {"PatternHostThatLeadsHome", "https://farm3.example/x.jpg", "10.0.0.3", ""},
        {"PatternHostOverPlainHttp", "http://farm3.example/x.jpg", "10.0.0.3", "leads to 10.0.0.3"},
        {"PublicAddress", "http://photos.example/x.jpg", "93.184.216.34", ""},
        {"MetadataAddress", "http://169.254.169.254/latest/", "169.254.169.254", "169.254.169.254"},
    };
    for (const auto& c : cases) {
        const QString refusal =
            AddressRefusal(endpoints, QUrl(QString::fromLatin1(c.Url)), QString::fromLatin1(c.Connected));
        // An empty Refusal means the call must give no reason at all; otherwise the test only
        // checks that the reason contains the text, so the wording around it may change.
        if (*c.Refusal == 0)
            EXPECT_TRUE(refusal.isEmpty()) << c.Name << ": " << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.contains(QString::fromLatin1(c.Refusal)))
                << c.Name << ": " << refusal.toStdString();
    }
}

// Sets environment variables for its lifetime.
class TEnvironment {
  public:
    // Saves and unsets every listed proxy variable first, so a case sees only what it sets and
    // none of the proxies of the machine running the tests; then it applies Values on top.
    TEnvironment(std::initializer_list<std::pair<const char*, const char*>> Values) {
        for (const char* name :
             {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) {
            // A variable that is set but empty is saved as an empty value, not as nullopt, so the
            // destructor sets it again instead of removing it.
            FSaved.push_back(
                {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            qunsetenv(name);
        }
        for (const auto& [name, value] : Values)
            qputenv(name, value);
    }
    // Restores each saved variable, or unsets it if it was absent before.
    ~TEnvironment() {
        for (const auto& [name, value] : FSaved)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

  private:
    // Each variable name paired with its earlier value, or nullopt when it was not set.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> FSaved;
};

// The cases expect http_proxy to serve only http URLs and HTTPS_PROXY or ALL_PROXY to serve https.
// A no_proxy entry with a leading dot excludes the whole domain and "*" excludes every host. A
// loopback address is not proxied even when http_proxy is set.
TEST(AddressPolicy, ProxyFromTheEnvironmentAppliesAsLibcurlReadsIt) {
    const struct {
        const char* Name;
        std::initializer_list<std::pair<const char*, const char*>> Environment;
        const char* Url;
        bool Proxied;
    } cases[] = {
        {"None", {}, "http://photos.example/", false},
        {"HttpProxy", {{"http_proxy", "http://proxy:3128"}}, "http://photos.example/", true},
        {"HttpProxyForHttps", {{"http_proxy", "http://proxy:3128"}}, "https://photos.example/", false},
        {"HttpsProxy", {{"HTTPS_PROXY", "http://proxy:3128"}}, "https://photos.example/", true},
        {"AllProxy", {{"ALL_PROXY", "http://proxy:3128"}}, "https://photos.example/", true},
        {"NoProxyDomain",
         {{"http_proxy", "http://p:1"}, {"no_proxy", ".example"}},
         "http://photos.example/",
         false},
        {"NoProxyOtherDomain",
         {{"http_proxy", "http://p:1"}, {"no_proxy", "other.example"}},
         "http://photos.example/",
         true},
        {"NoProxyStar", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "*"}}, "http://photos.example/", false},
        {"LoopbackNever", {{"http_proxy", "http://p:1"}}, "http://127.0.0.1:8765/", false},
    };
    for (const auto& c : cases) {
        // Scoped inside the loop, so each case's environment is undone before the next case
        // begins.
        const TEnvironment environment(c.Environment);
        EXPECT_EQ(EnvironmentProxyApplies(QUrl(QString::fromLatin1(c.Url))), c.Proxied) << c.Name;
    }
}

// ---- Retries -----------------------------------------------------------------

TEST(RetryPolicy, RetryAfterIsSecondsOrAnHttpDate) {
    // A fixed UTC moment keeps date answers steady: a date 30 seconds after it must give 30000 ms.
    const QDateTime now(QDate(2024, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
    using std::chrono::milliseconds;
    // Accepted forms are whole non-negative seconds, with surrounding spaces allowed, and three
    // HTTP date layouts; a date already past waits 0, never a negative time. Empty, wordy,
    // negative and fractional values give nullopt, meaning no usable hint.
    const struct {
        const char* Value;
        std::optional<milliseconds> Wait;
    } cases[] = {
        {"0", milliseconds(0)},
        {"5", milliseconds(5000)},
        {" 120 ", milliseconds(120000)},
        {"Fri, 01 Mar 2024 12:00:30 GMT", milliseconds(30000)},
        {"Friday, 01-Mar-24 12:01:00 GMT", milliseconds(60000)},
        {"Fri Mar  1 12:00:10 2024", milliseconds(10000)},
        {"Thu, 29 Feb 2024 12:00:00 GMT", milliseconds(0)},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRetryAfter(c.Value, now), c.Wait) << '"' << c.Value << '"';
    // Twenty digits overflow a 64-bit integer. The parse must still give a long wait rather than
    // none, since .value() throws on nullopt.
    EXPECT_GE(ParseRetryAfter("99999999999999999999", now).value(), std::chrono::hours(24))
        << "a huge number is a long wait, not none";
}

// The full wait is base doubled for each retry after the first, up to the cap. Retry 4 gives
// 100·2³ = 800 ms; retry 5 would be 1600 and is capped to 1000; retry 30 stays at the cap. Jitter
// 0 gives half the full wait, 1 gives all of it, and 0.5 something strictly between.
TEST(RetryPolicy, BackoffDoublesUpToItsCapWithJitterInTheUpperHalf) {
    using std::chrono::milliseconds;
    const milliseconds base(100), cap(1000);
    const struct {
        int Retry;
        milliseconds Full;
    } cases[] = {{1, milliseconds(100)}, {2, milliseconds(200)},  {3, milliseconds(400)},
                 {4, milliseconds(800)}, {5, milliseconds(1000)}, {30, milliseconds(1000)}};
    for (const auto& c : cases) {
        EXPECT_EQ(RetryBackoff(c.Retry, base, cap, 0.0), c.Full / 2) << c.Retry;
        EXPECT_EQ(RetryBackoff(c.Retry, base, cap, 1.0), c.Full) << c.Retry;
        const milliseconds middle = RetryBackoff(c.Retry, base, cap, 0.5);
        EXPECT_GT(middle, c.Full / 2);
        EXPECT_LT(middle, c.Full);
    }
}

// ---- What an attempt came to -------------------------------------------------

struct TAttemptCase {
    const char* Name;
    TAttemptFacts Facts;
    TTransferFailure Failure;
    const char* Reason;
    bool Retry;
    friend void PrintTo(const TAttemptCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

// Facts of an attempt that ended with a libcurl code and no HTTP answer. libcurl's text is set
// only for a non-zero code, and the fixed host with its port appears in several reasons. Picture
// picks picture or answer limits in the fixture.
TAttemptFacts Facts(int Code, bool Picture = true) {
    TAttemptFacts facts;
    facts.CurlCode = Code;
    facts.CurlText = Code ? QStringLiteral("libcurl's words") : QString();
    facts.Host = QStringLiteral("photos.example:8080");
    facts.Picture = Picture;
    return facts;
}

// Facts of an attempt that received an HTTP answer: CURLE_OK plus the status line, the body
// verdict and an optional Location header.
TAttemptFacts Answer(long Status, const char* Text, TBodyVerdict Body = TBodyVerdict::Picture,
                     const char* Location = "", bool Picture = true) {
    TAttemptFacts facts = Facts(CURLE_OK, Picture);
    facts.Status = Status;
    facts.StatusText = QString::fromLatin1(Text);
    facts.Body = Body;
    facts.Location = Location;
    return facts;
}

// Marks the request as sent, which turns a timeout from a connect limit into a limit on the whole
// answer and, in these cases, stops the retry.
TAttemptFacts Sent(TAttemptFacts Facts) {
    Facts.RequestSent = true;
    return Facts;
}

// 4xx statuses and 304 fail without retry, except 429. 5xx statuses, connections that could not be
// made or broke off, and cut-short bodies are retried. A failed name lookup, a refused
// certificate, redirects, and empty or non-picture bodies are not. A picture's redirect is never
// followed, and its reason names the Location target.
const TAttemptCase kAttemptCases[] = {
    {"Whole", Answer(200, "OK"), TTransferFailure::None, "", false},
    {"NoConnection", Facts(CURLE_COULDNT_CONNECT), TTransferFailure::Connection,
     "Cannot connect to photos.example:8080: libcurl's words", true},
    {"NoConnectionInTime", Facts(CURLE_OPERATION_TIMEDOUT), TTransferFailure::Timeout,
     "no connection to photos.example:8080 within 15 s", true},
    {"AnswerPastItsTimeLimit", Sent(Facts(CURLE_OPERATION_TIMEDOUT, false)), TTransferFailure::Timeout,
     "no complete answer within 60 s", false},
    {"NameNotFound", Facts(CURLE_COULDNT_RESOLVE_HOST), TTransferFailure::Connection,
     "Cannot find the server photos.example", false},
    {"PictureCutShort", Facts(CURLE_PARTIAL_FILE), TTransferFailure::Body, "the answer was cut short", true},
    {"AnswerCutShort", Facts(CURLE_PARTIAL_FILE, false), TTransferFailure::Connection,
     "the answer was cut short", true},
    {"NothingCame", Facts(CURLE_GOT_NOTHING), TTransferFailure::Connection,
     "the connection to photos.example:8080 broke off: libcurl's words", true},
    {"CertificateRefused", Facts(CURLE_PEER_FAILED_VERIFICATION), TTransferFailure::Tls,
     "the certificate of photos.example:8080 was refused: libcurl's words", false},
    {"TooManyRedirects", Facts(CURLE_TOO_MANY_REDIRECTS, false), TTransferFailure::Redirect,
     "more than 10 redirects", false},
    {"NotFound", Answer(404, "Not Found"), TTransferFailure::HttpStatus, "the service answered 404 Not Found",
     false},
    {"BadRequest", Answer(400, "Bad Request"), TTransferFailure::HttpStatus,
     "the service answered 400 Bad Request", false},
    {"ServerError", Answer(500, "Internal Server Error"), TTransferFailure::HttpStatus,
     "the service answered 500 Internal Server Error", true},
    {"Unavailable", Answer(503, "Service Unavailable"), TTransferFailure::HttpStatus,
     "the service answered 503 Service Unavailable", true},
    {"TooManyRequests", Answer(429, ""), TTransferFailure::HttpStatus, "the service answered 429", true},
    {"PictureRedirected", Answer(302, "Found", TBodyVerdict::Picture, "http://10.0.0.1/x.jpg"),
     TTransferFailure::Redirect,
     "the picture's server sent a redirect to http://10.0.0.1/x.jpg; pictures are not fetched through "
     "redirects",
     false},
    {"AnswerRedirectedBeyondItsLimit", Answer(301, "Moved", TBodyVerdict::Picture, "/elsewhere", false),
     TTransferFailure::Redirect, "the service sent a redirect to /elsewhere", false},
    {"NotModifiedIsNoPicture", Answer(304, "Not Modified"), TTransferFailure::HttpStatus,
     "the service answered 304 Not Modified", false},
    {"EmptyBody", Answer(200, "OK", TBodyVerdict::Empty), TTransferFailure::Body,
     "the service sent an empty answer", false},
    {"BodyCutAtClose", Answer(200, "OK", TBodyVerdict::CutShort), TTransferFailure::Body,
     "the answer was cut short", true},
    {"BodyNotAPicture", Answer(200, "OK", TBodyVerdict::NotPicture), TTransferFailure::Body,
     "the answer is not a picture", false},
};

class AttemptCase : public ::testing::TestWithParam<TAttemptCase> {};

TEST_P(AttemptCase, GivesItsFailureReasonAndWhetherToTryAgain) {
    const TAttemptCase& c = GetParam();
    // Picture attempts get ForPicture limits and others get ForAnswer; the 15 s and 60 s in the
    // expected reasons assume these limits.
    const TTransferLimits limits =
        c.Facts.Picture ? TTransferLimits::ForPicture() : TTransferLimits::ForAnswer();
    const TAttemptVerdict verdict = JudgeAttempt(c.Facts, limits);
    EXPECT_EQ(verdict.Failure, c.Failure);
    EXPECT_EQ(verdict.Reason, QString::fromUtf8(c.Reason));
    EXPECT_EQ(verdict.Retry, c.Retry);
}

INSTANTIATE_TEST_SUITE_P(Attempts, AttemptCase, ::testing::ValuesIn(kAttemptCases),
                         [](const auto& Case) { return std::string(Case.param.Name); });

// Milliseconds become seconds, with a fraction only when needed: 30000 gives "30 s", while 1500
// and 300 keep one decimal.
TEST(AttemptVerdict, LimitsAreNamedInSeconds) {
    using std::chrono::milliseconds;
    EXPECT_EQ(LimitText(milliseconds(30000)), QStringLiteral("30 s"));
    EXPECT_EQ(LimitText(milliseconds(300)), QStringLiteral("0.3 s"));
    EXPECT_EQ(LimitText(milliseconds(1500)), QStringLiteral("1.5 s"));
}

// ---- Part files --------------------------------------------------------------

QStringList FolderEntries(const QString& Folder) {
    // Lists every entry by name, hidden ones included, so no leftover file escapes the comparison.
    return QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

TEST(PartFile, ReplacesTheTargetOnlyOnCommit) {
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("photo.jpg"));
    // An existing target, which must stay untouched until Commit.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old picture");
    old.close();

    QString error;
    {
        // This part is destroyed without Commit; the listing after the block shows its file is
        // gone and the target is the only entry left.
        TPartFile part;
        ASSERT_TRUE(part.Create(target, error)) << error.toStdString();
        // Part files sit beside their target, named after it plus ".part-" and a suffix.
        EXPECT_TRUE(part.PartPath().startsWith(target + QStringLiteral(".part-")));
        ASSERT_TRUE(part.Write("first try", 9, error));
        // Rewind drops what was written: writing "new" after it leaves exactly those three bytes,
        // not "new" over the rest of "first try".
        ASSERT_TRUE(part.Rewind(error));
        ASSERT_TRUE(part.Write("new", 3, error));
        // While the part is open, the folder holds both the target and the part.
        EXPECT_EQ(FolderEntries(folder.path()).size(), 2);
    }
    EXPECT_EQ(FolderEntries(folder.path()), QStringList{QStringLiteral("photo.jpg")})
        << "abandoned part stays";

    TPartFile part;
    ASSERT_TRUE(part.Create(target, error));
    ASSERT_TRUE(part.Write("first try", 9, error));
    ASSERT_TRUE(part.Rewind(error));
    ASSERT_TRUE(part.Write("new", 3, error));
    // Commit puts the part's content in place of the old target and leaves no part file behind.
    ASSERT_TRUE(part.Commit(error)) << error.toStdString();
    EXPECT_EQ(FolderEntries(folder.path()), QStringList{QStringLiteral("photo.jpg")});
    // Opening the same QFile again reads the target as it now is on disk.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("new"));
}

TEST(PartFile, TwoPartsOfOneTargetHaveTheirOwnNames) {
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("same.jpg"));
    QString error;
    TPartFile first, second;
    ASSERT_TRUE(first.Create(target, error));
    ASSERT_TRUE(second.Create(target, error));
    // Parts of one target get distinct names, so two parts open at once write to separate files.
    EXPECT_NE(first.PartPath(), second.PartPath());
}

TEST(PartFile, FailuresSayTheSystemsReasonAndTheFolder) {
    QTemporaryDir folder;
    QFile plain(folder.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Each error names the folder that should hold the file and gives the system's message; a
    // missing folder and a plain file in a folder's place give different system texts.
    const struct {
        const char* Name;
        QString Target;
        QString Reason;
    } cases[] = {
        {"MissingFolder", folder.filePath(QStringLiteral("missing/photo.jpg")),
         QStringLiteral("Cannot create a file in %1: No such file or directory")
             .arg(folder.filePath("missing"))},
        {"FileAsFolder", folder.filePath(QStringLiteral("plain-file/photo.jpg")),
         QStringLiteral("Cannot create a file in %1: Not a directory").arg(folder.filePath("plain-file"))},
    };
    for (const auto& c : cases) {
        TPartFile part;
        QString error;
        EXPECT_FALSE(part.Create(c.Target, error)) << c.Name;
        EXPECT_EQ(error, c.Reason) << c.Name;
    }
}

TEST(PartFile, AWriteThatFailsSaysWhyAndNamesTheFile) {
    QTemporaryDir folder;
    QString error;
    TPartFile part;
    ASSERT_TRUE(part.Create(folder.filePath(QStringLiteral("big.jpg")), error));
    // A file size limit makes the write fail as a full disk would, with the system's own words.
    TFileSizeLimit limit(4096);
    // Asserting that the limit took effect keeps the test from passing or failing for some other
    // reason where a limit cannot be set.
    ASSERT_TRUE(limit.IsSet());
    const QByteArray data(8192, 'x');
    const bool written = part.Write(data.constData(), std::size_t(data.size()), error);
    // Lifted right after the write and before any check, so the process's later file writes are
    // not cut off at 4096 bytes.
    limit.Lift();
    EXPECT_FALSE(written);
    // The error names the part file, not the target, and ends with the system's text.
    EXPECT_EQ(error, QStringLiteral("Cannot write %1: File too large").arg(part.PartPath()));
    // SystemErrorText turns an errno into the system's message; the disk-full text is checked
    // directly, since the write above only produces the file-too-large text.
    EXPECT_EQ(SystemErrorText(ENOSPC), QStringLiteral("No space left on device"));
}

// ---- The service seam -------------------------------------------------------

// What a search session's or a download job's test does: a service that
// answers from prepared results, without the network.
class TPreparedService : public TTransferService {
  public:
    std::map<QString, TTransferResult> Answers; // by URL; a URL not here stays running
    // URLs whose transfers were cancelled, in order, recorded by the cancel callback passed to
    // NewTransfer.
    QStringList Cancelled;
    // Group ids passed to CancelGroup, one entry per call.
    QList<quint64> CancelledGroups;

    // Creates the transfer, enrols it in the group before any report, reports the start, and then,
    // for a prepared answer, reports full progress and the result. The test expects none of these
    // reports to reach listeners before Start returns.
    TTransfer* Start(TTransferRequest Request, TTransferGroup* Group = nullptr) override {
        const QString url = Request.Url;
        // The lambda captures its own copy of the URL because Request is moved into the transfer.
        TTransfer* transfer = NewTransfer(std::move(Request), [this, url] { Cancelled << url; });
        if (Group)
            Track(Group, transfer);
        ReportStarted(transfer);
        if (const auto found = Answers.find(url); found != Answers.end()) {
            ReportProgress(transfer, found->second.Bytes, found->second.Bytes);
            ReportFinished(transfer, found->second);
        }
        return transfer;
    }
    void CancelGroup(quint64 GroupId) override { CancelledGroups << GroupId; }
    // Ids start at 1 and grow with each call, so each group gets its own.
    quint64 NewGroupId() override { return ++FLastGroup; }

  private:
    quint64 FLastGroup = 0;
};

TEST(TransferService, AServiceOfATestsOwnReportsAsTheEngineDoes) {
    TPreparedService service;
    TTransferResult ok;
    ok.Outcome = TTransferOutcome::Succeeded;
    ok.Body = "<rsp stat=\"ok\"/>";
    ok.Bytes = ok.Body.size();
    TTransferResult failed;
    failed.Failure = TTransferFailure::HttpStatus;
    failed.Reason = QStringLiteral("the service answered 503 Service Unavailable");
    // Prepared answers for two URLs; a third URL is left unanswered, so its transfer stays running
    // for the cancellation check.
    service.Answers = {{QStringLiteral("http://a/1"), ok}, {QStringLiteral("http://a/2"), failed}};

    auto group = std::make_unique<TTransferGroup>(service);
    // The spy is attached before any Start, so it catches every count change.
    QSignalSpy counts(group.get(), &TTransferGroup::CountsChanged);
    TTransfer* first = group->Start(TTransferRequest(QStringLiteral("http://a/1"), QString()));
    QSignalSpy finished(first, &TTransfer::Finished);
    QSignalSpy progress(first, &TTransfer::Progress);
    TTransfer* second = group->Start(TTransferRequest(QStringLiteral("http://a/2"), QString()));
    TTransfer* pending = group->Start(TTransferRequest(QStringLiteral("http://a/3"), QString()));
    // Reports arrive later, so right after Start nothing has finished and all three transfers
    // count as running, the last of the four counts.
    EXPECT_EQ(finished.count(), 0) << "nothing is reported inside Start";
    EXPECT_EQ(group->Counts(), (TTransferCounts{0, 0, 0, 3}));

    // qWaitFor spins the event loop so the queued reports can arrive; once the second transfer is
    // finished, the test expects the first to be finished too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->IsFinished(); }, 5000));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(first->Result().Body, ok.Body);
    // Exactly one Progress report, because the prepared service reports the full byte count once.
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(second->Result().Reason, failed.Reason);
    // The counts may settle after the transfer's own signal, hence a second wait; the message
    // prints the running count if it times out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return group->Counts() == TTransferCounts{1, 1, 1, 0};
        },
        5000))
        << group->Counts().Running;

    QSignalSpy idle(group.get(), &TTransferGroup::Idle);
    // Deleting the unfinished transfer cancels it through the service's callback and moves it from
    // the third count to the second; the group then emits Idle once.
    delete pending;
    EXPECT_EQ(service.Cancelled, QStringList{QStringLiteral("http://a/3")});
    EXPECT_EQ(group->Counts(), (TTransferCounts{1, 2, 0, 0}));
    EXPECT_EQ(idle.count(), 1);
    // Cancel and the group's destruction each reach the service's CancelGroup with the group's id,
    // so the id is recorded twice.
    group->Cancel();
    // The id is read before reset destroys the group.
    const quint64 id = group->Id();
    group.reset();
    EXPECT_EQ(service.CancelledGroups, (QList<quint64>{id, id}));
}

} // namespace
