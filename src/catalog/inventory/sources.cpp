/*
 * Holds the scanning shared by the sources. add_source collects the ".jsonl" files below its
 * roots, and add_file reads the head of each for a session id and working folder, then adds the
 * session to the map. The agent label in SourceStatus selects the line layout, so it must be set
 * before the first add_file call. SeenFiles carries over between sources and keeps a file from
 * being added twice.
 */
#include "catalog/inventory/sources.h"

#include "catalog/util.h"
#include "catalog/vund_import/folder_listing.h"
#include "catalog/vund_import/line_records.h"
#include "catalog/vund_import/lines.h"
#include "catalog/vund_import/session_files.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::catalog::inventory {

namespace {

using vund_import::EntryKind;

// Folders of this name are not entered at any depth, though a root with this name would still be
// scanned.
constexpr std::string_view kSubagentsFolder = "subagents";

// What one line proposes as (id, folder) in the layout of `agent`.
std::optional<std::pair<std::string, std::string>> proposal(const vund_import::Metadata& line, std::string_view agent) {
  // Points at the record that holds the working folder: the line itself for Vund and Claude Code,
  // the nested payload for Codex.
  const vund_import::Metadata* source = nullptr;
  std::optional<std::string> id;
  if (agent == kVundLabel) {
    if (line.type != "session" || !line.id) return std::nullopt;
    source = &line;
    id = line.id;
  } else if (agent == kClaudeLabel) {
    if (!line.session_id) return std::nullopt;
    source = &line;
    id = line.session_id;
  } else if (agent == kCodexLabel) {
    if (line.type != "session_meta" || !line.payload || !line.payload->id) return std::nullopt;
    source = line.payload.get();
    id = source->id;
  } else {
    return std::nullopt;
  }
  // A relative folder or an empty id rejects only this line; metadata goes on to the next one.
  if (!source->cwd || !stdfs::path(*source->cwd).is_absolute() || id->empty()) return std::nullopt;
  return std::pair<std::string, std::string>(*id, *source->cwd);
}

}  // namespace

std::vector<std::string> lossy_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(text::lossy_utf8(t));
  return out;
}

// Recursive, adding to the caller's files and skipped. A missing folder is silent, a folder that
// cannot be listed counts once as skipped, and unreadable entries are added to the same count.
void scan_files(const stdfs::path& folder, std::span<const std::string_view> extensions,
                std::vector<stdfs::path>& files, uint64_t& skipped) {
  const auto listing = vund_import::list_folder(folder);
  if (listing.missing) return;
  if (listing.failed) {
    ++skipped;
    return;
  }
  skipped += listing.unreadable;
  for (const auto& entry : listing.entries) {
    if (entry.kind == EntryKind::file) {
      const std::string_view ext = vund_import::file_extension(entry.name);
      for (auto wanted : extensions) {
        if (ext == wanted) {
          files.push_back(folder / entry.name);
          break;
        }
      }
    } else if (entry.kind == EntryKind::folder && entry.name != kSubagentsFolder) {
      scan_files(folder / entry.name, extensions, files, skipped);
    }
  }
}

std::optional<std::pair<std::string, std::string>> metadata(const stdfs::path& file, std::string_view agent) {
  auto lines = vund_import::FileLines::open(file, kHeaderBytes);
  if (!lines) return std::nullopt;
  std::string line;
  for (int n = 0; n < kHeaderLines; ++n) {
    // The end of the file stops the search, as does any other outcome that is not a line.
    if (lines->next(line) != vund_import::FileLines::Next::line) return std::nullopt;
    const auto record = vund_import::read_metadata(line);
    // A line that cannot be read as metadata is passed over but still uses up one of the
    // kHeaderLines attempts.
    if (!record) continue;
    if (auto found = proposal(*record, agent)) return found;
  }
  return std::nullopt;
}

// Callers that need to tell whether an override was given pass an empty fallback and test the
// result for emptiness.
stdfs::path root_override(const std::optional<std::string>& value, const stdfs::path& fallback) {
  if (value) {
    std::string trimmed = text::trim(*value);
    if (!trimmed.empty()) return stdfs::path(std::move(trimmed));
  }
  return fallback;
}

uint64_t missing_roots(const std::vector<stdfs::path>& roots) {
  uint64_t missing = 0;
  for (const auto& root : roots) missing += fs::is_dir(root, fs::Links::follow) ? 0 : 1;
  return missing;
}

std::vector<std::string> root_texts(const std::vector<stdfs::path>& roots) {
  std::vector<std::string> out;
  out.reserve(roots.size());
  for (const auto& root : roots) out.push_back(display_path(root));
  return out;
}

void add_file(const stdfs::path& file, ProjectMap& map, SeenFiles& seen, SourceStatus& status) {
  const std::string text = display_path(file);
  std::string key = folder_key(file.native());
  // Tested before the file is opened. A repeated file counts neither as found nor as skipped.
  if (seen.contains(key)) return;
  const auto found = metadata(file, status.agent);
  if (!found) {
    ++status.skipped;
    return;
  }
  // Only files with usable metadata are remembered, so one that failed is tried again if another
  // root or source reaches it.
  seen.insert(std::move(key));
  map.add_session(found->second, InventorySession{status.agent, found->first, text});
  ++status.found;
}

SourceStatus add_source(std::string agent, const std::vector<stdfs::path>& roots, std::string note, ProjectMap& map,
                        SeenFiles& seen) {
  SourceStatus status;
  status.agent = std::move(agent);
  status.note = std::move(note);
  static constexpr std::string_view kJsonl[] = {"jsonl"};
  std::vector<stdfs::path> files;
  // All roots are scanned before a file is read; if roots overlap, the same path can occur twice
  // here and add_file drops the repeat.
  for (const auto& root : roots) scan_files(root, kJsonl, files, status.skipped);
  for (const auto& file : files) add_file(file, map, seen, status);
  status.roots = root_texts(roots);
  status.missing_roots = missing_roots(roots);
  return status;
}

}  // namespace tarvo::catalog::inventory
