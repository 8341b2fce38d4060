/*
 * Drives the memory settings commands end to end: each command runs a fake agent executable, and
 * readiness checks go to a local HTTP server. Environment variables steer the fake agent, so a
 * test must set them before the call they are meant to affect. Results are checked in three
 * places: the command's payload, the marker files in the agent's configuration folder, and the
 * value the agent itself reports. The first two tests need none of this and exercise the parsing
 * of agent output and the normalising of URLs directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testlib/http_server.h"
#include "vund/config.h"
#include "vund/memory/hindsight.h"
#include "vund/memory/settings.h"
#include "vund_env.h"

namespace tarvo::vund::memory {
namespace {

namespace stdfs = std::filesystem;
using tarvo::testing::LocalHttpServer;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::VundTest;

// The configuration folder is only named here, not made, so a test that needs it on disk
// beforehand must create it. One test relies on this to check the mode of a folder made on demand.
class MemorySettingsTest : public VundTest {
 protected:
  void SetUp() override {
    // This runs first because config_dir() below is built from the inherited root().
    VundTest::SetUp();
    set_env("FAKE_VUND_CONFIG_DIR", config_dir().string());
    // The backend starts as "off" so that a first read has something to turn into "local". The URL
    // is what the tests expect back until they set another.
    set_env("FAKE_VUND_CONFIG_DEFAULTS", R"({"memory.backend":"off","hindsight.apiUrl":"http://127.0.0.1:8888"})");
    // Values from the developer's own shell must not leak in: a set URL would win over the
    // agent's, and a set token would be sent to the test servers.
    unset_env("HINDSIGHT_API_URL");
    unset_env("HINDSIGHT_API_TOKEN");
    // Both spellings are set because HTTP clients differ in which one they read; a proxy in the
    // environment would otherwise receive the requests meant for the loopback server.
    set_env("NO_PROXY", "127.0.0.1");
    set_env("no_proxy", "127.0.0.1");
  }

  stdfs::path config_dir() const { return root() / "cfg"; }
  // This follows links, so a dangling link counts as absent here. The test for unusual marker
  // forms therefore looks with symlink_status instead.
  bool marker(std::string_view name) const { return stdfs::exists(config_dir() / name); }
  Json with_binary(Json args) {
    args["binary"] = fake_agent().string();
    return args;
  }

  Answer settings(bool legacy = false) {
    return call("get_vund_memory_settings", with_binary({{"legacyExplicitChoice", legacy}}));
  }
  Answer set_backend(const std::string& name) {
    return call("set_vund_memory_backend", with_binary({{"backend", name}}));
  }
  Answer set_url(const std::string& url) { return call("set_vund_hindsight_url", with_binary({{"url", url}})); }
  Answer test_url(const std::string& url) { return call("test_vund_hindsight", with_binary({{"url", url}})); }
  // Asks the agent directly, past the settings commands, so a check sees what was saved and not
  // what a command claimed.
  std::string stored(const std::string& key) {
    return run_config(fake_agent().string(), {"config", "get", key, "--json"}).value();
  }
};

// Only the last line counts. If it is a JSON object with a string "value", that string is the
// result, even when empty; otherwise the line itself is. A null value is no string, so the whole
// object comes back as text. A blank last line is an error even after a line with text, as in
// "x\n\n".
TEST(MemoryConfigValues, ParsesTheAgentsAnswer) {
  EXPECT_EQ(parse_config_value(R"({"key":"k","value":"local"})").value(), "local");
  EXPECT_EQ(parse_config_value("log line\r\nlocal").value(), "local");
  EXPECT_EQ(parse_config_value(R"({"key":"k","value":null})").value(), R"({"key":"k","value":null})");
  EXPECT_EQ(parse_config_value(R"({"value":""})").value(), "");
  EXPECT_EQ(parse_config_value("").error(), kNoValue);
  EXPECT_EQ(parse_config_value("x\n  \n").error(), kNoValue);
  EXPECT_EQ(parse_config_value("x\n\n").error(), kNoValue);

  EXPECT_EQ(parse_memory_backend(R"({"value":"hindsight"})").value(), "hindsight");
  EXPECT_EQ(parse_memory_backend("warning\nvadarezorori").value(), "vadarezorori");
  // An empty name is still an answer, so the error is the unknown-backend prefix with nothing
  // after it; blank output has an error of its own. Names are matched with their case, so "Local"
  // is refused and quoted.
  EXPECT_EQ(parse_memory_backend(R"({"value":""})").error(), std::string(kUnknownBackend));
  EXPECT_EQ(parse_memory_backend(R"({"value":"Local"})").error(), std::string(kUnknownBackend) + "Local");
  EXPECT_EQ(parse_memory_backend("  ").error(), kNoBackend);
}

TEST(HindsightUrl, NormalForms) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } accepted[] = {
      {"http://localhost:8888", "http://localhost:8888"},
      {"  HTTPS://Mem.Example:443/api/  ", "https://mem.example/api"},
      {"http://h/api///", "http://h/api"},
      {"http://h////", "http://h"},
      {"http://h/a/../b/", "http://h/b"},
      {"http://[::1]:8888/", "http://[::1]:8888"},
  };
  for (const auto& c : accepted) EXPECT_EQ(clean_hindsight_url(c.input).value_or("?"), c.expected) << c.input;
  // These parse as URLs but have a refused scheme or part. An empty query or fragment counts as
  // one, and "localhost:8888" lands here because "localhost" reads as its scheme.
  for (std::string_view bad : {"ftp://h/", "http://h/?", "http://h/#", "http://u@h/", "http://u:p@h/", "http://h/?a=1",
                               "mailto:a@b", "file:///tmp", "localhost:8888"}) {
    EXPECT_EQ(clean_hindsight_url(bad).error(), kUrlNotAllowed) << bad;
  }
  for (std::string_view bad : {"", "  ", "127.0.0.1:8888", "http://", "h/path", "http://a b/"}) {
    EXPECT_EQ(clean_hindsight_url(bad).error(), kUrlInvalid) << bad;
  }
}

TEST_F(MemorySettingsTest, TheFirstReadTurnsOffIntoLocalOnce) {
  auto first = settings();
  ASSERT_TRUE(first.ok) << first.payload;
  EXPECT_EQ(first.payload, R"({"backend":"local","hindsightApiUrl":"http://127.0.0.1:8888"})");
  EXPECT_TRUE(marker(kInitializedMarker));
  // Turning the default into "local" is no choice of "off", so only the initialised marker may
  // appear.
  EXPECT_FALSE(marker(kExplicitOffMarker));

  // Once initialised, "off" however it was set stays "off".
  ASSERT_TRUE(run_config(fake_agent().string(), {"config", "set", "memory.backend", "off"}));
  EXPECT_EQ(settings().payload, R"({"backend":"off","hindsightApiUrl":"http://127.0.0.1:8888"})");
}

TEST_F(MemorySettingsTest, ALegacyChoiceOrTheExplicitMarkerKeepsOff) {
  auto legacy = settings(true);
  ASSERT_TRUE(legacy.ok) << legacy.payload;
  EXPECT_THAT(legacy.payload, HasSubstr(R"("backend":"off")"));
  EXPECT_TRUE(marker(kInitializedMarker));

  // With the initialised marker gone, the explicit one alone has to keep "off"; otherwise the
  // first marker would hide whether the second has any effect.
  stdfs::remove(config_dir() / kInitializedMarker);
  write_file(config_dir() / kExplicitOffMarker, "");
  EXPECT_THAT(settings().payload, HasSubstr(R"("backend":"off")"));
}

// A marker is its name: whatever stands there, in whichever form, counts as
// there for every reader, so the one-time default never turns memory on past
// an explicit "off" that is a link, a FIFO or a folder.
// The agent's folder holds its settings and the user's MCP servers (tokens
// among them): one made for a marker is the user's alone, one already there
// keeps its mode.
TEST_F(MemorySettingsTest, TheAgentFolderMadeForAMarkerIsTheUsersAlone) {
  // The umask belongs to the whole process, so it is restored on every way out, including the
  // early return of a failed ASSERT. Under 022 a folder made with mode 0777 would end up as 0755,
  // so finding 0700 shows that the mode was asked for explicitly.
  struct UmaskGuard {
    mode_t saved;
    ~UmaskGuard() { ::umask(saved); }
  } guard{::umask(022)};
  auto made = settings(true);
  ASSERT_TRUE(made.ok) << made.payload;
  struct stat st;
  ASSERT_EQ(::stat(config_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(config_dir().c_str(), 0755);
  // Without its marker the folder has to be written to again, and this time it already exists with
  // mode 0755, which must survive.
  stdfs::remove(config_dir() / kInitializedMarker);
  ASSERT_TRUE(settings(true).ok);
  ASSERT_EQ(::stat(config_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// Runs six forms under both marker names. Each defeats some simpler check: following a dangling or
// circular link finds nothing, opening a FIFO for reading waits for a writer, and reading a file
// without permissions can fail.
TEST_F(MemorySettingsTest, AMarkerInAnyFormKeepsTheDefaultAway) {
  using Place = void (*)(const stdfs::path& marker, const stdfs::path& scratch);
  const struct {
    const char* what;
    Place place;
  } forms[] = {
      {"a dangling link", [](const stdfs::path& m, const stdfs::path& s) { stdfs::create_symlink(s / "missing", m); }},
      {"a link to itself", [](const stdfs::path& m, const stdfs::path&) { stdfs::create_symlink(m.filename(), m); }},
      {"a link to a file outside",
       [](const stdfs::path& m, const stdfs::path& s) {
         // The temporary stream closes at the end of the statement, so the target exists with its
         // content before the link is made.
         std::ofstream(s / "elsewhere").put('x');
         stdfs::create_symlink(s / "elsewhere", m);
       }},
      {"a FIFO", [](const stdfs::path& m, const stdfs::path&) { ASSERT_EQ(::mkfifo(m.c_str(), 0600), 0); }},
      {"a folder", [](const stdfs::path& m, const stdfs::path&) { stdfs::create_directories(m); }},
      {"a file no one may read",
       [](const stdfs::path& m, const stdfs::path&) {
         std::ofstream(m).put('x');
         stdfs::permissions(m, stdfs::perms::none);
       }},
  };
  for (std::string_view name : {kExplicitOffMarker, kInitializedMarker}) {
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(name) + ": " + form.what);
      // Each round starts from empty folders, so that the one marker placed below is the only one
      // present when settings() reads.
      stdfs::remove_all(config_dir());
      stdfs::remove_all(root() / "scratch");
      stdfs::create_directories(config_dir());
      stdfs::create_directories(root() / "scratch");
      // The backend is "off" before the marker is placed, so the marker alone decides whether the
      // read leaves it or turns it into "local".
      ASSERT_TRUE(run_config(fake_agent().string(), {"config", "set", "memory.backend", "off"}));
      form.place(config_dir() / name, root() / "scratch");
      EXPECT_TRUE(memory_marker_exists(fake_agent().string(), name).value_or(false));
      auto read = settings();
      ASSERT_TRUE(read.ok) << read.payload;
      EXPECT_THAT(read.payload, HasSubstr(R"("backend":"off")"));
      // symlink_status looks at the name itself; a check that follows links would report the
      // dangling and circular ones as missing.
      EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(config_dir() / name)));  // left as it was
    }
  }
  // A folder that cannot be looked into may hold an "off": memory stays off
  // and the marker that cannot be written is the answer.
  stdfs::create_symlink("loop", root() / "loop");
  // The agent now names a link to itself as its folder, so every lookup beneath it fails and the
  // markers' state cannot be known.
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", (root() / "loop").string());
  EXPECT_THAT(settings().payload, HasSubstr("não foi possível preparar a preferência de memória: "));
  EXPECT_THAT(stored("memory.backend"), HasSubstr(R"("value": "off")"));
}

TEST_F(MemorySettingsTest, SettingTheBackendKeepsTheMarkers) {
  // The name must match exactly, in case and without blanks, and it is checked before the agent is
  // run, as the empty call list confirms.
  EXPECT_EQ(set_backend("Local").payload, kInvalidBackend);
  EXPECT_EQ(set_backend(" off").payload, kInvalidBackend);
  EXPECT_TRUE(agent_calls().empty());

  auto off = set_backend("off");
  ASSERT_TRUE(off.ok) << off.payload;
  EXPECT_EQ(off.payload, R"("off")");
  EXPECT_TRUE(marker(kExplicitOffMarker));
  EXPECT_TRUE(marker(kInitializedMarker));

  auto hindsight = set_backend("hindsight");
  ASSERT_TRUE(hindsight.ok) << hindsight.payload;
  EXPECT_EQ(hindsight.payload, R"("hindsight")");
  // The explicit marker records a standing "off", so choosing another backend has to remove it.
  EXPECT_FALSE(marker(kExplicitOffMarker));
  EXPECT_THAT(stored("memory.backend"), HasSubstr(R"("value": "hindsight")"));
}

TEST_F(MemorySettingsTest, AnUnconfirmedBackendIsReported) {
  // The agent now ignores writes, so reading the setting back still gives the default "off" and
  // the mismatch shows.
  set_env("FAKE_VUND_CONFIG_IGNORE_SET", "1");
  EXPECT_EQ(set_backend("mnemozevo").payload, "O Vund confirmou off, mas foi solicitado mnemozevo.");
  // Choosing "off" writes its marker before the agent is asked, and it stays.
  set_env("FAKE_VUND_CONFIG_DEFAULTS", R"({"memory.backend":"local"})");
  // The default had to change to "local" first: with "off" still reported, the ignored write would
  // have looked confirmed.
  EXPECT_EQ(set_backend("off").payload, "O Vund confirmou local, mas foi solicitado off.");
  EXPECT_TRUE(marker(kExplicitOffMarker));
  // The initialised marker follows only a confirmed change, unlike the explicit one.
  EXPECT_FALSE(marker(kInitializedMarker));
}

TEST_F(MemorySettingsTest, ConfigurationFolderAnswers) {
  // Blanks and quotes around the path the agent prints are removed before it is used.
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", " \"" + (root() / "quoted").string() + "\" ");
  ASSERT_TRUE(settings().ok);
  EXPECT_TRUE(stdfs::exists(root() / "quoted" / kInitializedMarker));
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", "relative/cfg");
  EXPECT_EQ(settings().payload, kInvalidConfigFolder);
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", (root() / "file" / "cfg").string());
  // An ordinary file takes the place of the parent folder, so "cfg" cannot be made beneath it.
  write_file(root() / "file", "");
  EXPECT_THAT(settings().payload, HasSubstr("não foi possível preparar a preferência de memória: "));
  // The agent's own failure text becomes the answer, trimmed.
  set_env("FAKE_VUND_CONFIG_FAIL", "  config quebrada  ");
  EXPECT_EQ(settings().payload, "config quebrada");
}

TEST_F(MemorySettingsTest, TheEnvironmentUrlTakesPrecedence) {
  // The variable goes through the same normalising as a stored URL: blanks, capitals, port 80 and
  // the last slash all go.
  set_env("HINDSIGHT_API_URL", " HTTP://Env.Example:80/x/ ");
  EXPECT_EQ(settings().payload, R"({"backend":"local","hindsightApiUrl":"http://env.example/x"})");
  const size_t calls = agent_calls().size();
  EXPECT_EQ(set_url("http://other.example").payload, kUrlFixedByEnv);
  EXPECT_EQ(agent_calls().size(), calls);  // nothing was run

  // An unacceptable variable fails the read; it does not fall back to the agent's URL.
  set_env("HINDSIGHT_API_URL", "ftp://env.example");
  EXPECT_EQ(settings().payload, kUrlNotAllowed);

  // A blank variable counts as unset, so the agent's URL is shown and may be changed again.
  set_env("HINDSIGHT_API_URL", "  \t ");
  EXPECT_THAT(settings().payload, HasSubstr("http://127.0.0.1:8888"));
  auto changed = set_url("  https://Mem.Example/api/// ");
  ASSERT_TRUE(changed.ok) << changed.payload;
  EXPECT_EQ(changed.payload, R"("https://mem.example/api")");
  EXPECT_THAT(settings().payload, HasSubstr(R"("hindsightApiUrl":"https://mem.example/api")"));
}

TEST_F(MemorySettingsTest, AnUnconfirmedUrlIsReported) {
  EXPECT_EQ(set_url("http://h/?").payload, kUrlNotAllowed);
  set_env("FAKE_VUND_CONFIG_IGNORE_SET", "1");
  // The setter reads the URL back; with the write ignored, the default is still there and does not
  // match.
  EXPECT_EQ(set_url("https://mem.example").payload, kUrlNotConfirmed);
}

TEST_F(MemorySettingsTest, ReadinessTestAsksTheHealthEndpoint) {
  LocalHttpServer ok(204);
  // The health path is added to the normalised URL, so "/api///" becomes "/api" and then
  // "/api/health/ready", without doubled slashes.
  auto answer = test_url(ok.url("/api///"));
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(answer.payload, R"({"ok":true,"status":204,"url":")" + ok.url("/api/health/ready") + "\"}");
  ASSERT_EQ(ok.requests().size(), 1u);
  EXPECT_THAT(ok.requests()[0], HasSubstr("GET /api/health/ready HTTP/1.1"));

  LocalHttpServer moved(301);
  EXPECT_EQ(test_url(moved.url()).payload,
            "Hindsight respondeu HTTP 301. Confira endpoint, token e prontidão do banco.");
  // One request means the redirect was not followed but reported as a failure like any other
  // status.
  EXPECT_EQ(moved.requests().size(), 1u);

  // HINDSIGHT_API_URL plays no part here.
  set_env("HINDSIGHT_API_URL", "http://elsewhere.invalid");
  LocalHttpServer error(503);
  EXPECT_EQ(test_url(error.url()).payload,
            "Hindsight respondeu HTTP 503. Confira endpoint, token e prontidão do banco.");
}

// The token is looked for in the environment first, then in the agent's settings, and without
// either the request goes out with no Authorization header.
TEST_F(MemorySettingsTest, TheTokenIsSentButNeverShown) {
  set_env("HINDSIGHT_API_TOKEN", "env-secret-token");
  LocalHttpServer refused(401);
  const auto answer = test_url(refused.url());
  EXPECT_THAT(answer.payload, Not(HasSubstr("env-secret-token")));
  EXPECT_THAT(refused.requests()[0], HasSubstr("Authorization: Bearer env-secret-token\r\n"));

  // A blank variable: the agent's own setting.
  set_env("HINDSIGHT_API_TOKEN", "   ");
  set_env("FAKE_VUND_CONFIG_DEFAULTS", R"({"hindsight.apiToken":"agent-token"})");
  LocalHttpServer from_agent(200);
  ASSERT_TRUE(test_url(from_agent.url()).ok);
  EXPECT_THAT(from_agent.requests()[0], HasSubstr("Authorization: Bearer agent-token\r\n"));

  // The agent has none set: no Authorization header.
  set_env("FAKE_VUND_CONFIG_DEFAULTS", "{}");
  LocalHttpServer unset(200);
  ASSERT_TRUE(test_url(unset.url()).ok);
  EXPECT_THAT(unset.requests()[0], Not(HasSubstr("Authorization")));

  // The agent cannot be asked: no header either, and the failure is not reported.
  set_env("FAKE_VUND_CONFIG_FAIL", "sem configuração");
  LocalHttpServer plain(200);
  ASSERT_TRUE(test_url(plain.url()).ok);
  EXPECT_THAT(plain.requests()[0], Not(HasSubstr("Authorization")));
}

TEST_F(MemorySettingsTest, AStalledOrMissingServerFails) {
  set_env("HINDSIGHT_API_TOKEN", "stall-token");
  LocalHttpServer stalled(LocalHttpServer::kStall);
  // Called directly because the command takes no time limit; 300 ms keeps the wait short.
  auto stall = test_vund_hindsight_blocking(fake_agent().string(), stalled.url(), std::chrono::milliseconds(300));
  EXPECT_EQ(stall.error(), kReadinessTimedOut);

  uint16_t port;
  {
    // The server is started only to learn a port, then destroyed at the end of the block, so that
    // the connection below finds nobody listening.
    LocalHttpServer gone(200);
    port = gone.port();
  }
  const auto answer = test_url("http://127.0.0.1:" + std::to_string(port));
  EXPECT_THAT(answer.payload, HasSubstr(kUnreachable));
  EXPECT_THAT(answer.payload, Not(HasSubstr("stall-token")));
}

}  // namespace
}  // namespace tarvo::vund::memory
