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

#include "support/json.h"
#include "support/result.h"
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

struct VexilStatus {
  std::string project_path;
  std::optional<std::string> node_version;  // set when Node.js was accepted
  std::optional<std::string> engine_dir;
  std::optional<std::string> skill_file;
  std::optional<std::string> scripts_dir;
  std::optional<std::string> engine_error;
  MapState map;
  EngineStatus engine;

  Json to_json() const;
};

// The trimmed, canonical project folder, or one of the three texts.
Result<std::filesystem::path> project_root(std::string_view project_path);

VexilStatus status_for(const std::filesystem::path& root);

}  // namespace tarvo::vexil
