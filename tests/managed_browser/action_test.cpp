// managed_browser_action without a browser: the folders and scripts, the
// Node.js lookup, the runtime record's rule, the host's replies (a stand-in
// host, tests/fixtures/managed_browser/fake_host.mjs) and a real host
// started on the system's node for "stop", which needs no browser.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "managed_browser/action.h"
#include "managed_browser/commands.h"
#include "managed_browser/folders.h"
#include "managed_browser/node.h"
#include "managed_browser/runtime.h"
#include "support/hash.h"
#include "support/process.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo::managed_browser {
namespace {

namespace stdfs = std::filesystem;
using tarvo::testing::eventually;
using tarvo::testing::fixtures_dir;

// Calls managed_browser_action through a registry built from commands() and checks the reply, the
// requests a host received and the files left behind. Most tests start a FakeHost, write a runtime
// record with its address, make the call and then read the host's log; the host must come first,
// because its port is known only once it runs. Where no record leads to a live host, "stop" starts
// one on the node found through the search path that SetUp sets. Other tests call the helpers for
// keys, records, search paths, folders and scripts directly.
const std::string kToken(64, 'a');

// A stand-in host answering every request with `status` and `body`.
class FakeHost {
 public:
  FakeHost(const stdfs::path& dir, int status, const std::string& body, int delay_ms = 0)
      : port_file_(dir / "port"), log_(dir / "requests.log") {
    // Each host needs a folder of its own: a port file left there by another host would end the
    // wait below at once and give the wrong port.
    stdfs::create_directories(dir);
    process::SpawnOptions spawn;
    spawn.argv = {"/usr/bin/node",     (fixtures_dir() / "managed_browser" / "fake_host.mjs").string(),
                  "--port-file",       port_file_.string(),
                  "--log",             log_.string(),
                  "--status",          std::to_string(status),
                  "--body",            body,
                  "--delay-ms",        std::to_string(delay_ms)};
    spawn.new_process_group = true;
    spawn.stdout_mode = process::Stdio::null;
    auto child = process::Child::spawn(spawn);
    EXPECT_TRUE(child) << child.error();
    child_.emplace(std::move(*child));
    // The port is learnt from this file, so url() means nothing before the wait is over.
    EXPECT_TRUE(eventually([&] { return stdfs::exists(port_file_); }));
    std::ifstream in(port_file_);
    in >> port_;
  }

  std::string url(const std::string& path = "/action") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Reads the log afresh on each call, one JSON object per line in order of arrival. A log that
  // does not exist yet gives an empty list.
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }

 private:
  stdfs::path port_file_, log_;
  int port_ = 0;
  // Keeps the host running for as long as this object lives. AStaleRecordLeadsToANewHost counts on
  // the port being closed once it goes out of scope.
  std::optional<process::Child> child_;
};

class BrowserActionTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    app_ = tarvo::testing::test_context();
    node22_ = root() / "node22";
    stdfs::create_directories(node22_);
    // The node that the lookup is expected to accept; tests compare mcpCommand with this path.
    stdfs::copy_file(fixtures_dir() / "managed_browser" / "node", node22_ / "node");
    node20_ = root() / "node20";
    stdfs::create_directories(node20_);
    // The node that the lookup is expected to pass over. ProjectAndNodeErrors leaves only this one
    // and /bin on the path and wants kNodeMissing, so the system's node must be one that the
    // lookup refuses.
    stdfs::create_symlink("/usr/bin/node", node20_ / "node");
    // node22_ stands before /usr/bin so that it is found ahead of the system's node.
    set_path(node22_.string() + ":/usr/bin:/bin");
  }

  void TearDown() override {
    // Hosts started here watch this test process, which outlives the test.
    for (pid_t pid : hosts_) ::kill(pid, SIGTERM);
    TempEnvTest::TearDown();
  }

  stdfs::path browsers() const { return *app_->paths.local_data() / "browsers"; }
  // canonical() resolves links, so a link and its target share one folder. It throws if the
  // project does not exist, so create the project first.
  stdfs::path project_folder(const stdfs::path& project) const {
    return browsers() / project_key(stdfs::canonical(project));
  }
  // An empty path stands for the test's own project_dir().
  stdfs::path runtime_file(const stdfs::path& project = {}) const {
    return project_folder(project.empty() ? project_dir() : project) / "runtime.json";
  }
  // The pid of 1 is a marker: a host that the command starts records its own pid, so reading 1
  // back shows that the record was not replaced.
  void write_runtime(const std::string& url, const std::string& token, const stdfs::path& project = {}) {
    write_file(runtime_file(project), Json{{"pid", 1}, {"url", url}, {"token", token}}.dump());
  }

  // Without args the key is left out of the body altogether, which leaves the default to the
  // command. The root is passed as given, links unresolved, so the command has to find the
  // canonical path itself.
  Result<Json> call(const std::string& action, std::optional<Json> args = std::nullopt,
                    const stdfs::path& project = {}) {
    Json body = {{"root", (project.empty() ? project_dir() : project).string()}, {"action", action}};
    if (args) body["args"] = *args;
    return registry_.invoke("managed_browser_action", body, AppHandle(app_));
  }

  // The pid in the runtime file, remembered to be ended after the test.
  pid_t host_pid(const stdfs::path& project = {}) {
    // Use this only on a record that a started host wrote: TearDown signals every pid collected
    // here, and a record from write_runtime holds pid 1.
    const auto record = Json::parse(read_file(runtime_file(project)));
    const pid_t pid = record.at("pid").get<pid_t>();
    hosts_.push_back(pid);
    return pid;
  }

  std::shared_ptr<AppContext> app_;
  stdfs::path node22_, node20_;
  std::vector<pid_t> hosts_;
  Registry registry_ = tarvo::testing::registry_of(commands());
};

TEST(ProjectKey, LowerCasedCanonicalPathDigest) {
  // The first 24 hex digits of the SHA-256 of "/srv/site".
  EXPECT_EQ(project_key("/srv/Site"), "3cd3201de5fe686c63bbbefb");
  // Lower-casing reaches past ASCII: É and é give the same key, so paths that differ only in case
  // share a folder.
  EXPECT_EQ(project_key("/srv/ÉCOLE"), project_key("/srv/école"));
  EXPECT_NE(project_key("/srv/a"), project_key("/srv/b"));
}

// A text of the shared table: a string, or parts that are strings or [string, times].
Json text_of(const Json& value) {
  // Anything but an array passes through unchanged, so a number or null in the table reaches the
  // reader as it stands.
  if (!value.is_array()) return value;
  std::string text;
  for (const auto& part : value) {
    if (part.is_string()) text += part.get<std::string>();
    // A pair such as ["a", 64] adds 64 letters, which keeps long texts short in the table.
    // is_array() is tested before part[1] is read, so a plain string part skips the loop.
    for (int i = 0; part.is_array() && i < part[1].get<int>(); ++i) text += part[0].get<std::string>();
  }
  return text;
}

// The table that the MCP server's reader is run against too
// (runtime_records.json beside this file): both take the same records.
TEST(RuntimeRecord, EveryRecordOfTheSharedTableReadsAsTheTableSays) {
  std::ifstream in(tarvo::testing::source_dir() / "tests" / "managed_browser" / "runtime_records.json");
  const auto table = json::parse_json(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(table) << table.error();
  for (const auto& c : (*table)["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    Json record = c["record"];
    for (const char* key : {"url", "token"}) {
      // A record that is no object, or lacks a key, is left so: those shapes are cases for the
      // reader too.
      if (record.is_object() && record.contains(key)) record[key] = text_of(record[key]);
    }
    const auto target = runtime_target(record);
    // Any word other than "taken" in the table counts as a refusal, so a misspelt one would turn
    // the case round.
    EXPECT_EQ(target.has_value(), c["expect"] == "taken");
    if (!target) continue;
    EXPECT_EQ(target->url, record["url"]);
    EXPECT_EQ(target->token, record["token"]);
  }
}

TEST(SearchPath, JoinsAndRefusesASeparatorInAFolder) {
  // The empty folder is kept as an empty element between two colons, not dropped.
  EXPECT_EQ(*search_path({"/a", "", "/b"}), "/a::/b");
  // Joined as it is, "/b:c" would read back as the two folders "/b" and "c".
  auto refused = search_path({"/a", "/b:c"});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("/b:c"), std::string::npos);
}

// The browsers folder holds each profile (cookies, sessions) and the host's
// token: ours alone, whatever the umask or an older copy left, and never
// reached through a link.
// A node whose answer passes the probe's cap is skipped, however its answer
// starts; what it started goes with it.
TEST_F(BrowserActionTest, ANodeWhoseAnswerPassesTheCapIsSkipped) {
  const auto pids = root() / "pids";
  const auto flooding = root() / "flooding";
  // The helper's streams go to /dev/null so that it does not hold the probe's pipe open, and its
  // pid is noted for the check below. The answer is the script's own path followed by 100000
  // blanks, so with the blanks trimmed it would look like a plain path.
  write_script(flooding / "node", "#!/bin/sh\nsleep 60 </dev/null >/dev/null 2>&1 &\necho $! >> '" + pids.string() +
                                      "'\necho \"$0\"\nhead -c 100000 /dev/zero | tr '\\0' ' '\n");
  // The flooding folder comes first, so getting the second node shows that the first was tried and
  // skipped.
  const auto found = find_node({flooding, node22_}, search_path({flooding, node22_, "/usr/bin", "/bin"}).value());
  EXPECT_EQ(found, (node22_ / "node").string());
  for (const pid_t helper : tarvo::testing::pids_in(pids)) {
    // Waits up to 5 seconds for the helper to go; the kill after it ends one that stayed, so that
    // no 60-second sleep outlives a failed check.
    EXPECT_TRUE(tarvo::testing::gone_soon(helper, std::chrono::seconds(5))) << helper;
    ::kill(helper, SIGKILL);
  }
}

TEST_F(BrowserActionTest, TheBrowsersFolderIsPrivateAndNoLink) {
  struct Case {
    const char* name;
    // Sets the stage after both folders have been removed and before prepare_folders runs.
    std::function<void()> before;
    bool ok;
  };
  const auto elsewhere = root() / "elsewhere";
  const Case cases[] = {
      {"fresh", [] {}, true},
      {"left open", [&] { stdfs::create_directories(browsers()); stdfs::permissions(browsers(), stdfs::perms(0755)); },
       true},
      {"a link", [&] {
         stdfs::create_directories(elsewhere);
         stdfs::create_directories(browsers().parent_path());
         stdfs::create_directory_symlink(elsewhere, browsers());
       },
       false},
  };
  // Under this mask a folder made with the default 0777 ends up as 0755, so 0700 below can only
  // come from code that sets it. The mask belongs to the whole process and is put back after the
  // loop.
  const mode_t old_mask = ::umask(022);
  for (const auto& c : cases) {
    // remove_all() deletes a link itself and not what it leads to, so the link's target is cleared
    // separately.
    stdfs::remove_all(browsers());
    stdfs::remove_all(elsewhere);
    c.before();
    auto folders = prepare_folders(app_->paths, stdfs::canonical(project_dir()));
    EXPECT_EQ(bool(folders), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(folders.error(), std::string(kUnsafeFolder) + browsers().string()) << c.name;
      // The refusal must come before anything is written through the link.
      EXPECT_TRUE(stdfs::is_empty(elsewhere)) << c.name;
      continue;
    }
    struct stat st{};
    // lstat() does not follow links, so a link left in place would fail the check for a folder.
    ASSERT_EQ(::lstat(browsers().c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    EXPECT_TRUE(stdfs::is_directory(folders->project)) << c.name;
  }
  ::umask(old_mask);
}

TEST_F(BrowserActionTest, ProjectFolderIsNamedByTheKeyAndScriptsAreWrittenOnce) {
  FakeHost host(root() / "host", 200, R"({"running":true,"title":"x"})");
  stdfs::create_directories(project_folder(project_dir()));
  write_runtime(host.url(), kToken);
  auto first = call("snapshot");
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(stdfs::is_directory(project_folder(project_dir())));
  const auto scripts = browsers() / "scripts";
  struct stat before[5]{};
  // browserMcp.mjs stands last on purpose: the loop after the second call covers the first four,
  // which must be untouched, while the fifth is changed by hand and must be restored.
  const char* names[] = {"managedBrowser.mjs", "browserHost.mjs", "boundedRead.mjs", "devtoolsPipe.mjs", "browserMcp.mjs"};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(::stat((scripts / names[i]).c_str(), &before[i]), 0) << names[i];
  write_file(scripts / "browserMcp.mjs", "changed");
  ASSERT_TRUE(call("snapshot"));
  for (int i = 0; i < 4; ++i) {
    struct stat after{};
    ASSERT_EQ(::stat((scripts / names[i]).c_str(), &after), 0);
    // A script replaced by a fresh copy would have a new inode even with the same bytes, which
    // comparing contents would miss.
    EXPECT_EQ(after.st_ino, before[i].st_ino) << names[i] << " was rewritten";
  }
  EXPECT_NE(read_file(scripts / "browserMcp.mjs"), "changed");
  // Two spellings of one folder share it.
  stdfs::create_directory_symlink(project_dir(), root() / "link");
  EXPECT_EQ(project_folder(root() / "link"), project_folder(project_dir()));
  ASSERT_TRUE(call("snapshot", std::nullopt, root() / "link"));
  // Two calls through the project's own path and one through the link: all three found the same
  // record and so the same host.
  EXPECT_EQ(host.requests().size(), 3u);
}

TEST_F(BrowserActionTest, AScriptsLinkIsReplacedNeverTakenForTheScript) {
  // A link at a script's name is no copy of ours even where it leads to the
  // very bytes: what it leads to can change after the check.
  const stdfs::path scripts = root() / "scripts";
  stdfs::create_directories(scripts);
  write_file(root() / "elsewhere.mjs", "export {};\n");
  stdfs::create_symlink(root() / "elsewhere.mjs", scripts / "browserHost.mjs");
  ASSERT_TRUE(materialize(scripts / "browserHost.mjs", "export {};\n"));
  struct stat st{};
  // stat() would follow the link and report a regular file even if the link were still there.
  ASSERT_EQ(::lstat((scripts / "browserHost.mjs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(scripts / "browserHost.mjs"), "export {};\n");
  // Only the link is replaced; the file it led to stays.
  EXPECT_EQ(read_file(root() / "elsewhere.mjs"), "export {};\n");
}

TEST_F(BrowserActionTest, ReplyCarriesTheMcpCommandLineAndArgsDefaultToAnObject) {
  // The host's reply carries an mcpCommand of its own, which the command must overwrite with the
  // node it found, while other fields such as url pass through.
  FakeHost host(root() / "host", 200, R"({"running":true,"mcpCommand":"planted","url":"http://x/"})");
  stdfs::create_directories(project_folder(project_dir()));
  write_runtime(host.url(), kToken);
  auto reply = call("snapshot");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["mcpCommand"], (node22_ / "node").string());
  // The arguments name the runtime file and do not carry the token itself.
  const Json args = (*reply)["mcpArgs"];
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], (browsers() / "scripts" / "browserMcp.mjs").string());
  EXPECT_EQ(args[1], "--runtime");
  EXPECT_EQ(args[2], runtime_file().string());
  EXPECT_TRUE(stdfs::path(args[0].get<std::string>()).is_absolute());
  EXPECT_EQ((*reply)["url"], "http://x/");
  const auto seen = host.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + kToken);
  // Both sides are parsed so that the order of keys does not matter. The call gave no args, yet
  // the host must receive an empty object.
  EXPECT_EQ(Json::parse(seen[0]["body"].get<std::string>()), Json::parse(R"({"action":"snapshot","args":{}})"));
  ASSERT_TRUE(call("click", Json{{"x", 3}}));
  EXPECT_EQ(Json::parse(host.requests()[1]["body"].get<std::string>()),
            Json::parse(R"({"action":"click","args":{"x":3}})"));
}

TEST_F(BrowserActionTest, BadRecordsSendNothingAndStartNoHost) {
  FakeHost host(root() / "host", 200, R"({"running":true})");
  const std::string base = host.url("");
  const std::pair<std::string, std::string> records[] = {
      {"https://127.0.0.1" + base.substr(base.rfind(':')) + "/action", kToken},
      {"http://localhost" + base.substr(base.rfind(':')) + "/action", kToken},
      {host.url("/other"), kToken},
      {host.url(), std::string(63, 'a')},
      {host.url(), std::string(65, 'a')},
      {host.url(), std::string(63, 'a') + "z"},
  };
  stdfs::create_directories(project_folder(project_dir()));
  for (const auto& [url, token] : records) {
    write_runtime(url, token);
    auto answer = call("snapshot");
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error(), kBadRuntime) << url << " " << token;
  }
  EXPECT_TRUE(host.requests().empty());
  EXPECT_EQ(Json::parse(read_file(runtime_file()))["pid"], 1);  // no host replaced it
}

TEST_F(BrowserActionTest, HostRefusalsAndFailuresAreWorded) {
  // An error text from the host is passed on as it is; an error that is no string gives
  // kActionFailed. A 200 needs a JSON object as its body, so the valid array "[1]" is refused like
  // text that is no JSON.
  const struct {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {403, "", std::string(kBadReply)},
      {404, "", std::string(kBadReply)},
      {400, R"({"error":"Seletor inválido."})", "Seletor inválido."},
      {500, R"({"error":5})", std::string(kActionFailed)},
      {200, "[1]", std::string(kBadReply)},
      {200, "not json", std::string(kBadReply)},
  };
  stdfs::create_directories(project_folder(project_dir()));
  int n = 0;
  for (const auto& c : cases) {
    // A numbered folder for each case keeps the port files apart, and the host ends with its turn
    // of the loop.
    FakeHost host(root() / ("host" + std::to_string(n++)), c.status, c.body);
    write_runtime(host.url(), kToken);
    auto answer = call("snapshot");
    ASSERT_FALSE(answer) << c.status;
    EXPECT_EQ(answer.error(), c.error) << c.status << " " << c.body;
  }
}

TEST_F(BrowserActionTest, ProjectAndNodeErrors) {
  auto missing = call("stop", std::nullopt, root() / "absent");
  EXPECT_EQ(missing.error(), kNoProject);
  write_file(root() / "file", "x");
  EXPECT_EQ(call("stop", std::nullopt, root() / "file").error(), kNotFolder);
  // The project is good here, so the error can only come from the lookup of node.
  set_path(node20_.string() + ":/bin");
  EXPECT_EQ(call("stop").error(), kNodeMissing);
}

TEST_F(BrowserActionTest, TheFirstNode22OnThePathIsUsed) {
  // The refused node stands first, so the lookup has to go on to the next folder instead of giving
  // up.
  set_path(node20_.string() + ":" + node22_.string() + ":/bin");
  FakeHost host(root() / "host", 200, R"({"running":false})");
  stdfs::create_directories(project_folder(project_dir()));
  write_runtime(host.url(), kToken);
  auto reply = call("stop");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["mcpCommand"], (node22_ / "node").string());
}

TEST_F(BrowserActionTest, AStaleRecordLeadsToANewHost) {
  // A record whose host is gone: nobody listens on its port any more.
  stdfs::create_directories(project_folder(project_dir()));
  {
    // The host lives only inside this block. Its record stays behind with a well-formed address
    // and token, so it passes the record's rule and fails only when the host is called.
    FakeHost closed(root() / "closed", 200, "{}");
    write_runtime(closed.url(), kToken);
  }
  auto reply = call("stop");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["running"], false);
  // Also puts the new host on the list that TearDown ends, in case a check below stops the test
  // early.
  const pid_t pid = host_pid();
  EXPECT_NE(pid, 1);
  const auto record = Json::parse(read_file(runtime_file()));
  // The new host has a token of its own; the one from the stale record is not carried over.
  EXPECT_NE(record["token"], kToken);
  struct stat st{};
  ASSERT_EQ(::stat(runtime_file().c_str(), &st), 0);
  // The record holds the token, so only its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The next call reuses that host.
  ASSERT_TRUE(call("stop"));
  // An unchanged pid shows that the second call found the first call's host and started none.
  EXPECT_EQ(Json::parse(read_file(runtime_file()))["pid"], pid);
  ::kill(pid, SIGTERM);
  // The host removes its record as it ends, some time after the signal, hence the wait.
  EXPECT_TRUE(eventually([&] { return !stdfs::exists(runtime_file()); }));
}

// The same command as the window runs it, through tarvo-invoke: the host
// it starts watches tarvo-invoke, so it leaves (with its record) once that
// has answered.
TEST_F(BrowserActionTest, ThroughTarvoInvokeAHostStartsAndEndsWithItsParent) {
  // The command runs in another process, so its results are checked through the reply and the
  // files it leaves, not through registry_.
  const auto reply =
      tarvo::testing::invoke_command("managed_browser_action", Json{{"root", project_dir().string()}, {"action", "stop"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["running"], false);
  EXPECT_EQ((*reply)["mcpCommand"], (node22_ / "node").string());
  const std::string key = project_key(stdfs::canonical(project_dir()));
  EXPECT_EQ((*reply)["mcpArgs"][2], (browsers() / key / "runtime.json").string());
  EXPECT_TRUE(stdfs::is_directory(browsers() / key));
  EXPECT_TRUE(stdfs::is_regular_file(browsers() / "scripts" / "browserHost.mjs"));
  EXPECT_TRUE(eventually([&] { return !stdfs::exists(runtime_file()); }, std::chrono::seconds(30)));
}

TEST_F(BrowserActionTest, AHostThatEndsOrNeverAnswersIsReported) {
  set_env("TARVO_TEST_BROWSER_POLL_MS", "1");
  set_env("FAKE_NODE_HOST", "exit");
  EXPECT_EQ(call("stop").error(), kHostEnded);
  set_env("FAKE_NODE_HOST", "hang");
  EXPECT_EQ(call("stop").error(), kHostLate);
}

TEST_F(BrowserActionTest, TwoProjectsRunOneAfterTheOther) {
  const stdfs::path other = root() / "other";
  stdfs::create_directories(other);
  // Each host takes 400 ms to answer, long enough for two calls sent side by side to overlap
  // visibly in the logs.
  FakeHost first(root() / "h1", 200, R"({"running":true})", 400);
  FakeHost second(root() / "h2", 200, R"({"running":true})", 400);
  stdfs::create_directories(project_folder(project_dir()));
  stdfs::create_directories(project_folder(other));
  write_runtime(first.url(), kToken);
  write_runtime(second.url(), kToken, other);
  // Both start as failures, so a thread that stored no answer would fail the check. Each thread
  // writes only its own result, and they are read after both joins.
  Result<Json> a = fail(""), b = fail("");
  std::thread one([&] { a = call("snapshot"); });
  std::thread two([&] { b = call("snapshot", std::nullopt, other); });
  one.join();
  two.join();
  ASSERT_TRUE(a && b);
  const Json x = first.requests().at(0), y = second.requests().at(0);
  // Either project may go first, but one request must have gone before the other came. Times of 0
  // to 400 and 400 to 800 are apart; 0 to 400 and 100 to 500 are not.
  const bool apart = x["went"].get<int64_t>() <= y["came"].get<int64_t>() ||
                     y["went"].get<int64_t>() <= x["came"].get<int64_t>();
  EXPECT_TRUE(apart) << x.dump() << "\n" << y.dump();
}

}  // namespace
}  // namespace tarvo::managed_browser
