/*
 * Turns two kinds of outside text into filesystem paths: the agent's printed answer to "config
 * path" and a path typed by the user. The first is trimmed, freed of its outer quotes and refused
 * when nothing is left. The second passes through home expansion and then percent expansion, so a
 * "%" reference inside the home value is expanded too.
 */
#include "mcp/local_paths.h"

#include <cstdlib>

#include "support/text.h"
#include "vund/memory/config.h"

namespace tarvo::mcp {

namespace {

// Inner quotes stay. A text made of nothing but quotes gives an empty string, which user_agent_dir
// turns into kNoUserFolder.
std::string strip_double_quotes(std::string_view text) {
  const size_t first = text.find_first_not_of('"');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of('"');
  return std::string(text.substr(first, last - first + 1));
}

// Path joining: a separator between the two unless the home folder ends
// with one (or is empty); an absolute rest stands alone.
std::string join_home(std::string_view home, std::string_view rest) {
  if (rest.starts_with('/')) return std::string(rest);
  std::string out(home);
  if (!out.empty() && !out.ends_with('/')) out.push_back('/');
  out += rest;
  return out;
}

// "~ana/x" comes back unchanged, as does the text when neither variable is set.
std::string expand_home(std::string text) {
  if (text != "~" && !text.starts_with("~/") && !text.starts_with("~\\")) return text;
  const char* home = std::getenv("USERPROFILE");
  if (!home) home = std::getenv("HOME");
  if (!home) return text;
  // A lone "~" has no separator to skip, so the rest is empty.
  const std::string_view rest = std::string_view(text).substr(text.size() >= 2 ? 2 : text.size());
  return text::lossy_utf8(join_home(home, rest));
}

std::string expand_percent(std::string text) {
  for (int replaced = 0; replaced < kMaxPercentReplacements && text.size() <= kMaxExpandedBytes; ++replaced) {
    const size_t open = text.find('%');
    if (open == std::string::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    const std::string name = text.substr(open + 1, close - open - 1);
    // "%%" ends the whole expansion, leaving later references as typed; a NUL would cut the name
    // short in c_str().
    if (name.empty() || name.find('\0') != std::string::npos) break;
    const char* value = std::getenv(name.c_str());
    if (!value) break;
    text = text.substr(0, open) + text::lossy_utf8(value) + text.substr(close + 1);
  }
  return text;
}

}  // namespace

Result<std::filesystem::path> user_agent_dir(const std::optional<std::string>& binary) {
  const std::string output = TRY(vund::memory::run_config(binary, {"config", "path"}));
  const std::string folder = strip_double_quotes(text::trim(output));
  if (folder.empty()) return fail(std::string(kNoUserFolder));
  return std::filesystem::path(folder);
}

std::filesystem::path expand_local_path(std::string_view typed) {
  return std::filesystem::path(expand_percent(expand_home(text::trim(typed))));
}

}  // namespace tarvo::mcp
