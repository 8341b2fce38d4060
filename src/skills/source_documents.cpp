/*
 * Finds the licence and notice files that a skill inherits from the repository or pack around it,
 * and works them into the import's payload hash and licence list. For each skill the class first
 * settles which folder the documents come from, then reads that folder, then leaves out what the
 * skill holds itself. Markers, the manifest test and the documents are remembered per object, so
 * skills looked up through one object share a single reading, and a later change on the disk is
 * not seen by it.
 */
#include "skills/source_documents.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>

#include "skills/pack_manifest.h"
#include "skills/text_rules.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// The starting folder counts as the first, so at most eleven of its ancestors are looked at.
constexpr int kRepositorySearchFolders = 12;
// Compared with whole lowered names, so entries must be lower case. "LICENSE-MIT" is not
// inherited, although has_skill_license would accept it.
constexpr std::array<std::string_view, 9> kDocumentNames = {
    "license", "license.md", "license.txt", "copying", "copying.md", "copying.txt", "notice", "notice.md", "notice.txt",
};

bool is_repository_marker(const stdfs::path& folder) {
  const stdfs::path git = folder / ".git";
  // Git keeps a `.git` file instead of a folder in linked worktrees and submodules.
  return fs::is_dir(git) || fs::is_file(git);
}

// The components of `path` below `base`, when `base` is `path` or one of its
// ancestors by whole components.
std::optional<std::vector<stdfs::path>> components_below(const stdfs::path& path, const stdfs::path& base) {
  // Compares text alone, so both paths must be in the same canonical form. For /r/skills/x, the
  // base /r gives "skills" and "x", the path itself gives an empty list, and /r/ski gives none.
  auto it = path.begin();
  for (const stdfs::path& part : base) {
    if (part.empty()) continue;  // a trailing separator
    if (it == path.end() || *it != part) return std::nullopt;
    ++it;
  }
  std::vector<stdfs::path> rest;
  for (; it != path.end(); ++it) {
    if (!it->empty()) rest.push_back(*it);
  }
  return rest;
}

// The nearest folder from `start` up (at most 12) for which `is_marker`
// holds, when `inner` is that folder or lies below it under a "skills"
// component.
template <class IsMarker>
std::optional<stdfs::path> repository_root(const stdfs::path& start, const stdfs::path& inner, IsMarker is_marker) {
  std::optional<stdfs::path> root;
  stdfs::path folder = start;
  for (int looked = 0; looked < kRepositorySearchFolders && !folder.empty(); ++looked) {
    if (is_marker(folder)) {
      root = folder;
      break;
    }
    stdfs::path parent = folder.parent_path();
    // The parent of "/" is "/" itself, so without this the same folder would be asked until the
    // count ran out.
    if (parent == folder) break;  // the file-system root
    folder = std::move(parent);
  }
  if (!root) return std::nullopt;
  // Only the nearest marker counts. If `inner` is /s and the search from /s/x stops at a `.git` in
  // /s/x, then `inner` lies outside that repository and the answer is none, even if /s has a
  // `.git` too.
  const auto below = components_below(inner, *root);
  if (!below) return std::nullopt;
  if (below->empty()) return root;
  for (const stdfs::path& part : *below) {
    if (ascii_lower(text::lossy_utf8(part.native())) == "skills") return root;
  }
  return std::nullopt;
}

// The names read until the end or the first failed read.
std::vector<std::string> sorted_names(fs::Folder& dir) {
  std::vector<std::string> names;
  for (auto item = dir.next(); item && *item; item = dir.next()) names.push_back(std::move((*item)->name));
  // Folder order is arbitrary, and the order of the documents goes into the payload hash; sorting
  // keeps that hash the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<stdfs::path> skill_source_repository_root(const stdfs::path& start, const stdfs::path& inner) {
  return repository_root(start, inner, is_repository_marker);
}

InheritedDocuments::InheritedDocuments(stdfs::path source_root) : source_root_(std::move(source_root)) {}

bool InheritedDocuments::is_marker(const stdfs::path& folder) {
  // The false put in here is only a placeholder: `added` tells a folder not yet looked at from one
  // known to have no marker.
  const auto [it, added] = markers_.try_emplace(folder.native(), false);
  if (added) it->second = is_repository_marker(folder);
  return it->second;
}

std::optional<stdfs::path> InheritedDocuments::documents_root(const stdfs::path& skill_folder) {
  auto marker = [this](const stdfs::path& folder) { return is_marker(folder); };
  // The search starts at the skill, but the "skills" component must lie between the repository and
  // the source root. With `.git` in /r, the source /r/skills gets its documents from /r, while
  // /r/tools falls through to the manifest test below.
  if (auto repository = repository_root(skill_folder, source_root_, marker)) return repository;
  if (!source_has_manifest_) {
    source_has_manifest_ = fs::is_file(source_root_ / kPackManifestFile);
  }
  if (*source_has_manifest_ && components_below(skill_folder, source_root_)) return source_root_;
  return std::nullopt;
}

// Every document at `root`, in name order, as if no skill held one.
const std::vector<SkillSourceDocument>& InheritedDocuments::documents_at(const stdfs::path& root) {
  // The entry exists before anything is read, so a folder that cannot be opened stays in the map
  // as an empty list and is not tried again.
  const auto [it, added] = documents_.try_emplace(root.native());
  if (!added) return it->second;
  auto dir = fs::Folder::open(root);
  if (!dir) return it->second;
  const int dir_fd = dir->fd();
  for (const std::string& name : sorted_names(*dir)) {
    if (!text::is_valid_utf8(name)) continue;
    const std::string lower = ascii_lower(name);
    if (std::find(kDocumentNames.begin(), kDocumentNames.end(), lower) == kDocumentNames.end()) continue;
    auto read = fs::read_bounded_at(dir_fd, name.c_str(), kMaxSourceDocumentBytes, fs::Links::refuse);
    // A document that is a link, unreadable or over the limit is left out whole, never taken in
    // part.
    if (!read || read->truncated) continue;
    it->second.push_back({name, std::move(read->bytes)});
  }
  return it->second;
}

std::vector<SkillSourceDocument> InheritedDocuments::for_skill(const stdfs::path& skill_folder,
                                                               std::span<const std::string> license_files) {
  std::vector<SkillSourceDocument> documents;
  const auto root = documents_root(skill_folder);
  if (!root) return documents;
  std::set<std::string> held;
  for (const std::string& path : license_files) {
    // Only files at the skill's top level displace an inherited one. A skill with "License" and
    // "docs/NOTICE" does not get the root's LICENSE but still gets its NOTICE.
    if (path.find('/') == std::string::npos && text::is_valid_utf8(path)) held.insert(ascii_lower(path));
  }
  for (const SkillSourceDocument& document : documents_at(*root)) {
    if (!held.contains(ascii_lower(document.file_name))) documents.push_back(document);  // the skill's own wins
  }
  return documents;
}

std::vector<SkillSourceDocument> read_inherited_skill_source_documents(const stdfs::path& skill_folder,
                                                                       const stdfs::path& source_root,
                                                                       std::span<const std::string> license_files) {
  return InheritedDocuments(source_root).for_skill(skill_folder, license_files);
}

std::string hash_skill_import_payload(std::string_view tree_sha256, std::span<const SkillSourceDocument> documents) {
  // Without documents the payload hash is the tree hash itself, unchanged.
  if (documents.empty()) return std::string(tree_sha256);
  // The length is given because a view made from the bare literal would stop at the zero byte and
  // be empty.
  constexpr std::string_view kZero("\0", 1);
  hash::Sha256 digest;
  digest.update("tarvo-skill-import-v1");
  digest.update(kZero);
  digest.update(tree_sha256);
  for (const SkillSourceDocument& document : documents) {
    digest.update(kZero);
    digest.update("source-document");
    digest.update(kZero);
    digest.update(document.file_name);
    digest.update(kZero);
    // The size goes before the content so that bytes cannot move between one document and the
    // next, or pass for a separator, and still give the same hash.
    digest.update(big_endian_u64(document.content.size()));
    digest.update(document.content);
  }
  return digest.hex();
}

std::vector<std::string> skill_license_files_with_source_documents(std::span<const std::string> license_files,
                                                                   std::span<const SkillSourceDocument> documents) {
  std::vector<std::string> out(license_files.begin(), license_files.end());
  for (const SkillSourceDocument& document : documents) out.push_back(document.file_name);
  std::sort(out.begin(), out.end());
  // Removes exact repeats only, which the sort has made neighbours; "LICENSE" and "license" both
  // stay.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tarvo::skills
