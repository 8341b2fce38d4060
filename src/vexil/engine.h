// The code-map engine's publication and the Node.js runs of its scripts.
//
//   const auto node = TRY(vexil::required_node());
//   const auto engine = TRY(vexil::engine_dir());
//   auto out = vexil::run_node(node, {(engine / "scripts/status.mjs").string(), root, "--json"},
//                              root, vexil::kStatusSeconds);
//
// Everything here blocks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/result.h"

namespace tarvo::vexil {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kEngineVersion = "1.0.0";
inline constexpr std::string_view kEngineFolder = "vexil-engine-1.0.0";
inline constexpr std::string_view kEngineLabel = "o motor do Orvix";
inline constexpr std::string_view kMapFolder = ".tarvo/orvix";
// run_node's failure when the deadline ended the run.
inline constexpr std::string_view kTimedOut = "timeout";
// What run_node keeps of each stream.
inline constexpr size_t kScriptOutputCap = 16 * 1024 * 1024;

// Publishes the engine tree under the cache root (reusing an identical copy)
// and answers the folder that holds it; callers use it as answered.
Result<stdfs::path> engine_dir();

// The engine's own copy of a file, from the carried table.
std::string_view engine_file(std::string_view relative);

// The Node.js to run the scripts with, or the text asking to install one.
Result<stdfs::path> required_node();

// Runs `node args...` in `cwd`, or in our own folder when there is none
// (input from the null device, both outputs captured,
// process::anchored_search_path as PATH) until it ends or `seconds`
// (limit_of) pass; then it is killed and the answer is kTimedOut. Past
// kScriptOutputCap on either stream it is killed too ("a saída do Node.js
// passou de 16 MB"). The caller reads the exit status.
Result<process::RunOutput> run_node(const stdfs::path& node, const std::vector<std::string>& args,
                                    const std::optional<stdfs::path>& cwd, int seconds);

// A script's report: its output decoded lossily, split at line feeds (one
// carriage return before each dropped), and the last line that is not
// blank, trimmed; nothing when every line is blank.
std::optional<std::string> last_non_blank_line(std::string_view output);

}  // namespace tarvo::vexil
