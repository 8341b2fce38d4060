// The memory files of one memory project: the text files in the agent's
// folder "--<encoded working folder>--" under its memories folder, listed
// page by page with a category each, and read one at a time (2 MiB at most).
//
//   auto page = TRY(list_memory_files_blocking(binary, project_id, offset, limit));
//   auto file = TRY(read_memory_file_blocking(binary, project_id, "notes/a.md"));
//
// Nothing here follows a symbolic link, leaves the project's memory folder
// or writes; every failure is one of the fixed texts below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_explorer/source.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::memory_explorer {

namespace texts {
inline constexpr std::string_view kListFailed = "Não foi possível listar os arquivos de memória do projeto.";
inline constexpr std::string_view kInspectFailed = "Não foi possível inspecionar um arquivo de memória.";
inline constexpr std::string_view kFileNotRegular = "O arquivo de memória selecionado não é um arquivo regular.";
inline constexpr std::string_view kFileTooLarge = "O arquivo de memória excede o limite de leitura de 2 MiB.";
inline constexpr std::string_view kFileNotAccessible = "O arquivo de memória selecionado não está acessível.";
inline constexpr std::string_view kFileOutsideProject = "O arquivo selecionado sai da pasta de memória do projeto.";
inline constexpr std::string_view kFileReadFailed = "Não foi possível ler o arquivo de memória selecionado.";
inline constexpr std::string_view kFileNotUtf8 = "O arquivo de memória não está em UTF-8 válido.";
}  // namespace texts

// The largest memory file that is read, in bytes.
inline constexpr uint64_t kMaxMemoryFileBytes = 2 * 1024 * 1024;
// The walk looks at this many directory entries at most ...
inline constexpr uint64_t kMaxWalkEntries = 5000;
// ... in folders down to this many levels below the project memory folder.
inline constexpr int kMaxWalkDepth = 8;

struct MemoryFileSummary {
  std::string relative_path;  // "/"-separated, lossy UTF-8
  std::string category;       // "rollout-summary", "skill", "project-memory" or "memory-file"
  uint64_t size_bytes = 0;
  std::optional<int64_t> modified_at;  // whole seconds; none before 1970
  bool readable = false;               // at most kMaxMemoryFileBytes
};
inline constexpr auto kMemoryFileSummary = record<MemoryFileSummary>(
    "MemoryFileSummary", field("relativePath", &MemoryFileSummary::relative_path),
    field("category", &MemoryFileSummary::category), field("sizeBytes", &MemoryFileSummary::size_bytes),
    field("modifiedAt", &MemoryFileSummary::modified_at), field("readable", &MemoryFileSummary::readable));

struct CollectedFiles {
  std::vector<MemoryFileSummary> files;  // in walk order
  bool truncated = false;                // the walk stopped at kMaxWalkEntries
};

struct MemoryFilePage {
  std::vector<MemoryFileSummary> files;
  uint64_t offset = 0;
  uint64_t limit = 0;
  uint64_t total = 0;
  bool has_more = false;
  bool truncated = false;
};
inline constexpr auto kMemoryFilePage = record<MemoryFilePage>(
    "MemoryFilePage", field("files", &MemoryFilePage::files, kMemoryFileSummary),
    field("offset", &MemoryFilePage::offset), field("limit", &MemoryFilePage::limit),
    field("total", &MemoryFilePage::total), field("hasMore", &MemoryFilePage::has_more),
    field("truncated", &MemoryFilePage::truncated));

struct MemoryFileContent {
  std::string relative_path;
  std::string content;
  uint64_t size_bytes = 0;
};
inline constexpr auto kMemoryFileContent = record<MemoryFileContent>(
    "MemoryFileContent", field("relativePath", &MemoryFileContent::relative_path),
    field("content", &MemoryFileContent::content), field("sizeBytes", &MemoryFileContent::size_bytes));

// The category of a relative path ("\" taken as "/").
std::string memory_file_category(std::string_view relative_path);

// True when the file name's extension is one of md, mdx, txt, yml, json,
// yaml and jsonl in any ASCII case.
bool is_memory_file_name(std::string_view name);

// The memory files below a canonical project memory folder, unsorted.
Result<CollectedFiles> collect_memory_files(const stdfs::path& folder);

// The page of memory files of a working folder, for a source already
// resolved. A project memory folder not made yet is an empty page.
Result<MemoryFilePage> list_memory_files_in(const VundMemorySource& source, std::string_view cwd,
                                            std::optional<uint32_t> offset, std::optional<uint32_t> limit);

Result<MemoryFilePage> list_memory_files_blocking(const std::optional<std::string>& binary,
                                                  std::string_view project_id, std::optional<uint32_t> offset,
                                                  std::optional<uint32_t> limit);

// Reads a canonical file path through one handle opened without following
// a link or waiting on a FIFO: a regular file of at most
// kMaxMemoryFileBytes, in valid UTF-8.
Result<std::string> read_memory_file_text(const stdfs::path& canonical_target);

// The file at `relative_path` below the memory folder of a working folder,
// for a source already resolved; the path is checked before this.
Result<MemoryFileContent> read_memory_file_in(const VundMemorySource& source, std::string_view cwd,
                                              std::string_view relative_path, const stdfs::path& relative);

Result<MemoryFileContent> read_memory_file_blocking(const std::optional<std::string>& binary,
                                                    std::string_view project_id, std::string_view relative_path);

}  // namespace tarvo::memory_explorer
