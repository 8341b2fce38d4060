/*
 * Finds the session files under a set of root folders. vund_session_roots builds the list of
 * distinct roots, collect_session_files walks each one and calls itself for subfolders, and
 * collect_vund_session_files keeps each file once even where roots overlap. A folder that cannot
 * be listed does not end the walk: it adds to a count that is returned beside the files.
 */
#include "catalog/vund_import/session_files.h"

#include <sys/stat.h>

#include <unordered_set>

#include "catalog/vund_import/folder_listing.h"
#include "catalog/vund_import/paths.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/plain_path.h"

namespace tarvo::catalog::vund_import {

namespace {

// A path below home unless it is absolute.
stdfs::path below_home(const stdfs::path& home, const stdfs::path& value) { return home / value; }

}  // namespace

// "a.b.jsonl" gives "jsonl"; a name whose only dot comes first, such as ".jsonl", has no
// extension.
std::string_view file_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool has_session_extension(std::string_view name) {
  const std::string_view ext = file_extension(name);
  // The length test keeps ext[i] in range below and rules out longer extensions that merely start
  // with "jsonl".
  if (ext.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "jsonl"[i]) return false;
  }
  return true;
}

// A folder "abc" next to a file "abc.jsonl" counts as belonging to that session, and the walk does
// not enter it. The suffix is added to the full name, so "a.b" looks for "a.b.jsonl".
bool is_subagent_folder(const stdfs::path& folder) {
  const stdfs::path name = folder.filename();
  if (!plain_name(name.native(), NameRule::entry) || !folder.has_parent_path()) return false;
  return fs::is_file(folder.parent_path() / (name.native() + ".jsonl"), fs::Links::follow);
}

uint64_t collect_session_files(const stdfs::path& folder, std::vector<stdfs::path>& files) {
  FolderListing listing = list_folder(folder);
  // A root that does not exist is an ordinary case and counts as nothing, whereas a failed listing
  // counts as one unreadable entry.
  if (listing.missing) return 0;
  if (listing.failed) return 1;
  uint64_t unreadable = listing.unreadable;
  for (const FolderEntry& entry : listing.entries) {
    const stdfs::path path = folder / entry.name;
    if (entry.kind == EntryKind::file && has_session_extension(entry.name)) {
      files.push_back(path);
    } else if (entry.kind == EntryKind::folder && !is_subagent_folder(path)) {
      unreadable += collect_session_files(path, files);
    }
  }
  return unreadable;
}

std::vector<stdfs::path> vund_session_roots(const stdfs::path& home, const std::vector<std::string>& extra_roots) {
  std::vector<stdfs::path> roots;
  std::unordered_set<std::string> keys;
  auto add = [&](stdfs::path root) {
    // The key has links resolved, so a link and its target make one root; the spelling added first
    // is the one kept.
    if (keys.insert(canonical_key(root)).second) roots.push_back(std::move(root));
  };

  const auto config_env = nonblank_env_path(env::value("ZEVO_CONFIG_DIR"));
  // Joining with an absolute path replaces the left side: home "/home/u" and value "/srv/c" give
  // "/srv/c", while "c" gives "/home/u/c".
  const stdfs::path config = config_env ? below_home(home, *config_env) : home / ".vund";
  add(config / "agent" / "sessions");
  if (auto agent = nonblank_env_path(env::value("ZEVO_CODING_AGENT_DIR"))) add(below_home(home, *agent) / "sessions");
  if (auto sessions = nonblank_env_path(env::value("ZEVO_CODING_AGENT_SESSION_DIR"))) add(below_home(home, *sessions));
  for (const auto& extra : extra_roots) {
    const stdfs::path root(extra);
    // Unlike the environment values, a relative extra root is not placed below home but dropped.
    if (root.is_absolute()) add(root);
  }
  // Profiles are looked up under the config folder chosen above, so an override moves them too.
  const FolderListing profiles = list_folder(config / "profiles");
  for (const FolderEntry& entry : profiles.entries) {
    if (entry.kind == EntryKind::folder) add(config / "profiles" / entry.name / "agent" / "sessions");
  }
  return roots;
}

SessionFiles collect_vund_session_files(const stdfs::path& home, const std::vector<std::string>& extra_roots) {
  SessionFiles out;
  std::unordered_set<std::string> seen;
  for (const auto& root : vund_session_roots(home, extra_roots)) {
    std::vector<stdfs::path> found;
    out.unreadable += collect_session_files(root, found);
    if (found.empty()) continue;
    // The walk enters no link, so below the root every path is already
    // canonical: the root is resolved once instead of every file.
    const auto real_root = canonical_text(root);
    for (auto& file : found) {
      // Swaps the root's spelling for its real path: root "/l" resolving to "/data/s" turns
      // "/l/p/a.jsonl" into "/data/s//p/a.jsonl", and component_key folds the double slash. The
      // added "/" is needed when the root itself ends in one, as the remainder then starts without
      // it.
      const std::string key = real_root ? component_key(*real_root + "/" + file.native().substr(root.native().size()))
                                        : canonical_key(file);
      // For a file reached through two roots, the path from the earlier root stays.
      if (seen.insert(key).second) out.files.push_back(std::move(file));
    }
  }
  return out;
}

}  // namespace tarvo::catalog::vund_import
