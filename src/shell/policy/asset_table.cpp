/*
 * Looks up embedded files and page hashes in a static table and unpacks the files on demand.
 * Lookups hash the key to one slot and then confirm the key there; AssetProvider builds on them
 * and keeps only a pointer to the table, which must therefore outlive it. Nothing is cached, so
 * each get decompresses again.
 */
#include "shell/policy/asset_table.h"

#include <brotli/decode.h>

#include <memory>

namespace tarvo::shell::policy {

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
  if (table.entries.empty()) return nullptr;
  const auto& entry = table.entries[phf_index(table.seed, table.displacements, table.entries.size(), key)];
  // The hash picks a slot for unknown keys too, so without this comparison a missing path would
  // return some other file.
  return entry.key == key ? &entry : nullptr;
}

const PageEntry* find_page(const AssetTable& table, std::string_view key) {
  if (table.pages.empty()) return nullptr;
  const auto& entry = table.pages[phf_index(table.seed, table.page_displacements, table.pages.size(), key)];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  uint8_t buffer[64 * 1024];
  while (true) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out,
                                                nullptr);
    // Runs before the result is examined, because the final call can also deliver output.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    // Bytes left over after the end of the stream make the whole input invalid.
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(out) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or the stream ended early
  }
}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
  const auto* entry = find_asset(*table_, key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->compressed);
}

PageHashes AssetProvider::page_hashes(std::string_view key) const {
  PageHashes hashes;
  // These go in for unknown keys as well; only the page's own hashes depend on the lookup.
  hashes.scripts.assign(table_->script_hashes.begin(), table_->script_hashes.end());
  if (const auto* page = find_page(*table_, key)) {
    for (const auto& hash : page->hashes) (hash.style ? hashes.styles : hashes.scripts).push_back(hash.source);
  }
  return hashes;
}

std::vector<std::pair<std::string, std::string>> AssetProvider::all_files() const {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : table_->entries) {
    // A file that fails to decompress stays in the list with empty contents.
    files.emplace_back(std::string(entry.key), brotli_decompress(entry.compressed).value_or(std::string()));
  }
  return files;
}

}  // namespace tarvo::shell::policy
