// The pipeline program check on arbitrary text. Every message is one of the
// check's own texts; an error and a program never come together; the first
// three refusals come alone; and a program, written as its `program.json`
// layout, checks again to the same program with no message at all. The
// accepted program holds what the text holds: its id, name, description,
// limits and each step equal the document's members (texts trimmed, by
// ICU's White_Space and U+FEFF, as the agent's check trims).
#include <regex>
#include <vector>

#include "fuzz_support.h"
#include "pipelines/schema.h"
#include "support/json.h"

namespace {

namespace pipelines = tarvo::pipelines;
using tarvo::fuzz::shown;

// The check's messages, as patterns ([\s\S] also takes line breaks, which a
// quoted value or key may hold).
const std::vector<std::regex>& known_messages() {
  // These fragments are joined into the patterns below. Each brings its own group, so an
  // alternation inside it does not split the pattern around it.
  static const std::string id = R"((id|steps\[\d+\]\.id))";
  static const std::string limit = R"((maxCycles|maxDurationSeconds|maxDelegations))";
  static const std::string step = R"(steps\[\d+\])";
  // The empty alternatives let one fragment cover a key at any of these depths: "" for the top
  // level, "limits.", "steps[3]." and "steps[3].onFailure.".
  static const std::string path = R"((|limits\.|steps\[\d+\]\.(|onFailure\.|onSuccess\.)))";
  // Built on the first call and kept, since the fuzzer calls the entry point many times and
  // compiling this many patterns is slow.
  static const std::vector<std::regex> patterns = [&] {
    // The patterns fix the wording, not the pairing of values: the one for the lower bounds takes
    // any of the three limit names with any of 1, 60 and 0. A message added to the check, or
    // reworded there, has to be changed here as well.
    const std::string texts[] = {
        "programa excede 524288 bytes",
        R"(JSON inválido: [\s\S]+ at line \d+ column \d+)",
        "o programa precisa ser um objeto JSON",
        R"(schemaVersion [\s\S]+ não suportado \(esperado 1\))",
        "campo obrigatório `(id|name|description|limits|steps)` ausente",
        id + " precisa ser texto",
        id + R"( “[\s\S]*” precisa ser um slug minúsculo \(a-z, 0-9, hífen; até 64 caracteres\))",
        id + " “(con|prn|aux|nul|com[1-9]|lpt[1-9])” é um nome reservado do sistema",
        "(name|description) precisa ser texto",
        "name não pode ser vazio",
        "(name excede 200|description excede 2000) caracteres",
        "limits precisa ser um objeto",
        "campo obrigatório `limits\\." + limit + "` ausente",
        "limits\\." + limit + " precisa ser um número inteiro",
        "limits\\." + limit + " precisa ser no mínimo (1|60|0)",
        "limits\\." + limit + R"( \(\d+\) excede o teto do Roro Zedevi \((8|7200|2)\))",
        "steps precisa ser uma lista",
        "steps precisa ter ao menos um step",
        "steps excede o máximo de 50 steps",
        step + " precisa ser um objeto",
        "campo obrigatório `" + step + R"(\.(id|promptTemplate|onFailure\.branchTo)` ausente)",
        step + R"(\.id “[a-z0-9-]+” duplicado \(já usado em steps\[\d+\]\))",
        step + R"(\.promptTemplate (precisa ser texto|não pode ser vazio|excede 8000 caracteres))",
        step + R"(\.promptTemplate usa a variável desconhecida \{\{[A-Za-z][A-Za-z0-9_]*\}\} )"
               R"(\(permitidas: objective, programName, stepId, previousStepId, previousOutcome\))",
        step + R"(\.validators (precisa ser uma lista de comandos|aceita no máximo 5 comandos|)"
               R"(aceita apenas comandos em texto))",
        step + R"(\.validators inválidos: [\s\S]+)",
        step + R"(\.(onFailure|onSuccess) precisa ser um objeto)",
        step + R"(\.onFailure\.branchTo precisa ser texto)",
        step + R"(\.onSuccess\.end precisa ser true quando onSuccess é informado)",
        step + R"(\.onFailure\.branchTo aponta para o step inexistente “[\s\S]*”)",
        step + R"(\.onFailure\.branchTo precisa apontar para um step posterior \(“[\s\S]+” criaria um ciclo; )"
               R"(repetição é papel do goal de cada step\))",
        "campo executável `" + path +
            "(run|shell|command|commands|exec|script|scripts|hook|hooks|task|tasks|uses|env)` ignorado: "
            "importar um programa nunca executa comandos, hooks ou tarefas",
        "campo desconhecido `" + path + R"([\s\S]*` ignorado)",
    };
    std::vector<std::regex> out;
    // `optimize` accepts slower construction in return for faster matching, which suits patterns
    // built once and used on each message.
    for (const auto& text : texts) out.emplace_back(text, std::regex::ECMAScript | std::regex::optimize);
    return out;
  }();
  return patterns;
}

// `regex_match` must cover the whole message, so known wording with extra text before or after it
// still counts as unknown.
bool known(const std::string& message) {
  for (const auto& pattern : known_messages()) {
    if (std::regex_match(message, pattern)) return true;
  }
  return false;
}

// These refusals leave no object whose members could be examined, so no other message can go with
// them. The JSON one is compared by its start, because the rest depends on the text.
bool alone(const std::string& message) {
  return message == "programa excede 524288 bytes" || message == "o programa precisa ser um objeto JSON" ||
         message.starts_with("JSON inválido: ");
}

// A missing key gives a reference to one shared null value, which outlives the call. Lookups can
// therefore be nested, as in `at(at(given, "onFailure"), "branchTo")`, and a null never equals a
// text, so a missing member shows up as a mismatch.
const tarvo::Json& at(const tarvo::Json& object, const char* key) {
  static const tarvo::Json kMissing;
  return object.contains(key) ? object[key] : kMissing;
}

// Repeats until a round changes nothing, because spaces and U+FEFF may alternate. With U+FEFF,
// space, U+FEFF, "a", the first round removes the outer mark, the second the space and the inner
// mark, and "a" is left. The value must be a string: `get` throws on any other kind.
std::string trimmed(const tarvo::Json& value) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::string text = value.get<std::string>();
  for (std::string last; last != text;) {
    last = text;
    text = tarvo::fuzz::icu_trim(text);
    while (text.starts_with(kBom)) text.erase(0, kBom.size());
    while (text.ends_with(kBom)) text.erase(text.size() - kBom.size());
  }
  return text;
}

// A limit as the document writes it ("-0" may read as a float zero).
int64_t whole(const tarvo::Json& value) {
  // A "-0" read as a float is -0.0, which the cast turns into 0, so it equals a limit of 0. A
  // missing limit arrives as null, on which `get<double>` throws.
  return value.is_number_integer() ? value.get<int64_t>() : static_cast<int64_t>(value.get<double>());
}

// Parses the text again on its own and compares the accepted program with that document, so a
// member that the check misread or swapped is noticed even when the program looks valid by itself.
void check_members(std::string_view text, const pipelines::PipelineProgram& program) {
  const auto doc = tarvo::json::parse_json(text);
  FUZZ_CHECK(doc && doc->is_object(), "accepted a text that is no object: " << shown(text));
  const std::string shown_program = shown(pipelines::program_json(program));
  // The id is compared exactly as written, with no trimming, while name and description are
  // trimmed first. A document without a description must give an empty one.
  FUZZ_CHECK(tarvo::Json(program.id) == at(*doc, "id") && program.name == trimmed(at(*doc, "name")) &&
                 program.description == (doc->contains("description") ? trimmed(at(*doc, "description")) : ""),
             "id, name or description of " << shown(text) << " read as " << shown_program);
  const tarvo::Json& limits = at(*doc, "limits");
  FUZZ_CHECK(program.limits.max_cycles == whole(at(limits, "maxCycles")) &&
                 program.limits.max_duration_seconds == whole(at(limits, "maxDurationSeconds")) &&
                 program.limits.max_delegations == whole(at(limits, "maxDelegations")),
             "limits of " << shown(text) << " read as " << shown_program);
  const tarvo::Json& steps = at(*doc, "steps");
  // The counts must agree before the loop, which uses the document's count to index
  // `program.steps`.
  FUZZ_CHECK(program.steps.size() == steps.size(), "steps of " << shown(text) << " read as " << shown_program);
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& step = program.steps[i];
    const tarvo::Json& given = steps[i];
    // `onFailure` must agree in presence and, when there, in its target. `onSuccess` is compared
    // by presence alone. The test of `step.on_failure` comes before the use of `branch_to`, since
    // the optional may be empty.
    const bool same = tarvo::Json(step.id) == at(given, "id") && step.prompt_template == trimmed(at(given, "promptTemplate")) &&
                      step.on_failure.has_value() == given.contains("onFailure") &&
                      (!step.on_failure || tarvo::Json(step.on_failure->branch_to) == at(at(given, "onFailure"), "branchTo")) &&
                      step.on_success.has_value() == given.contains("onSuccess");
    FUZZ_CHECK(same, "step " << i << " of " << shown(text) << " read as " << shown_program);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = pipelines::validate_program_schema(text);
  // Having a program and having no errors must be the same thing. Warnings are left out, as they
  // may come with either result.
  FUZZ_CHECK(result.program.has_value() == result.errors.empty(), "program and errors of " << shown(text));
  for (const auto& list : {result.errors, result.warnings}) {
    for (const auto& message : list) FUZZ_CHECK(known(message), "unknown message " << shown(message));
  }
  for (const auto& message : result.errors) {
    // Even a warning beside one of these refusals fails, not just a second error.
    if (alone(message)) FUZZ_CHECK(result.errors.size() == 1 && result.warnings.empty(), "not alone: " << shown(text));
  }
  if (result.program) {
    check_members(text, *result.program);
    // The first text may have brought warnings, for instance for an unknown key, but its written
    // form must bring none. Comparing the second writing with the first shows that nothing is lost
    // or altered on the way through the text.
    const std::string written = pipelines::program_json(*result.program);
    const auto again = pipelines::validate_program_schema(written);
    FUZZ_CHECK(again.program && again.warnings.empty(), "written program refused: " << shown(written));
    FUZZ_CHECK(pipelines::program_json(*again.program) == written, "written program changed: " << shown(written));
  }
  return 0;
}
