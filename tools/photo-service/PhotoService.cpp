#include "PhotoService.h"

#include "Connections.h"
#include "ImageEncoder.h"
#include "Padding.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>
#include <thread>

namespace {

const char kXmlHeader[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
const int kDistinctLimit = 4000; // the service never returns more distinct results for one search
const int kMaxPerPage = 500;
const int kDefaultPerPage = 100;
const std::size_t kImageCacheLimit = 256u << 20;
const std::size_t kRequestLogLimit = 2000;
// How much of a body one write hands to the server at most.
const std::size_t kWriteSlice = 256u << 10;

// The size extras the service knows, in the order its answers list them, with
// the suffix of their static file and their longest side.
struct TSizeKind {
    const char* Extra; // "s" for url_s, and so on
    char Letter;       // file suffix letter; 0 for the plain medium file
    int LongSide;
    bool Square;
    bool OnlyIfLarger; // large sizes exist only when the original is at least that big
};
const TSizeKind kSizes[] = {
    {"sq", 's', 75, true, false},  {"t", 't', 100, false, false}, {"s", 'm', 240, false, false},
    {"q", 'q', 150, true, false},  {"m", 0, 500, false, false},   {"n", 'n', 320, false, false},
    {"z", 'z', 640, false, false}, {"c", 'c', 800, false, false}, {"l", 'b', 1024, false, true},
    {"h", 'h', 1600, false, true}, {"k", 'k', 2048, false, true},
};

const TSizeKind* SizeByLetter(char letter) {
    for (const TSizeKind& kind : kSizes)
        if (kind.Letter == letter)
            return &kind;
    return nullptr;
}

// The size of one photo at one size; false when the service does not offer it.
bool SizeOf(const TServicePhoto& photo, const TSizeKind& kind, int& width, int& height) {
    const int longest = std::max(photo.Width, photo.Height);
    if (kind.Square) {
        width = height = kind.LongSide;
        return true;
    }
    if (longest <= kind.LongSide) {
        if (kind.OnlyIfLarger && longest < kind.LongSide)
            return false;
        width = photo.Width;
        height = photo.Height;
        return true;
    }
    width = std::max(1, (photo.Width * kind.LongSide + longest / 2) / longest);
    height = std::max(1, (photo.Height * kind.LongSide + longest / 2) / longest);
    return true;
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            if (c >= 0x20)
                out += static_cast<char>(c);
            // Other control characters cannot appear in XML 1.0 at all.
        }
    }
    return out;
}

std::string FailAnswer(int code, const std::string& message) {
    return std::string(kXmlHeader) + "<rsp stat=\"fail\">\n\t<err code=\"" + std::to_string(code) +
           "\" msg=\"" + XmlEscape(message) + "\" />\n</rsp>\n";
}

bool IsHexKey(const std::string& key) {
    return key.size() == 32 &&
           std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

int ToInt(const std::string& text, int fallback) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return fallback;
    return std::atoi(text.c_str());
}

std::string Lookup(const TQuery& query, const std::string& key, const std::string& fallback = std::string()) {
    for (const auto& [name, value] : query)
        if (name == key)
            return value;
    return fallback;
}

bool Has(const TQuery& query, const std::string& key) {
    return std::any_of(query.begin(), query.end(), [&](const auto& item) { return item.first == key; });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char kErrorPage[] =
    "<html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1><p>The server could not answer.</p></body></html>\n";

const char kTooManyRequestsPage[] =
    "<html><head><title>429 Too Many Requests</title></head>"
    "<body><h1>Too Many Requests</h1><p>Please slow down.</p></body></html>\n";

// What a photo host shows in place of a picture whose owner is over quota.
const char kOverQuotaPage[] = "<!DOCTYPE html>\n<html><head><title>Photo unavailable</title></head>"
                              "<body><h1>This photo is currently unavailable</h1>"
                              "<p>The account has used up its bandwidth for today.</p></body></html>\n";

// The faults that change how any answer is sent, searches and images alike.
const std::vector<std::string> kAnswerFaults = {"error-status", "retry-after", "not-picture",     "empty",
                                                "truncate",     "cut-close",   "close-no-length", "trickle"};

} // namespace

TQuery ParseQuery(const std::string& query) {
    TQuery items;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(start, end - start);
        if (!item.empty()) {
            const std::size_t equals = item.find('=');
            if (equals == std::string::npos)
                items.emplace_back(PercentDecode(item), std::string());
            else
                items.emplace_back(PercentDecode(item.substr(0, equals)),
                                   PercentDecode(item.substr(equals + 1)));
        }
        start = end + 1;
    }
    return items;
}

TPhotoService::TPhotoService(std::uint64_t seed, int photos) : FCatalogue(seed, photos) {}

void TPhotoService::Install(httplib::Server& server) {
    server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string target = request.target;
        const std::size_t question = target.find('?');
        std::string path = target.substr(0, question);
        {
            std::lock_guard<std::mutex> guard(FLock);
            if (FRequests.size() >= kRequestLogLimit)
                FRequests.erase(FRequests.begin(), FRequests.begin() + kRequestLogLimit / 2);
            FRequests.push_back(target);
        }
        if (path.rfind("/_control/", 0) == 0) {
            HandleControl(request, response);
            return;
        }
        struct TActive {
            TPhotoService& Service;
            explicit TActive(TPhotoService& service) : Service(service) { Service.EnterRequest(); }
            ~TActive() { Service.LeaveRequest(); }
        } active(*this);
        const bool redirected = path.rfind("/_redirected/", 0) == 0;
        if (redirected)
            path.erase(0, std::string("/_redirected").size());
        const bool rest = path == "/services/rest/" || path == "/services/rest";
        if (ApplyTransportFaults(rest ? "rest" : "image", request, response, redirected))
            return;
        if (rest)
            HandleRest(request, response,
                       question == std::string::npos ? std::string() : target.substr(question + 1));
        else
            HandleImage(path, response);
    });
    // The server announces keep-alive on every answer it does not close by
    // itself; an answer whose end is the closing of the connection must not.
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.get_header_value("Connection") == "close")
            response.headers.erase("Keep-Alive");
    });
}

void TPhotoService::EnterRequest() {
    TConnection& connection = CurrentConnection();
    const bool first = connection.Requests++ == 0;
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (first) {
            ++FConnectionsOpened;
            FPeakConnectionsOpen = std::max(FPeakConnectionsOpen, ++FConnectionsOpen);
        }
        FPeakRequestsActive = std::max(FPeakRequestsActive, ++FRequestsActive);
    }
    if (FRttMs <= 0)
        return;
    // A new connection's request cannot have been sent before its handshake
    // was over; a request on an open one is read as it arrives. Either way the
    // answer takes one more round trip to start arriving.
    const std::chrono::milliseconds rtt(FRttMs);
    auto readAt = std::chrono::steady_clock::now();
    if (first)
        readAt = std::max(readAt, connection.Opened + FHandshakeTrips * rtt);
    std::this_thread::sleep_until(readAt + rtt);
}

void TPhotoService::LeaveRequest() {
    std::lock_guard<std::mutex> guard(FLock);
    --FRequestsActive;
}

void TPhotoService::ConnectionClosed(const TConnection& connection) {
    if (connection.Requests == 0)
        return;
    std::lock_guard<std::mutex> guard(FLock);
    --FConnectionsOpen;
}

bool TPhotoService::AddFault(const TQuery& query, std::string& error) {
    static const std::vector<std::string> kNames = {
        "fail",      "not-xml",     "no-rsp",          "no-photos", "drop-attr", "image-404",
        "redirect",  "slow",        "error-status",    "empty",     "truncate",  "retry-after",
        "cut-close", "not-picture", "close-no-length", "trickle"};
    static const std::vector<std::string> kImageByDefault = {"image-404", "retry-after", "cut-close",
                                                             "not-picture", "close-no-length"};
    TFault fault;
    fault.Name = Lookup(query, "name");
    std::lock_guard<std::mutex> guard(FLock);
    if (fault.Name == "none") {
        FFaults.clear();
        return true;
    }
    if (std::find(kNames.begin(), kNames.end(), fault.Name) == kNames.end()) {
        error = "unknown fault \"" + fault.Name + "\"";
        return false;
    }
    const bool image =
        std::find(kImageByDefault.begin(), kImageByDefault.end(), fault.Name) != kImageByDefault.end();
    fault.Scope = Lookup(query, "scope", image ? "image" : "rest");
    if (fault.Scope != "rest" && fault.Scope != "image" && fault.Scope != "all") {
        error = "scope must be rest, image or all";
        return false;
    }
    fault.Remaining = Has(query, "count") ? ToInt(Lookup(query, "count"), -1) : -1;
    fault.DelayMs = ToInt(Lookup(query, "delay_ms"), fault.DelayMs);
    fault.Status = ToInt(Lookup(query, "status"), fault.Status);
    fault.Code = ToInt(Lookup(query, "code"), fault.Code);
    fault.Message = Lookup(query, "msg", fault.Message);
    fault.Body = Lookup(query, "body", fault.Name == "error-status" ? kErrorPage : "");
    fault.Attr = Lookup(query, "attr");
    fault.Every = std::max(1, ToInt(Lookup(query, "every"), 1));
    fault.PhotoId = Lookup(query, "id");
    fault.Seconds = ToInt(Lookup(query, "seconds"), fault.Seconds);
    fault.Date = Lookup(query, "date") == "1";
    fault.BytesPerSecond = std::max(1, ToInt(Lookup(query, "bytes_per_s"), fault.BytesPerSecond));
    if (fault.Name == "drop-attr" && fault.Attr.empty()) {
        error = "drop-attr needs attr=NAME";
        return false;
    }
    FFaults.erase(
        std::remove_if(FFaults.begin(), FFaults.end(), [&](const TFault& f) { return f.Name == fault.Name; }),
        FFaults.end());
    FFaults.push_back(fault);
    return true;
}

bool TPhotoService::TakeFault(const std::string& scope, const std::vector<std::string>& names, TFault& fault,
                              const std::string& photoId) {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto it = FFaults.begin(); it != FFaults.end(); ++it) {
        if (std::find(names.begin(), names.end(), it->Name) == names.end())
            continue;
        if (it->Scope != "all" && it->Scope != scope)
            continue;
        if (!it->PhotoId.empty() && it->PhotoId != photoId)
            continue;
        fault = *it;
        if (it->Remaining > 0 && --it->Remaining == 0)
            FFaults.erase(it);
        return true;
    }
    return false;
}

bool TPhotoService::ApplyTransportFaults(const std::string& scope, const httplib::Request& request,
                                         httplib::Response& response, bool redirected) {
    TFault fault;
    if (TakeFault(scope, {"slow"}, fault))
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.DelayMs));
    if (!redirected && TakeFault(scope, {"redirect"}, fault)) {
        response.status = 302;
        response.set_header("Location", FBaseUrl + "/_redirected" + request.target);
        response.set_content("Moved\n", "text/plain");
        return true;
    }
    return false;
}

void TPhotoService::HandleControl(const httplib::Request& request, httplib::Response& response) {
    const std::size_t question = request.target.find('?');
    const std::string path = request.target.substr(0, question);
    const TQuery query =
        ParseQuery(question == std::string::npos ? std::string() : request.target.substr(question + 1));
    std::string text;
    if (path == "/_control/fault") {
        std::string error;
        if (!AddFault(query, error)) {
            response.status = 400;
            response.set_content(error + "\n", "text/plain");
            return;
        }
        text = "ok\n";
    } else if (path == "/_control/clear") {
        std::lock_guard<std::mutex> guard(FLock);
        FFaults.clear();
        text = "ok\n";
    } else if (path == "/_control/reset") {
        std::lock_guard<std::mutex> guard(FLock);
        FFaults.clear();
        FRequests.clear();
        FLastSearch.clear();
        FConnectionsOpened = 0;
        FPeakConnectionsOpen = FConnectionsOpen;
        FPeakRequestsActive = FRequestsActive;
        text = "ok\n";
    } else if (path == "/_control/requests") {
        std::lock_guard<std::mutex> guard(FLock);
        for (const std::string& target : FRequests)
            if (target.rfind("/_control/", 0) != 0)
                text += target + "\n";
    } else if (path == "/_control/last-search") {
        std::lock_guard<std::mutex> guard(FLock);
        for (const auto& [name, value] : FLastSearch)
            text += name + "=" + value + "\n";
    } else if (path == "/_control/connections") {
        std::lock_guard<std::mutex> guard(FLock);
        text = "opened=" + std::to_string(FConnectionsOpened) + "\nopen=" + std::to_string(FConnectionsOpen) +
               "\npeak_open=" + std::to_string(FPeakConnectionsOpen) +
               "\nactive=" + std::to_string(FRequestsActive) +
               "\npeak_active=" + std::to_string(FPeakRequestsActive) + "\n";
    } else {
        response.status = 404;
        text = "unknown control\n";
    }
    response.set_content(text, "text/plain; charset=utf-8");
}

namespace {

// Sends a whole file with its length, straight from its parts.
void SendFile(httplib::Response& response, std::shared_ptr<const TFileParts> file, const std::string& type) {
    if (file->Size() == 0) {
        response.set_content("", type);
        return;
    }
    const std::size_t size = static_cast<std::size_t>(file->Size());
    response.set_content_provider(
        size, type, [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::string_view span = file->Span(offset, std::min(length, kWriteSlice));
            return sink.write(span.data(), span.size());
        });
}

// Announces the whole body, sends its first half, then drops the connection:
// a transfer that fails after some data.
void SendTruncated(httplib::Response& response, std::shared_ptr<const TFileParts> file,
                   const std::string& type) {
    const std::size_t size = static_cast<std::size_t>(file->Size());
    response.set_content_provider(
        size, type, [file](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::size_t half = static_cast<std::size_t>(file->Size() / 2);
            if (offset >= half)
                return false;
            const std::string_view span = file->Span(offset, std::min(half - offset, kWriteSlice));
            return sink.write(span.data(), span.size());
        });
}

// Sends a body with neither a length nor chunks, so that only the closing of
// the connection ends it: all of it, or only its first half.
void SendUntilClose(httplib::Response& response, std::shared_ptr<const TFileParts> file,
                    const std::string& type, bool half) {
    response.set_header("Connection", "close");
    const std::uint64_t end = half ? file->Size() / 2 : file->Size();
    response.set_content_provider(type, [file, end](std::size_t offset, httplib::DataSink& sink) {
        // Failing is how a provider makes the server close the connection.
        if (offset >= end)
            return false;
        const std::string_view span =
            file->Span(offset, static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, kWriteSlice)));
        return sink.write(span.data(), span.size());
    });
}

// Sends a body in chunks at bytesPerSecond, and stops when the client is gone.
void SendTrickling(httplib::Response& response, std::shared_ptr<const TFileParts> file,
                   const std::string& type, int bytesPerSecond) {
    const auto start = std::chrono::steady_clock::now();
    response.set_chunked_content_provider(type, [file, start, bytesPerSecond](std::size_t offset,
                                                                              httplib::DataSink& sink) {
        if (offset >= file->Size()) {
            sink.done();
            return true;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto due = static_cast<std::uint64_t>(elapsed * bytesPerSecond);
        if (due <= offset) {
            // Wakes at least every 100 ms to notice a client that went away.
            const auto next = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(double(offset + 1) / bytesPerSecond));
            std::this_thread::sleep_until(
                std::min(next, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
            return sink.is_writable();
        }
        const std::string_view span =
            file->Span(offset, static_cast<std::size_t>(std::min<std::uint64_t>(due - offset, kWriteSlice)));
        return sink.write(span.data(), span.size());
    });
}

// An HTTP date (RFC 9110 IMF-fixdate) secondsFromNow seconds ahead.
std::string HttpDate(int secondsFromNow) {
    const std::time_t when = std::time(nullptr) + secondsFromNow;
    std::tm parts{};
    gmtime_r(&when, &parts);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                  parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    return text;
}

} // namespace

bool TPhotoService::SendFaultAnswer(const TFault& fault, httplib::Response& response, const TBodyMaker& body,
                                    const std::string& contentType) {
    if (fault.Name == "error-status") {
        response.status = fault.Status;
        response.set_content(fault.Body, "text/html");
    } else if (fault.Name == "retry-after") {
        response.status = 429;
        response.set_header("Retry-After",
                            fault.Date ? HttpDate(fault.Seconds) : std::to_string(fault.Seconds));
        response.set_content(kTooManyRequestsPage, "text/html");
    } else if (fault.Name == "not-picture") {
        response.set_content(kOverQuotaPage, "text/html; charset=utf-8");
    } else if (fault.Name == "empty") {
        response.set_content("", contentType);
    } else if (fault.Name == "truncate") {
        SendTruncated(response, body(), contentType);
    } else if (fault.Name == "cut-close") {
        SendUntilClose(response, body(), contentType, true);
    } else if (fault.Name == "close-no-length") {
        SendUntilClose(response, body(), contentType, false);
    } else if (fault.Name == "trickle") {
        SendTrickling(response, body(), contentType, fault.BytesPerSecond);
    } else {
        return false;
    }
    return true;
}

void TPhotoService::HandleRest(const httplib::Request&, httplib::Response& response,
                               const std::string& rawQuery) {
    const TQuery query = ParseQuery(rawQuery);
    {
        std::lock_guard<std::mutex> guard(FLock);
        FLastSearch = query;
    }
    const char* xml = "text/xml; charset=utf-8";
    TFault fault;
    std::vector<std::string> names = kAnswerFaults;
    names.insert(names.end(), {"not-xml", "no-rsp", "fail", "no-photos", "drop-attr"});
    if (!TakeFault("rest", names, fault)) {
        response.set_content(SearchAnswer(query), xml);
        return;
    }
    if (SendFaultAnswer(
            fault, response, [&] { return std::make_shared<const TFileParts>(SearchAnswer(query)); }, xml))
        return;
    if (fault.Name == "not-xml") {
        response.set_content("<html><head><title>Gateway</title></head><body><p>Busy & not XML</body>\n",
                             "text/html");
    } else if (fault.Name == "no-rsp") {
        response.set_content(std::string(kXmlHeader) + "<error code=\"1\">No rsp here</error>\n", xml);
    } else if (fault.Name == "fail") {
        response.set_content(FailAnswer(fault.Code, fault.Message), xml);
    } else if (fault.Name == "no-photos") {
        response.set_content(std::string(kXmlHeader) + "<rsp stat=\"ok\">\n</rsp>\n", xml);
    } else {
        // drop-attr: the answer without the attribute, on every element or on every Every-th photo.
        std::string answer = SearchAnswer(query);
        const std::string needle = " " + fault.Attr + "=\"";
        std::size_t photoIndex = 0;
        std::size_t position = 0;
        std::string out;
        while (position < answer.size()) {
            std::size_t lineEnd = answer.find('\n', position);
            if (lineEnd == std::string::npos)
                lineEnd = answer.size() - 1;
            std::string line = answer.substr(position, lineEnd - position + 1);
            const bool isPhoto = line.find("<photo ") != std::string::npos;
            const bool drop = !isPhoto || photoIndex % static_cast<std::size_t>(fault.Every) == 0;
            if (isPhoto)
                ++photoIndex;
            const std::size_t at = line.find(needle);
            if (drop && at != std::string::npos) {
                const std::size_t close = line.find('"', at + needle.size());
                line.erase(at, close + 1 - at);
            }
            out += line;
            position = lineEnd + 1;
        }
        response.set_content(out, xml);
    }
}

std::string TPhotoService::SearchAnswer(const TQuery& query) const {
    const std::string method = Lookup(query, "method");
    if (method != "flickr.photos.search")
        return FailAnswer(112, "Method \"" + method + "\" not found");
    if (!IsHexKey(Lookup(query, "api_key")))
        return FailAnswer(100, "Invalid API Key (Key has invalid format)");
    const std::string text = Lookup(query, "text");
    if (text.empty())
        return FailAnswer(
            3, "Parameterless searches have been disabled. Please use flickr.photos.getRecent instead.");
    int perPage = ToInt(Lookup(query, "per_page"), kDefaultPerPage);
    if (perPage < 1)
        perPage = kDefaultPerPage;
    perPage = std::min(perPage, kMaxPerPage);
    const int page = std::max(1, ToInt(Lookup(query, "page"), 1));

    std::vector<std::string> extras;
    const std::string extrasText = Lookup(query, "extras");
    for (std::size_t start = 0; start <= extrasText.size();) {
        std::size_t end = extrasText.find(',', start);
        if (end == std::string::npos)
            end = extrasText.size();
        std::string item = extrasText.substr(start, end - start);
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        extras.push_back(item);
        start = end + 1;
    }
    auto wants = [&](const std::string& extra) {
        return std::find(extras.begin(), extras.end(), extra) != extras.end();
    };

    const std::vector<std::size_t> found = FCatalogue.Search(text, ParseSortOrder(Lookup(query, "sort")));
    const long long total = static_cast<long long>(found.size());
    const long long pages = (total + perPage - 1) / perPage;
    const long long distinct = std::min<long long>(total, kDistinctLimit);

    std::string out = std::string(kXmlHeader) + "<rsp stat=\"ok\">\n<photos page=\"" + std::to_string(page) +
                      "\" pages=\"" + std::to_string(pages) + "\" perpage=\"" + std::to_string(perPage) +
                      "\" total=\"" + std::to_string(total) + "\">\n";
    const long long first = static_cast<long long>(page - 1) * perPage;
    for (long long k = first; k < first + perPage && k < total; ++k) {
        // Past the distinct limit the service starts over from the first results.
        const TServicePhoto& photo = FCatalogue.Photos()[found[static_cast<std::size_t>(k % distinct)]];
        out += "\t<photo id=\"" + std::to_string(photo.Id) + "\" owner=\"" + XmlEscape(photo.Owner) +
               "\" secret=\"" + photo.Secret + "\" server=\"" + photo.Server + "\" farm=\"" + photo.Farm +
               "\" title=\"" + XmlEscape(photo.Title) + "\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\"";
        const std::string stem = FBaseUrl + "/" + photo.Server + "/" + std::to_string(photo.Id) + "_";
        for (const TSizeKind& kind : kSizes) {
            int width = 0;
            int height = 0;
            if (!wants(std::string("url_") + kind.Extra) || !SizeOf(photo, kind, width, height))
                continue;
            const std::string url =
                stem + photo.Secret + (kind.Letter ? std::string("_") + kind.Letter : "") + ".jpg";
            out += std::string(" url_") + kind.Extra + "=\"" + XmlEscape(url) + "\" height_" + kind.Extra +
                   "=\"" + std::to_string(height) + "\" width_" + kind.Extra + "=\"" + std::to_string(width) +
                   "\"";
        }
        if (wants("url_o") && photo.OriginalOffered) {
            const std::string url = stem + photo.OriginalSecret + "_o." + photo.OriginalFormat;
            out += " url_o=\"" + XmlEscape(url) + "\" height_o=\"" + std::to_string(photo.Height) +
                   "\" width_o=\"" + std::to_string(photo.Width) + "\"";
        }
        out += " />\n";
    }
    out += "</photos>\n</rsp>\n";
    return out;
}

void TPhotoService::HandleImage(const std::string& path, httplib::Response& response) {
    auto notFound = [&] {
        response.status = 404;
        response.set_content("<html><body><h1>404 Not Found</h1></body></html>\n", "text/html");
    };
    // /<server>/<id>_<secret>[_<letter>].<ext>
    const std::size_t slash = path.find('/', 1);
    const std::size_t dot = path.rfind('.');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || dot == std::string::npos ||
        dot < slash)
        return notFound();
    const std::string server = path.substr(1, slash - 1);
    const std::string name = path.substr(slash + 1, dot - slash - 1);
    const std::string extension = path.substr(dot + 1);
    const std::size_t firstUnderscore = name.find('_');
    if (firstUnderscore == std::string::npos)
        return notFound();
    const std::string idText = name.substr(0, firstUnderscore);
    std::string secret = name.substr(firstUnderscore + 1);
    char letter = 0;
    const std::size_t secondUnderscore = secret.find('_');
    if (secondUnderscore != std::string::npos) {
        if (secret.size() != secondUnderscore + 2)
            return notFound(); // also the empty letter "_.jpg"
        letter = secret.back();
        secret.resize(secondUnderscore);
    }
    if (idText.empty() || idText.size() > 19 ||
        !std::all_of(idText.begin(), idText.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return notFound();
    const TServicePhoto* photo = FCatalogue.FindById(std::stoull(idText));
    if (!photo || photo->Server != server)
        return notFound();

    TFault fault;
    if (TakeFault("image", {"image-404"}, fault, idText))
        return notFound();

    int width = 0;
    int height = 0;
    std::string format = "jpg";
    if (letter == 'o') {
        if (secret != photo->OriginalSecret || extension != photo->OriginalFormat)
            return notFound();
        width = photo->Width;
        height = photo->Height;
        format = photo->OriginalFormat;
    } else {
        const TSizeKind* kind = SizeByLetter(letter);
        if (secret != photo->Secret || extension != "jpg" || !kind || !SizeOf(*photo, *kind, width, height))
            return notFound();
    }
    const std::string type = format == "png" ? "image/png" : format == "gif" ? "image/gif" : "image/jpeg";
    // Made only when the answer carries the picture.
    const TBodyMaker file = [&]() -> std::shared_ptr<const TFileParts> {
        std::shared_ptr<const std::string> picture = ImageFile(*photo, letter, format, width, height);
        if (letter == 'o' && FOriginalBytes > 0)
            return std::make_shared<const TFileParts>(PadPicture(std::move(picture), format, FOriginalBytes));
        return std::make_shared<const TFileParts>(std::move(picture));
    };
    if (TakeFault("image", kAnswerFaults, fault, idText) && SendFaultAnswer(fault, response, file, type))
        return;
    SendFile(response, file(), type);
}

std::shared_ptr<const std::string> TPhotoService::ImageFile(const TServicePhoto& photo, char letter,
                                                            const std::string& format, int width,
                                                            int height) {
    const std::string key =
        std::to_string(photo.Id) + "_" + (letter ? std::string(1, letter) : "") + "." + format;
    {
        std::lock_guard<std::mutex> guard(FLock);
        const auto it = FImageCache.find(key);
        if (it != FImageCache.end())
            return it->second;
    }
    auto file = std::make_shared<const std::string>(format == "png"   ? EncodePng(width, height, photo.Id)
                                                    : format == "gif" ? EncodeGif(width, height, photo.Id)
                                                                      : EncodeJpeg(width, height, photo.Id));
    std::lock_guard<std::mutex> guard(FLock);
    if (FImageCacheBytes + file->size() > kImageCacheLimit) {
        FImageCache.clear();
        FImageCacheBytes = 0;
    }
    if (FImageCache.emplace(key, file).second)
        FImageCacheBytes += file->size();
    return file;
}
