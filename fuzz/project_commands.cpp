// Prompt template normalisation on any JSON value: the document always has
// the fixed shape (commands, version 1), every kept command and argument
// obeys its rules, and normalising a normalised document gives it back
// unchanged.
//
// Input: a mode byte (1 wraps the value as {"commands": [value]} so that
// single commands are met often), then a JSON text.
#include <set>

#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "project_commands/normalize.h"
#include "support/text.h"

namespace {

using tarvo::Json;
namespace pc = tarvo::project_commands;

bool trimmed_within(const Json& v, size_t chars) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return tarvo::text::trim(s) == s && tarvo::text::char_count(s) <= chars;
}

bool name_of(const Json& v, size_t max, bool digits_first) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.empty() || s.size() > max) return false;
  const char first = s.front();
  if (!((first >= 'a' && first <= 'z') || (digits_first ? first >= '0' && first <= '9' : first == '_'))) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == (digits_first ? '-' : '_');
    if (!ok) return false;
  }
  return true;
}

void check_argument(const Json& arg, const std::string& where) {
  FUZZ_CHECK(name_of(arg["name"], 32, false), "argument name in " << where);
  FUZZ_CHECK(trimmed_within(arg["label"], 60) && !arg["label"].get_ref<const std::string&>().empty(),
             "argument label in " << where);
  FUZZ_CHECK(arg["required"].is_boolean(), "required in " << where);
  const std::string type = arg["type"].get<std::string>();
  FUZZ_CHECK(type == "text" || type == "number" || type == "choice", "type in " << where);
  FUZZ_CHECK(arg.contains("options") == (type == "choice"), "options in " << where);
  if (type == "choice") {
    FUZZ_CHECK(!arg["options"].empty() && arg["options"].size() <= 20, "option count in " << where);
    for (const auto& o : arg["options"]) {
      FUZZ_CHECK(trimmed_within(o, 80) && !o.get_ref<const std::string&>().empty(), "option in " << where);
    }
  }
  if (arg.contains("default")) FUZZ_CHECK(trimmed_within(arg["default"], 200), "default in " << where);
}

void check_document(const Json& doc) {
  const std::string where = doc.dump();
  FUZZ_CHECK(doc.is_object() && doc.size() == 2 && doc["version"] == 1 && doc["commands"].is_array(),
             "document shape " << where);
  FUZZ_CHECK(doc["commands"].size() <= pc::kMaxCommands, "command count " << where);
  std::set<std::string> names;
  for (const auto& command : doc["commands"]) {
    FUZZ_CHECK(name_of(command["name"], 40, true), "command name in " << where);
    FUZZ_CHECK(names.insert(command["name"].get<std::string>()).second, "repeated command name in " << where);
    FUZZ_CHECK(trimmed_within(command["template"], 8000) && !command["template"].get_ref<const std::string&>().empty(),
               "template in " << where);
    FUZZ_CHECK(trimmed_within(command["description"], 200), "description in " << where);
    if (command.contains("model")) {
      FUZZ_CHECK(trimmed_within(command["model"], 200) &&
                     command["model"].get_ref<const std::string&>().find('/') != std::string::npos,
                 "model in " << where);
    }
    if (command.contains("thinking")) {
      FUZZ_CHECK(trimmed_within(command["thinking"], 20) && !command["thinking"].get_ref<const std::string&>().empty(),
                 "thinking in " << where);
    }
    FUZZ_CHECK(command["args"].is_array() && command["args"].size() <= pc::kMaxArgsExamined, "args in " << where);
    std::set<std::string> arg_names;
    for (const auto& arg : command["args"]) {
      check_argument(arg, where);
      FUZZ_CHECK(arg_names.insert(arg["name"].get<std::string>()).second, "repeated argument in " << where);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool wrap = in.flag();
  auto value = tarvo::json::parse_json(in.rest());
  if (!value) return 0;
  const Json input = wrap ? Json{{"commands", Json::array({*value})}} : *value;
  const Json doc = pc::kTemplateDocument.encode(pc::normalize_commands(input));
  check_document(doc);
  const Json again = pc::kTemplateDocument.encode(pc::normalize_commands(doc));
  FUZZ_CHECK(tarvo::fuzz::identical(again, doc),
             "normalising twice changes " << doc.dump() << "\n  into " << again.dump());
  const Json answered = pc::kProjectCommandsDocument.encode(pc::with_exists(pc::normalize_commands(doc)));
  FUZZ_CHECK(answered["exists"] == true && answered["commands"] == doc["commands"], "with_exists");
  return 0;
}
