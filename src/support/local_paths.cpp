#include "support/local_paths.h"

#include <string>

#include "support/dirs.h"
#include "support/env.h"
#include "support/text.h"

namespace tarvo {

namespace {

// Path joining: a separator between the two unless the home folder ends
// with one (or is empty); an absolute rest stands alone.
std::string join_home(std::string_view home, std::string_view rest) {
  if (rest.starts_with('/')) return std::string(rest);
  std::string out(home);
  if (!out.empty() && !out.ends_with('/')) out.push_back('/');
  out += rest;
  return out;
}

std::string expand_home(std::string text) {
  if (text != "~" && !text.starts_with("~/") && !text.starts_with("~\\")) return text;
  // A typed "~" follows the variables as they stand: one that is set names
  // the home folder even when empty.
  const auto home = dirs::profile_home(dirs::EmptyValue::counts);
  if (!home) return text;
  const std::string_view rest = std::string_view(text).substr(text.size() >= 2 ? 2 : text.size());
  return text::lossy_utf8(join_home(home->native(), rest));
}

std::string expand_percent(std::string text) {
  for (int replaced = 0; replaced < kMaxPercentReplacements && text.size() <= kMaxExpandedBytes; ++replaced) {
    const size_t open = text.find('%');
    if (open == std::string::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    const std::string name = text.substr(open + 1, close - open - 1);
    if (name.empty() || name.find('\0') != std::string::npos) break;
    // A reference to a variable set to nothing expands to nothing.
    const auto value = env::value_even_empty(name);
    if (!value) break;
    text = text.substr(0, open) + text::lossy_utf8(*value) + text.substr(close + 1);
  }
  return text;
}

}  // namespace

std::filesystem::path expand_local_path(std::string_view typed) {
  return std::filesystem::path(expand_percent(expand_home(text::trim(typed))));
}

}  // namespace tarvo
