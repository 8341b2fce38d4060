// Small text rules shared by the skills manager: path texts as shown, ASCII
// letter case, the shape of a SHA-256 fingerprint text and the length field
// of the fingerprint streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo::skills {

// A path as display text: its bytes with invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Only A-Z lowered; other bytes (UTF-8 included) unchanged.
std::string ascii_lower(std::string_view text);

// Exactly 64 ASCII hexadecimal digits, letters in either case.
bool is_sha256_hex(std::string_view text);

// `n` as 8 bytes, most significant first.
std::string big_endian_u64(uint64_t n);

// a + b, or the largest value instead of wrapping.
uint64_t saturating_add(uint64_t a, uint64_t b);

}  // namespace tarvo::skills
