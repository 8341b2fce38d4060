/*
 * Classifies a path by looking its extension up in constant tables. file_kind and language both
 * reduce the path to its final name and pass that to lower_extension, so the table entries must be
 * lower case to match. They differ on an extension no table lists: file_kind answers "unknown",
 * while language hands the extension back.
 */
#include "files/kinds.h"

#include <algorithm>
#include <span>
#include <utility>

#include "support/text.h"

namespace tarvo::files {

namespace {

constexpr std::string_view kMarkdownExtensions[] = {"md", "mdx", "markdown"};
constexpr std::string_view kPdfExtensions[] = {"pdf"};
// "svg" counts as an image although it holds XML, so is_text_kind is false for it.
constexpr std::string_view kImageExtensions[] = {"png", "jpg", "jpeg", "gif", "svg", "webp", "bmp", "ico", "avif"};
constexpr std::string_view kArchiveExtensions[] = {"zip", "rar", "7z", "tar", "gz", "bz2", "xz"};
// "env" matches names such as "prod.env"; a bare ".env" has no extension and stays "unknown".
constexpr std::string_view kTextExtensions[] = {"txt",  "log",  "c",    "h",    "rs",   "ts",   "js",   "py",   "go",
                                                "kt",   "sh",   "tsx",  "jsx",  "mjs",  "cjs",  "cpp",  "hpp",  "css",
                                                "htm",  "yml",  "xml",  "sql",  "ps1",  "bat",  "cmd",  "env",  "ini",
                                                "java", "scss", "html", "json", "yaml", "toml", "conf", "jsonc"};

struct KindRow {
  std::string_view kind;
  std::span<const std::string_view> extensions;
};

// No extension stands in two lists, so the order of the rows does not affect the answer.
constexpr KindRow kKinds[] = {
    {kKindMarkdown, kMarkdownExtensions}, {"pdf", kPdfExtensions},      {"image", kImageExtensions},
    {"archive", kArchiveExtensions},      {kKindText, kTextExtensions},
};

constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"ts", "typescript"},     {"tsx", "tsx"},   {"js", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"},
    {"jsx", "jsx"},           {"rs", "rust"},   {"py", "python"},     {"md", "markdown"},    {"mdx", "markdown"},
    {"markdown", "markdown"}, {"json", "json"}, {"jsonc", "json"},    {"yml", "yaml"},       {"yaml", "yaml"},
    {"toml", "toml"},         {"css", "css"},   {"scss", "css"},      {"htm", "html"},       {"html", "html"},
    {"ps1", "powershell"},
};

// Dots in folder names must not count: "docs.v2/README" has no extension.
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
  for (const auto& row : kKinds) {
    if (std::find(row.extensions.begin(), row.extensions.end(), *ext) != row.extensions.end()) return row.kind;
  }
  return "unknown";
}

std::optional<std::string> language(const std::filesystem::path& path) {
  auto ext = lower_extension(final_name(path));
  if (!ext) return std::nullopt;
  for (const auto& [extension, lang] : kLanguages) {
    if (extension == *ext) return std::string(lang);
  }
  // An extension without a row serves as its own language name: "main.go" gives "go". "notes."
  // gives an empty string, not nullopt.
  return ext;
}

bool is_text_kind(std::string_view kind) { return kind == kKindText || kind == kKindMarkdown; }

}  // namespace tarvo::files
