#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A file made of parts, each a slice of a shared buffer, repeated a number of
// times. A picture padded to hundreds of megabytes then takes no more memory
// than the picture and one padding block, and answers share the cached
// pictures instead of copying them.
class TFileParts {
  public:
    TFileParts() = default;
    explicit TFileParts(std::shared_ptr<const std::string> bytes);
    explicit TFileParts(std::string bytes);

    void Append(std::shared_ptr<const std::string> buffer, std::size_t offset, std::size_t length,
                std::uint64_t repeat = 1);
    void Append(std::string bytes, std::uint64_t repeat = 1);

    std::uint64_t Size() const { return FSize; }

    // The bytes from offset on that lie in one buffer, at most maxLength of them;
    // empty at or past the end.
    std::string_view Span(std::uint64_t offset, std::size_t maxLength) const;
    // A copy of the bytes from offset on, at most length of them.
    std::string Read(std::uint64_t offset, std::size_t length) const;

  private:
    struct TPart {
        std::shared_ptr<const std::string> Buffer;
        std::size_t Offset = 0;
        std::size_t Length = 0;
        std::uint64_t Repeat = 1;
        std::uint64_t Start = 0; // where the part begins in the file
    };
    std::vector<TPart> FParts;
    std::uint64_t FSize = 0;
};
