/*
 * Builds a reproducible catalogue of fake photos from a seed, and answers word searches over it in
 * one of seven orders. The constructor draws every property of every photo from one SplitMix64
 * stream in a fixed order, and the licences from a second stream. The same seed and count
 * therefore give the same photos. Ids form an arithmetic series from FFirstId in steps of FIdStep,
 * so FindById computes an index instead of scanning. Construction and Search both use SplitWords,
 * so titles and queries fold to the same lower-case words.
 */
#include "Catalogue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

namespace {

// SplitMix64: the standard library's distributions differ between
// implementations, and the catalogue must not.
class TRandom {
  public:
    explicit TRandom(std::uint64_t seed) : FState(seed) {}
    // Each call advances the state by a fixed constant and then mixes it. The output depends only
    // on the seed and on how many draws came before, so reordering any draw in the constructor
    // changes every photo after it.
    std::uint64_t Next() {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives a value from 0 to n-1, taken as the remainder of one 64-bit draw.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // True for draws 0 to percent-1. For example, Chance(20) is true for 20 of the 100 possible
    // values.
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T, std::size_t N> const T& Pick(const std::array<T, N>& items) {
        return items[static_cast<std::size_t>(Below(static_cast<int>(N)))];
    }

  private:
    std::uint64_t FState;
};

// Uses one draw per lower-case hex digit, so Hex(random, 10) uses ten draws.
std::string Hex(TRandom& random, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < digits; ++i)
        text += kDigits[random.Below(16)];
    return text;
}

// Tags that searches find. "photo" is on every photo, so that one word reaches
// the whole catalogue (and past the distinct-result limit).
const std::array<const char*, 16> kTags = {"summer", "winter", "beach",  "mountain", "city", "night",
                                           "flower", "cat",    "dog",    "car",      "red",  "blue",
                                           "sunset", "forest", "bridge", "river"};
const std::array<const char*, 8> kAdjectives = {"Golden", "Quiet", "Bright", "Old",
                                                "Misty",  "Wild",  "Late",   "Tiny"};

// Titles that a file cannot carry as they are, and titles in other scripts.
const std::array<const char*, 10> kUnicodeTitles = {
    "Zürich – Bahnhofstraße", "東京タワーの夜景", "Ελληνικό καλοκαίρι", "Москва летом", "Café au lait ☕",
    "Sunset 🌅 over the bay",  "Ærøskøbing havn",  "São Paulo à noite",  "Kraków rynek", "İstanbul köprü"};
const std::array<const char*, 10> kAwkwardTitles = {"a/b: c?",
                                                    "Who said \"summer\"?",
                                                    "C:\\Photos\\beach*.jpg",
                                                    "<b>bold</b> | pipe",
                                                    "tab\there",
                                                    "line\nbreak",
                                                    "  padded title  ",
                                                    "Tom & Jerry's",
                                                    "...",
                                                    "?*?"};
// "summer" is also a tag, so a search for it matches through the title as well as through the
// tags.
const std::array<const char*, 4> kDuplicateTitles = {"IMG_0001", "DSC_1234", "Untitled", "summer"};

struct TShape {
    int W;
    int H;
};
// Width-to-height ratios; the long side is chosen separately and the short side is derived from
// it.
const std::array<TShape, 10> kShapes = {
    {{4, 3}, {3, 2}, {16, 9}, {1, 1}, {3, 4}, {2, 3}, {9, 16}, {3, 1}, {1, 3}, {5, 4}}};
const std::array<int, 12> kLongSides = {1024, 1200, 1600, 2048, 2400, 3000,
                                        3264, 4000, 4608, 5472, 6000, 800};

// Screen names, some with characters that need escaping in XML or are not ASCII.
const std::array<const char*, 12> kFirstNames = {"Anna", "Ben",  "Chloé", "David", "Émile", "Farah",
                                                 "Gus",  "Hana", "Ivan",  "Jörg",  "Kai",   "Lena"};
const std::array<const char*, 12> kLastNames = {"Berg",       "Costa",  "O'Neill",  "Nakamura",
                                                "Smith & Co", "Øster",  "Petrov",   "Schäfer",
                                                "<Photo>",    "Walker", "van Dijk", "Zhang"};

// FNV-1a: the name must follow from the owner alone, whatever photo carries it.
std::uint64_t Fingerprint(const std::string& text) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
}

// Different bit ranges of one hash pick the first name, the last name and the form. The results
// look like "Anna Berg", "Anna_42" (the digits come from bits 40 and up, mod 100), "Berg" or
// "Anna".
std::string OwnerNameOf(const std::string& owner) {
    const std::uint64_t hash = Fingerprint(owner);
    const std::string first = kFirstNames[hash % kFirstNames.size()];
    const std::string last = kLastNames[(hash >> 16) % kLastNames.size()];
    switch ((hash >> 32) % 4) {
    case 0:
        return first + " " + last;
    case 1:
        return first + "_" + std::to_string((hash >> 40) % 100);
    case 2:
        return last;
    default:
        return first;
    }
}

// About half the photos carry one of the Creative Commons licences (1 to 6);
// a few are public domain or without known restrictions (7 to 10).
int LicenseFrom(TRandom& random) {
    // Draws 40 to 89 spread over licences 1 to 6. Draw 40 gives 1 + 0 = 1, draw 49 gives 1 + 54/50
    // = 2, and draw 89 gives 1 + 294/50 = 6. About 40 of every 100 photos get licence 0.
    const int draw = random.Below(100);
    if (draw < 40)
        return 0;
    if (draw < 90)
        return 1 + (draw - 40) * 6 / 50;
    if (draw < 93)
        return 7;
    if (draw < 95)
        return 8;
    if (draw < 98)
        return 9;
    return 10;
}

// A fixed ASCII test, so the result does not depend on the locale.
bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

// Matches the code exactly and case-sensitively. Any other text, including an empty one, gives
// DatePostedDesc.
TSortOrder ParseSortOrder(const std::string& code) {
    if (code == "interestingness-desc")
        return TSortOrder::InterestingnessDesc;
    if (code == "interestingness-asc")
        return TSortOrder::InterestingnessAsc;
    if (code == "relevance")
        return TSortOrder::Relevance;
    if (code == "date-posted-asc")
        return TSortOrder::DatePostedAsc;
    if (code == "date-taken-asc")
        return TSortOrder::DateTakenAsc;
    if (code == "date-taken-desc")
        return TSortOrder::DateTakenDesc;
    return TSortOrder::DatePostedDesc;
}

// Bytes of 0x80 and above count as word characters, so multi-byte UTF-8 letters and symbols stay
// whole. Every other byte ends a word. For example, "a/b: c?" gives a, b, c, and "Café au lait ☕"
// gives café, au, lait, ☕.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (unsigned char c : text) {
        if (c >= 0x80 || IsAsciiAlnum(c)) {
            word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // Keeps a word that runs to the end of the text.
    if (!word.empty())
        words.push_back(word);
    return words;
}

TCatalogue::TCatalogue(std::uint64_t seed, int count) {
    TRandom random(seed * 0x2545F4914F6CDD1Dull + 17);
    // The licences come from a stream of their own, so that adding them left
    // every other property of the catalogue as it was.
    TRandom licenses(seed * 0x9E3779B97F4A7C15ull + 29);
    // The first id lies from 51000000000 up to 52000000000, and the step is 7 to 11.
    FFirstId = 51000000000ull + random.Next() % 1000000000ull;
    FIdStep = 7 + random.Next() % 5;
    // A negative count reserves nothing and runs no loop, which leaves an empty catalogue.
    FPhotos.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        TServicePhoto photo;
        // For example, with first id 51000000123 and step 9, photo 2 gets id 51000000141.
        photo.Id = FFirstId + static_cast<std::uint64_t>(i) * FIdStep;
        // Eight digits from 10000000 to 99999999, then "@N0" and one digit from 1 to 9.
        photo.Owner =
            std::to_string(10000000 + random.Below(90000000)) + "@N0" + std::to_string(random.Below(9) + 1);
        photo.Secret = Hex(random, 10);
        photo.OriginalSecret = Hex(random, 10);
        // Server is 1000 to 65534, and Farm is 1 to 66.
        photo.Server = std::to_string(1000 + random.Below(64535));
        photo.Farm = std::to_string(1 + random.Below(66));

        // "photo" is always the first entry; each other tag is added with a 20% chance, or 60% for
        // "summer".
        std::vector<std::string> tags = {"photo"};
        for (const char* tag : kTags)
            if (random.Chance(tag == std::string("summer") ? 60 : 20))
                tags.push_back(tag);

        // Draws 0–7 give a Unicode title, 8–15 an awkward title, 16–20 no title, 21–28 a shared
        // title, and 29–99 a generated title.
        const int kind = random.Below(100);
        if (kind < 8) {
            photo.Title = random.Pick(kUnicodeTitles);
        } else if (kind < 16) {
            photo.Title = random.Pick(kAwkwardTitles);
        } else if (kind < 21) {
            photo.Title.clear();
        } else if (kind < 29) {
            photo.Title = random.Pick(kDuplicateTitles);
        } else {
            // Picks a tag other than "photo" when the photo has one (indexes 1 to size-1), and
            // "photo" otherwise.
            const std::string& tag =
                tags.size() > 1
                    ? tags[1 + static_cast<std::size_t>(random.Below(static_cast<int>(tags.size()) - 1))]
                    : tags[0];
            char number[16];
            // Zero-padded to four digits, so 42 becomes "0042".
            std::snprintf(number, sizeof number, "%04d", random.Below(10000));
            photo.Title = std::string(random.Pick(kAdjectives)) + " " + tag + " " + number;
        }
        // Words holds the tags first, then each title word not already present. For tags photo and
        // summer with the title "Golden summer 0042", it gets photo, summer, golden, 0042.
        photo.Words = tags;
        for (std::string& word : SplitWords(photo.Title))
            if (std::find(photo.Words.begin(), photo.Words.end(), word) == photo.Words.end())
                photo.Words.push_back(std::move(word));

        const TShape shape = random.Pick(kShapes);
        int longSide = random.Pick(kLongSides);
        // Draws 0–4 give a long side of 500–999 and hide the original. Draws 5–9 give a long side
        // of 100–499. Draws 10–21 hide the original only. All other draws keep the picked size
        // with the original offered.
        const int sizeKind = random.Below(100);
        if (sizeKind < 5) {
            // Too small for a large size, and the original hidden: only medium and small.
            longSide = 500 + random.Below(500);
            photo.OriginalOffered = false;
        } else if (sizeKind < 10) {
            longSide = 100 + random.Below(400);
        } else if (sizeKind < 22) {
            photo.OriginalOffered = false;
        }
        const int formatKind = random.Below(100);
        // 85 of 100 draws give jpg, 10 give png and 5 give gif.
        photo.OriginalFormat = formatKind < 85 ? "jpg" : formatKind < 95 ? "png" : "gif";
        if (photo.OriginalFormat != "jpg")
            longSide = std::min(longSide, 1600); // keeps lossless originals quick to make
        // The long side goes on the larger ratio term. For example, 16:9 with a long side of 1600
        // gives 1600 x 900, and 1:3 with 100 gives 33 x 100.
        if (shape.W >= shape.H) {
            photo.Width = longSide;
            photo.Height = std::max(1, longSide * shape.H / shape.W);
        } else {
            photo.Height = longSide;
            photo.Width = std::max(1, longSide * shape.W / shape.H);
        }

        // Taken is never later than Posted, and is at most 89999999 before it.
        photo.Posted = 1100000000 + static_cast<std::int64_t>(random.Next() % 600000000ull);
        photo.Taken = photo.Posted - static_cast<std::int64_t>(random.Next() % 90000000ull);
        // Interest is the low 32 bits of one draw.
        photo.Interest = static_cast<std::uint32_t>(random.Next());
        photo.License = LicenseFrom(licenses);
        // Derived from the owner string alone, so every photo of one owner carries the same name.
        photo.OwnerName = OwnerNameOf(photo.Owner);
        FPhotos.push_back(std::move(photo));
    }
}

// Rejects ids below the first id or off the step, and ids past the last photo. With first id
// 51000000123 and step 9, id 51000000141 gives index 2, while 51000000140 leaves remainder 8 and
// gives null.
const TServicePhoto* TCatalogue::FindById(std::uint64_t id) const {
    if (id < FFirstId || (id - FFirstId) % FIdStep != 0)
        return nullptr;
    const std::uint64_t index = (id - FFirstId) / FIdStep;
    return index < FPhotos.size() ? &FPhotos[index] : nullptr;
}

// A query with no words finds nothing. A photo matches only if every query word is in its Words.
// Relevance counts each occurrence of a query word among the title words, so a query of "summer"
// scores 2 on a title containing "summer" twice.
std::vector<std::size_t> TCatalogue::Search(const std::string& text, TSortOrder order) const {
    const std::vector<std::string> query = SplitWords(text);
    std::vector<std::size_t> found;
    if (query.empty())
        return found;
    std::vector<int> relevance(FPhotos.size(), 0);
    for (std::size_t i = 0; i < FPhotos.size(); ++i) {
        const TServicePhoto& photo = FPhotos[i];
        const bool all = std::all_of(query.begin(), query.end(), [&](const std::string& word) {
            return std::find(photo.Words.begin(), photo.Words.end(), word) != photo.Words.end();
        });
        if (!all)
            continue;
        const std::vector<std::string> titleWords = SplitWords(photo.Title);
        for (const std::string& word : query)
            relevance[i] += static_cast<int>(std::count(titleWords.begin(), titleWords.end(), word));
        found.push_back(i);
    }
    // With a stable sort, the descending order swaps the operands rather than the result, so tied
    // photos keep catalogue order in both directions.
    auto by = [&](auto key, bool descending) {
        std::stable_sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) {
            return descending ? key(FPhotos[b], b) < key(FPhotos[a], a)
                              : key(FPhotos[a], a) < key(FPhotos[b], b);
        });
    };
    switch (order) {
    case TSortOrder::InterestingnessDesc:
        by([](const TServicePhoto& p, std::size_t) { return p.Interest; }, true);
        break;
    case TSortOrder::InterestingnessAsc:
        by([](const TServicePhoto& p, std::size_t) { return p.Interest; }, false);
        break;
    // Higher relevance comes first, and ties go to the higher Interest.
    case TSortOrder::Relevance:
        by([&](const TServicePhoto& p, std::size_t i) { return std::make_pair(relevance[i], p.Interest); },
           true);
        break;
    case TSortOrder::DatePostedAsc:
        by([](const TServicePhoto& p, std::size_t) { return p.Posted; }, false);
        break;
    case TSortOrder::DatePostedDesc:
        by([](const TServicePhoto& p, std::size_t) { return p.Posted; }, true);
        break;
    case TSortOrder::DateTakenAsc:
        by([](const TServicePhoto& p, std::size_t) { return p.Taken; }, false);
        break;
    case TSortOrder::DateTakenDesc:
        by([](const TServicePhoto& p, std::size_t) { return p.Taken; }, true);
        break;
    }
    return found;
}
