// Saved prompt templates: the rules every template document passes through
// on each read and each write. The file may be edited by hand, so entries
// that break a rule are dropped without an error; normalising a normalised
// document gives it back unchanged.
//
//   TemplateDocument doc = normalize_commands(parsed);  // {"commands": [...], "version": 1}
//   ProjectCommandsDocument answer = with_exists(doc);  // adds "exists": true
//
// A command keeps args, description, model (only with a "/"), name
// (1-40 of a-z 0-9 '-', lower-cased, unique), template (1-8000 characters)
// and thinking (only when not empty); an argument keeps default (when given),
// label, name (1-32 of a-z 0-9 '_'), options (choice only, 1-20), required
// and type. At most 100 commands and 10 examined arguments per command.
// Keys are declared in byte order, as the file and the answers show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registry/record.h"
#include "support/json.h"

namespace tarvo::project_commands {

inline constexpr size_t kMaxCommands = 100;
inline constexpr size_t kMaxArgsExamined = 10;

struct TemplateArg {
  std::optional<std::string> default_value;  // left out when not given
  std::string label;
  std::string name;
  std::optional<std::vector<std::string>> options;  // choice only
  bool required = false;
  std::string type;
};

struct PromptTemplate {
  std::vector<TemplateArg> args;
  std::string description;
  std::optional<std::string> model;  // left out unless it names a provider
  std::string name;
  std::string body;
  std::optional<std::string> thinking;  // left out when empty
};

// The document as the file holds it.
struct TemplateDocument {
  std::vector<PromptTemplate> commands;
  int64_t version = 1;
};

// The document as it is answered.
struct ProjectCommandsDocument {
  std::vector<PromptTemplate> commands;
  bool exists = false;
  int64_t version = 1;
};

constexpr auto kTemplateArg = record<TemplateArg>(
    "TemplateArg", omissible("default", &TemplateArg::default_value), field("label", &TemplateArg::label),
    field("name", &TemplateArg::name), omissible("options", &TemplateArg::options),
    field("required", &TemplateArg::required), field("type", &TemplateArg::type));
constexpr auto kPromptTemplate = record<PromptTemplate>(
    "PromptTemplate", field("args", &PromptTemplate::args, kTemplateArg),
    field("description", &PromptTemplate::description), omissible("model", &PromptTemplate::model),
    field("name", &PromptTemplate::name), field("template", &PromptTemplate::body),
    omissible("thinking", &PromptTemplate::thinking));
constexpr auto kTemplateDocument =
    record<TemplateDocument>("TemplateDocument", field("commands", &TemplateDocument::commands, kPromptTemplate),
                             field("version", &TemplateDocument::version));
constexpr auto kProjectCommandsDocument = record<ProjectCommandsDocument>(
    "ProjectCommandsDocument", field("commands", &ProjectCommandsDocument::commands, kPromptTemplate),
    field("exists", &ProjectCommandsDocument::exists), field("version", &ProjectCommandsDocument::version));

TemplateDocument normalize_commands(const Json& input);

ProjectCommandsDocument with_exists(TemplateDocument document);

// The document saved when a save carries none (before normalisation).
Json sample_document();

}  // namespace tarvo::project_commands
