#include "support/env.h"

#include <cstdlib>

namespace tarvo::env {

std::optional<std::string> value_even_empty(std::string_view name) {
  const char* text = std::getenv(std::string(name).c_str());
  if (!text) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> value(std::string_view name) {
  auto text = value_even_empty(name);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<std::filesystem::path> path(std::string_view name) {
  auto text = value(name);
  if (!text) return std::nullopt;
  return std::filesystem::path(std::move(*text));
}

std::optional<std::filesystem::path> absolute_path(std::string_view name) {
  auto folder = path(name);
  if (!folder || !folder->is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace tarvo::env
