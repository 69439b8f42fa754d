#pragma once

#include "FileParts.h"

#include <cstdint>
#include <memory>
#include <string>

// Grows an encoded picture ("jpg", "png" or "gif") to exactly `size` bytes
// with blocks its decoders skip, keeping it a valid file of that format that
// shows the same picture: JPEG comment segments after the JFIF header (or
// fill bytes before the next marker when fewer than 4 bytes are missing), PNG
// private ancillary chunks after IHDR, GIF comment extensions before the
// image. The padding is made of a few repeated blocks, not written out.
// The picture comes back as it is when it is already that large, or when a
// PNG is short of it by less than 12 bytes or a GIF by less than 5 (no block
// is that small).
TFileParts PadPicture(std::shared_ptr<const std::string> file, const std::string& format, std::uint64_t size);
