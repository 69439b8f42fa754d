#include "Padding.h"

#include <zlib.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Block sizes a format can pad with: the smallest and the largest.
struct TBlockRange {
    std::size_t Low;
    std::size_t High; // at least 2 * Low, so that any total from Low up splits
};

// JPEG: FF FE, a 16-bit length that counts itself, then the comment.
const TBlockRange kJpegComment = {4, 2 + 65535};
// PNG: length, type, up to 64 KiB of data, CRC; far below the 8 MB libpng
// accepts for one ancillary chunk.
const TBlockRange kPngChunk = {12, 12 + 65536};
// GIF: 21 FE, one sub-block of 1 to 255 bytes, the 00 terminator.
const TBlockRange kGifComment = {5, 4 + 255};

// Splits a total of at least range.Low bytes into blocks the format can
// carry: block sizes and how many of each.
std::vector<std::pair<std::size_t, std::uint64_t>> SplitIntoBlocks(std::uint64_t total, TBlockRange range) {
    const std::uint64_t count = (total + range.High - 1) / range.High;
    const std::size_t last = static_cast<std::size_t>(total - (count - 1) * range.High);
    if (last >= range.Low)
        return {{range.High, count - 1}, {last, 1}};
    // Too small a last block: the one before gives it what it lacks.
    return {{range.High, count - 2}, {range.High - (range.Low - last), 1}, {range.Low, 1}};
}

void PutBigEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::string JpegComment(std::size_t size) {
    std::string block = "\xFF\xFE";
    PutBigEndian(block, static_cast<std::uint32_t>(size - 2), 2);
    block.resize(size, ' ');
    return block;
}

std::string PngChunk(std::size_t size) {
    // Ancillary (a), private (a), reserved bit clear (D), safe to copy (d).
    const char kType[] = "paDd";
    std::string block;
    PutBigEndian(block, static_cast<std::uint32_t>(size - 12), 4);
    block += kType;
    block.resize(size - 4, '\0');
    const auto* typeAndData = reinterpret_cast<const Bytef*>(block.data() + 4);
    PutBigEndian(
        block,
        static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), typeAndData, static_cast<uInt>(size - 8))), 4);
    return block;
}

std::string GifComment(std::size_t size) {
    std::string block = "\x21\xFE";
    block += static_cast<char>(size - 4);
    block.append(size - 4, ' ');
    block += '\0';
    return block;
}

// Where the padding goes; npos when the file is not of the format.
std::size_t InsertionPoint(const std::string& file, const std::string& format) {
    auto byte = [&](std::size_t at) { return at < file.size() ? static_cast<unsigned char>(file[at]) : 0u; };
    if (format == "jpg") {
        if (byte(0) != 0xFF || byte(1) != 0xD8)
            return std::string::npos;
        // After the JFIF header, which must follow the start marker at once.
        if (byte(2) == 0xFF && byte(3) == 0xE0)
            return 4 + (byte(4) << 8 | byte(5));
        return 2;
    }
    if (format == "png") {
        if (file.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0 || file.compare(12, 4, "IHDR") != 0)
            return std::string::npos;
        return 8 + 12 + 13; // signature, then IHDR with its 13 bytes of data
    }
    if (format == "gif") {
        if (file.compare(0, 6, "GIF89a") != 0)
            return std::string::npos; // comments need GIF89a
        const unsigned packed = byte(10);
        return 13 + ((packed & 0x80) ? 3u << ((packed & 7) + 1) : 0u);
    }
    return std::string::npos;
}

} // namespace

TFileParts PadPicture(std::shared_ptr<const std::string> file, const std::string& format,
                      std::uint64_t size) {
    const std::size_t at = InsertionPoint(*file, format);
    const std::uint64_t missing = size > file->size() ? size - file->size() : 0;
    const TBlockRange range = format == "jpg" ? kJpegComment : format == "png" ? kPngChunk : kGifComment;
    const bool jpegFill = format == "jpg" && missing > 0 && missing < range.Low;
    if (at == std::string::npos || at > file->size() || missing == 0 || (missing < range.Low && !jpegFill))
        return TFileParts(std::move(file));

    TFileParts parts;
    parts.Append(file, 0, at);
    if (jpegFill) {
        // A marker may follow any number of FF fill bytes.
        parts.Append(std::string(static_cast<std::size_t>(missing), '\xFF'));
    } else {
        for (const auto& [blockSize, count] : SplitIntoBlocks(missing, range)) {
            if (count == 0)
                continue;
            parts.Append(format == "jpg"   ? JpegComment(blockSize)
                         : format == "png" ? PngChunk(blockSize)
                                           : GifComment(blockSize),
                         count);
        }
    }
    parts.Append(file, at, file->size() - at);
    return parts;
}
