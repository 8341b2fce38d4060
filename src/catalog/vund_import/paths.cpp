/*
 * Makes two kinds of text from a path: normalized_path gives a folder's text, and component_key
 * and canonical_key give keys for comparison. Links are resolved by realpath in canonical_text,
 * and both users of it fall back on the path as written when that fails. component_key works on
 * the text alone, so links and ".." stay in its result unless canonical_key resolved them first.
 */
#include "catalog/vund_import/paths.h"

#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "support/text.h"

namespace tarvo::catalog::vund_import {

std::optional<std::string> canonical_text(const stdfs::path& path) {
  // realpath allocates the result with malloc when given a null buffer, hence free as the deleter.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<stdfs::path> nonblank_env_path(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view raw(*value);
  if (!text::is_valid_utf8(raw)) return stdfs::path(std::string(raw));
  std::string trimmed = text::trim(raw);
  if (trimmed.empty()) return std::nullopt;
  return stdfs::path(std::move(trimmed));
}

std::optional<std::string> normalized_path(const stdfs::path& path) {
  // The system would read the path only up to the NUL.
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  std::string native;
  if (auto resolved = canonical_text(path)) {
    native = std::move(*resolved);
  } else if (path.is_absolute()) {
    native = path.native();
  } else {
    return std::nullopt;
  }
  std::string out = text::lossy_utf8(native);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// "/a//./b/" gives "/a/b" and "/./a" gives "/a", but "./a" stays "./a" and so differs from "a".
std::string component_key(const stdfs::path& path) {
  const std::string& s = path.native();
  std::string out;
  if (!s.empty() && s.front() == '/') out.push_back('/');
  size_t i = 0;
  bool first = true;
  while (i < s.size()) {
    while (i < s.size() && s[i] == '/') ++i;
    const size_t end = std::min(s.find('/', i), s.size());
    const std::string_view part(s.data() + i, end - i);
    i = end;
    // A "." only counts at the start of a relative path.
    if (part.empty() || (part == "." && !(first && out.empty()))) continue;
    if (!first) out.push_back('/');
    out.append(part);
    first = false;
  }
  return out;
}

std::string canonical_key(const stdfs::path& path) {
  if (auto resolved = canonical_text(path)) return component_key(*resolved);
  return component_key(path);
}

}  // namespace tarvo::catalog::vund_import
