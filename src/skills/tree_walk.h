// The one walk behind every inspection and every copy of a skill folder
// (see tree.h for the rules and the tree hash it computes). Besides the
// inspection it can, in the same pass over each file's bytes:
// - stamp what it read (tree_stamps.h), so a later step can confirm the
//   folder without reading it again;
// - copy every entry into an open destination folder as it reads it, so the
//   bytes hashed are the bytes written;
// - hash, beside the tree, the tree the copy becomes once the licence and
//   notice documents it inherits lie at its top level;
// - hand back the top-level SKILL.md.
// Internal to the skills module: other modules use tree.h and
// guarded_copy.h.
//
//   WalkOptions options{.stamps = &stamps, .destination = out.get(), .documents = documents_for};
//   WalkResult walked = TRY(walk_skill_tree(source, std::move(options)));
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "skills/guarded_copy.h"
#include "skills/source_documents.h"
#include "skills/tree.h"
#include "skills/tree_stamps.h"
#include "support/fd.h"
#include "support/result.h"

namespace tarvo::skills {

// What a copy wrote and has not yet made durable: its files and folders are
// synced together, once all of them are written, rather than each as it is
// written (a sync per file costs a journal commit per file). Everything
// kept is synced before the copy is put in place, so the order a reader
// after a power cut relies on holds: the bytes, then the rename. Where the
// caller syncs the whole file system instead (CopySync::caller), what is
// kept is only sent on its way to the disk and let go.
class CopyBarrier {
 public:
  explicit CopyBarrier(CopySync syncs = CopySync::own) : syncs_(syncs) {}
  CopyBarrier(const CopyBarrier&) = delete;
  CopyBarrier& operator=(const CopyBarrier&) = delete;

  // Keeps `fd`, written (a file) or given its entries (a folder), for the
  // barrier; a failing sync of it answers `failure` and the error. Syncs
  // what is kept at once when many descriptors are open.
  Status keep(Fd fd, bool folder, std::string_view failure);
  // Syncs every file kept, then every folder: the first failure is answered.
  Status sync();

 private:
  struct Kept {
    Fd fd;
    std::string_view failure;
  };
  CopySync syncs_;
  std::vector<Kept> files_;
  std::vector<Kept> folders_;
};

// Answers the documents a copy inherits, given the skill's top-level
// licence files (relative paths, as the inspection lists them).
using DocumentsFor = std::function<std::vector<SkillSourceDocument>(const std::vector<std::string>& top_level)>;

struct WalkOptions {
  bool keep_digests = false;
  TreeStamps* stamps = nullptr;  // begun and filled by the walk
  // An open, empty folder that receives a copy of every entry (files keep
  // only their permission bits), or -1.
  int destination = -1;
  // Where the copy's writes wait for their sync; without one, the walk
  // syncs its own copy at its end.
  CopyBarrier* barrier = nullptr;
  // How far below a skill's root the walk starts (the provenance record is
  // skipped, and documents are added, only at the root), and what already
  // counts against the limits.
  int first_depth = 0;
  uint64_t files_before = 0;
  uint64_t bytes_before = 0;
  std::string* skill_file = nullptr;  // receives the top-level SKILL.md, when read
  DocumentsFor documents = nullptr;   // asked once, before any entry is read
};

struct WalkResult {
  SkillTreeInspection inspection;  // total_size includes bytes_before
  uint64_t files = 0;              // includes files_before
  std::vector<SkillSourceDocument> documents;
  bool read_skill_file = false;  // the top-level SKILL.md went to options.skill_file
  // The tree hash of the folder once `documents` are added at its top
  // level: the tree hash itself without documents.
  std::string with_documents_sha256;
};

Result<WalkResult> walk_skill_tree(const std::filesystem::path& folder, WalkOptions options);
// The same walk of a folder already open (for reading) as `folder`.
Result<WalkResult> walk_skill_tree(Fd folder, WalkOptions options);

}  // namespace tarvo::skills
