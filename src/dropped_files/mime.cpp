/*
 * Derives a dropped file's display name and MIME type from its path alone; the file is never
 * opened, so the type reflects the extension and not the content. mime_type cuts out the
 * extension, lowers its case and looks it up in kMimeTypes, with an empty string for whatever has
 * no match.
 */
#include <array>
#include <utility>

#include "dropped_files/read.h"
#include "support/text.h"

namespace tarvo::dropped_files {

namespace {

// Keys must be lower case and without the dot, since they are compared with the lowered extension;
// an upper-case key would never match.
constexpr std::pair<std::string_view, std::string_view> kMimeTypes[] = {
    {"c", "text/plain"},      {"h", "text/plain"},          {"md", "text/plain"},
    {"js", "text/plain"},     {"ts", "text/plain"},         {"py", "text/plain"},
    {"rs", "text/plain"},     {"go", "text/plain"},         {"kt", "text/plain"},
    {"sh", "text/plain"},     {"txt", "text/plain"},        {"mdx", "text/plain"},
    {"csv", "text/plain"},    {"tsv", "text/plain"},        {"log", "text/plain"},
    {"ini", "text/plain"},    {"env", "text/plain"},        {"jsx", "text/plain"},
    {"tsx", "text/plain"},    {"mjs", "text/plain"},        {"cjs", "text/plain"},
    {"css", "text/plain"},    {"htm", "text/plain"},        {"cpp", "text/plain"},
    {"hpp", "text/plain"},    {"sql", "text/plain"},        {"ps1", "text/plain"},
    {"bat", "text/plain"},    {"cmd", "text/plain"},        {"conf", "text/plain"},
    {"scss", "text/plain"},   {"html", "text/plain"},       {"java", "text/plain"},
    {"toml", "text/plain"},   {"markdown", "text/plain"},   {"png", "image/png"},
    {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"webp", "image/webp"},   {"bmp", "image/bmp"},         {"svg", "image/svg+xml"},
    {"avif", "image/avif"},   {"pdf", "application/pdf"},   {"json", "application/json"},
    {"jsonc", "application/json"}, {"yaml", "application/yaml"}, {"yml", "application/yaml"},
    {"xml", "application/xml"},
};

}  // namespace

std::string file_name(const std::filesystem::path& path) {
  // Empty for a path such as "/" or one ending in a slash, hence the fallback name.
  auto name = path.filename().string();
  if (name.empty()) return "arquivo";
  return text::lossy_utf8(name);
}

std::string mime_type(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // ".env" has no extension; "name." has an empty one.
  if (dot == std::string::npos || dot == 0) return {};
  // "Foto.JPG" becomes "jpg" and gives "image/jpeg"; "a.tar.gz" is looked up as "gz", which is not
  // in the table.
  std::string extension = name.substr(dot + 1);
  if (!text::is_valid_utf8(extension)) return {};
  // Lowers ASCII letters only, whatever the locale; the table's keys need no more.
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kMimeTypes) {
    if (ext == extension) return std::string(type);
  }
  return {};
}

}  // namespace tarvo::dropped_files
