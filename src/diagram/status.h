// The diagram tool's status for a project: Node.js, the published tool and
// the project's newest diagram (an HTML file under .tarvo/diagrams or
// .archify). The agent draws the diagrams; this side only finds them.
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

namespace tarvo::diagram {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kEngineVersion = "3.2.0";
inline constexpr std::string_view kEngineFolder = "diagram-engine-3.2.0-208acba";
inline constexpr std::string_view kEngineLabel = "o motor de diagramas";
inline constexpr std::string_view kOutputDir = ".tarvo/diagrams";
// Entries looked at across both diagram folders, and the largest page.
inline constexpr size_t kScanEntryLimit = 4096;
inline constexpr uint64_t kMaxDiagramBytes = 100ull * 1024 * 1024;

struct DiagramStatus {
  std::string project_path;
  bool node_available = false;
  std::optional<std::string> node_version;
  uint32_t node_min_major = kNodeMinMajor;
  bool available = false;
  std::string engine_version = std::string(kEngineVersion);
  std::optional<std::string> engine_dir;
  std::optional<std::string> skill_file;
  std::optional<std::string> cli_path;
  std::optional<std::string> engine_error;
  std::string output_dir = std::string(kOutputDir);
  std::optional<std::string> latest_diagram;
  std::optional<uint64_t> latest_diagram_updated_at;
};
inline constexpr auto kDiagramStatus = record<DiagramStatus>(
    "DiagramStatus", field("projectPath", &DiagramStatus::project_path),
    field("nodeAvailable", &DiagramStatus::node_available), field("nodeVersion", &DiagramStatus::node_version),
    field("nodeMinMajor", &DiagramStatus::node_min_major), field("available", &DiagramStatus::available),
    field("engineVersion", &DiagramStatus::engine_version), field("engineDir", &DiagramStatus::engine_dir),
    field("skillFile", &DiagramStatus::skill_file), field("cliPath", &DiagramStatus::cli_path),
    field("engineError", &DiagramStatus::engine_error), field("outputDir", &DiagramStatus::output_dir),
    field("latestDiagram", &DiagramStatus::latest_diagram),
    field("latestDiagramUpdatedAt", &DiagramStatus::latest_diagram_updated_at));

struct LatestDiagram {
  std::string relative;                 // "/"-separated, from the project folder
  std::optional<uint64_t> modified_ms;  // null before the epoch
};

// The trimmed, canonical project folder, or one of the three texts.
Result<stdfs::path> project_root(std::string_view project_path);

// Publishes the tool (reusing an identical copy); the folder holding it.
Result<stdfs::path> engine_dir();

// The newest diagram under .tarvo/diagrams, then .archify: HTML files (any
// letter case) of 1 byte to 100 MiB, down to two folder levels, links
// skipped (on the way to either folder too, `.tarvo` included),
// kScanEntryLimit entries in all; ties go to the first met.
std::optional<LatestDiagram> latest_diagram(const stdfs::path& root);

// Never fails: what cannot be had becomes null fields and engineError.
DiagramStatus status_for(const stdfs::path& root);

}  // namespace tarvo::diagram
