// get_vexil_status: Node.js, the published engine, the project's map folder
// and what the engine's status script says of the map (language, staleness,
// health, size, a running generation). Asked whenever a project is shown,
// so it never fails past the project check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "diagram/node.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"
#include "vexil/engine.h"
#include "vexil/map_state.h"

namespace tarvo::vexil {

struct VexilStale {
  uint64_t commits = 0;
  uint64_t changed_files = 0;
};

struct VexilHealth {
  uint64_t important = 0;
  uint64_t worth = 0;
  uint64_t minor = 0;
};

struct VexilGeneration {
  bool running = false;
  std::optional<uint64_t> started_at;
  std::optional<std::string> mode;
  std::optional<std::string> phase;
};

// The status script's record; what it leaves out keeps these defaults.
struct EngineStatus {
  std::optional<std::string> language;
  std::optional<VexilStale> stale;
  std::optional<VexilHealth> health;
  uint64_t code_files = 0;
  uint64_t estimate_minutes = 0;
  std::optional<VexilGeneration> generation;
};

// One line as the status script prints it: a whole JSON object whose known
// keys have their types (nested records complete, counts unsigned whole
// numbers); anything else is unreadable. `language` is kept as read.
std::optional<EngineStatus> parse_engine_status(std::string_view line);

// The script's standard output: the last non-blank line, and only it, read
// as an EngineStatus, with a language other than "en" and "pt-BR" dropped.
std::optional<EngineStatus> engine_status_of(std::string_view output);

inline constexpr auto kVexilStale = record<VexilStale>("VexilStale", field("commits", &VexilStale::commits),
                                                       field("changedFiles", &VexilStale::changed_files));
inline constexpr auto kVexilHealth =
    record<VexilHealth>("VexilHealth", field("important", &VexilHealth::important), field("worth", &VexilHealth::worth),
                        field("minor", &VexilHealth::minor));
inline constexpr auto kVexilGeneration = record<VexilGeneration>(
    "VexilGeneration", field("running", &VexilGeneration::running), field("startedAt", &VexilGeneration::started_at),
    field("mode", &VexilGeneration::mode), field("phase", &VexilGeneration::phase));

struct VexilStatus {
  std::string project_path;
  bool node_available = false;
  std::optional<std::string> node_version;  // set when Node.js was accepted
  unsigned node_min_major = diagram::kNodeMinMajor;
  bool available = false;  // the skill file and the scripts are there
  std::string engine_version = std::string(kEngineVersion);
  std::optional<std::string> engine_dir;
  std::optional<std::string> skill_file;
  std::optional<std::string> scripts_dir;
  std::optional<std::string> engine_error;
  std::string output_dir = std::string(kMapFolder);
  MapState map;
  EngineStatus engine;
};
inline constexpr auto kVexilStatus = record<VexilStatus>(
    "VexilStatus", field("projectPath", &VexilStatus::project_path),
    field("nodeAvailable", &VexilStatus::node_available), field("nodeVersion", &VexilStatus::node_version),
    field("nodeMinMajor", &VexilStatus::node_min_major), field("available", &VexilStatus::available),
    field("engineVersion", &VexilStatus::engine_version), field("engineDir", &VexilStatus::engine_dir),
    field("skillFile", &VexilStatus::skill_file), field("scriptsDir", &VexilStatus::scripts_dir),
    field("engineError", &VexilStatus::engine_error), field("outputDir", &VexilStatus::output_dir),
    field("mapReady", via(&VexilStatus::map, &MapState::map_ready)),
    field("mapUpdatedAt", via(&VexilStatus::map, &MapState::map_updated_at)),
    field("blueprint", via(&VexilStatus::map, &MapState::blueprint)),
    field("folderConflict", via(&VexilStatus::map, &MapState::folder_conflict)),
    field("language", via(&VexilStatus::engine, &EngineStatus::language)),
    field("stale", via(&VexilStatus::engine, &EngineStatus::stale), kVexilStale),
    field("health", via(&VexilStatus::engine, &EngineStatus::health), kVexilHealth),
    field("codeFiles", via(&VexilStatus::engine, &EngineStatus::code_files)),
    field("estimateMinutes", via(&VexilStatus::engine, &EngineStatus::estimate_minutes)),
    field("generation", via(&VexilStatus::engine, &EngineStatus::generation), kVexilGeneration));

// The trimmed, canonical project folder, or one of the three texts.
Result<std::filesystem::path> project_root(std::string_view project_path);

VexilStatus status_for(const std::filesystem::path& root);

}  // namespace tarvo::vexil
