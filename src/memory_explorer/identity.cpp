/*
 * Derives identifiers, comparison keys and short labels from path text, and shortens text for
 * display. Everything works on strings alone, without touching the paths on disk, though the
 * location label also asks for the home folder. Splitting yields views into the caller's text, so
 * that text must outlive the pieces.
 */
#include "memory_explorer/identity.h"

#include <vector>

#include "support/dirs.h"
#include "support/hash.h"
#include "support/text.h"

namespace tarvo::memory_explorer {

namespace {

constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";
constexpr std::string_view kVerbatim = "\\\\?\\";

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives none.
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string with_slashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Hashes the folder exactly as given: "/a" and "/a/" have different identifiers.
std::string opaque_project_id(std::string_view cwd) { return hash::sha256_hex(cwd); }

bool is_project_id_form(std::string_view id) {
  if (id.size() != kProjectIdLength) return false;
  for (char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string path_key(std::string_view path) {
  std::string key = text::trim(path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  // The UNC form is tested first because it also begins with the shorter prefix.
  // "\\?\UNC\srv\share" becomes "\\srv\share", and "\\?\C:\" becomes "C:\", whose last backslash
  // survives the length limit of 3 below.
  if (key.starts_with(kVerbatimUnc)) {
    key.replace(0, kVerbatimUnc.size(), "\\\\");
  } else if (key.starts_with(kVerbatim)) {
    key.erase(0, kVerbatim.size());
  }
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  return key;
}

// With home "/home/u", "/home/u/work/app" gives "work/app", "/home/u/app" gives "app" and home
// itself gives an empty label.
std::string short_location_label(std::string_view path) {
  const std::string slashed = with_slashes(std::string(path));
  auto parts = pieces(slashed);
  std::string home_text;
  if (const auto home = dirs::home()) {
    home_text = with_slashes(text::lossy_utf8(home->native()));
    const auto home_parts = pieces(home_text);
    // The sizes are compared first, since std::equal would otherwise read past the end of a
    // shorter path. Whole pieces must match, so "/home/u2" is not below "/home/u".
    const bool below_home = home_parts.size() <= parts.size() &&
                            std::equal(home_parts.begin(), home_parts.end(), parts.begin());
    if (below_home) parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(home_parts.size()));
  }
  if (parts.empty()) return "";
  if (parts.size() == 1) return std::string(parts.back());
  return std::string(parts[parts.size() - 2]) + "/" + std::string(parts.back());
}

// "a/b/." gives "b", while "/" and "a/.." give none.
std::optional<std::string> folder_name(std::string_view path) {
  std::optional<std::string_view> last;
  for (const auto piece : pieces(path)) {
    if (piece != ".") last = piece;
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

// The ellipsis comes on top of the limit, so a shortened text has n + 1 characters.
std::string truncate_chars(std::string_view text, size_t n) {
  if (text::char_count(text) <= n) return std::string(text);
  return text::take_chars(text, n) + std::string(kEllipsis);
}

// Steps back from the cut while it falls inside a character: "aé" is three bytes, and with n = 2
// the result is "a" and true.
std::pair<std::string, bool> truncate_utf8_bytes(std::string_view text, size_t n) {
  if (text.size() <= n) return {std::string(text), false};
  size_t end = n;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return {std::string(text.substr(0, end)), true};
}

}  // namespace tarvo::memory_explorer
