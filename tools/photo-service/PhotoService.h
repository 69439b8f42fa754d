#pragma once

#include "Catalogue.h"
#include "FileParts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

struct TConnection;

// A fault a test switched on. It applies to the requests of its scope until
// Remaining reaches 0 (a negative Remaining never runs out).
struct TFault {
    std::string Name;
    std::string Scope; // "rest", "image" or "all"
    int Remaining = -1;
    int DelayMs = 2000;
    int Status = 500;
    int Code = 105;
    std::string Message = "Service currently unavailable";
    std::string Body;
    std::string Attr;
    int Every = 1;
    std::string PhotoId;
    int Seconds = 1;                 // retry-after
    bool Date = false;               // retry-after as an HTTP date
    int BytesPerSecond = 2;          // trickle
    int Depth = 100000;              // deep
    std::uint64_t Bytes = 17u << 20; // huge: over a 16 MB limit
    std::string Fill = "comment";    // huge: comment, space or element
    int Photos = 20000;              // many-photos
    std::string Pages;               // claim-pages; empty: as found
    std::string Total;
    int Index = 0;     // bad-record; with Every 0 only this record
    std::string Kind;  // bad-record
    int From = 1;      // repeat-page; empty-page starts at 2
    int Width = 16000; // giant
    int Height = 16000;
    bool Interlaced = false;
};

using TQuery = std::vector<std::pair<std::string, std::string>>;
// The attributes of one element, in the order they are written.
using TAttributes = std::vector<std::pair<std::string, std::string>>;

// One page of a search answer before it is written out, so that faults can
// bend a real answer.
struct TSearchPage {
    std::string Failure; // a whole stat="fail" answer; empty for a search that worked
    int Page = 1;
    int PerPage = 0;
    std::string Pages; // as the photos element claims them
    std::string Total;
    std::vector<std::string> Extras;
    std::vector<TAttributes> Records; // one a photo
};

// Decodes the query part of a request target, keeping the order of the keys;
// "+" is a blank and %XX a byte, as in a form-encoded query.
TQuery ParseQuery(const std::string& query);

class TPhotoService {
  public:
    TPhotoService(std::uint64_t seed, int photos);

    // Registers the handlers; BaseUrl is what the answers put in front of image paths.
    void Install(httplib::Server& server);
    void SetBaseUrl(const std::string& baseUrl) { FBaseUrl = baseUrl; }
    // The network the service pretends to sit behind: each answer starts
    // rttMs after its request arrived, and a connection's first request is
    // read handshakeTrips round trips after the connection was accepted.
    void SetRoundTrip(int rttMs, int handshakeTrips) {
        FRttMs = rttMs;
        FHandshakeTrips = handshakeTrips;
    }
    // Originals smaller than this many bytes are padded to it (0: as encoded).
    void SetOriginalBytes(std::uint64_t bytes) { FOriginalBytes = bytes; }
    // Switches a fault on from its control query (name=...&scope=...); false for an unknown name.
    bool AddFault(const TQuery& query, std::string& error);
    // The server's worker pool reports every connection once it has closed.
    void ConnectionClosed(const TConnection& connection);

    // The answer for a decoded query, without faults: what /services/rest/ sends.
    std::string SearchAnswer(const TQuery& query) const;

  private:
    using TBodyMaker = std::function<std::shared_ptr<const TFileParts>()>;

    void HandleControl(const httplib::Request& request, httplib::Response& response);
    void HandleRest(const httplib::Request& request, httplib::Response& response, const std::string& target);
    void HandleImage(const std::string& path, httplib::Response& response);
    // Counts the request on its connection and waits out the round trips it costs.
    void EnterRequest();
    void LeaveRequest();
    // Applies the delaying and redirecting faults; true when the answer is already made.
    bool ApplyTransportFaults(const std::string& scope, const httplib::Request& request,
                              httplib::Response& response, bool redirected);
    // Takes one use of the first of the named faults that is on for the scope (and,
    // for a fault aimed at one photo, for that photo); false when none is.
    // A fault that does not apply to this request is passed over and keeps its uses.
    bool TakeFault(const std::string& scope, const std::vector<std::string>& names, TFault& fault,
                   const std::string& photoId = std::string(),
                   const std::function<bool(const TFault&)>& applies = {});
    // Answers with a fault that changes how any answer is sent (its status, its
    // body or its framing); false for a fault it does not know.
    bool SendFaultAnswer(const TFault& fault, httplib::Response& response, const TBodyMaker& body,
                         const std::string& contentType);
    // A search as the service would answer it; photosPage, when not 0, picks
    // the photos of that page instead of the page asked for.
    TSearchPage RunSearch(const TQuery& query, int photosPage = 0) const;
    TAttributes PhotoRecord(const TServicePhoto& photo, std::uint64_t id,
                            const std::vector<std::string>& extras) const;
    static std::string WriteSearch(const TSearchPage& page);
    // The search answer with one of the faults that bend its content.
    std::shared_ptr<const TFileParts> BentSearch(const TFault& fault, const TQuery& query) const;
    std::shared_ptr<const std::string> GiantPicture(const TFault& fault);
    std::shared_ptr<const std::string> ImageFile(const TServicePhoto& photo, char letter,
                                                 const std::string& format, int width, int height);

    TCatalogue FCatalogue;
    std::string FBaseUrl;
    int FRttMs = 0;
    int FHandshakeTrips = 1;
    std::uint64_t FOriginalBytes = 0;

    std::mutex FLock; // the handlers run on the server's worker threads
    std::vector<TFault> FFaults;
    std::vector<std::string> FRequests;
    TQuery FLastSearch;
    std::map<std::string, std::shared_ptr<const std::string>> FImageCache;
    std::mutex FGiantLock; // held while a giant picture is made
    std::map<std::string, std::shared_ptr<const std::string>> FGiantPictures;
    std::size_t FImageCacheBytes = 0;
    // Connections that carried a request other than a control request.
    long long FConnectionsOpened = 0; // since the start or the last reset
    int FConnectionsOpen = 0;
    int FPeakConnectionsOpen = 0;
    int FRequestsActive = 0; // being answered (round-trip wait included)
    int FPeakRequestsActive = 0;
};
