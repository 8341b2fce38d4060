/*
 * Finds conversation files by extension, then reads pairs of session id and folder from the state
 * databases and joins the two by comparing each file's stem with the id. Joined pairs enter the
 * shared ProjectMap as sessions, and remaining files with a UUID stem go to the unassociated list.
 * The set of placed ids links the two passes, so the database loop has to finish before the
 * leftovers are judged. A database that is absent or cannot be read becomes a note and does not
 * fail the source.
 */
#include "catalog/inventory/antigravity_source.h"

#include <sys/stat.h>

#include <unordered_set>

#include "catalog/inventory_antigravity/snapshot.h"
#include "catalog/util.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/text.h"

namespace tarvo::catalog::inventory {

namespace {

constexpr const char* kToolFolders[] = {"antigravity", "antigravity-cli", "antigravity-ide"};
constexpr std::string_view kConversationExtensions[] = {"pb", "db"};

// An override stands alone as the single root. Otherwise three tool folders times two subfolders
// give six roots, whether or not they exist; the caller counts the absent ones through
// missing_roots.
std::vector<stdfs::path> conversation_roots(const stdfs::path& home, const std::optional<std::string>& value) {
  if (auto root = root_override(value, {}); !root.empty()) return {root};
  std::vector<stdfs::path> roots;
  for (const char* tool : kToolFolders) {
    roots.push_back(home / ".gemini" / tool / "conversations");
    roots.push_back(home / ".gemini" / tool / "implicit");
  }
  return roots;
}

std::vector<stdfs::path> state_databases(const stdfs::path& home, const std::optional<std::string>& value) {
  if (auto database = root_override(value, {}); !database.empty()) return {database};
  const stdfs::path config = env::path("XDG_CONFIG_HOME").value_or(home / ".config");
  const stdfs::path file = stdfs::path("User") / "globalStorage" / "state.vscdb";
  // The order decides conflicts: when both databases name the same id, the folder from the first
  // one is kept.
  return {config / "Antigravity IDE" / file, config / "Antigravity" / file};
}

// The file name without its last extension.
std::string file_stem(const stdfs::path& file) {
  const std::string name = file.filename().native();
  const size_t dot = name.rfind('.');
  // A dot in first place does not start an extension: ".pb" stays ".pb", while "a.b.pb" becomes
  // "a.b".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

SourceStatus antigravity_source(const stdfs::path& home, const AntigravityOverrides& overrides, ProjectMap& map) {
  SourceStatus status;
  status.agent = kAntigravityLabel;
  status.note = kAntigravityNote;
  const auto roots = conversation_roots(home, overrides.conversations);
  std::vector<stdfs::path> files;
  for (const auto& root : roots) scan_files(root, kConversationExtensions, files, status.skipped);
  std::vector<std::string> stems;
  stems.reserve(files.size());
  // Entry i of stems belongs to entry i of files, and both loops below rely on that, so neither
  // vector may be sorted or filtered alone.
  for (const auto& file : files) stems.push_back(file_stem(file));

  std::unordered_set<std::string> placed;
  std::vector<std::string> notes;
  for (const auto& database : state_databases(home, overrides.state)) {
    const std::string name = display_path(database);
    if (!fs::is_file(database, fs::Links::follow)) {
      notes.push_back(name + ": ausente");
      continue;
    }
    auto snapshot = inventory_antigravity::read_snapshot(database);
    if (!snapshot) {
      notes.push_back(name + ": " + snapshot.error());
      continue;
    }
    notes.push_back(name + ": " + std::to_string(snapshot->pairs.size()) + " associados, " +
                    std::to_string(snapshot->unreadable) +
                    " ignorados; snapshot pode estar desatualizado (WAL não lido)");
    status.skipped += snapshot->unreadable;
    for (const auto& [id, folder] : snapshot->pairs) {
      // The id counts as placed even when no file matches it; the session is then added with an
      // empty file field.
      if (!placed.insert(id).second) continue;
      std::optional<std::string> file;
      for (size_t i = 0; i < files.size(); ++i) {
        if (stems[i] == id) {
          file = display_path(files[i]);
          // The first match in scan order wins. If "x.pb" and "x.db" both exist, the second is not
          // attached, and it is not reported as unassociated either, because its stem is already
          // placed.
          break;
        }
      }
      map.add_session(text::lossy_utf8(folder), InventorySession{kAntigravityLabel, id, file});
    }
  }

  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& stem = stems[i];
    // Files dropped here, such as those without a UUID name, still count in status.found, which is
    // the size of the whole scan.
    if (!text::is_valid_utf8(stem) || !hash::parse_uuid(stem) || placed.contains(stem)) continue;
    status.unassociated.push_back(InventorySession{kAntigravityLabel, stem, display_path(files[i])});
  }

  std::string joined;
  for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
  status.snapshot_note = std::move(joined);
  status.roots = root_texts(roots);
  status.missing_roots = missing_roots(roots);
  status.found = files.size();
  return status;
}

}  // namespace tarvo::catalog::inventory
