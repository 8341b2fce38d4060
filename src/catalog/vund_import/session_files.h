// Where the agent keeps its session files and how they are found.
//
// The roots come from the agent's configuration folder, its environment
// variables, extra roots from the front end and its profiles; every root
// is walked depth-first in the order the file system lists entries:
//
//   auto found = collect_vund_session_files(home, extra_roots);
//   for (const auto& file : found.files) ...   // found.unreadable: entries that could not be read
//
// Nothing here writes or fails: what cannot be read is counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::catalog::vund_import {

namespace stdfs = std::filesystem;

// The ordered session roots, without repeats (two roots that resolve to the
// same folder count once, at the first place). Reads ZEVO_CONFIG_DIR,
// ZEVO_CODING_AGENT_DIR and ZEVO_CODING_AGENT_SESSION_DIR; extra roots that
// are not absolute are ignored.
std::vector<stdfs::path> vund_session_roots(const stdfs::path& home, const std::vector<std::string>& extra_roots);

struct SessionFiles {
  std::vector<stdfs::path> files;  // discovery order, each file once
  uint64_t unreadable = 0;
};

SessionFiles collect_vund_session_files(const stdfs::path& home, const std::vector<std::string>& extra_roots);

// Appends the session files below `folder` to `files`; answers the count of
// folders and entries that could not be read (a missing folder counts 0).
uint64_t collect_session_files(const stdfs::path& folder, std::vector<stdfs::path>& files);

// True when the folder's parent holds a regular file (links followed) named
// after the folder with ".jsonl" appended: a session's sub-agent folder.
bool is_subagent_folder(const stdfs::path& folder);

// The text after the last dot of a file name; a name whose only dot is its
// first character has none (empty view).
std::string_view file_extension(std::string_view name);

// "jsonl" in any mix of ASCII case.
bool has_session_extension(std::string_view name);

}  // namespace tarvo::catalog::vund_import
