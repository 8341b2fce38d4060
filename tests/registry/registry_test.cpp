#include "registry/registry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "background/background.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

// What an optional argument reached the handler as.
template <class T>
Json shown(const std::optional<T>& value) {
  // The marker keeps an absent argument apart from one that was present and empty or null.
  return value ? Json(*value) : Json("<absent>");
}

struct Archived {
  std::string project_id;
  bool archived = false;
};
// The same struct is declared twice: here as separate top-level arguments, below as the record
// that is written as the answer.
constexpr auto kArchived =
    arguments<Archived>(field("projectId", &Archived::project_id), field("archived", &Archived::archived));
// Answers what it was given, as the record it declares.
constexpr auto kArchivedAnswer =
    record<Archived>("Archived", field("projectId", &Archived::project_id), field("archived", &Archived::archived));
Result<Archived> echo_archived(Call&, const Archived& a) { return a; }

struct Entry {
  std::string root;
  std::string relative_path;
};
// relativePath is a plain string here and so required, while Folder below makes the same key
// optional. The two commands differ in that one respect.
constexpr auto kEntry = arguments<Entry>(field("root", &Entry::root), field("relativePath", &Entry::relative_path));

struct Folder {
  std::string root;
  std::optional<std::string> relative_path;
};
constexpr auto kFolder =
    arguments<Folder>(field("root", &Folder::root), field("relativePath", &Folder::relative_path));
Result<Json> echo_folder(Call& call) {
  // A handler set directly in run fetches its arguments by type. The type must be the struct that
  // the command's args declaration fills; wired handlers get it as a parameter instead.
  const auto& a = call.args<Folder>();
  return Json{{"root", a.root}, {"relativePath", shown(a.relative_path)}};
}

struct Generation {
  uint64_t runtime_generation = 0;
};
// Unsigned, so -1 and 1.5 are refused, each with its own wording.
constexpr auto kGeneration = arguments<Generation>(field("runtimeGeneration", &Generation::runtime_generation));
Result<Json> echo_generation(Call&, const Generation& g) { return Json{{"runtimeGeneration", g.runtime_generation}}; }

struct MemoryFiles {
  std::optional<std::string> binary;
  std::string project_id;
  std::optional<uint32_t> offset;
  std::optional<uint32_t> limit;
};
// The two integers are 32-bit, so the largest value accepted is 4294967295 and a limit of
// 5000000000 is out of range.
constexpr auto kMemoryFiles =
    arguments<MemoryFiles>(field("binary", &MemoryFiles::binary), field("projectId", &MemoryFiles::project_id),
                           field("offset", &MemoryFiles::offset), field("limit", &MemoryFiles::limit));

struct BrowserAction {
  std::string root;
  std::string action;
  std::optional<Json> args;
};
// args is optional and open: whatever JSON is given passes through undecoded, and leaving the key
// out is still allowed.
constexpr auto kBrowserAction = arguments<BrowserAction>(
    field("root", &BrowserAction::root), field("action", &BrowserAction::action), open_field("args", &BrowserAction::args, "the action's own"));
Result<Json> echo_browser_action(Call& call) {
  const auto& a = call.args<BrowserAction>();
  return Json{{"root", a.root}, {"action", a.action}, {"args", shown(a.args)}};
}

struct ImportSessions {
  std::string project_id;
  // An element of the wrong type fails the whole argument, and the error names extraRoots without
  // saying which position was wrong.
  std::optional<std::vector<std::string>> extra_roots;
};
constexpr auto kImportSessions = arguments<ImportSessions>(field("projectId", &ImportSessions::project_id),
                                                           field("extraRoots", &ImportSessions::extra_roots));

struct Diagnostics {
  std::string project_path;
};
// A record rather than an arguments declaration, so a command using it expects the struct under a
// single "request" key. The name in quotes, not the struct's, is what error texts show.
constexpr auto kDiagnostics =
    record<Diagnostics>("DiagnosticsRequest", field("projectPath", &Diagnostics::project_path));

struct Binary {
  std::optional<std::string> binary;
};
constexpr auto kBinary = arguments<Binary>(field("binary", &Binary::binary));

// Any value as the request.
struct AnyRequest {
  // Holds the value undecoded, so the tests can send any tree through a command and get it back.
  Json request;
};
constexpr auto kAnyRequest = arguments<AnyRequest>(open_field("request", &AnyRequest::request, "any value"));
// The echo handlers answer what the registry decoded.
constexpr auto kEcho = open_value<Json>("what the registry decoded");

// For commands whose argument reading or state check is the point; a test that expects an error
// never needs its result.
Result<Json> nothing(Call&) { return Json(nullptr); }

Result<Json> quick_thread(Call&) {
  // A thread id can be turned to text only by streaming it, and text is what can travel in a JSON
  // answer.
  std::ostringstream id;
  id << std::this_thread::get_id();
  return id.str();
}

// Writes a tree through the text writer, member by member.
void write_tree(json::TextWriter& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      out.begin_object();
      // Walks the members in the order the object stores them, so the text matches a dump of the
      // same tree.
      for (auto it = value.begin(); it != value.end(); ++it) {
        out.key(it.key());
        write_tree(out, it.value());
      }
      out.end_object();
      break;
    case Json::value_t::array:
      out.begin_array();
      for (const auto& item : value) write_tree(out, item);
      out.end_array();
      break;
    case Json::value_t::string: out.string(value.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: out.boolean(value.get<bool>()); break;
    // Unsigned and signed numbers are kept apart because a value such as 18446744073709551615 does
    // not fit an int64_t.
    case Json::value_t::number_unsigned: out.unsigned_integer(value.get<uint64_t>()); break;
    case Json::value_t::number_integer: out.integer(value.get<int64_t>()); break;
    // Takes null and also the kinds not listed, floating point among them, so the trees sent
    // through here hold no such numbers.
    default: out.null(); break;
  }
}

// Answers its request written straight to text.
Result<Json> prewritten_echo(Call& call) {
  json::TextWriter out;
  write_tree(out, call.args<AnyRequest>().request);
  // The writer is moved into the answer, so nothing may be written to it after this line.
  return prewritten(std::move(out));
}

// Returns a Status, having no value to answer, and is wired without an answer declaration. The
// path in the text proves that the decoded record reached the handler.
Status refuse_path(Call&, const Diagnostics& request) { return fail("refused " + request.project_path); }

// Declarations shaped like the real ones, with handlers that show what the
// registry decoded.
const Command kTestCommands[] = {
    {.name = "set_project_archived",
     .wire = wire<echo_archived, kArchived, kArchivedAnswer>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "read_project_file", .wire = {.args = args_of<kEntry>, .run = nothing}, .exec = ExecClass::own_task},
    {.name = "list_project_files", .wire = {.args = args_of<kFolder>, .run = echo_folder}, .exec = ExecClass::own_task},
    {.name = "stop_vund_session",
     .wire = wire<echo_generation, kGeneration, kEcho>,
     .exec = ExecClass::plain,
     .state = StateId::vund_process},
    {.name = "list_memory_files", .wire = {.args = args_of<kMemoryFiles>, .run = nothing}, .exec = ExecClass::plain},
    {.name = "managed_browser_action",
     .wire = {.args = args_of<kBrowserAction>, .run = echo_browser_action},
     .exec = ExecClass::own_task},
    {.name = "import_vund_sessions",
     .wire = {.args = args_of<kImportSessions>, .run = nothing},
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "check_project_diagnostics", .wire = wire<refuse_path, kDiagnostics>, .exec = ExecClass::plain},
    {.name = "terminal_open",
     .wire = {.args = request_of<kDiagnostics>, .run = nothing},
     .exec = ExecClass::quick,
     .state = StateId::terminals},
    {.name = "list_direct_tools", .wire = {.args = args_of<kBinary>, .run = quick_thread}, .exec = ExecClass::quick},
    {.name = "get_host_capabilities", .wire = {.run = nothing}, .exec = ExecClass::quick},
    {.name = "list_catalog",
     .wire = {.args = args_of<kAnyRequest>, .run = prewritten_echo},
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
};

// Stands in for every shared state object except TerminalRegistry, which
// stays unregistered so the missing-state answer can be seen.
template <StateId Id>
struct Dummy {
  // Names the state this type stands for. Each id makes a distinct type, so several can be
  // registered side by side.
  static constexpr StateId kStateId = Id;
};

class RegistryTest : public ::testing::Test {
 protected:
  // app_ is built from context_, which works because context_ is declared before it; members are
  // initialised in declaration order.
  RegistryTest()
      : registry_(testing::registry_of(kTestCommands)), context_(std::make_shared<AppContext>()), app_(context_) {
    context_->states.manage(std::make_shared<Dummy<StateId::vund_process>>());
    context_->states.manage(std::make_shared<Dummy<StateId::catalog>>());
    // Runs a catalog command's job at once, in the thread that hands it over, so no real catalog
    // is needed behind the commands of that class.
    registry_.set_catalog_runner([](const AppHandle&, std::function<Result<Json>()> job) { return job(); });
  }

  // Dispatches and waits for the one answer; nullopt when not handled.
  std::optional<Answer> call(std::string_view name, Json args) {
    // The ten seconds are a limit for a command that never answers; an answer that arrives sooner
    // ends the wait.
    return testing::dispatch_and_wait(registry_, name, std::move(args), app_, std::chrono::seconds(10));
  }

  Registry registry_;
  std::shared_ptr<AppContext> context_;
  AppHandle app_;
};

TEST_F(RegistryTest, NamesMatchExactly) {
  // A different case, a trailing space, the empty name and a bare prefix of a real name must all
  // miss, so lookup may neither trim, fold case nor match prefixes.
  for (const char* name : {"Set_project_archived", "set_project_archived ", "", "set_project", "rename_project",
                           "no_such_command_anywhere"}) {
    EXPECT_FALSE(call(name, Json::object())) << name;
  }
  EXPECT_EQ(not_found_text("Terminal_open"), "Command Terminal_open not found");
  // The exact spelling is the counter-check: without it, a registry that finds nothing would pass
  // the loop above.
  EXPECT_TRUE(call("set_project_archived", {{"projectId", "p"}, {"archived", true}}));
}

TEST_F(RegistryTest, UndeclaredCommandsAreNotFound) {
  // A manifest name whose module has not declared it answers like an unknown name.
  EXPECT_EQ(registry_.find("create_project"), nullptr);
  // Not handled is different from a failed answer: dispatch gives no answer at all, in line with
  // the null from find.
  EXPECT_FALSE(call("create_project", {{"request", Json::object()}}));
}

TEST_F(RegistryTest, InvalidArgumentTexts) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // No type is converted on the way in: neither "true" nor 1 passes for a boolean. The last two
  // rows show a record argument, where every problem inside is reported under `request`, the key
  // the caller sent. In the first of them the unknown key "other" is ignored, and the complaint is
  // about the missing projectPath.
  const Case cases[] = {
      {"read_project_file",
       {{"root", "/r"}},
       "invalid args `relativePath` for command `read_project_file`: command read_project_file missing required key "
       "relativePath"},
      {"set_project_archived",
       {{"projectId", "p"}, {"archived", "true"}},
       "invalid args `archived` for command `set_project_archived`: invalid type: string \"true\", expected a boolean"},
      {"set_project_archived",
       {{"projectId", "p"}, {"archived", 1}},
       "invalid args `archived` for command `set_project_archived`: invalid type: integer `1`, expected a boolean"},
      {"set_project_archived",
       {{"projectId", nullptr}, {"archived", true}},
       "invalid args `projectId` for command `set_project_archived`: invalid type: null, expected a string"},
      {"stop_vund_session",
       {{"runtimeGeneration", -1}},
       "invalid args `runtimeGeneration` for command `stop_vund_session`: invalid value: integer `-1`, expected u64"},
      {"stop_vund_session",
       {{"runtimeGeneration", 1.5}},
       "invalid args `runtimeGeneration` for command `stop_vund_session`: invalid type: floating point `1.5`, "
       "expected u64"},
      {"list_memory_files",
       {{"projectId", "p"}, {"limit", 5000000000ull}},
       "invalid args `limit` for command `list_memory_files`: invalid value: integer `5000000000`, expected u32"},
      {"import_vund_sessions",
       {{"projectId", "p"}, {"extraRoots", {"a", 1}}},
       "invalid args `extraRoots` for command `import_vund_sessions`: invalid type: integer `1`, expected a string"},
      {"check_project_diagnostics",
       {{"request", {{"other", 1}}}},
       "invalid args `request` for command `check_project_diagnostics`: missing field `projectPath`"},
      {"check_project_diagnostics",
       {{"request", "x"}},
       "invalid args `request` for command `check_project_diagnostics`: invalid type: string \"x\", expected struct "
       "DiagnosticsRequest"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    // Bad arguments still count as handled, unlike an unknown name, so an answer must exist before
    // its text can be checked.
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok);
    // An error payload is the bare text, not a quoted JSON string.
    EXPECT_EQ(answer->payload, c.error);
  }
}

TEST_F(RegistryTest, WiredHandlersTakeTheirRecordAndAnswerTheirDeclaration) {
  // The keys are sent in reverse order, while the payload below follows the declaration, so the
  // echo is written from the struct and not copied from the request.
  auto archived = call("set_project_archived", {{"archived", true}, {"projectId", "p"}});
  ASSERT_TRUE(archived && archived->ok);
  EXPECT_EQ(archived->payload, R"({"projectId":"p","archived":true})");
  auto refused = call("check_project_diagnostics", {{"request", {{"projectPath", "/p"}}}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  // The handler's own failure text arrives as it is, without the "invalid args" wrapping used for
  // decoding errors.
  EXPECT_EQ(refused->payload, "refused /p");
  const Command* command = registry_.find("set_project_archived");
  ASSERT_NE(command->answer(), nullptr);
  EXPECT_EQ(command->answer()->record.name, "Archived");
  // The wired record shows up in the spec as a single parameter called request, although the
  // declaration never mentions that key.
  EXPECT_EQ(registry_.find("check_project_diagnostics")->args_spec().params[0].key, "request");
}

TEST_F(RegistryTest, OptionalNullIsAbsentAndExtraKeysIgnored) {
  auto absent = call("list_project_files", {{"root", "/r"}});
  // "RelativePath" differs only in case and must not fill the argument. If it did, the payload
  // would show "x" instead of the marker.
  auto null = call("list_project_files", {{"root", "/r"}, {"relativePath", nullptr}, {"RelativePath", "x"}, {"z", 1}});
  ASSERT_TRUE(absent && null);
  EXPECT_TRUE(absent->ok && null->ok);
  EXPECT_EQ(absent->payload, R"({"root":"/r","relativePath":"<absent>"})");
  EXPECT_EQ(null->payload, absent->payload);
}

TEST_F(RegistryTest, JsonValueArgumentPassesAnyValue) {
  // The null here is an element inside the array and stays a value; only a null standing for the
  // whole optional argument counts as absent.
  auto answer = call("managed_browser_action", {{"root", "/r"}, {"action", "click"}, {"args", {1, "x", nullptr}}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->payload, R"({"root":"/r","action":"click","args":[1,"x",null]})");
}

// The JSON library stores an int64_t as a signed number whatever its value. The check therefore
// has to look at the value, 3 here, and not at the stored kind.
TEST_F(RegistryTest, NonNegativeSignedIntegersFitUnsignedKinds) {
  // Values built in code are signed even when they are not negative.
  auto answer = call("stop_vund_session", {{"runtimeGeneration", static_cast<int64_t>(3)}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->payload, R"({"runtimeGeneration":3})");
}

TEST_F(RegistryTest, RawBytesBodyIsRefusedPerKey) {
  // The second value marks the body as raw bytes. The test dispatches directly because the
  // fixture's call takes only JSON.
  Body body{Json(), true};
  std::optional<Answer> answer;
  ASSERT_TRUE(registry_.dispatch("set_project_archived", body, app_, [&](Answer a) { answer = a; }));
  // The callback writes to a local by reference, so the test has to wait for it before reading the
  // answer or returning.
  ASSERT_TRUE(testing::eventually([&] { return answer.has_value(); }));
  // Only the first declared key is named, since decoding stops at the first argument it cannot
  // read.
  EXPECT_EQ(answer->payload,
            "invalid args `projectId` for command `set_project_archived`: command set_project_archived expected a "
            "value for key projectId but the IPC call used a bytes payload");
}

// Whatever the body, the answer is the one given to no body at all.
TEST_F(RegistryTest, CommandsWithoutArgumentsTakeAnyBody) {
  // Taken as the baseline, so the loop compares against a real answer and does not repeat its
  // text.
  const auto bare = call("get_host_capabilities", Json());
  ASSERT_TRUE(bare && bare->ok);
  // A string, a number and an array could not be read by key. They pass because a command without
  // an args declaration reads nothing from the body.
  for (Json body : {Json("garbage"), Json(5), Json::array(), Json::object(), Json{{"platform", "other"}}}) {
    auto answer = call("get_host_capabilities", body);
    ASSERT_TRUE(answer && answer->ok) << body;
    EXPECT_EQ(answer->payload, bare->payload) << body;
  }
}

TEST_F(RegistryTest, QuickCommandsAnswerOnTheDeliveringThread) {
  std::ostringstream me;
  me << std::this_thread::get_id();
  auto answer = call("list_direct_tools", Json::object());
  ASSERT_TRUE(answer && answer->ok);
  // The payload is JSON text, so the expected id is dumped too, which adds the quotes.
  EXPECT_EQ(answer->payload, Json(me.str()).dump());
}

// The text "boom" has to come out at the end of the answer, which shows that the exception's
// message is kept.
Result<Json> throws(Call&) { throw std::runtime_error("boom"); }
// Handlers that no executor runs: on the delivering thread, plainly on the
// call's task, and the first step of a staged one.
const Command kFaultCommands[] = {
    {.name = "get_host_capabilities", .wire = {.run = throws}, .exec = ExecClass::quick},
    {.name = "check_app_update", .wire = {.run = throws}, .exec = ExecClass::async},
    {.name = "get_memory_explorer_status", .wire = {.run = throws}, .exec = ExecClass::plain, .staged = true},
};

TEST_F(RegistryTest, AFaultOutsideTheExecutorsAnswersTheJoinFailureText) {
  // A registry of its own, since the fixture's is built from the other table; the app and its
  // states are shared.
  Registry faulty = testing::registry_of(kFaultCommands);
  for (const Command& command : kFaultCommands) {
    auto answer = testing::dispatch_and_wait(faulty, command.name, Json::object(), app_, std::chrono::seconds(10));
    ASSERT_TRUE(answer) << command.name;
    EXPECT_FALSE(answer->ok) << command.name;
    // Only the start and the end of the text are pinned; what stands between them is left open.
    EXPECT_TRUE(answer->payload.starts_with(background::kJoinFailurePrefix)) << answer->payload;
    EXPECT_TRUE(answer->payload.ends_with(" panicked with message \"boom\"")) << answer->payload;
  }
}

TEST_F(RegistryTest, MissingStateObjectIsReported) {
  // terminal_open injects TerminalRegistry, which this bare context lacks.
  auto answer = call("terminal_open", {{"request", Json::object()}});
  ASSERT_TRUE(answer);
  // The request is an empty object, which would also fail for want of projectPath. Getting this
  // text instead shows that the state is checked before the arguments are decoded.
  EXPECT_EQ(answer->payload,
            "state not managed for field `state` on command `terminal_open`. You must call `.manage()` before using "
            "this command");
}

TEST_F(RegistryTest, UnwritableValueAnswersJsonError) {
  // The byte 0xff cannot occur in UTF-8, so the value can be built but not written as JSON text.
  Result<Json> bad = Json(std::string("\xff"));
  Answer a = make_answer(bad);
  EXPECT_FALSE(a.ok);
  // rfind with position 0 can match only at the very start, so this tests for a prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(a.payload.rfind("JSON error: ", 0), 0u);
}

// A text written straight by a handler is answered byte for byte as the
// tree would have been, failures included, and invoke reads it back.
TEST_F(RegistryTest, PrewrittenTextAnswersAsItsTreeWould) {
  // The second tree has keys out of alphabetical order, a control character, a quote, a line break
  // and the largest uint64_t, so order, escaping and number range are all compared. The third has
  // a bad byte in a string and a cut-off sequence in a key, and both routes must report the same
  // one. The last has a key ending after two bytes of a three-byte character.
  const Json values[] = {
      Json::object(),
      Json{{"b", 1}, {"a", Json::array({-1, true, nullptr, "x\n\"y\x01é"})}, {"big", 18446744073709551615ull}},
      Json::array({"ok", "bad \xff here", Json{{"\xc3", 1}}}),
      Json{{"k\xe2\x9c", "fine"}},
  };
  for (const Json& value : values) {
    auto answer = call("list_catalog", {{"request", value}});
    ASSERT_TRUE(answer);
    // The ordinary route serves as the reference, so no expected text is written out and both
    // routes must agree on success and on failure.
    const Answer tree = make_answer(value);
    EXPECT_EQ(answer->ok, tree.ok) << tree.payload;
    EXPECT_EQ(answer->payload, tree.payload);
    auto invoked = registry_.invoke("list_catalog", {{"request", value}}, app_);
    if (tree.ok) {
      ASSERT_TRUE(invoked) << invoked.error();
      EXPECT_EQ(*invoked, value);
      // The caller of invoke must receive an ordinary tree, not the written text carried inside a
      // binary JSON value.
      EXPECT_FALSE(invoked->is_binary());
    } else {
      // The same message must come back through invoke as through dispatch, so a caller sees one
      // error text whichever way it asked.
      EXPECT_EQ(invoked.error(), tree.payload);
    }
  }
}

}  // namespace
}  // namespace tarvo
