// The JSON-lines sources of the inventory (the agent, Claude Code, Codex)
// and the pieces the Antigravity source shares with them.
//
//   SeenFiles seen;   // keys of files already listed (the catalog's first)
//   auto status = add_source("Codex", {codex / "sessions"}, kCodexNote, map, seen);
//
// Readers never fail: unreadable folders, entries and files without a
// usable header are counted in `skipped`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/inventory/project_map.h"
#include "support/json.h"

namespace tarvo::catalog::inventory {

namespace stdfs = std::filesystem;

inline constexpr const char* kVundLabel = "Vund";
inline constexpr const char* kClaudeLabel = "Claude Code";
inline constexpr const char* kCodexLabel = "Codex";
inline constexpr const char* kAntigravityLabel = "Antigravity";

inline constexpr const char* kVundNote = "JSONL: cabeçalho session; inclui raízes padrão e perfis.";
inline constexpr const char* kClaudeNote = "JSONL: campos sessionId e cwd; subagentes excluídos.";
inline constexpr const char* kCodexNote = "JSONL: session_meta com id e cwd; inclui sessões arquivadas.";
inline constexpr const char* kAntigravityNote =
    "Arquivos .pb/.db detectados por nome; projetos associados quando disponíveis no snapshot de resumos.";

// A header is looked for in no more than these lines and bytes of a file.
inline constexpr int kHeaderLines = 16;
inline constexpr uint64_t kHeaderBytes = 1024 * 1024;

struct SourceStatus {
  std::string agent;
  std::vector<std::string> roots;
  uint64_t missing_roots = 0;
  uint64_t found = 0;
  uint64_t skipped = 0;
  std::string note;
  std::optional<std::string> snapshot_note;
  std::vector<InventorySession> unassociated;
};

// Each text as lossy UTF-8.
std::vector<std::string> lossy_texts(const std::vector<std::string>& texts);

inline constexpr auto kSourceStatus = record<SourceStatus>(
    "SourceStatus", field("agent", &SourceStatus::agent), field("roots", &SourceStatus::roots, lossy_texts),
    field("missingRoots", &SourceStatus::missing_roots), field("found", &SourceStatus::found),
    field("skipped", &SourceStatus::skipped), field("note", &SourceStatus::note),
    field("snapshotNote", &SourceStatus::snapshot_note, text::lossy_utf8),
    field("unassociated", &SourceStatus::unassociated, kInventorySession));

// Folder keys of the session files already listed.
using SeenFiles = std::unordered_set<std::string>;

// Appends the files below `folder` whose extension is one of `extensions`
// (exactly, case included), depth first in listing order; folders named
// "subagents" are not entered and links are not followed.
void scan_files(const stdfs::path& folder, std::span<const std::string_view> extensions,
                std::vector<stdfs::path>& files, uint64_t& skipped);

// (session id, working folder) from the first lines of a session file in
// the layout of `agent` ("Vund", "Claude Code" or "Codex").
std::optional<std::pair<std::string, std::string>> metadata(const stdfs::path& file, std::string_view agent);

// The override trimmed when it is present and not blank, else `fallback`.
stdfs::path root_override(const std::optional<std::string>& value, const stdfs::path& fallback);

// How many of the roots are not existing folders (links followed).
uint64_t missing_roots(const std::vector<stdfs::path>& roots);

// The texts of the roots.
std::vector<std::string> root_texts(const std::vector<stdfs::path>& roots);

// Files one at a time: a file already seen is passed over silently; one
// without a usable header counts in `status.skipped`; the others are
// filed under their working folder and counted in `status.found`.
void add_file(const stdfs::path& file, ProjectMap& map, SeenFiles& seen, SourceStatus& status);

// One JSON-lines source: its roots scanned for ".jsonl" files, each file
// added as above.
SourceStatus add_source(std::string agent, const std::vector<stdfs::path>& roots, std::string note, ProjectMap& map,
                        SeenFiles& seen);

}  // namespace tarvo::catalog::inventory
