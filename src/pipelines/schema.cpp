/*
 * Turns a program text into a normalised PipelineProgram or a list of what is wrong with it.
 * validate_program_schema refuses an oversized text, parses it and hands both forms to a Checker:
 * the document shows the structure, the text how numbers were written. The check methods share one
 * result, add errors and warnings to it and mostly carry on, so one pass can report many problems.
 * Branch targets are settled after the step loop, and the program is released if the error list is
 * then still empty. program_to_json goes the other way, from program to document.
 */
#include "pipelines/schema.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "pipelines/number_text.h"
#include "pipelines/step_validators.h"
#include "pipelines/white_space.h"
#include "support/text.h"

namespace tarvo::pipelines {

namespace {

// These text limits count characters after trimming, not bytes; kShownChars bounds how much of a
// refused id or unknown branch target a message quotes.
constexpr size_t kMaxNameChars = 200;
constexpr size_t kMaxDescriptionChars = 2000;
constexpr size_t kMaxTemplateChars = 8000;
constexpr size_t kMaxSteps = 50;
constexpr size_t kShownChars = 80;

// Device names that Windows reserves. Lower case is enough because check_id looks here after the
// slug rule has refused capitals. The whole id must match: "con" is refused, "con-1" passes.
constexpr std::string_view kReservedIds[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4",
                                             "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3",
                                             "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
// Being listed here changes only the wording of the warning; such a key is ignored like any
// unknown one.
constexpr std::string_view kExecutableKeys[] = {"run",  "shell", "command", "commands", "exec", "script", "scripts",
                                                "hook", "hooks", "task",    "tasks",    "uses", "env"};
constexpr std::string_view kProgramKeys[] = {"schemaVersion", "id", "name", "description", "limits", "steps"};
// "validators" is not listed, so it draws a warning as an unknown key even though check_steps also
// checks its contents.
constexpr std::string_view kStepKeys[] = {"id", "promptTemplate", "onFailure", "onSuccess"};

// Texts here come from the JSON reader, which only yields UTF-8: counting
// the bytes that start a character counts the characters.
size_t chars_in(std::string_view utf8) {
  // Continuation bytes have the form 10xxxxxx and are left out, so "é", stored as C3 A9, counts as
  // 1.
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// trim_space, without its walk when both ends are ASCII characters that
// are no white space (a long template usually is).
std::string trim_text(std::string_view text) {
  // Bytes from 0x80 up are not plain, since they may belong to white space outside ASCII such as
  // U+00A0 (C2 A0); such ends are left to trim_space.
  const auto plain = [](unsigned char c) { return c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D); };
  // The empty test comes first because front() and back() need at least one byte.
  if (!text.empty() && plain(text.front()) && plain(text.back())) return std::string(text);
  return trim_space(text);
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The end of the placeholder written at `at` ("{{", space, a name, space,
// "}}"), with its name, or 0.
size_t placeholder_at(std::string_view text, size_t at, std::string& name) {
  // `name` is written only on success. 0 can stand for no match because the shortest placeholder,
  // "{{a}}", ends five bytes after `at`. For "{{ goal }}" with `at` 0, start is 3, end is 7 and
  // close is 8, so 10 is returned.
  if (text.substr(at, 2) != "{{") return 0;
  const size_t start = skip_space(text, at + 2);
  if (start >= text.size() || !ascii_letter(text[start])) return 0;
  size_t end = start + 1;
  while (end < text.size() && (ascii_letter(text[end]) || (text[end] >= '0' && text[end] <= '9') || text[end] == '_')) {
    ++end;
  }
  const size_t close = skip_space(text, end);
  if (text.substr(close, 2) != "}}") return 0;
  name = std::string(text.substr(start, end - start));
  return close + 2;
}

// N is deduced from the array, so a list can grow without a count to update. The match is exact
// and case-sensitive.
template <size_t N>
bool one_of(const std::string_view (&set)[N], std::string_view key) {
  return std::find(std::begin(set), std::end(set), key) != std::end(set);
}

bool slug_edge(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// An object's keys in ascending byte order (std::string compares bytes as
// unsigned). The reader has already kept only the last of repeated keys.
std::vector<std::string> sorted_keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The pointer refers into `object` and holds only while that stays alive and unchanged. Null means
// the key is absent; a JSON null yields a pointer, so an "id" of null is reported as not being
// text, not as missing.
const Json* member(const Json& object, std::string_view key) {
  auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

// A pending onFailure branch, checked once every step id is known.
struct Branch {
  // Position of the step that branches; the target must stand at a greater one.
  size_t index;
  std::string label;
  std::string target;
};

// Serves one document, since run moves the result out. An entry in out_.errors is what withholds
// the program, so a check that refuses something must call error() and not merely return nothing.
class Checker {
 public:
  // `text` must already have parsed and must be the text that run's `doc` came from, or numbers_
  // would describe other numbers.
  explicit Checker(std::string_view text) : numbers_(number_texts_near_top(text)) {}

  ProgramSchemaResult run(const Json& doc);

 private:
  std::map<NumberPath, std::string> numbers_;
  ProgramSchemaResult out_;

  void error(std::string text) { out_.errors.push_back(std::move(text)); }

  // `path` brings its own trailing dot, as in "limits." or "steps[2].", and is empty at the top
  // level.
  void ignored_key_warning(std::string_view path, std::string_view key) {
    const std::string where = std::string(path) + std::string(key);
    if (one_of(kExecutableKeys, key)) {
      out_.warnings.push_back("campo executável `" + where +
                              "` ignorado: importar um programa nunca executa comandos, hooks ou tarefas");
    } else {
      out_.warnings.push_back("campo desconhecido `" + where + "` ignorado");
    }
  }

  template <size_t N>
  void warn_unknown(const Json& object, const std::string_view (&known)[N], std::string_view path) {
    for (const auto& key : sorted_keys(object)) {
      if (!one_of(known, key)) ignored_key_warning(path, key);
    }
  }

  std::optional<std::string> check_id(const Json* value, std::string_view label);
  std::optional<std::string> check_text(const Json* value, std::string_view label, size_t max, bool required);
  std::optional<int64_t> check_limit(const Json& value, std::string_view key, int64_t min, int64_t ceiling);
  std::optional<PipelineLimits> check_limits(const Json& limits);
  void check_schema_version(const Json& value);
  void check_template(const Json* value, const std::string& label, PipelineStep& step);
  void check_on_failure(const Json& value, const std::string& label, size_t index, PipelineStep& step,
                        std::vector<Branch>& branches);
  void check_on_success(const Json& value, const std::string& label, PipelineStep& step);
  std::vector<PipelineStep> check_steps(const Json& steps);
};

// Each refusal adds one error before returning nothing, so the caller has nothing more to report.
std::optional<std::string> Checker::check_id(const Json* value, std::string_view label) {
  if (!value || !value->is_string()) {
    error(std::string(label) + " precisa ser texto");
    return std::nullopt;
  }
  const auto& id = value->get_ref<const std::string&>();
  if (!is_program_slug(id)) {
    // A refused id can be very long, so the quote is cut. The messages further down show the id
    // whole, because a slug has at most 64 bytes.
    error(std::string(label) + " “" + text::take_chars(id, kShownChars) +
          "” precisa ser um slug minúsculo (a-z, 0-9, hífen; até 64 caracteres)");
    return std::nullopt;
  }
  if (one_of(kReservedIds, id)) {
    error(std::string(label) + " “" + id + "” é um nome reservado do sistema");
    return std::nullopt;
  }
  return id;
}

// The limit applies to the trimmed text, so surrounding white space does not count against it.
// With `required` false, an absent value and a blank one both give an empty string, but a value of
// another type is still an error.
std::optional<std::string> Checker::check_text(const Json* value, std::string_view label, size_t max,
                                               bool required) {
  if (!value && !required) return std::string();
  if (!value || !value->is_string()) {
    error(std::string(label) + " precisa ser texto");
    return std::nullopt;
  }
  std::string trimmed = trim_text(value->get_ref<const std::string&>());
  if (trimmed.empty() && required) {
    error(std::string(label) + " não pode ser vazio");
    return std::nullopt;
  }
  if (chars_in(trimmed) > max) {
    error(std::string(label) + " excede " + std::to_string(max) + " caracteres");
    return std::nullopt;
  }
  return trimmed;
}

// Judged on the number as written: "6.0" and "1e1" are no integers, "-0"
// is zero, and a magnitude beyond a signed 64-bit number is refused.
std::optional<int64_t> Checker::check_limit(const Json& value, std::string_view key, int64_t min, int64_t ceiling) {
  std::optional<int64_t> whole;
  // The type is tested first because numbers_ may hold a stale entry: if "maxCycles" is given as 5
  // and then again as "x", the document keeps the text while numbers_ still has "5".
  if (value.is_number()) {
    auto written = numbers_.find({"limits", std::string(key)});
    if (written != numbers_.end() && written->second.find_first_of(".eE") == std::string::npos) {
      const std::string& digits = written->second;
      int64_t parsed = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
      // The whole text must be consumed without an error. "12" gives 12; "9223372036854775808" is
      // one past the largest value, so `whole` stays empty and the number is reported as no
      // integer.
      if (ec == std::errc() && end == digits.data() + digits.size()) whole = parsed;
    }
  }
  if (!whole) {
    error("limits." + std::string(key) + " precisa ser um número inteiro");
    return std::nullopt;
  }
  // Both bounds are inclusive: with 1 and 8, the values 1 and 8 pass while 0 and 9 are refused.
  if (*whole < min) {
    error("limits." + std::string(key) + " precisa ser no mínimo " + std::to_string(min));
    return std::nullopt;
  }
  if (*whole > ceiling) {
    error("limits." + std::string(key) + " (" + std::to_string(*whole) + ") excede o teto do Roro Zedevi (" +
          std::to_string(ceiling) + ")");
    return std::nullopt;
  }
  return whole;
}

std::optional<PipelineLimits> Checker::check_limits(const Json& limits) {
  if (!limits.is_object()) {
    error("limits precisa ser um objeto");
    return std::nullopt;
  }
  constexpr std::string_view kLimitKeys[] = {"maxCycles", "maxDurationSeconds", "maxDelegations"};
  warn_unknown(limits, kLimitKeys, "limits.");
  // Every missing key is reported before giving up, and no range is checked until all three are
  // present; the dereferences below rely on that.
  bool complete = true;
  for (auto key : kLimitKeys) {
    if (!member(limits, key)) {
      error("campo obrigatório `limits." + std::string(key) + "` ausente");
      complete = false;
    }
  }
  if (!complete) return std::nullopt;
  // The three results are gathered before any is tested, so each bad limit gets its message: 9
  // cycles and 30 seconds give two errors, where a chained condition would stop at the first.
  const auto cycles = check_limit(*member(limits, "maxCycles"), "maxCycles", 1, 8);
  const auto seconds = check_limit(*member(limits, "maxDurationSeconds"), "maxDurationSeconds", 60, 7200);
  const auto delegations = check_limit(*member(limits, "maxDelegations"), "maxDelegations", 0, 2);
  if (!cycles || !seconds || !delegations) return std::nullopt;
  return PipelineLimits{*cycles, *seconds, *delegations};
}

// Compares the written text, so 1.0 and 1e0 are refused although they equal 1, and so is the JSON
// text "1", which is no number.
void Checker::check_schema_version(const Json& value) {
  std::string written;
  if (value.is_number()) {
    auto found = numbers_.find({"schemaVersion"});
    written = found != numbers_.end() ? found->second : json::dump_compact(value);
    if (written == "1") return;
  } else {
    written = json::dump_compact(value);
  }
  error("schemaVersion " + written + " não suportado (esperado 1)");
}

void Checker::check_template(const Json* value, const std::string& label, PipelineStep& step) {
  const std::string field = label + ".promptTemplate";
  if (!value) return error("campo obrigatório `" + field + "` ausente");
  if (!value->is_string()) return error(field + " precisa ser texto");
  std::string trimmed = trim_text(value->get_ref<const std::string&>());
  if (trimmed.empty()) return error(field + " não pode ser vazio");
  if (chars_in(trimmed) > kMaxTemplateChars) {
    return error(field + " excede " + std::to_string(kMaxTemplateChars) + " caracteres");
  }
  // An unknown name does not end the loop, so each appearance is reported. The template is stored
  // even then; the recorded error keeps the program from being released.
  for (const auto& name : template_placeholders(trimmed)) {
    if (one_of(kTemplateVariables, name)) continue;
    error(field + " usa a variável desconhecida {{" + name +
          "}} (permitidas: objective, programName, stepId, previousStepId, previousOutcome)");
  }
  step.prompt_template = std::move(trimmed);
}

// Checks the shape only. The target may name a step the loop has not reached yet, so it is queued
// in `branches` with the label and index that its later check needs.
void Checker::check_on_failure(const Json& value, const std::string& label, size_t index, PipelineStep& step,
                               std::vector<Branch>& branches) {
  if (!value.is_object()) return error(label + ".onFailure precisa ser um objeto");
  constexpr std::string_view kKeys[] = {"branchTo"};
  warn_unknown(value, kKeys, label + ".onFailure.");
  const Json* target = member(value, "branchTo");
  if (!target) return error("campo obrigatório `" + label + ".onFailure.branchTo` ausente");
  if (!target->is_string()) return error(label + ".onFailure.branchTo precisa ser texto");
  step.on_failure = PipelineStepOnFailure{target->get<std::string>()};
  branches.push_back({index, label, step.on_failure->branch_to});
}

void Checker::check_on_success(const Json& value, const std::string& label, PipelineStep& step) {
  if (!value.is_object()) return error(label + ".onSuccess precisa ser um objeto");
  constexpr std::string_view kKeys[] = {"end"};
  warn_unknown(value, kKeys, label + ".onSuccess.");
  const Json* end = member(value, "end");
  // An "end" of false is refused, so a present on_success can rely on its default of true.
  if (!end || !end->is_boolean() || !end->get<bool>()) {
    return error(label + ".onSuccess.end precisa ser true quando onSuccess é informado");
  }
  step.on_success = PipelineStepOnSuccess{};
}

// Goes through the steps once, collecting ids and branches, then settles the branches. A fault in
// one step does not keep the next from being checked. If no error was added, the result has one
// entry per element, in the same order.
std::vector<PipelineStep> Checker::check_steps(const Json& steps) {
  std::vector<PipelineStep> out;
  // The comma runs error() first and then yields `out`, which is still empty here.
  if (!steps.is_array()) return error("steps precisa ser uma lista"), out;
  if (steps.empty()) return error("steps precisa ter ao menos um step"), out;
  if (steps.size() > kMaxSteps) return error("steps excede o máximo de 50 steps"), out;
  std::map<std::string, size_t> recorded;
  std::vector<Branch> branches;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Json& element = steps[i];
    const std::string label = "steps[" + std::to_string(i) + "]";
    if (!element.is_object()) {
      error(label + " precisa ser um objeto");
      continue;
    }
    warn_unknown(element, kStepKeys, label + ".");
    PipelineStep step;
    const Json* id_value = member(element, "id");
    std::optional<std::string> id;
    if (id_value) id = check_id(id_value, label + ".id");
    else error("campo obrigatório `" + label + ".id` ausente");
    if (id) {
      // emplace keeps the first position of a repeated id. With ids "a", "b", "a", the third call
      // inserts nothing, and at->second is 0, so the message points to steps[0].
      auto [at, fresh] = recorded.emplace(*id, i);
      if (!fresh) error(label + ".id “" + *id + "” duplicado (já usado em steps[" + std::to_string(at->second) + "])");
      step.id = *id;
    }
    check_template(member(element, "promptTemplate"), label, step);
    if (const Json* validators = member(element, "validators")) {
      if (auto why = step_validators_problem(*validators)) error(label + ".validators" + *why);
    }
    if (const Json* failure = member(element, "onFailure")) check_on_failure(*failure, label, i, step, branches);
    if (const Json* success = member(element, "onSuccess")) check_on_success(*success, label, step);
    // A step without a usable id has already added an error, so no accepted program lacks it. The
    // move leaves `step` unspecified, so this stays last in the loop body.
    if (id) out.push_back(std::move(step));
  }
  // Runs after the loop because a valid target lies further down. A branch from step 0 to step 2
  // passes; one from step 1 to itself has 1 <= 1 and is refused. An id that check_id refused is
  // not in `recorded`, so a branch to it counts as nonexistent.
  for (const auto& branch : branches) {
    auto found = recorded.find(branch.target);
    if (found == recorded.end()) {
      error(branch.label + ".onFailure.branchTo aponta para o step inexistente “" +
            text::take_chars(branch.target, kShownChars) + "”");
    } else if (found->second <= branch.index) {
      error(branch.label + ".onFailure.branchTo precisa apontar para um step posterior (“" + branch.target +
            "” criaria um ciclo; repetição é papel do goal de cada step)");
    }
  }
  return out;
}

ProgramSchemaResult Checker::run(const Json& doc) {
  warn_unknown(doc, kProgramKeys, "");
  // A missing schemaVersion is accepted. The program carries its default version either way, since
  // a given one must be 1.
  if (const Json* version = member(doc, "schemaVersion")) check_schema_version(*version);
  for (auto key : {"id", "name", "description", "limits", "steps"}) {
    if (!member(doc, key)) error("campo obrigatório `" + std::string(key) + "` ausente");
  }
  PipelineProgram program;
  // A missing field is said once, above.
  const Json* id_value = member(doc, "id");
  const Json* name_value = member(doc, "name");
  const auto id = id_value ? check_id(id_value, "id") : std::nullopt;
  const auto name = name_value ? check_text(name_value, "name", kMaxNameChars, true) : std::nullopt;
  // Needs no null guard: an absent description gives an empty string without a second message, and
  // the error added above still withholds the program.
  const auto description = check_text(member(doc, "description"), "description", kMaxDescriptionChars, false);
  std::optional<PipelineLimits> limits;
  if (const Json* value = member(doc, "limits")) limits = check_limits(*value);
  if (const Json* value = member(doc, "steps")) program.steps = check_steps(*value);
  // The optionals alone would not do, because faults in the version, the steps or a template show
  // only in the error list.
  if (out_.errors.empty() && id && name && description && limits) {
    program.id = *id;
    program.name = *name;
    program.description = *description;
    program.limits = *limits;
    out_.program = std::move(program);
  }
  return std::move(out_);
}

}  // namespace

bool is_program_slug(std::string_view id) {
  // The empty test guards front() and back(). Bytes and characters agree for any id that passes,
  // as only ASCII is allowed; "a--b" passes, "-a" does not.
  if (id.empty() || id.size() > 64 || !slug_edge(id.front()) || !slug_edge(id.back())) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return slug_edge(c) || c == '-'; });
}

std::vector<std::string> template_placeholders(std::string_view text) {
  std::vector<std::string> names;
  std::string name;
  size_t i = 0;
  // Written with i + 1 because size() - 1 would wrap round on an empty text.
  while (i + 1 < text.size()) {
    const size_t end = placeholder_at(text, i, name);
    if (end == 0) {
      // Advances by one byte, not two: in "{{{goal}}}" the try at 0 fails on the third brace, and
      // the try at 1 matches and returns 9.
      ++i;
      continue;
    }
    names.push_back(name);
    i = end;
  }
  return names;
}

ProgramSchemaResult validate_program_schema(std::string_view text) {
  ProgramSchemaResult result;
  // Tested before parsing, so an oversized text costs no parse; exactly 524288 bytes still passes.
  if (text.size() > kMaxProgramBytes) {
    result.errors.push_back("programa excede 524288 bytes");
    return result;
  }
  auto doc = json::parse_json(text);
  if (!doc) {
    result.errors.push_back("JSON inválido: " + doc.error());
    return result;
  }
  // Checker looks members up by key from the start, so anything but an object has to stop here.
  if (!doc->is_object()) {
    result.errors.push_back("o programa precisa ser um objeto JSON");
    return result;
  }
  return Checker(text).run(*doc);
}

Json program_to_json(const PipelineProgram& program) {
  // Starts as an array so that a program without steps, such as a default-built one, gives [] and
  // not null.
  Json steps = Json::array();
  for (const auto& step : program.steps) {
    Json item = {{"id", step.id}, {"promptTemplate", step.prompt_template}};
    // An unset branch leaves its key out; a null in its place would be refused by validation as no
    // object.
    if (step.on_failure) item["onFailure"] = Json{{"branchTo", step.on_failure->branch_to}};
    if (step.on_success) item["onSuccess"] = Json{{"end", step.on_success->end}};
    steps.push_back(std::move(item));
  }
  return Json{{"schemaVersion", program.schema_version},
              {"id", program.id},
              {"name", program.name},
              {"description", program.description},
              {"limits",
               {{"maxCycles", program.limits.max_cycles},
                {"maxDurationSeconds", program.limits.max_duration_seconds},
                {"maxDelegations", program.limits.max_delegations}}},
              {"steps", std::move(steps)}};
}

std::string program_json(const PipelineProgram& program) { return json::dump_pretty(program_to_json(program)); }

}  // namespace tarvo::pipelines
