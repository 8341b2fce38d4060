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
  return it->get_ptr<const std::string*>();
}

// Trimmed, then cut to its first `chars` characters; empty when not a text.
// A cut that lands inside spaces is trimmed again, so what is stored is
// trimmed and reads back unchanged.
std::string clipped(const std::string* value, size_t chars) {
  if (!value) return {};
  return text::trim(text::take_chars(text::trim(*value), chars));
}

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool valid_command_name(std::string_view name) {
  if (name.empty() || name.size() > kNameChars || !is_lower_or_digit(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_lower_or_digit(c) || c == '-'; });
}

bool valid_arg_name(std::string_view name) {
  if (name.empty() || name.size() > kArgNameChars) return false;
  if (!((name.front() >= 'a' && name.front() <= 'z') || name.front() == '_')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_lower_or_digit(c) || c == '_'; });
}

std::string arg_type(const Json& input) {
  const std::string* type = text_member(input, "type");
  if (type && (*type == "text" || *type == "number" || *type == "choice")) return *type;
  return "text";
}

Json choice_options(const Json& input) {
  Json options = Json::array();
  auto it = input.find("options");
  if (it == input.end() || !it->is_array()) return options;
  for (const auto& item : *it) {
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
  const std::string raw = it->is_string() ? it->get<std::string>() : json::dump_sorted(*it);
  return clipped(&raw, kDefaultChars);
}

// The normalised argument, or nullopt when it is dropped.
std::optional<Json> normalize_arg(const Json& input, std::set<std::string>& seen) {
  if (!input.is_object()) return std::nullopt;
  std::string name = clipped(text_member(input, "name"), kArgNameChars);
  if (!valid_arg_name(name) || seen.contains(name)) return std::nullopt;
  const std::string type = arg_type(input);
  std::string label = clipped(text_member(input, "label"), kLabelChars);
  if (label.empty()) label = name;
  Json options;
  if (type == "choice") {
    options = choice_options(input);
    if (options.empty()) return std::nullopt;
  }
  auto required = input.find("required");

  Json arg = Json::object();
  if (auto value = default_text(input)) arg["default"] = std::move(*value);
  arg["label"] = std::move(label);
  arg["name"] = name;
  if (type == "choice") arg["options"] = std::move(options);
  arg["required"] = required != input.end() && required->is_boolean() && required->get<bool>();
  arg["type"] = type;
  seen.insert(std::move(name));
  return arg;
}

Json normalize_args(const Json& input) {
  Json args = Json::array();
  auto it = input.find("args");
  if (it == input.end() || !it->is_array()) return args;
  std::set<std::string> seen;
  const size_t examined = std::min(it->size(), kMaxArgsExamined);
  for (size_t i = 0; i < examined; ++i) {
    if (auto arg = normalize_arg((*it)[i], seen)) args.push_back(std::move(*arg));
  }
  return args;
}

// The normalised command, or nullopt when it is dropped.
std::optional<Json> normalize_command(const Json& input, std::set<std::string>& seen) {
  if (!input.is_object()) return std::nullopt;
  std::string name = text::to_lower(clipped(text_member(input, "name"), kNameChars));
  if (!valid_command_name(name)) return std::nullopt;
  std::string body = clipped(text_member(input, "template"), kTemplateChars);
  if (body.empty() || seen.contains(name)) return std::nullopt;
  Json args = normalize_args(input);
  std::string model = clipped(text_member(input, "model"), kModelChars);
  std::string thinking = clipped(text_member(input, "thinking"), kThinkingChars);

  Json command = Json::object();
  command["args"] = std::move(args);
  command["description"] = clipped(text_member(input, "description"), kDescriptionChars);
  if (model.find('/') != std::string::npos) command["model"] = std::move(model);
  command["name"] = name;
  command["template"] = std::move(body);
  if (!thinking.empty()) command["thinking"] = std::move(thinking);
  seen.insert(std::move(name));
  return command;
}

}  // namespace

Json normalize_commands(const Json& input) {
  Json commands = Json::array();
  if (input.is_object()) {
    auto it = input.find("commands");
    if (it != input.end() && it->is_array()) {
      std::set<std::string> seen;
      for (const auto& item : *it) {
        if (commands.size() == kMaxCommands) break;
        if (auto command = normalize_command(item, seen)) commands.push_back(std::move(*command));
      }
    }
  }
  return Json{{"commands", std::move(commands)}, {"version", 1}};
}

Json with_exists(Json document) {
  Json out = Json::object();
  out["commands"] = std::move(document["commands"]);
  out["exists"] = true;
  out["version"] = std::move(document["version"]);
  return out;
}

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
