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
