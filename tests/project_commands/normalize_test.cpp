/*
 * Checks how a loosely written commands document is turned into the strict form that is stored.
 * Each input is parsed, passed through normalize_commands and encoded again, and the result is
 * compared as compact text or field by field. Bad entries are dropped and long texts are cut
 * without an error, so a test can see a refusal only as something missing from the output. The
 * tables cover the rules for commands and arguments, and the later tests cover the limits, the
 * outer shape and the stability of a second pass.
 */
#include "project_commands/normalize.h"

#include <gtest/gtest.h>

#include "support/text.h"

namespace tarvo::project_commands {
namespace {

// The document as the file holds it.
Json normal(const Json& input) { return kTemplateDocument.encode(normalize_commands(input)); }

// Only the commands array is returned, so the expected texts need not repeat the version.
// Comparing compact text also pins the order of the keys and the absence of extra ones.
std::string normalized(const Json& commands) {
  return json::dump_compact(normal(Json{{"commands", commands}})["commands"]);
}

// The result is dereferenced without a check, so text has to be valid JSON.
Json parsed(const char* text) { return *json::parse_json(text); }

TEST(NormalizeCommands, CommandRules) {
  struct Case {
    const char* what;
    const char* input;
    const char* output;
  };
  // The order of the steps shows in these cases. Names are lowered before their characters are
  // tested, so KELVIN SIGN passes as k. A name is claimed only by a command that is kept, so one
  // with a blank template leaves it free for the next. thinking is cut first and trimmed
  // afterwards, which leaves just "a" of the long spaced text. That literal with the KELVIN SIGN
  // is split because the e that follows would be read as part of the hexadecimal escape.
  const Case cases[] = {
      {"names are trimmed and lowered; the first of a name wins",
       R"([{"name":"  Revisar-Arquivo ","template":"t1"},{"name":"REVISAR-ARQUIVO","template":"t2"}])",
       R"([{"args":[],"description":"","name":"revisar-arquivo","template":"t1"}])"},
      {"names outside a-z 0-9 '-' or not beginning with a letter or digit",
       R"([{"name":"-abc","template":"t"},{"name":"a b","template":"t"},{"name":"ação","template":"t"},)"
       R"({"name":"","template":"t"},{"name":5,"template":"t"},{"template":"t"},{"name":"a_b","template":"t"}])",
       "[]"},
      {"lowering is full Unicode (KELVIN SIGN becomes k)",
       "[{\"name\":\"\xe2\x84\xaa"
       "elvin\",\"template\":\"t\"}]",
       R"([{"args":[],"description":"","name":"kelvin","template":"t"}])"},
      {"empty, blank, missing or non-text templates",
       R"([{"name":"a","template":""},{"name":"b","template":"  \n "},{"name":"c"},{"name":"d","template":7},)"
       R"({"name":"e","template":"  x  "}])",
       R"([{"args":[],"description":"","name":"e","template":"x"}])"},
      {"a dropped command does not claim its name", R"([{"name":"a","template":" "},{"name":"a","template":"kept"}])",
       R"([{"args":[],"description":"","name":"a","template":"kept"}])"},
      {"model only with a slash, thinking only when not empty, description trimmed, other keys dropped",
       R"([{"name":"m","template":"t","model":" gpt ","thinking":"","description":"  d  ","version":2,"x":1},)"
       R"({"name":"n","template":"t","model":" openai/gpt-5 ","thinking":"  high  ","description":5}])",
       R"([{"args":[],"description":"d","name":"m","template":"t"},)"
       R"({"args":[],"description":"","model":"openai/gpt-5","name":"n","template":"t","thinking":"high"}])"},
      {"a cut inside spaces is trimmed again",
       R"([{"name":"c","template":"t","thinking":"a                        b"}])",
       R"([{"args":[],"description":"","name":"c","template":"t","thinking":"a"}])"},
      {"entries that are not objects", R"([1,"x",null,[],{"name":"ok","template":"t","args":{"name":"x"}}])",
       R"([{"args":[],"description":"","name":"ok","template":"t"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalized(parsed(c.input)), c.output) << c.what;
}

TEST(NormalizeCommands, ArgumentRules) {
  struct Case {
    const char* what;
    const char* args;
    const char* output;
  };
  // An argument's name is trimmed but not lowered, so "Arquivo" is dropped where a command's name
  // would have been repaired. A choice without one usable option is dropped as a whole, while an
  // unknown type such as "Choice" falls back to text and loses its options. A blank default stays
  // as an empty text, which differs from null, where the key is left out.
  const Case cases[] = {
      {"argument names are not lowered; '_' may begin one; a digit may not; the first of a name wins",
       R"([{"name":"Arquivo"},{"name":"_a1"},{"name":"1a"},{"name":" x "},{"name":"x","label":"second"},)"
       R"({"name":"a-b"},{"name":5},7])",
       R"([{"label":"_a1","name":"_a1","required":false,"type":"text"},)"
       R"({"label":"x","name":"x","required":false,"type":"text"}])"},
      {"choices: options required, trimmed, blanks and non-texts skipped, repeats kept; types exact",
       R"([{"name":"a","type":"choice"},{"name":"b","type":"choice","options":["  ",5,""]},)"
       R"({"name":"c","type":"choice","options":[" p ","p",3,"q"]},{"name":"d","type":"Choice","options":["x"]},)"
       R"({"name":"e","type":"number","options":["x"]},{"name":"f","type":" text"}])",
       R"([{"label":"c","name":"c","options":["p","p","q"],"required":false,"type":"choice"},)"
       R"({"label":"d","name":"d","required":false,"type":"text"},)"
       R"({"label":"e","name":"e","required":false,"type":"number"},)"
       R"({"label":"f","name":"f","required":false,"type":"text"}])"},
      {"defaults: texts as given, other values as compact JSON, null left out, trimmed and kept when empty",
       R"([{"name":"a","default":3},{"name":"b","default":null},{"name":"c","default":"   "},)"
       R"({"name":"d","default":true},{"name":"e","default":{"z":1,"a":[1.5]}},{"name":"f","default":"  v  "}])",
       R"([{"default":"3","label":"a","name":"a","required":false,"type":"text"},)"
       R"({"label":"b","name":"b","required":false,"type":"text"},)"
       R"({"default":"","label":"c","name":"c","required":false,"type":"text"},)"
       R"({"default":"true","label":"d","name":"d","required":false,"type":"text"},)"
       R"({"default":"{\"a\":[1.5],\"z\":1}","label":"e","name":"e","required":false,"type":"text"},)"
       R"({"default":"v","label":"f","name":"f","required":false,"type":"text"}])"},
      {"labels fall back to the name; required only as a boolean",
       R"([{"name":"x","label":"  "},{"name":"y","label":" Why ","required":true,"extra":1},)"
       R"({"name":"z","required":"yes"}])",
       R"([{"label":"x","name":"x","required":false,"type":"text"},)"
       R"({"label":"Why","name":"y","required":true,"type":"text"},)"
       R"({"label":"z","name":"z","required":false,"type":"text"}])"},
  };
  for (const auto& c : cases) {
    // The command around the arguments is minimal and valid, so it is kept and [0] exists even
    // when every argument is dropped.
    const Json input = Json::array({Json{{"name", "cmd"}, {"template", "t"}, {"args", parsed(c.args)}}});
    EXPECT_EQ(json::dump_compact(normal(Json{{"commands", input}})["commands"][0]["args"]), c.output)
        << c.what;
  }
}

TEST(NormalizeCommands, CountsAndLengths) {
  auto arg = [](const std::string& name) { return Json{{"name", name}}; };
  auto command_with = [](Json args) { return Json{{"name", "c"}, {"template", "t"}, {"args", std::move(args)}}; };
  auto args_of = [](const Json& command) {
    return normal(Json{{"commands", Json::array({command})}})["commands"][0]["args"];
  };

  // Twelve valid arguments, a0 to a11, go in, and the first ten stay, so the last one is a9.
  Json twelve = Json::array();
  for (int i = 0; i < 12; ++i) twelve.push_back(arg("a" + std::to_string(i)));
  const Json ten = args_of(command_with(twelve));
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.back()["name"], "a9");

  // The first ten entries are counted before their names are judged. All ten are refused for their
  // upper-case letter, and the two good ones behind them are already cut off, so nothing remains.
  Json late = Json::array();
  for (int i = 0; i < 10; ++i) late.push_back(arg("Bad" + std::to_string(i)));
  late.push_back(arg("good"));
  late.push_back(arg("also_good"));
  EXPECT_EQ(args_of(command_with(late)), Json::array());

  Json options = Json::array();
  for (int i = 0; i < 25; ++i) options.push_back("o" + std::to_string(i) + std::string(90, 'x'));
  const Json choice = args_of(command_with(Json::array({{{"name", "c"}, {"type", "choice"}, {"options", options}}})));
  ASSERT_EQ(choice[0]["options"].size(), 20u);
  // The option has 3 + 90 = 93 characters and is cut to 80, which leaves "o19" and 77 of the x.
  EXPECT_EQ(choice[0]["options"][19], "o19" + std::string(77, 'x'));

  std::string e_acute;
  // The letter takes two bytes, so 250 of them are 500 bytes. The cut to 200 characters leaves 400
  // bytes; a limit counted in bytes would leave only half as many letters.
  for (int i = 0; i < 250; ++i) e_acute += "\xc3\xa9";
  const Json long_texts = Json::array({{{"name", std::string(50, 'n')},
                                        {"template", std::string(8005, 't')},
                                        {"description", e_acute},
                                        {"model", "p/" + std::string(300, 'm')},
                                        {"thinking", std::string(25, 'h')},
                                        {"args", Json::array({{{"name", std::string(33, 'a')}},
                                                              {{"name", std::string(32, 'b')},
                                                               {"label", std::string(70, 'l')},
                                                               {"default", std::string(210, 'd')}}})}}});
  const Json cut = normal(Json{{"commands", long_texts}})["commands"][0];
  EXPECT_EQ(cut["name"], std::string(40, 'n'));
  EXPECT_EQ(text::char_count(cut["template"].get<std::string>()), 8000u);
  EXPECT_EQ(cut["description"], e_acute.substr(0, 400));
  // The 302 characters are cut to 200. The slash is the second character and survives, so the
  // model still counts as valid.
  EXPECT_EQ(cut["model"].get<std::string>().size(), 200u);
  EXPECT_EQ(cut["thinking"], std::string(20, 'h'));
  // A 33-character argument name is cut to 32 and then valid.
  ASSERT_EQ(cut["args"].size(), 2u);
  EXPECT_EQ(cut["args"][0]["name"], std::string(32, 'a'));
  EXPECT_EQ(cut["args"][1]["label"], std::string(60, 'l'));
  EXPECT_EQ(cut["args"][1]["default"], std::string(200, 'd'));

  Json many = Json::array();
  // Every command is valid and has its own name, so only the limit of 100 can shorten the list,
  // which then ends with c99.
  for (int i = 0; i < 150; ++i) many.push_back({{"name", "c" + std::to_string(i)}, {"template", "t"}});
  const Json hundred = normal(Json{{"commands", many}})["commands"];
  ASSERT_EQ(hundred.size(), 100u);
  EXPECT_EQ(hundred.back()["name"], "c99");
}

TEST(NormalizeCommands, DocumentShape) {
  // Whatever the input's outer form, the result is a complete document: a text, null, a list or an
  // object in place of the commands gives an empty list, and the version is written as 1 even
  // where the input says 7.
  for (const char* input : {"[]", "{}", R"({"commands":{}})", R"({"version":7,"commands":[]})", "null", "\"x\""}) {
    EXPECT_EQ(json::dump_compact(normal(parsed(input))), R"({"commands":[],"version":1})") << input;
  }
  // The same normalised value is encoded with the other document type, which adds exists to the
  // output.
  EXPECT_EQ(json::dump_compact(kProjectCommandsDocument.encode(with_exists(normalize_commands(Json::object())))),
            R"({"commands":[],"exists":true,"version":1})");
}

TEST(NormalizeCommands, NormalisingTwiceChangesNothing) {
  // The input needs repair in several places: padded texts, an upper-case letter, a numeric
  // default. The number 4 becomes the text "4" in the first pass, and the second must leave that
  // text as it is.
  const Json once = normal(parsed(
      R"({"commands":[{"name":" A-b ","template":" t ","model":"p/m","thinking":"x","description":"d",)"
      R"("args":[{"name":"c","type":"choice","options":[" 1 ","2"],"default":4,"label":"C"},{"name":"t","required":true}]}]})"));
  EXPECT_EQ(json::dump_compact(normal(once)), json::dump_compact(once));
  // The sample is normalised once before the comparison, so this proves that its normal form is
  // stable, not that the sample is already written in it.
  const Json sample = normal(sample_document());
  EXPECT_EQ(json::dump_compact(normal(sample)), json::dump_compact(sample));
}

}  // namespace
}  // namespace tarvo::project_commands
