// Licence and notice documents that a skill inherits from the root of the
// repository or pack it comes from, and the payload hash that binds them to
// the skill's tree hash, so that a change of an upstream licence shows as a
// change of the skill.
//
//   auto tree = TRY(skills::inspect_skill_tree_with_size(skill));
//   auto docs = skills::read_inherited_skill_source_documents(skill, source, tree.license_files);
//   std::string payload = skills::hash_skill_import_payload(tree.tree_sha256, docs);
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvo::skills {

inline constexpr uint64_t kMaxSourceDocumentBytes = 1024 * 1024;

struct SkillSourceDocument {
  std::string file_name;  // as listed, letter case kept
  std::string content;    // at most kMaxSourceDocumentBytes
  bool operator==(const SkillSourceDocument&) const = default;
};

// The nearest of `start` and its 11 nearest ancestors that holds a ".git"
// folder or file (not a link), when `inner` is that folder itself or lies
// below it under a component named "skills" in any ASCII case; else none.
std::optional<std::filesystem::path> skill_source_repository_root(const std::filesystem::path& start,
                                                                  const std::filesystem::path& inner);

// The documents (LICENSE, COPYING, NOTICE, each bare or with .md or .txt,
// in any ASCII case) at the repository root of the skill, or else at the
// source root when it holds a pack manifest, that the skill does not hold
// itself at its top level. Ordered by name bytes. Never fails: whatever
// cannot be read, is not a regular file or is over 1 MiB is left out.
std::vector<SkillSourceDocument> read_inherited_skill_source_documents(const std::filesystem::path& skill_folder,
                                                                       const std::filesystem::path& source_root,
                                                                       std::span<const std::string> license_files);

// The same documents for every skill of one import source, with what they
// share looked at once: the repository marker of each folder on the way up,
// whether the source holds a pack manifest, and each documents root's
// documents, read once (so every skill of one reader gets the same bytes).
//
//   InheritedDocuments documents(source);
//   for (...) use(documents.for_skill(skill, tree.license_files));
class InheritedDocuments {
 public:
  explicit InheritedDocuments(std::filesystem::path source_root);

  // What read_inherited_skill_source_documents answers for the skill.
  std::vector<SkillSourceDocument> for_skill(const std::filesystem::path& skill_folder,
                                             std::span<const std::string> license_files);

 private:
  bool is_marker(const std::filesystem::path& folder);
  std::optional<std::filesystem::path> documents_root(const std::filesystem::path& skill_folder);
  const std::vector<SkillSourceDocument>& documents_at(const std::filesystem::path& root);

  std::filesystem::path source_root_;
  // Keyed by the path's text: a path compared as text is found at once,
  // where one compared part by part costs every look-up on the way up.
  std::unordered_map<std::string, bool> markers_;
  std::optional<bool> source_has_manifest_;
  std::map<std::string, std::vector<SkillSourceDocument>> documents_;
};

// The tree hash itself without documents; else the lowercase hex SHA-256 of
//   "tarvo-skill-import-v1" 0x00 <tree hash text>
//   then per document: 0x00 "source-document" 0x00 <name> 0x00 <length: u64 big-endian> <content>
std::string hash_skill_import_payload(std::string_view tree_sha256, std::span<const SkillSourceDocument> documents);

// The skill's licence files and the document names, in byte order, each once.
std::vector<std::string> skill_license_files_with_source_documents(std::span<const std::string> license_files,
                                                                   std::span<const SkillSourceDocument> documents);

}  // namespace tarvo::skills
