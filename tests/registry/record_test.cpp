/*
 * Checks that one constexpr table of keys and members per struct is enough to read the struct from
 * JSON, write it back and describe it. Rows of input run through a declaration and are compared as
 * compact JSON or exact error text, so both wording and key order are pinned here. Declarations
 * nest: kInner serves as a member, a list element, a maybe and a one_of case. The later tests wire
 * declarations to handlers and check what the description lists and what a wired handler answers.
 */
#include "registry/record.h"

#include <gtest/gtest.h>

#include "registry/command.h"
#include "registry/describe.h"
#include "registry/event.h"

namespace tarvo {
namespace {

struct Inner {
  std::string name;
  std::optional<std::string> digest;
};
// The quoted name is not decoration: it appears in errors as "expected struct Inner" and in
// descriptions as "record":"Inner".
constexpr auto kInner = record<Inner>("Inner", field("name", &Inner::name), field("digest", &Inner::digest));

// Outer holds this as a nested struct, yet its JSON is flat, since the declaration reaches url
// through server.
struct Server {
  std::string url;
};

enum class Mode { fast, slow };

// The comparison is exact, and a value that is not a string equals neither word, so it also ends
// in the failure. The text reaches the caller of decode with nothing added around it.
Result<Mode> read_mode(const Json& value) {
  if (value == "fast") return Mode::fast;
  if (value == "slow") return Mode::slow;
  return fail("unknown variant");
}

// Must give back the words read_mode accepts, or an encoded Outer could not be decoded again.
std::string_view mode_name(Mode mode) { return mode == Mode::slow ? "slow" : "fast"; }

struct Outer {
  std::string id;
  std::optional<uint16_t> cols;
  bool create = false;
  std::optional<Inner> inner;
  std::vector<Inner> items;
  std::map<std::string, std::string> hashes;
  Server server;
  Mode mode = Mode::fast;
  std::vector<Json> messages;
};

// The order here is the order in which encode writes keys and in which missing ones are reported.
// A field over a std::optional accepts a missing key or null, while a defaulted one keeps the
// member's initial value when the key is missing but refuses null. The open list takes elements of
// any type, yet still insists on a sequence.
constexpr auto kOuter =
    record<Outer>("Outer", field("id", &Outer::id), field("cols", &Outer::cols), defaulted("create", &Outer::create),
                  field("inner", &Outer::inner, kInner), defaulted("items", &Outer::items, kInner),
                  defaulted("hashes", &Outer::hashes), defaulted("url", via(&Outer::server, &Server::url)),
                  defaulted("mode", &Outer::mode, read_mode, mode_name), open_defaulted("messages", &Outer::messages, "any values"));

// What a decoded Outer held, or its error.
std::string shown(const Result<Outer>& r) {
  // The success text starts with a brace and the failure text with "error: ", so one string column
  // in the test table can hold either outcome.
  if (!r) return "error: " + r.error();
  // Json keeps insertion order, so the assignments below must stay in the order the expected
  // strings use.
  Json out = Json::object();
  out["id"] = r->id;
  out["cols"] = json::or_null(r->cols);
  out["create"] = r->create;
  // A default Json prints as null, which keeps a missing inner apart from an inner whose digest
  // alone is missing.
  out["inner"] = r->inner ? Json{{"name", r->inner->name}, {"digest", json::or_null(r->inner->digest)}} : Json();
  // Only the count is shown, so a row proves how many items were read and not what they hold.
  out["items"] = r->items.size();
  out["hashes"] = r->hashes;
  out["url"] = r->server.url;
  out["mode"] = r->mode == Mode::slow ? "slow" : "fast";
  out["messages"] = r->messages;
  return json::dump_compact(out);
}

// The result of decoding {"id":"a"} alone. The second row reaches it too, because a null cols
// counts as absent and the keys "other" and "Id" are ignored, matching being case-sensitive.
constexpr const char* kDefaults =
    R"({"id":"a","cols":null,"create":false,"inner":null,"items":0,"hashes":{},"url":"","mode":"fast","messages":[]})";

TEST(Record, DecodesEachKeyIntoItsMember) {
  struct Case {
    Json value;
    std::string expected;
  };
  // Nested braces become an object when each element is a pair led by a string, and an array
  // otherwise. So in the full row the first item is {"name":"x"} and the second is the array
  // ["y",null], read by position as name and digest. In the error rows, 70000 is above the 65535
  // that a uint16_t holds, and {5} is a one-element sequence whose element is not a record.
  const Case cases[] = {
      {{{"id", "a"}}, kDefaults},
      {{{"id", "a"}, {"cols", nullptr}, {"other", 1}, {"Id", 2}}, kDefaults},
      {{{"id", "a"},
        {"cols", 80},
        {"create", true},
        {"inner", {{"name", "n"}}},
        {"items", {{{"name", "x"}}, {"y", nullptr}}},
        {"hashes", {{"k", "v"}}},
        {"url", "https://h"},
        {"mode", "slow"},
        {"messages", {1, "two"}}},
       R"({"id":"a","cols":80,"create":true,"inner":{"name":"n","digest":null},"items":2,"hashes":{"k":"v"},)"
       R"("url":"https://h","mode":"slow","messages":[1,"two"]})"},
      {Json::object(), "error: missing field `id`"},
      {{{"id", nullptr}}, "error: invalid type: null, expected a string"},
      {{{"id", "a"}, {"create", nullptr}}, "error: invalid type: null, expected a boolean"},
      {{{"id", "a"}, {"cols", 70000}}, "error: invalid value: integer `70000`, expected u16"},
      {{{"id", "a"}, {"cols", -1}}, "error: invalid value: integer `-1`, expected u16"},
      {{{"id", "a"}, {"inner", {{"digest", "d"}}}}, "error: missing field `name`"},
      {{{"id", "a"}, {"items", "x"}}, "error: invalid type: string \"x\", expected a sequence"},
      {{{"id", "a"}, {"items", {5}}}, "error: invalid type: integer `5`, expected struct Inner"},
      {{{"id", "a"}, {"hashes", {1}}}, "error: invalid type: sequence, expected a map"},
      {{{"id", "a"}, {"hashes", {{"k", 1}}}}, "error: invalid type: integer `1`, expected a string"},
      {{{"id", "a"}, {"mode", "odd"}}, "error: unknown variant"},
      {{{"id", "a"}, {"messages", {{"k", 1}}}}, "error: invalid type: map, expected a sequence"},
      // Keys are checked in the order they appear, then missing ones in declared order.
      {{{"mode", "odd"}, {"cols", "x"}}, "error: unknown variant"},
      {{{"cols", "x"}, {"mode", "odd"}}, "error: invalid type: string \"x\", expected u16"},
      {"x", "error: invalid type: string \"x\", expected struct Outer"},
  };
  // The input is printed on a mismatch, since the rows carry no names of their own.
  for (const auto& c : cases) EXPECT_EQ(shown(kOuter.decode(c.value)), c.expected) << c.value.dump();
}

struct Capture {
  std::string project_path;
  std::optional<std::string> session_id;
  std::string label;
  std::optional<int64_t> expires_at;
};
// Allows the array form to end after two elements. ["/p",null] is then complete, with label left
// empty and expires_at absent, while ["/p"] is one short and is refused. The error still names the
// full length of 4, not the minimum of 2.
constexpr auto kCapture = record<Capture>("Capture", field("projectPath", &Capture::project_path),
                                          field("sessionId", &Capture::session_id), defaulted("label", &Capture::label),
                                          field("expiresAt", &Capture::expires_at))
                              .shortest_array(2);
// Without shortest_array every position must be present. ["n"] is refused although digest may hold
// nothing, so an optional member does not by itself shorten the array form.
constexpr auto kExact = record<Inner>("Exact", field("name", &Inner::name), field("digest", &Inner::digest));
// A single field, to pin the singular "1 element" in the length error.
constexpr auto kOne = record<Server>("One", field("url", &Server::url));

// Absent optionals print as "-" and an empty label prints as nothing, so "/p|-||-" means no
// session, an empty label and no expiry.
std::string shown(const Result<Capture>& r) {
  if (!r) return "error: " + r.error();
  return r->project_path + "|" + r->session_id.value_or("-") + "|" + r->label + "|" +
         (r->expires_at ? std::to_string(*r->expires_at) : "-");
}

TEST(Record, ArrayFormIsPositionalAndMayStopWhereTheRecordSays) {
  struct Case {
    Json value;
    std::string expected;
  };
  // Null is fine for the optional positions but not for label, which may be left off the end yet
  // not be null. A fifth element is reported only after the first four have been read, so a bad
  // second element wins over the excess length.
  const Case cases[] = {
      {{"/p", nullptr}, "/p|-||-"},
      {{"/p", "s", "l"}, "/p|s|l|-"},
      {{"/p", "s", "l", 9}, "/p|s|l|9"},
      {{"/p", nullptr, "l", nullptr}, "/p|-|l|-"},
      {{"/p"}, "error: invalid length 1, expected struct Capture with 4 elements"},
      {Json::array(), "error: invalid length 0, expected struct Capture with 4 elements"},
      {{"/p", "s", nullptr}, "error: invalid type: null, expected a string"},
      {{"/p", "s", "l", 9, 10}, "error: invalid length 5, expected fewer elements in array"},
      // An element's own error comes before the length.
      {{"/p", 5, "l", 9, 10}, "error: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(kCapture.decode(c.value)), c.expected) << c.value.dump();
  EXPECT_EQ(kExact.decode(Json::array({"n"})).error(), "invalid length 1, expected struct Exact with 2 elements");
  EXPECT_EQ(kOne.decode(Json::array()).error(), "invalid length 0, expected struct One with 1 element");
}

struct Args {
  std::string root;
  std::optional<std::string> relative_path;
  std::optional<Inner> inner;
};
// Unlike a record, the outermost level has no array form: ["/r"] is answered as if root were
// missing. A record nested inside an argument keeps both forms.
constexpr auto kArgs = arguments<Args>(field("root", &Args::root), field("relativePath", &Args::relative_path),
                                       field("inner", &Args::inner, kInner));

TEST(Arguments, ReadTheCallsObjectByKey) {
  // inner is given as the array ["n","d"], so digest comes from the second position. The last two
  // parameters say that the body is not raw bytes and give the command name used in error texts.
  auto decoded = kArgs.decode(Json{{"root", "/r"}, {"relativePath", nullptr}, {"inner", {"n", "d"}}}, false, "cmd");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->root, "/r");
  EXPECT_FALSE(decoded->relative_path);
  EXPECT_EQ(decoded->inner->digest, "d");
  struct Case {
    Json body;
    bool raw_bytes;
    const char* error;
  };
  // Each failure is wrapped with the top-level key and the command. A problem deeper down still
  // names the outer key, so an inner without a name is reported under `inner`, with the missing
  // field mentioned only at the end.
  const Case cases[] = {
      {Json::object(), false, "invalid args `root` for command `cmd`: command cmd missing required key root"},
      {Json::array({"/r"}), false, "invalid args `root` for command `cmd`: command cmd missing required key root"},
      {{{"root", 1}}, false, "invalid args `root` for command `cmd`: invalid type: integer `1`, expected a string"},
      {{{"root", "/r"}, {"inner", Json::object()}}, false,
       "invalid args `inner` for command `cmd`: missing field `name`"},
      {Json(), true,
       "invalid args `root` for command `cmd`: command cmd expected a value for key root but the IPC call used a bytes "
       "payload"},
  };
  for (const auto& c : cases) EXPECT_EQ(kArgs.decode(c.body, c.raw_bytes, "cmd").error(), c.error) << c.body.dump();
}

TEST(Record, EncodesEveryMemberUnderItsKeyInDeclaredOrder) {
  // Every member differs from its default except the digest inside inner, which is left empty to
  // show that a plain field writes null and does not drop its key.
  Outer full{.id = "a",
             .cols = 80,
             .create = true,
             .inner = Inner{"n", std::nullopt},
             .items = {{"x", "d"}},
             .hashes = {{"k", "v"}},
             .server = {"https://h"},
             .mode = Mode::slow,
             .messages = {1, "two"}};
  EXPECT_EQ(
      json::dump_compact(kOuter.encode(full)),
      R"({"id":"a","cols":80,"create":true,"inner":{"name":"n","digest":null},"items":[{"name":"x","digest":"d"}],)"
      R"("hashes":{"k":"v"},"url":"https://h","mode":"slow","messages":[1,"two"]})");
  // Only id is set, so this pins how the initial values are written: empty containers as [] and
  // {}, empty optionals as null.
  Outer bare;
  bare.id = "b";
  EXPECT_EQ(
      json::dump_compact(kOuter.encode(bare)),
      R"({"id":"b","cols":null,"create":false,"inner":null,"items":[],"hashes":{},"url":"","mode":"fast","messages":[]})");
  // What is written reads back as the same value.
  auto back = kOuter.decode(kOuter.encode(full));
  ASSERT_TRUE(back) << back.error();
  // Compared as JSON because Outer defines no equality operator.
  EXPECT_EQ(kOuter.encode(*back), kOuter.encode(full));
}

struct Sparse {
  std::string id;
  std::optional<std::string> note;
  std::optional<Inner> inner;
};
// An omissible member differs from a field in writing: when empty, its key is left out where a
// field would write null.
constexpr auto kSparse = record<Sparse>("Sparse", field("id", &Sparse::id), omissible("note", &Sparse::note),
                                        omissible("inner", &Sparse::inner, kInner));

TEST(Record, LeavesOutAnOmissibleMemberThatIsEmpty) {
  EXPECT_EQ(json::dump_compact(kSparse.encode(Sparse{"a", std::nullopt, std::nullopt})), R"({"id":"a"})");
  EXPECT_EQ(json::dump_compact(kSparse.encode(Sparse{"a", "n", Inner{"i", "d"}})),
            R"({"id":"a","note":"n","inner":{"name":"i","digest":"d"}})");
  // Reading stays lenient. A null note is accepted as empty even though encode would not write
  // one.
  EXPECT_EQ(kSparse.decode(Json{{"id", "a"}, {"note", nullptr}})->note, std::nullopt);
}

// An empty list stays "[]" and an empty maybe becomes "null", so a reader can tell no elements
// from no value. The void answer takes no argument and still writes null, which leaves every
// answer valid JSON.
TEST(Answer, ListsMaybesAndPlainValuesWriteThemselves) {
  static constexpr auto kInners = list_of(kInner);
  static constexpr auto kMaybeInner = maybe(kInner);
  EXPECT_EQ(json::dump_compact(kInners.encode({{"a", std::nullopt}, {"b", "d"}})),
            R"([{"name":"a","digest":null},{"name":"b","digest":"d"}])");
  EXPECT_EQ(json::dump_compact(kInners.encode({})), "[]");
  EXPECT_EQ(json::dump_compact(kMaybeInner.encode(std::nullopt)), "null");
  EXPECT_EQ(json::dump_compact(kMaybeInner.encode(Inner{"a", "d"})), R"({"name":"a","digest":"d"})");
  EXPECT_EQ(json::dump_compact(plain<uint64_t>.encode(7)), "7");
  EXPECT_EQ(json::dump_compact(plain<std::optional<std::string>>.encode(std::nullopt)), "null");
  EXPECT_EQ(json::dump_compact(plain<void>.encode()), "null");
}

// Fills the run slot for commands that are here to be described; the null it answers plays no part
// in the expected texts.
Result<Json> null_handler(Call&) { return Json(nullptr); }

TEST(Describe, ListsParametersAndRecordFields) {
  // request_of turns the whole record into one parameter under the key "request", with the members
  // listed as its fields. For input, optional means the key may be missing and nullable means null
  // is accepted, so the defaulted label is optional but not nullable. The handler is set without
  // an answer declaration, hence "answer":null.
  const Command commands[] = {
      {.name = "create_turn_checkpoint", .wire = {.args = request_of<kCapture>, .run = null_handler}, .exec = ExecClass::plain},
  };
  const std::vector<const Command*> list = {&commands[0]};
  EXPECT_EQ(json::dump_compact(describe_commands(list)),
            R"({"commands":[{"name":"create_turn_checkpoint","exec":"plain","lock":null,"state":null,"params":[)"
            R"({"key":"request","kind":"record","optional":false,"nullable":false,"record":"Capture","fields":[)"
            R"({"key":"projectPath","kind":"string","optional":false,"nullable":false},)"
            R"({"key":"sessionId","kind":"string","optional":true,"nullable":true},)"
            R"({"key":"label","kind":"string","optional":true,"nullable":false},)"
            R"({"key":"expiresAt","kind":"i64","optional":true,"nullable":true}]}],"answer":null}],"events":[],"errors":[]})");
}

// A command's class, lock and state are declared only beside its handler;
// the description is where the snapshot the front end keeps pins them.
TEST(Describe, WritesEachCommandsClassLockAndState) {
  // The description writes the name given here, not the variable's name.
  static background::OperationLock lock{"CHECKPOINT_OPERATIONS"};
  const Command commands[] = {
      {.name = "list_catalog", .wire = {.run = null_handler}, .exec = ExecClass::catalog, .state = StateId::catalog},
      {.name = "list_turn_checkpoints", .wire = {.run = null_handler}, .exec = ExecClass::serial, .lock = &lock},
      {.name = "probe_vund", .wire = {.run = null_handler}, .exec = ExecClass::own_task},
      {.name = "terminal_open", .wire = {.run = null_handler}, .exec = ExecClass::quick, .state = StateId::terminals},
  };
  // Matched to the commands by index, so both lists must be kept in the same order. A missing lock
  // or state is written as null and its key is kept.
  const char* expected[] = {
      R"({"exec":"catalog","lock":null,"state":"catalog"})",
      R"({"exec":"serial","lock":"CHECKPOINT_OPERATIONS","state":null})",
      R"({"exec":"own_task","lock":null,"state":null})",
      R"({"exec":"quick","lock":null,"state":"terminals"})",
  };
  for (size_t i = 0; i < std::size(commands); ++i) {
    const Json entry = describe_commands({&commands[i]})["commands"][0];
    // Copies just the three facts, in a fixed order, so that changes to other parts of an entry do
    // not disturb this test.
    const Json facts{{"exec", entry["exec"]}, {"lock", entry["lock"]}, {"state", entry["state"]}};
    EXPECT_EQ(json::dump_compact(facts), expected[i]) << commands[i].name;
  }
}

// Wired below only to supply types to describe: Sparse behind a maybe as the answer, Capture as
// the request.
Result<std::optional<Sparse>> sparse_answer(Call&, const Capture&) { return std::nullopt; }
constexpr auto kMaybeSparse = maybe(kSparse);
constexpr auto kSparseEvent = event<kSparse>("tarvo://sparse");

TEST(Describe, ListsAnswersAndEventPayloadsAsThePageReadsThem) {
  const Command commands[] = {
      {.name = "create_turn_checkpoint", .wire = wire<sparse_answer, kCapture, kMaybeSparse>},
  };
  const std::vector<const Command*> list = {&commands[0]};
  const EventInfo events[] = {kSparseEvent.info()};
  const Json described = describe_commands(list, events);
  // Shared by the answer and the event payload, so it opens after their own kind and nullable keys
  // and leaves the last brace to each. The flags follow what encode writes: digest is not optional
  // because its key is always there, though it may be null, while note may be missing but is not
  // written as null.
  const std::string sparse_fields =
      R"("record":"Sparse","fields":[{"key":"id","kind":"string","optional":false,"nullable":false},)"
      R"({"key":"note","kind":"string","optional":true,"nullable":false},)"
      R"({"key":"inner","kind":"record","optional":true,"nullable":false,"record":"Inner","fields":[)"
      R"({"key":"name","kind":"string","optional":false,"nullable":false},)"
      R"({"key":"digest","kind":"string","optional":false,"nullable":true}]}])";
  EXPECT_EQ(json::dump_compact(described["commands"][0]["answer"]),
            R"({"kind":"record","nullable":true,)" + sparse_fields + "}");
  EXPECT_EQ(json::dump_compact(described["events"]),
            R"([{"name":"tarvo://sparse","payload":{"kind":"record","nullable":false,)" + sparse_fields + "}}]");
}

TEST(Describe, ListsErrorPrefixesInDeclaredOrderWithTheirSeparator) {
  // Two entries share the code "a_plain" and "b_listed" comes first, which shows that entries are
  // neither merged nor sorted. Without a third value the "joins" key is left out.
  const ErrorCodeInfo errors[] = {{"b_listed", "B: ", " | "}, {"a_plain", "A: "}, {"a_plain", "A, in English: "}};
  EXPECT_EQ(json::dump_compact(describe_commands({}, {}, errors)["errors"]),
            R"([{"code":"b_listed","prefix":"B: ","joins":" | "},{"code":"a_plain","prefix":"A: "},)"
            R"({"code":"a_plain","prefix":"A, in English: "}])");
}

// An answer whose shape a request key picks: each alternative is written by
// its case's declaration, and --describe lists every case.
struct Tag {
  std::string name{};
};
constexpr auto kTag = record<Tag>("Tag", field("name", &Tag::name));
constexpr auto kInnerList = list_of(kInner);
using Picked = std::variant<std::monostate, Tag, std::vector<Inner>>;
// Positions matter: case_of returns them and answers takes them, here 0 for tag, 1 for clear, 2
// for drop and 3 for list. Two cases share the null shape, so the held alternative alone cannot
// tell which case was meant.
constexpr auto kPicked = one_of<Picked>("mode", when("tag", kTag), when("clear", plain<void>),
                                        when("drop", plain<void>), when("list", kInnerList));
struct Pick {
  std::string mode{};
};
constexpr auto kPick = arguments<Pick>(field("mode", &Pick::mode));
// Right for "tag", "drop" and "list"; "clear" gets a tag, which its case does not declare.
Result<Picked> picked_answer(Call&, const Pick& pick) {
  if (pick.mode == "drop") return std::monostate{};
  if (pick.mode == "list") return std::vector<Inner>{};
  // Also reached for a mode that no case names, which the "other" row of the registry test depends
  // on.
  return Tag{"t"};
}

TEST(OneOf, WritesEachShapeByItsCaseAndDescribesEveryCase) {
  // encode is given no mode and picks the shape from the alternative the variant holds. Checking
  // that shape against the requested case is a separate step, done by case_of and answers.
  EXPECT_EQ(json::dump_compact(kPicked.encode(Tag{"t"})), R"({"name":"t"})");
  EXPECT_EQ(json::dump_compact(kPicked.encode(std::monostate{})), "null");
  EXPECT_EQ(json::dump_compact(kPicked.encode(std::vector<Inner>{{"a", "d"}})), R"([{"name":"a","digest":"d"}])");
  EXPECT_EQ(kPicked.case_of("drop"), 2u);
  EXPECT_EQ(kPicked.case_of("Drop"), std::nullopt);
  EXPECT_TRUE(kPicked.answers(0, Tag{}));
  EXPECT_FALSE(kPicked.answers(1, Tag{}));
  EXPECT_TRUE(kPicked.answers(2, std::monostate{}));
  EXPECT_FALSE(kPicked.answers(3, std::monostate{}));

  const Command commands[] = {{.name = "git_action", .wire = wire<picked_answer, kPick, kPicked>}};
  const std::vector<const Command*> list = {&commands[0]};
  // The whole is marked nullable because clear and drop write null, although the tag and list
  // cases are not nullable themselves.
  EXPECT_EQ(json::dump_compact(describe_commands(list)["commands"][0]["answer"]),
            R"({"kind":"one_of","nullable":true,"by":"mode","cases":[)"
            R"({"when":"tag","answer":{"kind":"record","nullable":false,"record":"Tag","fields":[)"
            R"({"key":"name","kind":"string","optional":false,"nullable":false}]}},)"
            R"({"when":"clear","answer":{"kind":"null","nullable":true}},)"
            R"({"when":"drop","answer":{"kind":"null","nullable":true}},)"
            R"({"when":"list","answer":{"kind":"record[]","nullable":false,"record":"Inner","fields":[)"
            R"({"key":"name","kind":"string","optional":false,"nullable":false},)"
            R"({"key":"digest","kind":"string","optional":false,"nullable":true}]}}]})");
}

// The registry holds a one_of answer to the case its key names: another
// shape, or a value no case names, is answered as an error.
TEST(OneOf, AnswersAnErrorWhenTheHandlerAnswersAnotherCase) {
  const Command command{.name = "git_action", .wire = wire<picked_answer, kPick, kPicked>};
  const AppHandle app{std::make_shared<AppContext>()};
  const std::pair<std::string, std::string> cases[] = {
      {"tag", R"({"name":"t"})"},
      {"drop", "null"},
      {"list", "[]"},
      {"clear", "error: the answer of `git_action` is not the shape its `mode` \"clear\" declares"},
      {"other", "error: the answer of `git_action` is not the shape its `mode` \"other\" declares"},
  };
  for (const auto& [mode, expected] : cases) {
    // The arguments go in already decoded, which skips dispatch and argument reading. The any must
    // hold exactly a Pick, the type the wired handler takes.
    Call call(app, command, std::any(Pick{mode}));
    const Result<Json> answer = command.run()(call);
    EXPECT_EQ(answer ? json::dump_compact(*answer) : "error: " + answer.error(), expected) << mode;
  }
}

}  // namespace
}  // namespace tarvo
