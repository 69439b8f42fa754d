/*
 * Keeps a file as a list of parts, each a slice of a shared buffer repeated some number of times,
 * together with the running total size. Append records where each part starts in the file, so the
 * parts stay sorted by Start. Span can then binary-search for the part holding an offset, and Read
 * chains Span calls to copy across parts.
 */
#include "FileParts.h"

#include <algorithm>
#include <utility>

TFileParts::TFileParts(std::shared_ptr<const std::string> bytes) {
    const std::size_t length = bytes->size();
    Append(std::move(bytes), 0, length);
}

TFileParts::TFileParts(std::string bytes) {
    Append(std::move(bytes));
}

void TFileParts::Append(std::shared_ptr<const std::string> buffer, std::size_t offset, std::size_t length,
                        std::uint64_t repeat) {
    // Skipping empty parts keeps every stored Length above zero, which the modulo in Span relies
    // on.
    if (length == 0 || repeat == 0)
        return;
    FParts.push_back(TPart{std::move(buffer), offset, length, repeat, FSize});
    // For example, a 100-byte slice repeated 3 times after 50 bytes starts at 50 and brings the
    // size to 350.
    FSize += static_cast<std::uint64_t>(length) * repeat;
}

void TFileParts::Append(std::string bytes, std::uint64_t repeat) {
    const std::size_t length = bytes.size();
    Append(std::make_shared<const std::string>(std::move(bytes)), 0, length, repeat);
}

std::string_view TFileParts::Span(std::uint64_t offset, std::size_t maxLength) const {
    // When offset is below FSize a part exists, and the first part starts at 0, so the std::prev
    // below never steps before the first part.
    if (offset >= FSize || maxLength == 0)
        return {};
    // The last part that starts at or before the offset.
    const auto part = std::prev(std::upper_bound(
        FParts.begin(), FParts.end(), offset, [](std::uint64_t at, const TPart& p) { return at < p.Start; }));
    // With the part above, offset 275 is 225 bytes into the part, which is 25 bytes into a
    // repetition. Span returns at most 75 bytes and stops at the repetition's end.
    const std::size_t within = static_cast<std::size_t>((offset - part->Start) % part->Length);
    return std::string_view(part->Buffer->data() + part->Offset + within,
                            std::min(part->Length - within, maxLength));
}

std::string TFileParts::Read(std::uint64_t offset, std::size_t length) const {
    std::string out;
    while (out.size() < length) {
        // Each span adds one piece; past the end the span is empty and the result comes back
        // shorter than length.
        const std::string_view span = Span(offset + out.size(), length - out.size());
        if (span.empty())
            break;
        out.append(span);
    }
    return out;
}
