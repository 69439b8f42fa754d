#pragma once

#include <cstdint>
#include <string>

// Makes the picture of one photo at one size: a gradient in colours drawn from
// the photo's identifier, so that different photos and sizes are told apart
// by eye and every answer is a real, decodable file of the announced size.
// Each function returns the encoded file; big pictures are encoded at low
// quality to keep the service quick.
std::string EncodeJpeg(int width, int height, std::uint64_t tint);
std::string EncodePng(int width, int height, std::uint64_t tint);
std::string EncodeGif(int width, int height, std::uint64_t tint);

// A black RGB PNG of width x height, Adam7-interlaced when asked: a few hundred
// kilobytes that decode to width x height x 3 bytes, as a hostile server might
// send for a thumbnail. Made a row at a time.
std::string EncodeGiantPng(int width, int height, bool interlaced);
