#pragma once
// The six compression methods, by name and code. The name picks the quantiser
// (uniform, or perceptual for the three "Masquage" names) and the payload
// coder; the VOQ file stores the code. A code of 6 or more reads back as
// "Unknown", which decodes as an LZW stream of 16-bit values.

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace voq {
inline constexpr const char* kLzwOnly = "LZW only";
inline constexpr const char* kHuffmanOnly = "Huffman only";
inline constexpr const char* kHuffmanLzw = "Huffman + LZW";
inline constexpr const char* kHuffmanLzwMasking = "Huffman + LZW + Masquage";
inline constexpr const char* kHuffmanMasking = "Huffman + Masquage";
inline constexpr const char* kLzwMasking = "LZW + Masquage";
inline constexpr const char* kUnknownMethod = "Unknown";
}  // namespace voq

// The six method names in code order 0 to 5.
inline constexpr std::array<std::string_view, 6> compression_types = {
    voq::kLzwOnly,           voq::kHuffmanOnly,    voq::kHuffmanLzw,
    voq::kHuffmanLzwMasking, voq::kHuffmanMasking, voq::kLzwMasking};

// Name to code; the header writer writes 0 for a name that is not here.
const std::map<std::string, int, std::less<>>& compression_map();

// True for the three names whose quantisation is perceptual.
bool is_perceptual_method(std::string_view name);
