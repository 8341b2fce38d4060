// The project folder every Graphify command starts from, and the paths of
// Graphify's files inside it.
//
//   auto folder = TRY(graphify::project_root(args.project_path));
//   auto graph = graphify::graph_path(folder);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::graphify {

// Fails with kNoProject when the text is blank; otherwise the text as typed
// (untrimmed) is canonicalised and must name a folder.
Result<std::filesystem::path> project_root(std::string_view text);

std::filesystem::path output_path(const std::filesystem::path& folder);
std::filesystem::path graph_path(const std::filesystem::path& folder);
std::filesystem::path record_path(const std::filesystem::path& folder);

// A path as shown to the front end: bytes that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace tarvo::graphify
