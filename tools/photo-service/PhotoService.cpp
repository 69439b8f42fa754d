/*
 * Fakes a photo-sharing REST API and its static image host on one httplib server, so a client can
 * be tested against scripted failures. Install routes every GET three ways: paths under /_control/
 * add or clear faults and read counters; the REST path builds an XML answer from the catalogue;
 * any other path is parsed as an image file name and served as an encoded picture. Faults wait in
 * FFaults after AddFault, and TakeFault hands out the first one that matches and counts down its
 * uses. Transport faults run before any answer is built, then answer faults pick how the body is
 * sent. FLock guards the faults, request log, counters, last query and image cache; FGiantLock
 * guards the giant pictures.
 */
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
const char kSearchMethod[] = "flickr.photos.search";
const char kLicensesMethod[] = "flickr.photos.licenses.getInfo";
// RunSearch reads match k at index k modulo this value, so with 9000 matches and 100 per page,
// page 41 (k = 4000 to 4099) shows matches 0 to 99 again.
const int kDistinctLimit = 4000; // the service never returns more distinct results for one search
// Larger per_page values are cut down to this; absent, non-numeric or zero values fall back to
// kDefaultPerPage.
const int kMaxPerPage = 500;
const int kDefaultPerPage = 100;
// 256 MiB of encoded pictures; ImageFile empties the whole cache when one more file would pass
// this, rather than evicting single entries.
const std::size_t kImageCacheLimit = 256u << 20;
// When the log reaches this many targets, Install drops the oldest half (1000) in one step before
// appending.
const std::size_t kRequestLogLimit = 2000;
// How much of a body one write hands to the server at most.
const std::size_t kWriteSlice = 256u << 10;

// The size extras the service knows, in the order its answers list them, with
// the suffix of their static file and their longest side.
struct TSizeKind {
    // Also the key of the extras value ("url_" + Extra) and of the height_/width_ attributes in a
    // record.
    const char* Extra; // "s" for url_s, and so on
    // All letters differ, so SizeByLetter finds at most one kind, and SizeByLetter(0) finds the
    // medium size.
    char Letter;       // file suffix letter; 0 for the plain medium file
    // Side length for a square kind; otherwise the bound on the longer side.
    int LongSide;
    // Square kinds ignore the photo's proportions and are always LongSide by LongSide.
    bool Square;
    // Checked by SizeOf only when the original already fits: a strictly smaller original makes the
    // size absent, an equal one keeps it.
    bool OnlyIfLarger; // large sizes exist only when the original is at least that big
};
// The order here is the order of url_/height_/width_ attributes in PhotoRecord. The original ('o')
// has no entry; HandleImage and PhotoRecord deal with it apart.
const TSizeKind kSizes[] = {
    {"sq", 's', 75, true, false},  {"t", 't', 100, false, false}, {"s", 'm', 240, false, false},
    {"q", 'q', 150, true, false},  {"m", 0, 500, false, false},   {"n", 'n', 320, false, false},
    {"z", 'z', 640, false, false}, {"c", 'c', 800, false, false}, {"l", 'b', 1024, false, true},
    {"h", 'h', 1600, false, true}, {"k", 'k', 2048, false, true},
};

// Returns nullptr for 'o' and for unknown letters, which HandleImage answers with 404.
const TSizeKind* SizeByLetter(char letter) {
    for (const TSizeKind& kind : kSizes)
        if (kind.Letter == letter)
            return &kind;
    return nullptr;
}

// The size of one photo at one size; false when the service does not offer it.
bool SizeOf(const TServicePhoto& photo, const TSizeKind& kind, int& width, int& height) {
    // Scaling is driven by the longer side, so portrait and landscape photos shrink alike.
    const int longest = std::max(photo.Width, photo.Height);
    if (kind.Square) {
        width = height = kind.LongSide;
        return true;
    }
    // An original no larger than the bound is served at its own size rather than enlarged.
    if (longest <= kind.LongSide) {
        if (kind.OnlyIfLarger && longest < kind.LongSide)
            return false;
        width = photo.Width;
        height = photo.Height;
        return true;
    }
    // Rounds to nearest by adding half the divisor: 4000x3000 at 640 gives (2560000+2000)/4000 =
    // 640 and (1920000+2000)/4000 = 480. The max keeps very thin photos at least one pixel wide:
    // 4000x1 at 240 would round to 0.
    width = std::max(1, (photo.Width * kind.LongSide + longest / 2) / longest);
    height = std::max(1, (photo.Height * kind.LongSide + longest / 2) / longest);
    return true;
}

// Escapes the five XML specials plus tab, line feed and carriage return as character references,
// so they survive attribute-value normalisation. Bytes from 0x80 up pass through unchanged, so
// UTF-8 text is kept as it is.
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

// The message is escaped because callers put query text in it, such as the unknown method name in
// RunSearch.
std::string FailAnswer(int code, const std::string& message) {
    return std::string(kXmlHeader) + "<rsp stat=\"fail\">\n\t<err code=\"" + std::to_string(code) +
           "\" msg=\"" + XmlEscape(message) + "\" />\n</rsp>\n";
}

// Exactly 32 hexadecimal digits of either case; only the format is checked, any such key is
// accepted.
bool IsHexKey(const std::string& key) {
    return key.size() == 32 &&
           std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// At most nine digits, so atoi never overflows an int. Signs are not digits, so "-1" or "+3" yield
// the fallback, and no negative number can come out of this.
int ToInt(const std::string& text, int fallback) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return fallback;
    return std::atoi(text.c_str());
}

// The first pair with that name wins when a query repeats it; an absent name and an empty value
// are told apart only by Has.
std::string Lookup(const TQuery& query, const std::string& key, const std::string& fallback = std::string()) {
    for (const auto& [name, value] : query)
        if (name == key)
            return value;
    return fallback;
}

bool Has(const TQuery& query, const std::string& key) {
    return std::any_of(query.begin(), query.end(), [&](const auto& item) { return item.first == key; });
}

// Returns -1 for any character that is not a hex digit, which PercentDecode uses to reject
// malformed escapes.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form decoding: '+' becomes a space and %XX a byte. Malformed escapes are copied literally: "%zz"
// and a trailing "%4" stay as written. Since i + 2 is the index of the second digit, "%41" at the
// very end still decodes to "A".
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

// Default body of an error-status fault when the fault gives no body of its own.
const char kErrorPage[] =
    "<html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1><p>The server could not answer.</p></body></html>\n";

// Body of a retry-after answer, which SendFaultAnswer sends with status 429.
const char kTooManyRequestsPage[] =
    "<html><head><title>429 Too Many Requests</title></head>"
    "<body><h1>Too Many Requests</h1><p>Please slow down.</p></body></html>\n";

// What a photo host shows in place of a picture whose owner is over quota.
const char kOverQuotaPage[] = "<!DOCTYPE html>\n<html><head><title>Photo unavailable</title></head>"
                              "<body><h1>This photo is currently unavailable</h1>"
                              "<p>The account has used up its bandwidth for today.</p></body></html>\n";

// The service's licences, as flickr.photos.licenses.getInfo lists them.
struct TLicense {
    int Id;
    const char* Name;
    const char* Url;
};
// Each Id equals its position, and LicensesAnswer lists them in this order; RunSearch filters
// photos by these ids through their License field.
const TLicense kLicenses[] = {
    {0, "All Rights Reserved", ""},
    {1, "CC BY-NC-SA 2.0", "https://creativecommons.org/licenses/by-nc-sa/2.0/"},
    {2, "CC BY-NC 2.0", "https://creativecommons.org/licenses/by-nc/2.0/"},
    {3, "CC BY-NC-ND 2.0", "https://creativecommons.org/licenses/by-nc-nd/2.0/"},
    {4, "CC BY 2.0", "https://creativecommons.org/licenses/by/2.0/"},
    {5, "CC BY-SA 2.0", "https://creativecommons.org/licenses/by-sa/2.0/"},
    {6, "CC BY-ND 2.0", "https://creativecommons.org/licenses/by-nd/2.0/"},
    {7, "No known copyright restrictions", "https://www.flickr.com/commons/usage/"},
    {8, "United States Government Work", "http://www.usa.gov/copyright.shtml"},
    {9, "Public Domain Dedication (CC0)", "https://creativecommons.org/publicdomain/zero/1.0/"},
    {10, "Public Domain Mark", "https://creativecommons.org/publicdomain/mark/1.0/"},
    {11, "CC BY 4.0", "https://creativecommons.org/licenses/by/4.0/"},
    {12, "CC BY-SA 4.0", "https://creativecommons.org/licenses/by-sa/4.0/"},
    {13, "CC BY-ND 4.0", "https://creativecommons.org/licenses/by-nd/4.0/"},
    {14, "CC BY-NC 4.0", "https://creativecommons.org/licenses/by-nc/4.0/"},
    {15, "CC BY-NC-SA 4.0", "https://creativecommons.org/licenses/by-nc-sa/4.0/"},
    {16, "CC BY-NC-ND 4.0", "https://creativecommons.org/licenses/by-nc-nd/4.0/"},
};

// The faults that change how any answer is sent, searches and images alike.
const std::vector<std::string> kAnswerFaults = {"error-status", "retry-after", "not-picture",     "empty",
                                                "truncate",     "cut-close",   "close-no-length", "trickle"};
// The faults that bend the content of a search answer. They meet only
// searches that would succeed: a failure has no photos to bend.
const std::vector<std::string> kSearchFaults = {"deep",       "many-photos", "claim-pages",
                                                "bad-record", "repeat-page", "empty-page"};
// Every kind here has its own branch in SpoilRecord; AddFault refuses any other kind for
// bad-record.
const std::vector<std::string> kBadRecordKinds = {"no-owner",        "no-title",   "huge-width",
                                                  "negative-height", "not-number", "empty-url-o"};
// The fill kinds PadAnswer tells apart; AddFault refuses others for the huge fault.
const std::vector<std::string> kFillKinds = {"comment", "space", "element"};
// Copies of catalogue photos in a many-photos answer get ids this far apart,
// well clear of every catalogue id.
const std::uint64_t kCopyIdStep = 1000000000000ull;
// Upper bound AddFault sets on the photos parameter of many-photos.
const int kMaxManyPhotos = 1000000;

// A linear search; the lists it is used on hold at most a few dozen items.
bool Contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// A size in bytes; fallback for anything but a plain number of at most 2^40.
std::uint64_t ToBytes(const std::string& text, std::uint64_t fallback) {
    // Thirteen digits keep strtoull far from overflow before the 2^40 bound is applied.
    if (text.empty() || text.size() > 13 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return fallback;
    const std::uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= (1ull << 40) ? value : fallback;
}

// The items of a comma-separated list, without the blanks around them.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    // The <= lets an empty text or a trailing comma yield one empty item: "a, b," gives "a", "b"
    // and "". Callers ignore empty items because they match no extra and ToInt turns them into -1.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        // On an item of only spaces find_first_not_of gives npos, which empties it;
        // find_last_not_of then gives npos + 1 == 0, which is harmless.
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        items.push_back(item);
        start = end + 1;
    }
    return items;
}

// A page below 1 or not a plain number becomes page 1.
int PageOf(const TQuery& query) {
    return std::max(1, ToInt(Lookup(query, "page"), 1));
}

// True when the query is a search that the service answers with photos.
bool IsWorkingSearch(const TQuery& query) {
    // The same three checks RunSearch makes before it searches, in a cheaper form, so search
    // faults can be kept from failure answers.
    return Lookup(query, "method") == kSearchMethod && IsHexKey(Lookup(query, "api_key")) &&
           !Lookup(query, "text").empty();
}

// Only the key's format is checked; no text or other parameter is needed for this method.
std::string LicensesAnswer(const TQuery& query) {
    if (!IsHexKey(Lookup(query, "api_key")))
        return FailAnswer(100, "Invalid API Key (Key has invalid format)");
    std::string out = std::string(kXmlHeader) + "<rsp stat=\"ok\">\n<licenses>\n";
    for (const TLicense& license : kLicenses)
        out += "\t<license id=\"" + std::to_string(license.Id) + "\" name=\"" + XmlEscape(license.Name) +
               "\" url=\"" + XmlEscape(license.Url) + "\" />\n";
    out += "</licenses>\n</rsp>\n";
    return out;
}

// Sets an attribute, adding it at the end when the element lacks it.
void SetAttribute(TAttributes& attributes, const std::string& name, const std::string& value) {
    // Keeps the attribute's place when it exists, so the record's attribute order is unchanged.
    for (auto& [key, old] : attributes)
        if (key == name) {
            old = value;
            return;
        }
    attributes.emplace_back(name, value);
}

// Removes every attribute of that name, not just the first.
void RemoveAttribute(TAttributes& attributes, const std::string& name) {
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [&](const auto& attribute) { return attribute.first == name; }),
                     attributes.end());
}

// Each kind changes one attribute. Set kinds add the attribute when the record lacks it, so
// height_l or width_s may appear even without those extras. The huge-width value is 2^40.
void SpoilRecord(TAttributes& record, const std::string& kind) {
    if (kind == "no-owner")
        RemoveAttribute(record, "owner");
    else if (kind == "no-title")
        RemoveAttribute(record, "title");
    else if (kind == "huge-width")
        SetAttribute(record, "width_o", "1099511627776");
    else if (kind == "negative-height")
        SetAttribute(record, "height_l", "-5");
    else if (kind == "not-number")
        SetAttribute(record, "width_s", "abc");
    else if (kind == "empty-url-o")
        SetAttribute(record, "url_o", "");
}

// A block of padding 4096 bytes long, made once: spaces (a line feed ends
// it), words for a comment (never two hyphens in a row), or one unknown element.
std::shared_ptr<const std::string> FillBlock(const std::string& kind) {
    // Each block below is exactly this long, which AppendRepeated relies on to count whole copies.
    const std::size_t size = 4096;
    // Function-local statics are built once, and their initialisation is thread-safe by the
    // language, so concurrent answers share the same blocks.
    static const auto kSpaces = std::make_shared<const std::string>(std::string(size - 1, ' ') + "\n");
    // The words contain no hyphen at all, so no cut of them can form "--" or merge with the
    // closing "-->".
    static const auto kWords = [] {
        std::string words;
        while (words.size() < size)
            words += "padding ";
        words.resize(size - 1);
        return std::make_shared<const std::string>(words + "\n");
    }();
    // 9 + 4076 + 11 bytes: the words are cut so the whole element is 4096 bytes.
    static const auto kElement = [] {
        const std::string open = "<padding>";
        const std::string close = "</padding>\n";
        std::string words;
        while (words.size() < size)
            words += "padding ";
        words.resize(size - open.size() - close.size());
        return std::make_shared<const std::string>(open + words + close);
    }();
    // Any kind other than space or comment gets the element block.
    return kind == "space" ? kSpaces : kind == "comment" ? kWords : kElement;
}

// Appends count bytes of a block repeated, the last copy cut short.
void AppendRepeated(TFileParts& parts, const std::shared_ptr<const std::string>& block, std::uint64_t count) {
    // Whole copies first, then a prefix for the rest: 10000 bytes of a 4096-byte block are two
    // copies and the first 1808 bytes.
    parts.Append(block, 0, block->size(), count / block->size());
    parts.Append(block, 0, static_cast<std::size_t>(count % block->size()));
}

// Grows an answer to size bytes with padding right inside its top element,
// where a reader has to get through it before the content.
TFileParts PadAnswer(const std::string& answer, std::uint64_t size, const std::string& fill) {
    // Answers without a <rsp start tag, or already at least size bytes long, come back unchanged.
    const std::size_t top = answer.find("<rsp");
    const std::size_t close = top == std::string::npos ? top : answer.find('>', top);
    if (size <= answer.size() || close == std::string::npos)
        return TFileParts(answer);
    std::size_t at = close + 1;
    // Padding goes after the line feed that ends the start tag, so the original line layout before
    // and after it is kept.
    if (at < answer.size() && answer[at] == '\n')
        ++at;
    const auto text = std::make_shared<const std::string>(answer);
    TFileParts parts;
    parts.Append(text, 0, at);
    // Exactly this many bytes are added in every branch, so the answer ends up size bytes long.
    std::uint64_t missing = size - answer.size();
    const std::string commentOpen = "<!--";
    const std::string commentClose = "-->\n";
    // A comment needs its 4-byte opening and 4-byte closing; when fewer than 8 bytes are missing,
    // the spaces branch is used instead. Example: 9500 missing gives "<!--", 9492 bytes of words,
    // "-->\n".
    if (fill == "comment" && missing >= commentOpen.size() + commentClose.size()) {
        parts.Append(commentOpen);
        AppendRepeated(parts, FillBlock(fill), missing - commentOpen.size() - commentClose.size());
        parts.Append(commentClose);
    } else if (fill == "element") {
        const auto block = FillBlock(fill);
        parts.Append(block, 0, block->size(), missing / block->size());
        AppendRepeated(parts, FillBlock("space"), missing % block->size());
    } else {
        AppendRepeated(parts, FillBlock("space"), missing);
    }
    parts.Append(text, at, answer.size() - at);
    return parts;
}

} // namespace

// Splits on '&' before decoding, so an encoded %26 stays inside its value. Empty items ("a&&b")
// are skipped, an item without '=' gets an empty value, and only the first '=' splits, so values
// may contain '='. Order and duplicates are kept.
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

// The raw target is used throughout, so the path is never percent-decoded and is matched as sent.
void TPhotoService::Install(httplib::Server& server) {
    server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string target = request.target;
        const std::size_t question = target.find('?');
        std::string path = target.substr(0, question);
        {
            // Every request is logged, control ones too; /_control/requests filters those out when
            // it lists the log.
            std::lock_guard<std::mutex> guard(FLock);
            if (FRequests.size() >= kRequestLogLimit)
                FRequests.erase(FRequests.begin(), FRequests.begin() + kRequestLogLimit / 2);
            FRequests.push_back(target);
        }
        // Control requests return before TActive, so they never count as connections or active
        // requests and are never delayed by the round-trip setting or faults.
        if (path.rfind("/_control/", 0) == 0) {
            HandleControl(request, response);
            return;
        }
        // Pairs EnterRequest with LeaveRequest on every return path below, through the destructor.
        struct TActive {
            TPhotoService& Service;
            explicit TActive(TPhotoService& service) : Service(service) { Service.EnterRequest(); }
            ~TActive() { Service.LeaveRequest(); }
        } active(*this);
        // Only the prefix is removed, so the rest of the path is handled like a direct request,
        // but ApplyTransportFaults will not redirect it again, which stops redirect loops.
        const bool redirected = path.rfind("/_redirected/", 0) == 0;
        if (redirected)
            path.erase(0, std::string("/_redirected").size());
        // Both forms of the REST path are accepted; anything else is taken for an image.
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

// CurrentConnection comes from Connections.h; its Requests counter tells the first request on a
// connection from later ones.
void TPhotoService::EnterRequest() {
    TConnection& connection = CurrentConnection();
    // Counted before the lock is taken, from the per-connection record, so a connection counts as
    // opened only when it carries a non-control request.
    const bool first = connection.Requests++ == 0;
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (first) {
            ++FConnectionsOpened;
            FPeakConnectionsOpen = std::max(FPeakConnectionsOpen, ++FConnectionsOpen);
        }
        FPeakRequestsActive = std::max(FPeakRequestsActive, ++FRequestsActive);
    }
    // With no round-trip time set there is no delay at all, only the counting above.
    if (FRttMs <= 0)
        return;
    // A new connection's request cannot have been sent before its handshake
    // was over; a request on an open one is read as it arrives. Either way the
    // answer takes one more round trip to start arriving.
    const std::chrono::milliseconds rtt(FRttMs);
    // Example with a 50 ms round trip and two handshake trips: a first request read 30 ms after
    // the connection opened waits until 100 ms after opening, then 50 ms more. A later request
    // waits just 50 ms.
    auto readAt = std::chrono::steady_clock::now();
    if (first)
        readAt = std::max(readAt, connection.Opened + FHandshakeTrips * rtt);
    // The sleep is outside the lock and inside TActive, so other requests go on and this one
    // counts as active while it waits.
    std::this_thread::sleep_until(readAt + rtt);
}

void TPhotoService::LeaveRequest() {
    std::lock_guard<std::mutex> guard(FLock);
    --FRequestsActive;
}

// Connections that never carried a counted request were never added to FConnectionsOpen, so they
// are not taken off it either; that keeps the open count balanced.
void TPhotoService::ConnectionClosed(const TConnection& connection) {
    if (connection.Requests == 0)
        return;
    std::lock_guard<std::mutex> guard(FLock);
    --FConnectionsOpen;
}

bool TPhotoService::AddFault(const TQuery& query, std::string& error) {
    // Built once: the names AddFault accepts, search faults included.
    static const std::vector<std::string> kNames = [] {
        std::vector<std::string> names = {
            "fail",      "not-xml",     "no-rsp",          "no-photos", "drop-attr", "image-404",
            "redirect",  "slow",        "error-status",    "empty",     "truncate",  "retry-after",
            "cut-close", "not-picture", "close-no-length", "trickle",   "huge",      "giant"};
        names.insert(names.end(), kSearchFaults.begin(), kSearchFaults.end());
        return names;
    }();
    // Faults that default to the image scope; every other fault defaults to rest unless the query
    // names a scope.
    static const std::vector<std::string> kImageByDefault = {"image-404",   "retry-after",     "cut-close",
                                                             "not-picture", "close-no-length", "giant"};
    TFault fault;
    fault.Name = Lookup(query, "name");
    std::lock_guard<std::mutex> guard(FLock);
    // "none" empties the whole list and ignores every other parameter.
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
    // Without count the fault has -1 uses and never runs out. Since ToInt rejects signs, only a
    // plain number of uses can be given.
    fault.Remaining = Has(query, "count") ? ToInt(Lookup(query, "count"), -1) : -1;
    // Parameters that are absent or malformed keep the TFault defaults, which is why each line
    // passes the current field as the fallback.
    fault.DelayMs = ToInt(Lookup(query, "delay_ms"), fault.DelayMs);
    fault.Status = ToInt(Lookup(query, "status"), fault.Status);
    fault.Code = ToInt(Lookup(query, "code"), fault.Code);
    fault.Message = Lookup(query, "msg", fault.Message);
    fault.Body = Lookup(query, "body", fault.Name == "error-status" ? kErrorPage : "");
    fault.Attr = Lookup(query, "attr");
    // Clamped to at least 1 so drop-attr and bad-record never divide or step by zero, unless
    // bad-record resets it below.
    fault.Every = std::max(1, ToInt(Lookup(query, "every"), 1));
    fault.PhotoId = Lookup(query, "id");
    fault.Seconds = ToInt(Lookup(query, "seconds"), fault.Seconds);
    fault.Date = Lookup(query, "date") == "1";
    // At least one byte per second, so SendTrickling never divides by zero.
    fault.BytesPerSecond = std::max(1, ToInt(Lookup(query, "bytes_per_s"), fault.BytesPerSecond));
    fault.Depth = ToInt(Lookup(query, "depth"), fault.Depth);
    fault.Bytes = ToBytes(Lookup(query, "bytes"), fault.Bytes);
    fault.Fill = Lookup(query, "fill", fault.Fill);
    fault.Photos = ToInt(Lookup(query, "photos"), fault.Photos);
    fault.Pages = Lookup(query, "pages");
    fault.Total = Lookup(query, "total");
    fault.Index = ToInt(Lookup(query, "index"), fault.Index);
    fault.Kind = Lookup(query, "kind");
    // By default empty-page starts at page 2, so a client's first page still arrives intact.
    fault.From = std::max(1, ToInt(Lookup(query, "from"), fault.Name == "empty-page" ? 2 : 1));
    fault.Width = ToInt(Lookup(query, "width"), fault.Width);
    fault.Height = ToInt(Lookup(query, "height"), fault.Height);
    fault.Interlaced = Lookup(query, "interlaced") == "1";
    // Checked before any picture is made, since GiantPicture encodes one of exactly this size.
    if (fault.Name == "giant" &&
        (fault.Width < 1 || fault.Height < 1 || fault.Width > 65535 || fault.Height > 65535)) {
        error = "giant takes a width and height of 1 to 65535";
        return false;
    }
    // Every of 0 makes BentSearch spoil one record only and stop.
    if (fault.Name == "bad-record" && !Has(query, "every"))
        fault.Every = 0; // only the record at Index
    if (fault.Name == "drop-attr" && fault.Attr.empty()) {
        error = "drop-attr needs attr=NAME";
        return false;
    }
    if (fault.Name == "bad-record" && !Contains(kBadRecordKinds, fault.Kind)) {
        error = "bad-record needs kind=no-owner, no-title, huge-width, negative-height, not-number or "
                "empty-url-o";
        return false;
    }
    if (fault.Name == "huge" && !Contains(kFillKinds, fault.Fill)) {
        error = "fill must be comment, space or element";
        return false;
    }
    if (fault.Name == "many-photos" && fault.Photos > kMaxManyPhotos) {
        error = "many-photos takes at most " + std::to_string(kMaxManyPhotos) + " photos";
        return false;
    }
    // A fault replaces any earlier fault of the same name and moves to the end of the list; since
    // TakeFault takes the first match, this order decides which of two matching faults is used.
    FFaults.erase(
        std::remove_if(FFaults.begin(), FFaults.end(), [&](const TFault& f) { return f.Name == fault.Name; }),
        FFaults.end());
    FFaults.push_back(fault);
    return true;
}

// Callers pass an empty photoId for REST answers, so a fault tied to a photo id only ever meets
// image requests.
bool TPhotoService::TakeFault(const std::string& scope, const std::vector<std::string>& names, TFault& fault,
                              const std::string& photoId, const std::function<bool(const TFault&)>& applies) {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto it = FFaults.begin(); it != FFaults.end(); ++it) {
        if (std::find(names.begin(), names.end(), it->Name) == names.end())
            continue;
        if (it->Scope != "all" && it->Scope != scope)
            continue;
        if (!it->PhotoId.empty() && it->PhotoId != photoId)
            continue;
        // The predicate is checked last and before any use is spent, so a fault that does not fit
        // this answer keeps its count.
        if (applies && !applies(*it))
            continue;
        // Copied out before the erase below can destroy the element.
        fault = *it;
        // Only positive counts go down; the fault is erased on its last use, so a count of 3
        // serves three answers. A count of -1 is never touched.
        if (it->Remaining > 0 && --it->Remaining == 0)
            FFaults.erase(it);
        return true;
    }
    return false;
}

bool TPhotoService::ApplyTransportFaults(const std::string& scope, const httplib::Request& request,
                                         httplib::Response& response, bool redirected) {
    TFault fault;
    // Slow only delays and falls through, so the same request may still be redirected or meet
    // other faults afterwards.
    if (TakeFault(scope, {"slow"}, fault))
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.DelayMs));
    if (!redirected && TakeFault(scope, {"redirect"}, fault)) {
        response.status = 302;
        // The whole original target, query included, goes after the prefix, so the second request
        // asks for the same thing.
        response.set_header("Location", FBaseUrl + "/_redirected" + request.target);
        response.set_content("Moved\n", "text/plain");
        return true;
    }
    return false;
}

// Control queries use the same parser as the REST path, so their values are percent-decoded as
// well.
void TPhotoService::HandleControl(const httplib::Request& request, httplib::Response& response) {
    const std::size_t question = request.target.find('?');
    const std::string path = request.target.substr(0, question);
    const TQuery query =
        ParseQuery(question == std::string::npos ? std::string() : request.target.substr(question + 1));
    std::string text;
    if (path == "/_control/fault") {
        std::string error;
        // A rejected fault leaves the list unchanged, and the 400 body says why.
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
        // Peaks restart from the current values, not zero, because connections and requests may
        // still be open while reset runs.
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
        // opened counts connections since the last reset; open and active are live values.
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
    // A zero-length body is set directly rather than through a provider.
    if (file->Size() == 0) {
        response.set_content("", type);
        return;
    }
    const std::size_t size = static_cast<std::size_t>(file->Size());
    // The length is announced up front; the provider hands at most kWriteSlice bytes per call and
    // httplib calls it again from the new offset until size bytes are sent. The lambda owns a
    // shared_ptr, so the parts live as long as the provider.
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
    // The header announces the full size, so the client sees a short body when the connection
    // ends.
    const std::size_t size = static_cast<std::size_t>(file->Size());
    response.set_content_provider(
        size, type, [file](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Example: a 1000-byte body announces 1000 and sends bytes 0 to 499; once offset
            // reaches 500 the provider fails and the connection is dropped. A 1-byte body sends
            // nothing.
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
    // With half set the body ends early, yet the client cannot tell, since no length was
    // announced.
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
    // The start time is taken when the provider is set, so the rate is measured from then on.
    const auto start = std::chrono::steady_clock::now();
    response.set_chunked_content_provider(type, [file, start, bytesPerSecond](std::size_t offset,
                                                                              httplib::DataSink& sink) {
        if (offset >= file->Size()) {
            sink.done();
            return true;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Bytes that may have been sent by now: at 10 bytes per second, 0.55 s in, 5 bytes are
        // due.
        const auto due = static_cast<std::uint64_t>(elapsed * bytesPerSecond);
        // Nothing is due yet: sleep until byte offset+1 is due (offset 5 at 10 bytes per second:
        // 0.6 s after start), or 100 ms at most.
        if (due <= offset) {
            // Wakes at least every 100 ms to notice a client that went away.
            const auto next = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(double(offset + 1) / bytesPerSecond));
            std::this_thread::sleep_until(
                std::min(next, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
            return sink.is_writable();
        }
        // Sends everything that is due at once, up to kWriteSlice, so a slow start catches up.
        const std::string_view span =
            file->Span(offset, static_cast<std::size_t>(std::min<std::uint64_t>(due - offset, kWriteSlice)));
        return sink.write(span.data(), span.size());
    });
}

// An HTTP date (RFC 9110 IMF-fixdate) secondsFromNow seconds ahead.
std::string HttpDate(int secondsFromNow) {
    // gmtime_r is the POSIX thread-safe form; English names are written by hand rather than
    // through the locale.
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

// body is only called by the faults that send the picture or answer, so error pages never build or
// encode one. Returns false for names it does not handle, so callers can handle their own.
bool TPhotoService::SendFaultAnswer(const TFault& fault, httplib::Response& response, const TBodyMaker& body,
                                    const std::string& contentType) {
    if (fault.Name == "error-status") {
        // Status and body both come from the fault, the body defaulting to kErrorPage.
        response.status = fault.Status;
        response.set_content(fault.Body, "text/html");
    } else if (fault.Name == "retry-after") {
        response.status = 429;
        // With date=1 an HTTP date Seconds ahead, otherwise the plain number of seconds.
        response.set_header("Retry-After",
                            fault.Date ? HttpDate(fault.Seconds) : std::to_string(fault.Seconds));
        response.set_content(kTooManyRequestsPage, "text/html");
    } else if (fault.Name == "not-picture") {
        // Keeps the default status 200, so a client only notices it got no picture from the
        // content type or body.
        response.set_content(kOverQuotaPage, "text/html; charset=utf-8");
    } else if (fault.Name == "empty") {
        // Status 200 with the normal content type and zero bytes.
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
    // The last query is recorded for every REST request, licence requests included, before any
    // fault.
    const TQuery query = ParseQuery(rawQuery);
    {
        std::lock_guard<std::mutex> guard(FLock);
        FLastSearch = query;
    }
    const char* xml = "text/xml; charset=utf-8";
    TFault fault;
    // Answer faults, REST-only faults and search faults; the applies filter below decides which of
    // them may bend this answer.
    std::vector<std::string> names = kAnswerFaults;
    names.insert(names.end(), {"not-xml", "no-rsp", "fail", "no-photos", "drop-attr", "huge"});
    names.insert(names.end(), kSearchFaults.begin(), kSearchFaults.end());
    const bool search = IsWorkingSearch(query);
    const int page = PageOf(query);
    // A search fault spends its uses only on the answers it bends.
    const auto applies = [&](const TFault& candidate) {
        if (!Contains(kSearchFaults, candidate.Name))
            return true;
        if (!search)
            return false;
        // Only pages after From repeat: with From 1, page 2 comes back with page 1's records.
        if (candidate.Name == "repeat-page")
            return page > candidate.From;
        // Every page from From on is emptied, From itself included.
        if (candidate.Name == "empty-page")
            return page >= candidate.From;
        return true;
    };
    if (!TakeFault("rest", names, fault, std::string(), applies)) {
        response.set_content(SearchAnswer(query), xml);
        return;
    }
    // The answer is built only if the fault needs it, and then even when it is a failure or
    // licence answer.
    if (SendFaultAnswer(
            fault, response, [&] { return std::make_shared<const TFileParts>(SearchAnswer(query)); }, xml))
        return;
    if (fault.Name == "not-xml") {
        // Not well-formed: a bare '&' and an unclosed <p>.
        response.set_content("<html><head><title>Gateway</title></head><body><p>Busy & not XML</body>\n",
                             "text/html");
    } else if (fault.Name == "no-rsp") {
        // Well-formed XML whose root is not <rsp>.
        response.set_content(std::string(kXmlHeader) + "<error code=\"1\">No rsp here</error>\n", xml);
    } else if (fault.Name == "fail") {
        // Code and message come from the fault parameters, escaped by FailAnswer.
        response.set_content(FailAnswer(fault.Code, fault.Message), xml);
    } else if (fault.Name == "no-photos") {
        // A success answer without a <photos> element.
        response.set_content(std::string(kXmlHeader) + "<rsp stat=\"ok\">\n</rsp>\n", xml);
    } else if (fault.Name == "huge") {
        // Padding applies to whatever the query gives, failure and licence answers included.
        SendFile(response,
                 std::make_shared<const TFileParts>(PadAnswer(SearchAnswer(query), fault.Bytes, fault.Fill)),
                 xml);
    } else if (Contains(kSearchFaults, fault.Name)) {
        SendFile(response, BentSearch(fault, query), xml);
    } else {
        // drop-attr: the answer without the attribute, on every element or on every Every-th photo.
        std::string answer = SearchAnswer(query);
        // The leading space and the ="' make the needle match only a whole attribute name, so
        // attr=id will not match inside another name.
        const std::string needle = " " + fault.Attr + "=\"";
        std::size_t photoIndex = 0;
        std::size_t position = 0;
        std::string out;
        while (position < answer.size()) {
            // A last line without a line feed is taken whole by pointing lineEnd at the final
            // byte.
            std::size_t lineEnd = answer.find('\n', position);
            if (lineEnd == std::string::npos)
                lineEnd = answer.size() - 1;
            std::string line = answer.substr(position, lineEnd - position + 1);
            const bool isPhoto = line.find("<photo ") != std::string::npos;
            // Non-photo lines always lose the attribute; photos do only at indices 0, Every,
            // 2*Every and so on, so with every=3 photos 0, 3 and 6 lose it.
            const bool drop = !isPhoto || photoIndex % static_cast<std::size_t>(fault.Every) == 0;
            if (isPhoto)
                ++photoIndex;
            const std::size_t at = line.find(needle);
            if (drop && at != std::string::npos) {
                // Values were escaped by XmlEscape and hold no raw quote, so the next quote closes
                // the value. Only the first match on a line is removed.
                const std::size_t close = line.find('"', at + needle.size());
                line.erase(at, close + 1 - at);
            }
            out += line;
            position = lineEnd + 1;
        }
        response.set_content(out, xml);
    }
}

// Licence requests share the REST path and so meet the same answer faults as searches.
std::string TPhotoService::SearchAnswer(const TQuery& query) const {
    if (Lookup(query, "method") == kLicensesMethod)
        return LicensesAnswer(query);
    return WriteSearch(RunSearch(query));
}

TSearchPage TPhotoService::RunSearch(const TQuery& query, int photosPage) const {
    TSearchPage result;
    const std::string method = Lookup(query, "method");
    // Checks run in this order, so a bad method is reported before a bad key, and a bad key before
    // empty text.
    if (method != kSearchMethod) {
        result.Failure = FailAnswer(112, "Method \"" + method + "\" not found");
        return result;
    }
    if (!IsHexKey(Lookup(query, "api_key"))) {
        result.Failure = FailAnswer(100, "Invalid API Key (Key has invalid format)");
        return result;
    }
    const std::string text = Lookup(query, "text");
    if (text.empty()) {
        result.Failure = FailAnswer(
            3, "Parameterless searches have been disabled. Please use flickr.photos.getRecent instead.");
        return result;
    }
    int perPage = ToInt(Lookup(query, "per_page"), kDefaultPerPage);
    if (perPage < 1)
        perPage = kDefaultPerPage;
    perPage = std::min(perPage, kMaxPerPage);
    const int page = PageOf(query);
    result.Extras = SplitList(Lookup(query, "extras"));

    // Sorting is done by the catalogue; licence filtering below happens after it and keeps its
    // order.
    std::vector<std::size_t> found = FCatalogue.Search(text, ParseSortOrder(Lookup(query, "sort")));
    // license=4,5: only photos under one of those; items that are no id are ignored.
    std::vector<int> licenses;
    for (const std::string& item : SplitList(Lookup(query, "license")))
        if (ToInt(item, -1) >= 0)
            licenses.push_back(ToInt(item, -1));
    if (!licenses.empty())
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](std::size_t index) {
                                       const int license = FCatalogue.Photos()[index].License;
                                       return std::find(licenses.begin(), licenses.end(), license) ==
                                              licenses.end();
                                   }),
                    found.end());
    const long long total = static_cast<long long>(found.size());
    // Rounds up: 250 matches at 100 per page make 3 pages. The page asked for is not capped, so
    // page 10 of 3 yields an empty list that still says page="10".
    const long long pages = (total + perPage - 1) / perPage;
    const long long distinct = std::min<long long>(total, kDistinctLimit);
    result.Page = page;
    result.PerPage = perPage;
    result.Pages = std::to_string(pages);
    result.Total = std::to_string(total);

    // photosPage takes the records from another page while Page still reports the one asked for,
    // which is how repeat-page works.
    const long long first = static_cast<long long>((photosPage > 0 ? photosPage : page) - 1) * perPage;
    // k < total means this loop never runs when nothing matched, so distinct is never zero in the
    // modulo.
    for (long long k = first; k < first + perPage && k < total; ++k) {
        // Past the distinct limit the service starts over from the first results.
        const TServicePhoto& photo = FCatalogue.Photos()[found[static_cast<std::size_t>(k % distinct)]];
        result.Records.push_back(PhotoRecord(photo, photo.Id, result.Extras));
    }
    return result;
}

// id is separate from photo.Id so many-photos copies carry their own ids, in the id attribute and
// in their URLs.
TAttributes TPhotoService::PhotoRecord(const TServicePhoto& photo, std::uint64_t id,
                                       const std::vector<std::string>& extras) const {
    auto wants = [&](const std::string& extra) { return Contains(extras, extra); };
    // The base attributes are always present in this order; extras are appended after them.
    TAttributes record = {{"id", std::to_string(id)}, {"owner", photo.Owner}, {"secret", photo.Secret},
                          {"server", photo.Server},   {"farm", photo.Farm},   {"title", photo.Title},
                          {"ispublic", "1"},          {"isfriend", "0"},      {"isfamily", "0"}};
    if (wants("license"))
        record.emplace_back("license", std::to_string(photo.License));
    // The extra is owner_name, but the attribute it adds is named ownername.
    if (wants("owner_name"))
        record.emplace_back("ownername", photo.OwnerName);
    // URLs are FBaseUrl/server/id_secret, then _letter for all but the medium size, and .jpg;
    // HandleImage parses exactly this shape.
    const std::string stem = FBaseUrl + "/" + photo.Server + "/" + std::to_string(id) + "_";
    for (const TSizeKind& kind : kSizes) {
        int width = 0;
        int height = 0;
        // A size is listed only when asked for and offered, so a small original has no url_l,
        // url_h or url_k.
        if (!wants(std::string("url_") + kind.Extra) || !SizeOf(photo, kind, width, height))
            continue;
        record.emplace_back(std::string("url_") + kind.Extra,
                            stem + photo.Secret + (kind.Letter ? std::string("_") + kind.Letter : "") +
                                ".jpg");
        record.emplace_back(std::string("height_") + kind.Extra, std::to_string(height));
        record.emplace_back(std::string("width_") + kind.Extra, std::to_string(width));
    }
    // The original has its own secret and format and always its full size; an unoffered original
    // has no url_o even when asked.
    if (wants("url_o") && photo.OriginalOffered) {
        record.emplace_back("url_o", stem + photo.OriginalSecret + "_o." + photo.OriginalFormat);
        record.emplace_back("height_o", std::to_string(photo.Height));
        record.emplace_back("width_o", std::to_string(photo.Width));
    }
    return record;
}

std::string TPhotoService::WriteSearch(const TSearchPage& page) {
    if (!page.Failure.empty())
        return page.Failure;
    // Pages and Total are strings and escaped, because claim-pages can put any text in them.
    std::string out = std::string(kXmlHeader) + "<rsp stat=\"ok\">\n<photos page=\"" +
                      std::to_string(page.Page) + "\" pages=\"" + XmlEscape(page.Pages) + "\" perpage=\"" +
                      std::to_string(page.PerPage) + "\" total=\"" + XmlEscape(page.Total) + "\">\n";
    for (const TAttributes& record : page.Records) {
        out += "\t<photo";
        // Names are written unescaped; only values pass through XmlEscape.
        for (const auto& [name, value] : record)
            out += " " + name + "=\"" + XmlEscape(value) + "\"";
        out += " />\n";
    }
    out += "</photos>\n</rsp>\n";
    return out;
}

std::shared_ptr<const TFileParts> TPhotoService::BentSearch(const TFault& fault, const TQuery& query) const {
    TSearchPage page = RunSearch(query);
    // HandleRest's filter normally keeps failures from reaching here; if one does, it is sent
    // unbent.
    if (!page.Failure.empty())
        return std::make_shared<const TFileParts>(page.Failure);
    if (fault.Name == "deep") {
        // Well-formed, but deeper than any reader should follow: <e><e>...</e></e>.
        const std::string text = WriteSearch(page);
        const std::size_t photos = text.find("<photos ");
        // Right after the line of the <photos> start tag, so the nesting sits before every photo
        // element.
        const std::size_t at = text.find(">\n", photos) + 2;
        auto parts = std::make_shared<TFileParts>();
        const auto shared = std::make_shared<const std::string>(text);
        parts->Append(shared, 0, at);
        // Depth copies of each tag, each added as one repeated part rather than written out; a
        // negative depth adds none.
        parts->Append("<e>", static_cast<std::uint64_t>(std::max(0, fault.Depth)));
        parts->Append("</e>", static_cast<std::uint64_t>(std::max(0, fault.Depth)));
        parts->Append("\n");
        parts->Append(shared, at, text.size() - at);
        return parts;
    }
    if (fault.Name == "many-photos") {
        // The catalogue's photos in order, then copies of them under new ids.
        const std::vector<TServicePhoto>& photos = FCatalogue.Photos();
        // Ignores page and per_page; pages and total keep their real values, so they disagree with
        // the number of records sent.
        page.Records.clear();
        for (std::size_t k = 0; !photos.empty() && k < static_cast<std::size_t>(std::max(0, fault.Photos));
             ++k) {
            // Cycles through the catalogue: with 3 photos, k = 4 is photo 1 again, with its id
            // raised by 1 * kCopyIdStep.
            const TServicePhoto& photo = photos[k % photos.size()];
            page.Records.push_back(
                PhotoRecord(photo, photo.Id + (k / photos.size()) * kCopyIdStep, page.Extras));
        }
    } else if (fault.Name == "claim-pages") {
        // An empty parameter keeps the real value.
        if (!fault.Pages.empty())
            page.Pages = fault.Pages;
        if (!fault.Total.empty())
            page.Total = fault.Total;
    } else if (fault.Name == "bad-record") {
        // Starts at Index and steps by Every; an Index past the last record spoils nothing.
        for (std::size_t i = static_cast<std::size_t>(std::max(0, fault.Index)); i < page.Records.size();
             i += static_cast<std::size_t>(fault.Every)) {
            SpoilRecord(page.Records[i], fault.Kind);
            // With Every 0 only the record at Index is spoiled; the break also keeps the loop from
            // stepping by zero forever.
            if (fault.Every <= 0)
                break;
        }
    } else if (fault.Name == "repeat-page") {
        // The records of page From under the header of the page asked for.
        page.Records = RunSearch(query, fault.From).Records;
    } else if (fault.Name == "empty-page") {
        // The header still claims the real pages and total.
        page.Records.clear();
    }
    return std::make_shared<const TFileParts>(WriteSearch(page));
}

void TPhotoService::HandleImage(const std::string& path, httplib::Response& response) {
    auto notFound = [&] {
        response.status = 404;
        response.set_content("<html><body><h1>404 Not Found</h1></body></html>\n", "text/html");
    };
    // /<server>/<id>_<secret>[_<letter>].<ext>
    const std::size_t slash = path.find('/', 1);
    // The last dot, so only the text after it is the extension; a dot before the first inner slash
    // means no file name.
    const std::size_t dot = path.rfind('.');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || dot == std::string::npos ||
        dot < slash)
        return notFound();
    // Example "/65535/123_abcd_z.jpg": server "65535", name "123_abcd_z", extension "jpg".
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
        // Exactly one character must follow the second underscore: "abcd_z" gives letter z and
        // secret "abcd", while "abcd_zz" is refused.
        if (secret.size() != secondUnderscore + 2)
            return notFound(); // also the empty letter "_.jpg"
        letter = secret.back();
        secret.resize(secondUnderscore);
    }
    // At most 19 digits always fit in 64 bits, so stoull cannot throw here.
    if (idText.empty() || idText.size() > 19 ||
        !std::all_of(idText.begin(), idText.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return notFound();
    const TServicePhoto* photo = FCatalogue.FindById(std::stoull(idText));
    // The server in the path must match the photo's, as in the URLs PhotoRecord writes.
    if (!photo || photo->Server != server)
        return notFound();

    TFault fault;
    // Checked before giant, so when both match the picture is missing rather than giant.
    if (TakeFault("image", {"image-404"}, fault, idText))
        return notFound();
    // The giant PNG is sent whatever size or format was asked for.
    if (TakeFault("image", {"giant"}, fault, idText))
        return SendFile(response, std::make_shared<const TFileParts>(GiantPicture(fault)), "image/png");

    int width = 0;
    int height = 0;
    std::string format = "jpg";
    // Originals are checked against their own secret and format, which may be png or gif.
    if (letter == 'o') {
        if (secret != photo->OriginalSecret || extension != photo->OriginalFormat)
            return notFound();
        width = photo->Width;
        height = photo->Height;
        format = photo->OriginalFormat;
    } else {
        const TSizeKind* kind = SizeByLetter(letter);
        // Non-original files must use the plain secret and .jpg, and a size the photo offers.
        if (secret != photo->Secret || extension != "jpg" || !kind || !SizeOf(*photo, *kind, width, height))
            return notFound();
    }
    const std::string type = format == "png" ? "image/png" : format == "gif" ? "image/gif" : "image/jpeg";
    // Made only when the answer carries the picture.
    const TBodyMaker file = [&]() -> std::shared_ptr<const TFileParts> {
        std::shared_ptr<const std::string> picture = ImageFile(*photo, letter, format, width, height);
        // Only originals are padded to FOriginalBytes; PadPicture returns them unchanged when
        // already that large.
        if (letter == 'o' && FOriginalBytes > 0)
            return std::make_shared<const TFileParts>(PadPicture(std::move(picture), format, FOriginalBytes));
        return std::make_shared<const TFileParts>(std::move(picture));
    };
    // TakeFault spends a use before SendFaultAnswer runs; all eight answer faults are handled
    // there, so a taken fault always replaces the normal answer.
    if (TakeFault("image", kAnswerFaults, fault, idText) && SendFaultAnswer(fault, response, file, type))
        return;
    SendFile(response, file(), type);
}

// Made once for each size asked, by the first request that needs it while the
// others wait: the larger take seconds to compress.
std::shared_ptr<const std::string> TPhotoService::GiantPicture(const TFault& fault) {
    // Width, height and interlacing each give a separate cached picture.
    const std::string key = "giant_" + std::to_string(fault.Width) + "x" + std::to_string(fault.Height) +
                            (fault.Interlaced ? "_interlaced" : "");
    // The lock is held while encoding, so a request for any giant size waits for one being made.
    std::lock_guard<std::mutex> guard(FGiantLock);
    // operator[] creates an empty slot on first use, which the null check fills; entries are never
    // removed.
    std::shared_ptr<const std::string>& picture = FGiantPictures[key];
    if (!picture)
        picture =
            std::make_shared<const std::string>(EncodeGiantPng(fault.Width, fault.Height, fault.Interlaced));
    return picture;
}

std::shared_ptr<const std::string> TPhotoService::ImageFile(const TServicePhoto& photo, char letter,
                                                            const std::string& format, int width,
                                                            int height) {
    // The letter and format are in the key, so each size and each original of a photo is cached
    // apart.
    const std::string key =
        std::to_string(photo.Id) + "_" + (letter ? std::string(1, letter) : "") + "." + format;
    {
        std::lock_guard<std::mutex> guard(FLock);
        const auto it = FImageCache.find(key);
        if (it != FImageCache.end())
            return it->second;
    }
    // Encoded outside the lock so other requests go on; two requests for the same file may then
    // both encode it.
    auto file = std::make_shared<const std::string>(format == "png"   ? EncodePng(width, height, photo.Id)
                                                    : format == "gif" ? EncodeGif(width, height, photo.Id)
                                                                      : EncodeJpeg(width, height, photo.Id));
    std::lock_guard<std::mutex> guard(FLock);
    // When adding this file would pass the limit, everything cached is dropped at once.
    if (FImageCacheBytes + file->size() > kImageCacheLimit) {
        FImageCache.clear();
        FImageCacheBytes = 0;
    }
    // If another request cached the same key first, its copy stays and this one is returned
    // uncounted, so FImageCacheBytes matches what the map holds.
    if (FImageCache.emplace(key, file).second)
        FImageCacheBytes += file->size();
    return file;
}
