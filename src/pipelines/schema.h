// The pipeline program document: its validation and its normalised form.
//
// A program is a JSON object of ordered steps that the goal extension later
// runs one goal at a time. The validator never executes anything the
// document holds; it collects every problem as an error or a warning and,
// when there is no error, builds a fresh program of known fields only.
//
//   ProgramSchemaResult checked = validate_program_schema(text);
//   if (checked.program) write(program_json(*checked.program) + "\n");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace tarvo::pipelines {

inline constexpr size_t kMaxProgramBytes = 524288;
inline constexpr uint64_t kSchemaVersion = 1;

struct PipelineLimits {
  int64_t max_cycles = 0;
  int64_t max_duration_seconds = 0;
  int64_t max_delegations = 0;
};

struct PipelineStepOnFailure {
  std::string branch_to;  // as given, untrimmed
};

struct PipelineStepOnSuccess {
  bool end = true;
};

struct PipelineStep {
  std::string id;
  std::string prompt_template;  // trimmed
  std::optional<PipelineStepOnFailure> on_failure;
  std::optional<PipelineStepOnSuccess> on_success;
};

struct PipelineProgram {
  uint64_t schema_version = kSchemaVersion;
  std::string id;
  std::string name;
  std::string description;
  PipelineLimits limits;
  std::vector<PipelineStep> steps;
};

struct ProgramSchemaResult {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::optional<PipelineProgram> program;  // present exactly when errors is empty
};

// Checks a program text. Pure: no file, clock or shared state. Keys are
// visited in byte order at every level, a repeated key counting once with
// its last value; integers are judged on the number's own text.
ProgramSchemaResult validate_program_schema(std::string_view text);

// The program as its `program.json` holds it (without the final line feed):
// two-space indent, UTF-8, keys in the document's fixed order.
Json program_to_json(const PipelineProgram& program);
std::string program_json(const PipelineProgram& program);

// The five names a step template may use, in their documented order.
inline constexpr std::string_view kTemplateVariables[] = {"objective", "programName", "stepId", "previousStepId",
                                                         "previousOutcome"};

// The names written between double braces in `text`, white space allowed
// around them, in order of appearance (a repeated name once per
// appearance), found left to right as the agent finds them when it renders
// a step: "{{{goal}}}" holds {{goal}}. Text between braces that is no name
// is plain text.
std::vector<std::string> template_placeholders(std::string_view text);

// The slug rule of program and step ids: 1 to 64 bytes of a-z, 0-9 and
// "-", a letter or digit at both ends.
bool is_program_slug(std::string_view id);

}  // namespace tarvo::pipelines
