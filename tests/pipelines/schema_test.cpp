// The program check: every message in its order, the normalised program and
// its written layout.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pipelines/schema.h"
#include "support/fs.h"
#include "support/json.h"
#include "testlib/test_env.h"

namespace tarvo::pipelines {
namespace {

using Texts = std::vector<std::string>;

// A valid program with `edit` applied to its document.
std::string program_with(const std::function<void(Json&)>& edit = {}) {
  // The document leaves out schemaVersion, which the check accepts, and pads the name with spaces.
  // Everything else is valid, so an error in a test that uses it comes from that test's edit.
  Json doc = {{"id", "review-flow"},
              {"name", " Revisão "},
              {"description", "Dois passos"},
              {"limits", {{"maxCycles", 3}, {"maxDurationSeconds", 600}, {"maxDelegations", 1}}},
              {"steps",
               {{{"id", "plan"}, {"promptTemplate", "Planeje {{ objective }}"}},
                {{"id", "build"}, {"promptTemplate", "Faça {{stepId}}"}}}}};
  if (edit) edit(doc);
  return json::dump_compact(doc);
}

// These refusals end the check before a field is looked at, so there is one error, no warning and
// no program. The oversized text is nothing but spaces and still gets the size message, which
// shows that the length is tested before the text is parsed.
TEST(ProgramSchema, RefusalsBeforeTheFieldsGiveOneErrorAlone) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"[1]", "o programa precisa ser um objeto JSON"},
      {"\"x\"", "o programa precisa ser um objeto JSON"},
      {"{", "JSON inválido: EOF while parsing an object at line 1 column 1"},
      {std::string(kMaxProgramBytes + 1, ' '), "programa excede 524288 bytes"},
  };
  for (const auto& c : cases) {
    const auto result = validate_program_schema(c.text);
    EXPECT_EQ(result.errors, Texts{c.error}) << c.text.substr(0, 20);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_FALSE(result.program);
  }
  // Exactly the limit is read (and found to be no object).
  std::string at_limit(kMaxProgramBytes - 2, ' ');
  // The two brackets replace the two bytes left out above, so the text has 524288 bytes again. One
  // byte more would bring the size message instead.
  at_limit = "[" + at_limit + "]";
  EXPECT_EQ(validate_program_schema(at_limit).errors, Texts{"o programa precisa ser um objeto JSON"});
}

// The messages come in the order of the fields in the layout, not sorted. A missing limits or
// steps is reported once, without messages for the fields inside it, and a missing schemaVersion
// is no error.
TEST(ProgramSchema, AnEmptyObjectListsEachMissingFieldOnce) {
  EXPECT_EQ(validate_program_schema("{}").errors,
            (Texts{"campo obrigatório `id` ausente", "campo obrigatório `name` ausente",
                   "campo obrigatório `description` ausente", "campo obrigatório `limits` ausente",
                   "campo obrigatório `steps` ausente"}));
}

// Each case makes one edit to a valid document and compares the whole list of errors, so an
// additional message fails the case just as a missing one does.
TEST(ProgramSchema, FieldMessages) {
  struct Case {
    const char* what;
    std::function<void(Json&)> edit;
    Texts errors;
  };
  // The returned edit runs long after this call has ended, so it captures key and value by copy;
  // references to the parameters would dangle.
  const auto limit = [](const char* key, Json value) { return [=](Json& d) { d["limits"][key] = value; }; };
  // Lengths are tested one past the limit: 201 for a name, 2001 for a description, 8001 for a
  // template. The huge maxCycles is 2^63, one more than a signed 64-bit integer holds, and is
  // refused as no integer rather than as over the ceiling. The 51 steps are all numbers, yet only
  // the count is reported, so an overlong list is not examined step by step. The unknown variable
  // is reported once per use, while {{ not name }} and {{1x}} are plain text because they are not
  // names.
  const Case cases[] = {
      {"maxCycles 9", limit("maxCycles", 9), {"limits.maxCycles (9) excede o teto do Roro Zedevi (8)"}},
      {"maxDelegations -1", limit("maxDelegations", -1), {"limits.maxDelegations precisa ser no mínimo 0"}},
      {"maxDurationSeconds text", limit("maxDurationSeconds", "60"),
       {"limits.maxDurationSeconds precisa ser um número inteiro"}},
      {"maxCycles true", limit("maxCycles", true), {"limits.maxCycles precisa ser um número inteiro"}},
      {"maxCycles huge", limit("maxCycles", 9223372036854775808ull), {"limits.maxCycles precisa ser um número inteiro"}},
      {"maxCycles missing", [](Json& d) { d["limits"].erase("maxCycles"); d["limits"]["maxDelegations"] = 9; },
       {"campo obrigatório `limits.maxCycles` ausente"}},
      {"limits list", [](Json& d) { d["limits"] = Json::array(); }, {"limits precisa ser um objeto"}},
      {"schemaVersion text", [](Json& d) { d["schemaVersion"] = "1"; }, {"schemaVersion \"1\" não suportado (esperado 1)"}},
      {"schemaVersion 2", [](Json& d) { d["schemaVersion"] = 2; }, {"schemaVersion 2 não suportado (esperado 1)"}},
      {"schemaVersion null", [](Json& d) { d["schemaVersion"] = nullptr; }, {"schemaVersion null não suportado (esperado 1)"}},
      {"name blank", [](Json& d) { d["name"] = " \u00a0"; }, {"name não pode ser vazio"}},
      {"name long", [](Json& d) { d["name"] = std::string(201, 'n'); }, {"name excede 200 caracteres"}},
      {"description long", [](Json& d) { d["description"] = std::string(2001, 'd'); }, {"description excede 2000 caracteres"}},
      {"description number", [](Json& d) { d["description"] = 5; }, {"description precisa ser texto"}},
      {"id upper", [](Json& d) { d["id"] = "Review"; },
       {"id “Review” precisa ser um slug minúsculo (a-z, 0-9, hífen; até 64 caracteres)"}},
      {"id reserved", [](Json& d) { d["id"] = "com1"; }, {"id “com1” é um nome reservado do sistema"}},
      {"steps object", [](Json& d) { d["steps"] = Json::object(); }, {"steps precisa ser uma lista"}},
      {"steps empty", [](Json& d) { d["steps"] = Json::array(); }, {"steps precisa ter ao menos um step"}},
      {"steps 51", [](Json& d) { d["steps"] = Json::array(); for (int i = 0; i < 51; ++i) d["steps"].push_back(5); },
       {"steps excede o máximo de 50 steps"}},
      {"step not object", [](Json& d) { d["steps"][1] = 5; }, {"steps[1] precisa ser um objeto"}},
      {"step without id", [](Json& d) { d["steps"][0].erase("id"); },
       {"campo obrigatório `steps[0].id` ausente"}},
      {"duplicate step", [](Json& d) { d["steps"][1]["id"] = "plan"; },
       {"steps[1].id “plan” duplicado (já usado em steps[0])"}},
      {"template missing", [](Json& d) { d["steps"][0].erase("promptTemplate"); },
       {"campo obrigatório `steps[0].promptTemplate` ausente"}},
      {"template blank", [](Json& d) { d["steps"][0]["promptTemplate"] = "  "; }, {"steps[0].promptTemplate não pode ser vazio"}},
      {"template long", [](Json& d) { d["steps"][0]["promptTemplate"] = std::string(8001, 'x'); },
       {"steps[0].promptTemplate excede 8000 caracteres"}},
      {"unknown placeholder", [](Json& d) { d["steps"][0]["promptTemplate"] = "{{goal}} e {{goal}} {{ not name }} {{1x}}"; },
       {"steps[0].promptTemplate usa a variável desconhecida {{goal}} (permitidas: objective, programName, stepId, "
        "previousStepId, previousOutcome)",
        "steps[0].promptTemplate usa a variável desconhecida {{goal}} (permitidas: objective, programName, stepId, "
        "previousStepId, previousOutcome)"}},
      {"branch to itself", [](Json& d) { d["steps"][1]["onFailure"] = {{"branchTo", "build"}}; },
       {"steps[1].onFailure.branchTo precisa apontar para um step posterior (“build” criaria um ciclo; repetição é "
        "papel do goal de cada step)"}},
      {"branch back", [](Json& d) { d["steps"][1]["onFailure"] = {{"branchTo", "plan"}}; },
       {"steps[1].onFailure.branchTo precisa apontar para um step posterior (“plan” criaria um ciclo; repetição é "
        "papel do goal de cada step)"}},
      {"branch nowhere", [](Json& d) { d["steps"][0]["onFailure"] = {{"branchTo", "gone"}}; },
       {"steps[0].onFailure.branchTo aponta para o step inexistente “gone”"}},
      {"branch missing", [](Json& d) { d["steps"][0]["onFailure"] = Json::object(); },
       {"campo obrigatório `steps[0].onFailure.branchTo` ausente"}},
      {"branch number", [](Json& d) { d["steps"][0]["onFailure"] = {{"branchTo", 1}}; },
       {"steps[0].onFailure.branchTo precisa ser texto"}},
      {"onFailure text", [](Json& d) { d["steps"][0]["onFailure"] = "build"; }, {"steps[0].onFailure precisa ser um objeto"}},
      {"onSuccess empty", [](Json& d) { d["steps"][0]["onSuccess"] = Json::object(); },
       {"steps[0].onSuccess.end precisa ser true quando onSuccess é informado"}},
      {"onSuccess 1", [](Json& d) { d["steps"][0]["onSuccess"] = {{"end", 1}}; },
       {"steps[0].onSuccess.end precisa ser true quando onSuccess é informado"}},
      {"onSuccess list", [](Json& d) { d["steps"][0]["onSuccess"] = Json::array(); }, {"steps[0].onSuccess precisa ser um objeto"}},
  };
  for (const auto& c : cases) {
    const auto result = validate_program_schema(program_with(c.edit));
    EXPECT_EQ(result.errors, c.errors) << c.what;
    // One error is enough to withhold the program; a partly valid one is not handed out.
    EXPECT_FALSE(result.program) << c.what;
  }
}

TEST(ProgramSchema, NumbersAreJudgedAndQuotedAsWritten) {
  const std::string base = program_with();
  // The edit is made on the text because a Json value would keep neither the spelling of a number
  // nor a repeated key. Only the first match is replaced, and from must occur in the base text:
  // otherwise find gives npos and replace throws std::out_of_range.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    text.replace(text.find(from), from.size(), to);
    return validate_program_schema(text);
  };
  EXPECT_EQ(with("\"maxCycles\":3", "\"maxCycles\":6.0").errors, Texts{"limits.maxCycles precisa ser um número inteiro"});
  EXPECT_EQ(with("\"maxCycles\":3", "\"maxCycles\":3e0").errors, Texts{"limits.maxCycles precisa ser um número inteiro"});
  // A written minus zero counts as the integer 0, which is the lowest value allowed for
  // maxDelegations, so it passes.
  EXPECT_EQ(with("\"maxDelegations\":1", "\"maxDelegations\":-0").program->limits.max_delegations, 0);
  EXPECT_EQ(with("{\"id\"", "{\"schemaVersion\":1.0,\"id\"").errors, Texts{"schemaVersion 1.0 não suportado (esperado 1)"});
  EXPECT_EQ(with("{\"id\"", "{\"schemaVersion\":1.50,\"id\"").errors, Texts{"schemaVersion 1.50 não suportado (esperado 1)"});
  EXPECT_TRUE(with("{\"id\"", "{\"schemaVersion\":1,\"id\"").program);
  // A repeated key counts with its last value, its text included.
  EXPECT_EQ(with("\"maxCycles\":3", "\"maxCycles\":3,\"maxCycles\":9").errors,
            Texts{"limits.maxCycles (9) excede o teto do Roro Zedevi (8)"});
  // The first value, 9.5, would be refused if it stood alone. It leaves no error behind, because
  // the later 2 replaces it before the limits are judged.
  EXPECT_TRUE(with("\"maxCycles\":3", "\"maxCycles\":9.5,\"maxCycles\":2").program);
}

TEST(ProgramSchema, IdsFollowTheSlugRule) {
  // The edges of the rule: one character, 64 characters, hyphens side by side inside, a digit
  // alone. com0 and com10 pass because the reserved names are matched whole, and com1 is one of
  // them.
  for (const std::string& good : std::vector<std::string>{"a", "a--b", std::string(64, 'x'), "com0", "com10", "9"}) {
    EXPECT_TRUE(validate_program_schema(program_with([&](Json& d) { d["id"] = good; })).program) << good;
  }
  // An id is not trimmed or lowered first, unlike the name, which is trimmed. So " a" and "aB" are
  // refused instead of being repaired.
  for (const std::string& bad : std::vector<std::string>{"-a", "a-", "aB", std::string(65, 'x'), "", " a", "a_b"}) {
    EXPECT_FALSE(validate_program_schema(program_with([&](Json& d) { d["id"] = bad; })).program) << bad;
  }
  // The message quotes at most 80 characters of the id, so a very long one cannot swell the text:
  // 100 letters go in and 80 come out.
  const auto shown = validate_program_schema(program_with([](Json& d) { d["id"] = std::string(100, 'X'); }));
  EXPECT_EQ(shown.errors, Texts{"id “" + std::string(80, 'X') +
                                "” precisa ser um slug minúsculo (a-z, 0-9, hífen; até 64 caracteres)"});
  EXPECT_EQ(validate_program_schema(program_with([](Json& d) { d["id"] = "nul"; })).errors,
            Texts{"id “nul” é um nome reservado do sistema"});
}

// The order holds within one object, not over the whole list: the unknown keys of the root come
// first, then those of limits, then those of the step, followed by its onFailure and its
// onSuccess. That is why limits.hooks stands after zeta.
TEST(ProgramSchema, WarningsFollowByteOrderAndNameTheirPath) {
  // The root keys are written as zeta, run, alpha so that source order and sorted order differ.
  // The description is empty, which is allowed, while an empty name is not.
  const std::string text = R"({"zeta":1,"run":2,"alpha":3,"id":"p","name":"P","description":"",
    "limits":{"maxCycles":1,"maxDurationSeconds":60,"maxDelegations":0,"hooks":[]},
    "steps":[{"id":"a","promptTemplate":"x","validators":["npm test"],"note":1,
              "onFailure":{"branchTo":"b","why":1},"onSuccess":{"end":true,"note":2}},
             {"id":"b","promptTemplate":"y"}]})";
  const auto result = validate_program_schema(text);
  EXPECT_TRUE(result.errors.empty());
  // run and hooks get the message for executable fields, but validators only the one for unknown
  // fields, although it holds a command. Both kinds are warnings and neither is carried over.
  EXPECT_EQ(result.warnings,
            (Texts{"campo desconhecido `alpha` ignorado",
                   "campo executável `run` ignorado: importar um programa nunca executa comandos, hooks ou tarefas",
                   "campo desconhecido `zeta` ignorado",
                   "campo executável `limits.hooks` ignorado: importar um programa nunca executa comandos, hooks ou "
                   "tarefas",
                   "campo desconhecido `steps[0].note` ignorado", "campo desconhecido `steps[0].validators` ignorado",
                   "campo desconhecido `steps[0].onFailure.why` ignorado",
                   "campo desconhecido `steps[0].onSuccess.note` ignorado"}));
  // Warnings do not block a program: it is still produced, without the fields they name.
  ASSERT_TRUE(result.program);
  EXPECT_EQ(program_json(*result.program).find("validators"), std::string::npos);
}

TEST(ProgramSchema, TheNormalisedProgramIsWrittenInItsFixedLayout) {
  // The keys are deliberately not in layout order and the texts carry outer spaces, so the
  // expected output shows both the reordering and the trimming. maxCycles is exactly at its
  // ceiling of 8, which is still allowed.
  const std::string text = R"({"steps":[{"promptTemplate":"  Olá {{objective}} ","id":"s1",
      "onSuccess":{"end":true},"onFailure":{"branchTo":"s2"}},{"id":"s2","promptTemplate":"b"}],
    "limits":{"maxDelegations":2,"maxDurationSeconds":7200,"maxCycles":8},
    "description":" d ","name":" Nome ","id":"prog"})";
  const auto result = validate_program_schema(text);
  // The message shows the first error, and the test for an empty list keeps a failure without
  // errors from indexing into nothing.
  ASSERT_TRUE(result.program) << (result.errors.empty() ? "" : result.errors[0]);
  // The comparison is byte for byte: two-space indentation, no line break at the end,
  // schemaVersion added although the input had none. The second step shows that absent branches
  // are left out rather than written as null.
  EXPECT_EQ(program_json(*result.program), R"({
  "schemaVersion": 1,
  "id": "prog",
  "name": "Nome",
  "description": "d",
  "limits": {
    "maxCycles": 8,
    "maxDurationSeconds": 7200,
    "maxDelegations": 2
  },
  "steps": [
    {
      "id": "s1",
      "promptTemplate": "Olá {{objective}}",
      "onFailure": {
        "branchTo": "s2"
      },
      "onSuccess": {
        "end": true
      }
    },
    {
      "id": "s2",
      "promptTemplate": "b"
    }
  ]
})");
  // The written program validates again to the same program.
  const auto again = validate_program_schema(program_json(*result.program));
  // This has to stop the test, because the next line dereferences the program.
  ASSERT_TRUE(again.program);
  EXPECT_EQ(program_json(*again.program), program_json(*result.program));
  // An empty list here means that the writer put out no key that the checker does not know.
  EXPECT_TRUE(again.warnings.empty());
}

// The scan gives the names in the order of the text and says nothing about whether they are
// permitted; the check of the steps does that.
TEST(ProgramSchema, PlaceholderScan) {
  struct Case {
    const char* text;
    Texts names;
  };
  // Braces that do not enclose a name are skipped without an error. In "{{ open {{goal}}" the
  // unclosed opening does not swallow the one after it, and in "{{{goal}}}" the extra brace does
  // not hide the name. The bytes C2 A0, EF BB BF and C2 85 are U+00A0, U+FEFF and U+0085, which
  // are trimmed around a name like spaces.
  const Case cases[] = {
      {"{{ objective }} {{stepId}}", {"objective", "stepId"}},
      {"{{a b}} {{1x}} {{}} {{x-y}}", {}},
      {"{{{goal}}}", {"goal"}},
      {"{{ open {{goal}}", {"goal"}},
      {"{{\xC2\xA0goal\xEF\xBB\xBF}} {{\xC2\x85x}}", {"goal", "x"}},
      {"{{\xE2\x80\x8Bgoal}}", {}},  // a zero-width space is no white space
      {"{{goal", {}},
      {"{{a_1}}{{b}}", {"a_1", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(template_placeholders(c.text), c.names) << c.text;
}

}  // namespace
}  // namespace tarvo::pipelines

namespace tarvo::pipelines {
namespace {

// The table shared with the agent-side twin: the native messages of each
// document (the twin's own, where they differ, under "script").
TEST(ProgramSchema, SharedTable) {
  const auto bytes = fs::read_capped(tarvo::testing::fixtures_dir() / "pipelines" / "schema_table.json", 1u << 30);
  ASSERT_TRUE(bytes) << bytes.error().text();
  const auto table = json::parse_json(*bytes);
  ASSERT_TRUE(table) << table.error();
  // A table that was emptied or cut short would let the loop below pass without testing much, so
  // at least 21 rows are required.
  ASSERT_GT(table->size(), 20u);
  for (const auto& row : *table) {
    const auto result = validate_program_schema(row["text"].get<std::string>());
    const auto name = row["name"].get<std::string>();
    // Turning the vector into a Json array compares every text and the order in one step, and a
    // failure prints both lists.
    EXPECT_EQ(Json(result.errors), row["errors"]) << name;
    EXPECT_EQ(Json(result.warnings), row["warnings"]) << name;
    // A program is present exactly when the row lists no errors; warnings play no part in it.
    EXPECT_EQ(result.program.has_value(), row["errors"].empty()) << name;
  }
}

}  // namespace
}  // namespace tarvo::pipelines
