/*
 * Turns loosely shaped JSON into a typed template document by rebuilding it from the members it
 * recognises, so unknown keys vanish. Control runs from the document to its commands and from each
 * command to its arguments, and a level that rejects an entry returns nullopt and leaves its
 * siblings alone. A set of seen names, one per document for commands and one per command for
 * arguments, makes the first accepted entry win. The sample document is built as raw JSON and has
 * to pass through the same path.
 */
#include "project_commands/normalize.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "support/text.h"

namespace tarvo::project_commands {

namespace {

constexpr size_t kNameChars = 40;
constexpr size_t kTemplateChars = 8000;
constexpr size_t kDescriptionChars = 200;
constexpr size_t kModelChars = 200;
constexpr size_t kThinkingChars = 20;
constexpr size_t kArgNameChars = 32;
constexpr size_t kLabelChars = 60;
constexpr size_t kOptionChars = 80;
constexpr size_t kMaxOptions = 20;
constexpr size_t kDefaultChars = 200;

// The member `key` of `object` when it is a text.
const std::string* text_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  // Points into `object`, so it must not outlive it.
  return it->get_ptr<const std::string*>();
}

// Trimmed, then cut to its first `chars` characters; empty when not a text.
// A cut that lands inside spaces is trimmed again, so what is stored is
// trimmed and reads back unchanged.
std::string clipped(const std::string* value, size_t chars) {
  if (!value) return {};
  // The first trim keeps leading spaces from using up the limit. With a limit of 3, "  ab cd"
  // becomes "ab cd", then "ab ", then "ab".
  return text::trim(text::take_chars(text::trim(*value), chars));
}

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool valid_command_name(std::string_view name) {
  // Counting bytes equals counting characters here, because a name that passes is ASCII
  // throughout. The first character may not be '-'.
  if (name.empty() || name.size() > kNameChars || !is_lower_or_digit(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_lower_or_digit(c) || c == '-'; });
}

bool valid_arg_name(std::string_view name) {
  if (name.empty() || name.size() > kArgNameChars) return false;
  // A digit is allowed later but not first: "_1" passes and "1a" does not.
  if (!((name.front() >= 'a' && name.front() <= 'z') || name.front() == '_')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_lower_or_digit(c) || c == '_'; });
}

std::string arg_type(const Json& input) {
  const std::string* type = text_member(input, "type");
  if (type && (*type == "text" || *type == "number" || *type == "choice")) return *type;
  // A missing or unknown type falls back to text, so it does not cost the argument.
  return "text";
}

std::vector<std::string> choice_options(const Json& input) {
  std::vector<std::string> options;
  auto it = input.find("options");
  if (it == input.end() || !it->is_array()) return options;
  for (const auto& item : *it) {
    // The cap counts options kept, so entries that are not text or are blank do not use it up.
    // Repeated options are kept.
    if (options.size() == kMaxOptions) break;
    if (!item.is_string()) continue;
    std::string option = clipped(item.get_ptr<const std::string*>(), kOptionChars);
    if (!option.empty()) options.push_back(std::move(option));
  }
  return options;
}

// A default given as another JSON value is kept as its compact text.
std::optional<std::string> default_text(const Json& input) {
  auto it = input.find("default");
  if (it == input.end() || it->is_null()) return std::nullopt;
  // An explicit null was already treated as absent, while an empty text stays as an empty default.
  // The number 5 becomes "5", which the next pass reads as a text and leaves alone.
  const std::string raw = it->is_string() ? it->get<std::string>() : json::dump_sorted(*it);
  return clipped(&raw, kDefaultChars);
}

// The normalised argument, or nullopt when it is dropped.
std::optional<TemplateArg> normalize_arg(const Json& input, std::set<std::string>& seen) {
  if (!input.is_object()) return std::nullopt;
  std::string name = clipped(text_member(input, "name"), kArgNameChars);
  if (!valid_arg_name(name) || seen.contains(name)) return std::nullopt;
  const std::string type = arg_type(input);
  std::string label = clipped(text_member(input, "label"), kLabelChars);
  if (label.empty()) label = name;
  std::optional<std::vector<std::string>> options;
  if (type == "choice") {
    options = choice_options(input);
    // This return comes before the name enters `seen`, so a choice without usable options does not
    // block a later argument of the same name.
    if (options->empty()) return std::nullopt;
  }
  auto required = input.find("required");

  // `name` is copied here because it is moved into `seen` afterwards. `required` takes only a JSON
  // true: the text "true" or the number 1 gives false.
  TemplateArg arg{.default_value = default_text(input),
                  .label = std::move(label),
                  .name = name,
                  .options = std::move(options),
                  .required = required != input.end() && required->is_boolean() && required->get<bool>(),
                  .type = type};
  seen.insert(std::move(name));
  return arg;
}

std::vector<TemplateArg> normalize_args(const Json& input) {
  std::vector<TemplateArg> args;
  auto it = input.find("args");
  if (it == input.end() || !it->is_array()) return args;
  std::set<std::string> seen;
  // Unlike the option and command caps, this one counts entries looked at: if the first ten are
  // all invalid, a valid eleventh is still ignored.
  const size_t examined = std::min(it->size(), kMaxArgsExamined);
  for (size_t i = 0; i < examined; ++i) {
    if (auto arg = normalize_arg((*it)[i], seen)) args.push_back(std::move(*arg));
  }
  return args;
}

// The normalised command, or nullopt when it is dropped.
std::optional<PromptTemplate> normalize_command(const Json& input, std::set<std::string>& seen) {
  if (!input.is_object()) return std::nullopt;
  // Lower-casing precedes both the check and the lookup in `seen`, so "Review" and "review" are
  // the same command and the second is dropped.
  std::string name = text::to_lower(clipped(text_member(input, "name"), kNameChars));
  if (!valid_command_name(name)) return std::nullopt;
  std::string body = clipped(text_member(input, "template"), kTemplateChars);
  // A command without a template is dropped before its name is recorded, leaving the name free for
  // a later entry.
  if (body.empty() || seen.contains(name)) return std::nullopt;
  std::string model = clipped(text_member(input, "model"), kModelChars);
  std::string thinking = clipped(text_member(input, "thinking"), kThinkingChars);

  // A model without a "/" is left out but the command stays. `args` starts its own set of names,
  // so two commands may use the same argument name.
  PromptTemplate command{
      .args = normalize_args(input),
      .description = clipped(text_member(input, "description"), kDescriptionChars),
      .model = model.find('/') != std::string::npos ? std::optional(std::move(model)) : std::nullopt,
      .name = name,
      .body = std::move(body),
      .thinking = thinking.empty() ? std::nullopt : std::optional(std::move(thinking)),
  };
  seen.insert(std::move(name));
  return command;
}

}  // namespace

TemplateDocument normalize_commands(const Json& input) {
  std::vector<PromptTemplate> commands;
  if (input.is_object()) {
    auto it = input.find("commands");
    if (it != input.end() && it->is_array()) {
      std::set<std::string> seen;
      for (const auto& item : *it) {
        // Counts accepted commands, so dropped entries before this point do not use up the cap.
        if (commands.size() == kMaxCommands) break;
        if (auto command = normalize_command(item, seen)) commands.push_back(std::move(*command));
      }
    }
  }
  // The version is set to 1 whatever the input carried, and input of the wrong shape gives an
  // empty document instead of an error.
  return TemplateDocument{.commands = std::move(commands), .version = 1};
}

ProjectCommandsDocument with_exists(TemplateDocument document) {
  // `exists` is set without looking at any file, so the caller must know that the document is
  // stored.
  return ProjectCommandsDocument{.commands = std::move(document.commands), .exists = true, .version = document.version};
}

// The argument names match the {{arquivo}} and {{foco}} placeholders in the template text, so
// rename them together.
Json sample_document() {
  Json arquivo = {{"name", "arquivo"}, {"label", "Arquivo"}, {"type", "text"}, {"required", true}};
  Json foco = {{"name", "foco"},
               {"label", "Foco"},
               {"type", "choice"},
               {"options", {"correção", "segurança", "desempenho"}},
               {"default", "correção"}};
  Json command = {
      {"name", "revisar-arquivo"},
      {"description", "Revisar um arquivo procurando bugs e casos esquecidos"},
      {"template",
       "Revise {{arquivo}} procurando bugs, casos de borda e testes faltando. Foco: {{foco}}. Responda com uma "
       "lista priorizada e não altere arquivos."},
      {"args", Json::array({std::move(arquivo), std::move(foco)})},
  };
  return Json{{"version", 1}, {"commands", Json::array({std::move(command)})}};
}

}  // namespace tarvo::project_commands
