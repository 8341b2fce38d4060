// Publishing file trees that the executable carries into the cache folder.
//
// A tree is a static table of (path, bytes) entries generated at build time
// (see tools/embed). materialize_tree writes it once into a folder under the
// cache root and returns a folder that holds exactly the tree; an existing
// copy is reused only when it is identical, file for file and byte for byte,
// and is never changed or removed:
//
//   auto root = TRY(tarvo_cache_root());
//   auto dir = TRY(materialize_tree(root / "builtin", "engine-1.0.0",
//                                   file_map(kEngineFiles), "o motor"));
//
// Every operation blocks on file-system work: call it from a background job.
#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "support/embedded_file.h"
#include "support/result.h"

namespace tarvo::embedded_tree {

namespace stdfs = std::filesystem;

// Path text to bytes, ordered by the bytes of the path text (a-b < a/b < a0).
using FileMap = std::map<std::string, std::string_view>;
// What a walk of a folder on disk finds: relative path text to content.
using FoundMap = std::map<std::string, std::string>;

// The map of a generated table; the bytes stay borrowed from the table.
FileMap file_map(std::span<const EmbeddedFile> assets);

// "$TMPDIR/Tarvo" (or "/tmp/Tarvo"), created when absent.
Result<stdfs::path> tarvo_cache_root();

// Publishes `entries` as base/name, or beside it as base/name-<16 hex> when
// base/name holds something else; returns the folder that holds the tree.
Result<stdfs::path> materialize_tree(const stdfs::path& base, std::string_view name, const FileMap& entries,
                                     std::string_view label);

// The first 16 hex digits of the SHA-256 over every (length, path, length,
// content) in map order.
std::string content_suffix(const FileMap& entries);

// Makes sure `path` is a private folder of ours, creating it (one level,
// mode 0700) when absent. A link, another owner or a group/world-writable
// folder is refused.
Status ensure_plain_cache_directory(const stdfs::path& path, std::string_view label);

// True when `dir` is a real folder holding exactly the map's regular files
// and nothing else but folders.
bool tree_matches(const stdfs::path& dir, const FileMap& entries, std::string_view label);

// Collects every regular file below `dir` into `found`, keyed by its path
// relative to `root`; links and special files fail the walk.
Status collect_tree_files(const stdfs::path& root, const stdfs::path& dir, FoundMap& found, std::string_view label);

}  // namespace tarvo::embedded_tree
