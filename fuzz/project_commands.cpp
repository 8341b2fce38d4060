// Prompt template normalisation on any JSON value: the document always has
// the fixed shape (commands, version 1), every kept command and argument
// obeys its rules, and normalising a normalised document gives it back
// unchanged. A command already normal (checked by a plain statement of
// the rules, not by the normaliser) is kept unchanged and in order, unless
// its name repeats or the limit is reached; what becomes of any other one
// is what becomes of it alone.
//
// Input: a mode byte (1 wraps the value as {"commands": [value]} so that
// single commands are met often), then a JSON text.
#include <algorithm>
#include <set>

#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "project_commands/normalize.h"
#include "support/text.h"

namespace {

using tarvo::Json;
namespace pc = tarvo::project_commands;

// Trimmed means that trimming changes nothing. The length is in characters, not bytes, so accented
// text is not held to a shorter limit.
bool trimmed_within(const Json& v, size_t chars) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return tarvo::text::trim(s) == s && tarvo::text::char_count(s) <= chars;
}

// `digits_first` chooses between two alphabets. When true (command names), a name starts with a
// letter or digit and may hold "-"; when false (argument names), it starts with a letter or "_"
// and may hold "_". So "2-fix" passes with true alone and "_x" with false alone. `max` is compared
// with bytes, which equal characters here, as other than ASCII is refused.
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
  // Options must be there for a choice and absent for the other types; an empty list on a text
  // argument is already wrong.
  FUZZ_CHECK(arg.contains("options") == (type == "choice"), "options in " << where);
  if (type == "choice") {
    FUZZ_CHECK(!arg["options"].empty() && arg["options"].size() <= 20, "option count in " << where);
    for (const auto& o : arg["options"]) {
      FUZZ_CHECK(trimmed_within(o, 80) && !o.get_ref<const std::string&>().empty(), "option in " << where);
    }
  }
  // A default may be the empty text, unlike a label or an option.
  if (arg.contains("default")) FUZZ_CHECK(trimmed_within(arg["default"], 200), "default in " << where);
}

// Judges the normaliser's output by itself, without the input. What should have been kept from the
// input is the business of `expected_commands`.
void check_document(const Json& doc) {
  const std::string where = doc.dump();
  // The size of 2 rules out any key besides `version` and `commands`.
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
      // The "/" is required, so a model that is present cannot be empty, though no separate test
      // says so.
      FUZZ_CHECK(trimmed_within(command["model"], 200) &&
                     command["model"].get_ref<const std::string&>().find('/') != std::string::npos,
                 "model in " << where);
    }
    if (command.contains("thinking")) {
      FUZZ_CHECK(trimmed_within(command["thinking"], 20) && !command["thinking"].get_ref<const std::string&>().empty(),
                 "thinking in " << where);
    }
    FUZZ_CHECK(command["args"].is_array() && command["args"].size() <= pc::kMaxArgsExamined, "args in " << where);
    // A new set for each command: argument names must differ within one command, but two commands
    // may share them.
    std::set<std::string> arg_names;
    for (const auto& arg : command["args"]) {
      check_argument(arg, where);
      FUZZ_CHECK(arg_names.insert(arg["name"].get<std::string>()).second, "repeated argument in " << where);
    }
  }
}

// Code points of a valid UTF-8 text.
size_t chars(const std::string& s) {
  // Counts the bytes that do not continue a character (continuation bytes have the form 10xxxxxx).
  // "é" is the bytes C3 A9: C3 counts and A9 does not, giving 1.
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A text already trimmed, of `min` to `max` characters.
bool normal_string(const Json& value, size_t min, size_t max) {
  if (!value.is_string()) return false;
  const std::string& s = value.get_ref<const std::string&>();
  // Uses ICU's trimming and the count above instead of the `tarvo::text` functions used by
  // `trimmed_within`, so the expectation does not rest on those helpers.
  return tarvo::fuzz::icu_trim(s) == s && chars(s) >= min && chars(s) <= max;
}

// A missing key is not normal even when `min` is 0: a command without a description is therefore
// not expected back as it stands.
bool normal_text(const Json& object, const char* key, size_t min, size_t max) {
  return object.contains(key) && normal_string(object[key], min, max);
}

// A value with an extra key does not count as normal, so no claim is made that it comes back
// unchanged.
bool only_keys(const Json& object, std::initializer_list<const char*> keys) {
  for (const auto& [key, value] : object.items()) {
    if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return key == k; }) == keys.end()) return false;
  }
  return true;
}

bool normal_argument(const Json& arg) {
  if (!arg.is_object() || !only_keys(arg, {"default", "label", "name", "options", "required", "type"})) return false;
  // A missing name becomes null, which `name_of` refuses. `value` throws on anything but an
  // object, so the object test has to come first.
  if (!name_of(arg.value("name", Json()), 32, false) || !normal_text(arg, "label", 1, 60)) return false;
  if (!arg.contains("required") || !arg["required"].is_boolean() || !arg.contains("type")) return false;
  const Json& type = arg["type"];
  if (type != "text" && type != "number" && type != "choice") return false;
  if (arg.contains("default") && !normal_text(arg, "default", 0, 200)) return false;
  // After this test a choice surely has `options`, which makes the lookup below valid; the other
  // types are done.
  if (arg.contains("options") != (type == "choice")) return false;
  if (type != "choice") return true;
  const Json& options = arg["options"];
  if (!options.is_array() || options.empty() || options.size() > 20) return false;
  return std::all_of(options.begin(), options.end(), [](const Json& o) { return normal_string(o, 1, 80); });
}

// Decides which commands must survive unchanged. It has to be no looser than the normaliser: a
// command accepted here that the normaliser alters would be reported as a failure.
bool normal_command(const Json& command) {
  if (!command.is_object() || !only_keys(command, {"args", "description", "model", "name", "template", "thinking"})) {
    return false;
  }
  if (!name_of(command.value("name", Json()), 40, true) || !normal_text(command, "template", 1, 8000) ||
      !normal_text(command, "description", 0, 200)) {
    return false;
  }
  // The lower bound of 0 has no effect of its own, since the "/" test already refuses an empty
  // model.
  if (command.contains("model") && !(normal_text(command, "model", 0, 200) &&
                                     command["model"].get_ref<const std::string&>().find('/') != std::string::npos)) {
    return false;
  }
  if (command.contains("thinking") && !normal_text(command, "thinking", 1, 20)) return false;
  if (!command.contains("args") || !command["args"].is_array() || command["args"].size() > pc::kMaxArgsExamined) {
    return false;
  }
  std::set<std::string> names;
  for (const Json& arg : command["args"]) {
    // One bad or repeated argument makes the whole command not normal, even if the rest of it is
    // in order.
    if (!normal_argument(arg) || !names.insert(arg["name"].get<std::string>()).second) return false;
  }
  return true;
}

// The commands a normaliser that keeps normal commands must give: each
// normal command as it is, any other as normalised alone, the first of a
// name only, up to the limit.
Json expected_commands(const Json& input) {
  Json out = Json::array();
  // Input of any other shape must still give a document, with an empty command list.
  if (!input.is_object() || !input.contains("commands") || !input["commands"].is_array()) return out;
  std::set<std::string> names;
  for (const Json& command : input["commands"]) {
    // The limit counts commands kept, not commands read, so a dropped or repeated one takes no
    // place from those after it.
    if (out.size() == pc::kMaxCommands) break;
    Json kept = Json::array();
    if (normal_command(command)) {
      kept.push_back(tarvo::json::sorted(command));
    } else {
      // In a list of one, neither an earlier name nor the limit can affect the result, so this
      // shows what the command itself becomes. The normaliser is trusted for that alone; repeats
      // and the limit are still applied here.
      kept =
          pc::kTemplateDocument.encode(pc::normalize_commands(Json{{"commands", Json::array({command})}}))["commands"];
    }
    for (Json& one : kept) {
      // The name is tested after normalising, so two commands whose names differ in the input but
      // become equal count as repeats, and the first stays. The name is copied into the set before
      // the command is moved out.
      if (names.insert(one["name"].get<std::string>()).second) out.push_back(std::move(one));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool wrap = in.flag();
  auto value = tarvo::json::parse_json(in.rest());
  // Text that is not JSON gives nothing to normalise, so the run ends without a check.
  if (!value) return 0;
  // Unwrapped, the value may be of any kind, which tests the handling of a wrong outer shape.
  const Json input = wrap ? Json{{"commands", Json::array({*value})}} : *value;
  const Json doc = pc::kTemplateDocument.encode(pc::normalize_commands(input));
  check_document(doc);
  const Json want = expected_commands(input);
  FUZZ_CHECK(tarvo::fuzz::identical(doc["commands"], want),
             "normalised " << input.dump() << "\n  as " << doc["commands"].dump() << "\n  not " << want.dump());
  // The second pass gets the whole document, `version` included, and must return all of it
  // unchanged, not just the commands.
  const Json again = pc::kTemplateDocument.encode(pc::normalize_commands(doc));
  FUZZ_CHECK(tarvo::fuzz::identical(again, doc),
             "normalising twice changes " << doc.dump() << "\n  into " << again.dump());
  const Json answered = pc::kProjectCommandsDocument.encode(pc::with_exists(pc::normalize_commands(doc)));
  // Adding `exists` must set it to true here and leave the commands as they were.
  FUZZ_CHECK(answered["exists"] == true && answered["commands"] == doc["commands"], "with_exists");
  return 0;
}
