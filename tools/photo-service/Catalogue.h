#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The service's photos, built deterministically from a seed so that every run
// with the same --seed and --photos answers the same searches the same way.
struct TServicePhoto {
    std::uint64_t Id = 0;
    std::string Owner;
    std::string Secret;         // for every size but the original
    std::string OriginalSecret; // the original has a secret of its own
    std::string Server;
    std::string Farm;
    std::string Title;              // as the owner typed it: may hold anything
    std::vector<std::string> Words; // lower-case tags and title words a search matches
    int Width = 0;                  // of the original
    int Height = 0;
    std::string OriginalFormat;  // "jpg", "png" or "gif"
    bool OriginalOffered = true; // false: the owner hides the original (no url_o)
    std::int64_t Posted = 0;
    std::int64_t Taken = 0;
    std::uint32_t Interest = 0;
    int License = 0;       // an id of flickr.photos.licenses.getInfo, 0 to 10
    std::string OwnerName; // the owner's screen name, the same for every photo of one owner
};

enum class TSortOrder {
    InterestingnessDesc,
    InterestingnessAsc,
    Relevance,
    DatePostedAsc,
    DatePostedDesc,
    DateTakenAsc,
    DateTakenDesc
};

// The service's default for a missing or unknown sort code is date-posted-desc.
TSortOrder ParseSortOrder(const std::string& code);

// Splits a text into the lower-case words a search compares; ASCII letters are
// folded, other bytes (UTF-8 letters) are kept as they are.
std::vector<std::string> SplitWords(const std::string& text);

class TCatalogue {
  public:
    TCatalogue(std::uint64_t seed, int count);

    const std::vector<TServicePhoto>& Photos() const { return FPhotos; }
    const TServicePhoto* FindById(std::uint64_t id) const;

    // Indexes of the photos that carry every word of the text, in the order asked for.
    std::vector<std::size_t> Search(const std::string& text, TSortOrder order) const;

  private:
    std::vector<TServicePhoto> FPhotos;
    std::uint64_t FFirstId = 0;
    std::uint64_t FIdStep = 1;
};
