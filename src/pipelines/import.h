// Installing a pipeline program from a JSON file in two calls: a preview
// that reads, fingerprints and classifies the file and writes nothing, and
// an import that reads and classifies it again, refuses a file changed
// since the preview (given the preview's `sourceHash`), and moves a hidden
// staging folder holding `program.json` and `manifest.json` into place by
// one rename. An id already installed is skipped, never overwritten.
//
//   auto preview = TRY(preview_pipeline_import_blocking(request));
//   request.expected_source_hash = preview["sourceHash"];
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

Result<Json> preview_pipeline_import_blocking(const PreviewPipelineImportRequest& request);
Result<Json> import_pipeline_program_blocking(const ImportPipelineProgramRequest& request,
                                              const ImportSeams& seams = {});

}  // namespace tarvo::pipelines
