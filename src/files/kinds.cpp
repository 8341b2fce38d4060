#include "files/kinds.h"

#include <algorithm>
#include <utility>

#include "support/text.h"

namespace tarvo::files {

namespace {

struct KindRow {
  std::string_view extension;
  std::string_view kind;
};

constexpr KindRow kKinds[] = {
    {"md", "markdown"},    {"mdx", "markdown"}, {"markdown", "markdown"},
    {"pdf", "pdf"},
    {"png", "image"},      {"jpg", "image"},    {"jpeg", "image"},  {"gif", "image"},  {"svg", "image"},
    {"webp", "image"},     {"bmp", "image"},    {"ico", "image"},   {"avif", "image"},
    {"zip", "archive"},    {"rar", "archive"},  {"7z", "archive"},  {"tar", "archive"}, {"gz", "archive"},
    {"bz2", "archive"},    {"xz", "archive"},
    {"txt", "text"},  {"log", "text"},  {"c", "text"},    {"h", "text"},    {"rs", "text"},   {"ts", "text"},
    {"js", "text"},   {"py", "text"},   {"go", "text"},   {"kt", "text"},   {"sh", "text"},   {"tsx", "text"},
    {"jsx", "text"},  {"mjs", "text"},  {"cjs", "text"},  {"cpp", "text"},  {"hpp", "text"},  {"css", "text"},
    {"htm", "text"},  {"yml", "text"},  {"xml", "text"},  {"sql", "text"},  {"ps1", "text"},  {"bat", "text"},
    {"cmd", "text"},  {"env", "text"},  {"ini", "text"},  {"java", "text"}, {"scss", "text"}, {"html", "text"},
    {"json", "text"}, {"yaml", "text"}, {"toml", "text"}, {"conf", "text"}, {"jsonc", "text"},
};

constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"ts", "typescript"}, {"tsx", "tsx"},       {"js", "javascript"},   {"mjs", "javascript"},
    {"cjs", "javascript"}, {"jsx", "jsx"},      {"rs", "rust"},         {"py", "python"},
    {"md", "markdown"},   {"mdx", "markdown"},  {"markdown", "markdown"}, {"json", "json"},
    {"jsonc", "json"},    {"yml", "yaml"},      {"yaml", "yaml"},       {"toml", "toml"},
    {"css", "css"},       {"scss", "css"},      {"htm", "html"},        {"html", "html"},
    {"ps1", "powershell"},
};

std::string final_name(const std::filesystem::path& path) { return path.filename().native(); }

}  // namespace

std::optional<std::string> lower_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return text::to_lower(text::lossy_utf8(name.substr(dot + 1)));
}

std::string_view file_kind(const std::filesystem::path& path) {
  const auto ext = lower_extension(final_name(path));
  if (!ext) return "unknown";
  const auto* row = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindRow& r) { return r.extension == *ext; });
  return row == std::end(kKinds) ? "unknown" : row->kind;
}

std::optional<std::string> language(const std::filesystem::path& path) {
  auto ext = lower_extension(final_name(path));
  if (!ext) return std::nullopt;
  for (const auto& [extension, lang] : kLanguages) {
    if (extension == *ext) return std::string(lang);
  }
  return ext;
}

bool is_text_kind(std::string_view kind) { return kind == kKindText || kind == kKindMarkdown; }

}  // namespace tarvo::files
