/*
 * Decodes the release host's JSON and holds a tag, a published digest and a binary's printed
 * version to strict text rules. The installer decodes the body first, takes the version and digest
 * from the result before it downloads, and later compares the binary's own output with the same
 * tag. No state is kept between calls: text that breaks a rule comes back as an empty optional,
 * false or the decoder's error.
 */
#include "vund_installer/release.h"

#include "registry/record.h"
#include "support/text.h"

namespace tarvo::vund_installer {

namespace {

constexpr std::string_view kDigestPrefix = "sha256:";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_alnum_or_dot(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
}

constexpr auto kAsset =
    record<ReleaseAsset>("ReleaseAsset", field("name", &ReleaseAsset::name), field("digest", &ReleaseAsset::digest));

constexpr auto kRelease =
    record<Release>("Release", field("tag_name", &Release::tag_name), field("assets", &Release::assets, kAsset));

// Splits at Unicode white space (the text is valid UTF-8).
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence and, masked, its top bits: for C2 A0 the
    // width is 2, the mask 0x1F leaves 2, and (2 << 6) | 0x20 is U+00A0.
    const size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = width == 1 ? lead : lead & (0xFF >> (width + 1));
    for (size_t k = 1; k < width && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    if (text::is_white_space(c)) {
      // Two separators in a row leave i equal to start, so no empty piece is stored.
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + width;
    }
    i += width;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

// At most one prefix goes, then punctuation at both ends: "vund/1.2.3," gives "1.2.3". Characters
// inside stay, so "1.2.3-beta" does not pass for "1.2.3".
std::string_view normalise_piece(std::string_view piece) {
  if (piece.starts_with("vund/")) {
    piece.remove_prefix(5);
  } else if (piece.starts_with('v')) {
    piece.remove_prefix(1);
  }
  while (!piece.empty() && !is_ascii_alnum_or_dot(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && !is_ascii_alnum_or_dot(piece.back())) piece.remove_suffix(1);
  return piece;
}

}  // namespace

Result<Release> decode_release(std::string_view body) {
  const Json value = TRY(json::parse_json_strict(body));
  return kRelease.decode(value);
}

std::optional<std::array<uint8_t, 32>> parse_sha256_digest(std::string_view text) {
  if (!text.starts_with(kDigestPrefix)) return std::nullopt;
  text.remove_prefix(kDigestPrefix.size());
  // This check keeps the index 2 * i + 1, at most 63, inside the text.
  if (text.size() != 64) return std::nullopt;
  std::array<uint8_t, 32> bytes{};
  for (size_t i = 0; i < 32; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return bytes;
}

std::optional<std::string> validated_release_version(std::string_view tag) {
  if (!tag.starts_with('v')) return std::nullopt;
  const std::string_view version = tag.substr(1);
  size_t parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = version.find('.', start);
    const std::string_view part =
        version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty part covers "v", "v1..3" and a trailing dot, where start equals the size and substr
    // still returns an empty view. Parts stay text, so a long number cannot overflow.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts != 3) return std::nullopt;
  return std::string(version);
}

// The comparison is of exact text, so "01.2.3" and "1.2.3" differ. A malformed tag matches no
// output.
bool version_matches_release(std::string_view output, std::string_view tag) {
  const auto expected = validated_release_version(tag);
  if (!expected) return false;
  for (auto piece : split_white_space(output)) {
    if (normalise_piece(piece) == *expected) return true;
  }
  return false;
}

}  // namespace tarvo::vund_installer
