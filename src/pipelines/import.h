// Installing a pipeline program from a JSON file in two calls: a preview
// that reads, fingerprints and classifies the file and writes nothing, and
// an import that reads and classifies it again, refuses a file changed
// since the preview (given the preview's `sourceHash`), and moves a hidden
// staging folder holding `program.json` and `manifest.json` into place by
// one rename, all through the scope folder opened once (inside a project
// beneath it, following no link that leads out), and synced before it is
// answered. An id already installed is skipped, never overwritten.
//
//   auto preview = TRY(preview_pipeline_import_blocking(request));
//   request.expected_source_hash = preview.source_hash;
//   auto done = TRY(import_pipeline_program_blocking(request));
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipelines/schema.h"
#include "pipelines/store.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::pipelines {

inline constexpr std::string_view kTooLarge = "arquivo excede o limite de 512 KB";
inline constexpr std::string_view kSourceChanged =
    "o arquivo de origem mudou desde a pré-visualização; revise o programa novamente antes de importar";

struct PreviewPipelineImportRequest {
  PipelineScopedRequest target;
  std::string source_path;
};

struct ImportPipelineProgramRequest {
  PipelineScopedRequest target;
  std::string source_path;
  std::optional<std::string> expected_source_hash;
};

// The classification of a source: "compatible", "adaptable" (valid, with
// warnings) or "incompatible" (errors, no program).
struct PipelineDetection {
  std::string compatibility;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::optional<PipelineProgram> program;
};

// Pure: the source text and the file's name (empty when unknown).
PipelineDetection detect_pipeline_program(std::string_view text, std::string_view file_name);

// The current UTC time as 2025-03-07T09:05:02.041Z (milliseconds truncated).
std::string chrono_now_iso8601();

// 8 lowercase hexadecimal digits from the system's random source: the
// staging folder's name must not be guessable from the clock.
std::string random_suffix();

// What tests replace: the staging suffix, and a look at the staging folder
// once `program.json` is written (to make the manifest's write fail).
struct ImportSeams {
  std::function<std::string()> suffix = random_suffix;
  std::function<void(const std::filesystem::path& staging)> after_program_written{};
};

// One program file as the preview shows it.
struct PipelineImportCandidate {
  std::optional<std::string> id;
  std::string name;
  std::string description;
  uint64_t steps = 0;
  std::string compatibility;
  bool compatible = false;
  std::optional<std::string> warning;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  bool already_installed = false;
};
inline constexpr auto kPipelineImportCandidate = record<PipelineImportCandidate>(
    "PipelineImportCandidate", field("id", &PipelineImportCandidate::id), field("name", &PipelineImportCandidate::name),
    field("description", &PipelineImportCandidate::description), field("steps", &PipelineImportCandidate::steps),
    field("compatibility", &PipelineImportCandidate::compatibility),
    field("compatible", &PipelineImportCandidate::compatible), field("warning", &PipelineImportCandidate::warning),
    field("errors", &PipelineImportCandidate::errors), field("warnings", &PipelineImportCandidate::warnings),
    field("alreadyInstalled", &PipelineImportCandidate::already_installed));

struct PipelineImportPreview {
  std::string source_path;
  std::string target_path;
  std::optional<std::string> source_hash;  // none for a file over the size limit
  std::vector<PipelineImportCandidate> candidates;
};
inline constexpr auto kPipelineImportPreview = record<PipelineImportPreview>(
    "PipelineImportPreview", field("sourcePath", &PipelineImportPreview::source_path),
    field("targetPath", &PipelineImportPreview::target_path),
    field("sourceHash", &PipelineImportPreview::source_hash),
    field("candidates", &PipelineImportPreview::candidates, kPipelineImportCandidate));

struct ImportPipelineProgramResult {
  std::vector<std::string> imported;
  std::vector<std::string> skipped;
  std::string target_path;
  std::optional<std::string> program_path;
};
inline constexpr auto kImportPipelineProgramResult = record<ImportPipelineProgramResult>(
    "ImportPipelineProgramResult", field("imported", &ImportPipelineProgramResult::imported),
    field("skipped", &ImportPipelineProgramResult::skipped),
    field("targetPath", &ImportPipelineProgramResult::target_path),
    field("programPath", &ImportPipelineProgramResult::program_path));

Result<PipelineImportPreview> preview_pipeline_import_blocking(const PreviewPipelineImportRequest& request);
Result<ImportPipelineProgramResult> import_pipeline_program_blocking(const ImportPipelineProgramRequest& request,
                                                                     const ImportSeams& seams = {});

}  // namespace tarvo::pipelines
