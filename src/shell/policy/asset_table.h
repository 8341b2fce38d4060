// The embedded front end: a static table of brotli-compressed files keyed by
// "/path", generated at build time from the front end's build folder by
// tools/embed, with the script hash list (a policy source per script) and
// the page hash table (extra hashes per HTML page).
//
//   const AssetTable& table = frontend_assets();   // generated
//   AssetProvider assets(table);
//   auto bytes = assets.get("/index.html");         // decompressed anew
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/policy/perfect_hash.h"

namespace tarvo::shell::policy {

struct AssetEntry {
  std::string_view key;         // "/assets/app.js"
  std::string_view compressed;  // one brotli stream
};

struct PageHash {
  bool style = false;  // a "style-src" source; otherwise "script-src"
  std::string_view source;
};

struct PageEntry {
  std::string_view key;  // "/index.html"
  std::span<const PageHash> hashes;
};

struct AssetTable {
  uint64_t seed = 0;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'"
  std::span<const Displacement> page_displacements;
  std::span<const PageEntry> pages;
};

// The entry of `key`, or null; keys compare exactly, letter case included.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key);
const PageEntry* find_page(const AssetTable& table, std::string_view key);

// Decompresses one brotli stream completely; nullopt when it is damaged.
std::optional<std::string> brotli_decompress(std::string_view compressed);

struct PageHashes {
  std::vector<std::string_view> scripts;
  std::vector<std::string_view> styles;
};

class AssetProvider {
 public:
  explicit AssetProvider(const AssetTable& table) : table_(&table) {}

  // The file's bytes, decompressed into a buffer of their own, or nullopt.
  std::optional<std::string> get(std::string_view key) const;
  // The script hash list followed by the page's own list.
  PageHashes page_hashes(std::string_view key) const;
  std::vector<std::pair<std::string, std::string>> all_files() const;

 private:
  const AssetTable* table_;
};

}  // namespace tarvo::shell::policy
