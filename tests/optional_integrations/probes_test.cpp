#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "integrations_env.h"
#include "optional_integrations/cancel.h"
#include "optional_integrations/limits.h"
#include "optional_integrations/probes.h"
#include "optional_integrations/redact.h"

namespace tarvo::optional_integrations {
namespace {

TEST(FirstVersion, TakesTheFirstDottedRun) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"rtk 0.9.1", "0.9.1"},
      {"uv 0.5.11 (c4d0caaee 2024-12-19)", "0.5.11"},
      {"tool v2 build 1.4", std::nullopt},
      {"1.", "1."},
      {"version 10.2.3-beta", "10.2.3"},
      {"no digits", std::nullopt},
      {"", std::nullopt},
      {"٣.٤ then 1.2", "1.2"},  // only ASCII digits count
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(first_version(text), version) << text;
}

TEST(Redact, MasksCredentialsAndNormalises) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok TOKEN=abc done", "ok [oculto] done"},
      {"x secret=1 y Authorization=z", "x [oculto] y [oculto]"},
      {"Authorization: Bearer abc.def.ghi", "Authorization: [oculto] [oculto]"},
      {"AUTHORIZATION: BEARER abc tail", "AUTHORIZATION: [oculto] [oculto] tail"},
      {"Proxy-Authorization: Basic dXNlcjpwdw== tail", "Proxy-Authorization: [oculto] [oculto] tail"},
      {"-HAuthorization:Bearer secretvalue next", "[oculto] [oculto] next"},
      {"bearerXYZ follows here", "[oculto] [oculto] here"},
      {"  a\tb\n\nc\u00a0d  ", "a b c d"},
      {"", ""},
      {"Authorization:", "Authorization:"},
  };
  for (const auto& [text, redacted] : cases) EXPECT_EQ(redact(text), redacted) << text;
  const std::string long_word(300, 'x');
  EXPECT_EQ(redact(long_word), std::string(240, 'x'));
  EXPECT_EQ(redact(std::string(239, 'a') + " é"), std::string(239, 'a') + " ");
}

TEST(Redact, MasksPasswordsKeysAndAddressCredentials) {
  const std::pair<std::string, std::string> cases[] = {
      {"login password=hunter2 ok", "login [oculto] ok"},
      {"DB_PASSWD=pw1 next", "[oculto] next"},
      {"use --api_key=k1 now", "use [oculto] now"},
      {"APIKEY=k2 x", "[oculto] x"},
      {"--api-key=k3 x", "[oculto] x"},
      {"AWS_SECRET_ACCESS_KEY=k4", "[oculto]"},
      {"aws_access_key_id=AKIAXYZ", "[oculto]"},
      {"private_key=-----BEGIN", "[oculto]"},
      {"a=1&password=p2", "[oculto]"},
      {"X-Api-Key: k5 tail", "X-Api-Key: [oculto] tail"},
      {"password: hunter2 tail", "password: [oculto] tail"},
      {"password = hunter2 tail", "password [oculto] [oculto] tail"},
      {"Your API key: k1 and api key = k2 tail", "Your API key: [oculto] and api key [oculto] [oculto] tail"},
      // A quoted value goes whole, up to the word that closes it.
      {"{\"password\": \"correct horse staple\"} ok", "{\"password\": [oculto] [oculto] [oculto] ok"},
      {"run --password 'a b' tail password='c d' tail", "run --password [oculto] [oculto] tail [oculto] [oculto] tail"},
      {"token: \"t\" tail", "token: [oculto] tail"},
      {"token =t2 \"secret\" :s3 privateKey=k4 if password == other",
       "token [oculto] \"secret\" [oculto] [oculto] if password == other"},
      {"{\"api_key\":\"k6\"}", "[oculto]"},
      {"run --password hunter2 tail", "run --password [oculto] tail"},
      {"run --api-key k7 tail", "run --api-key [oculto] tail"},
      {"fetch https://user:pa55@example.com/x failed", "fetch [oculto] failed"},
      {"git://me:pw@host", "[oculto]"},
      {"see https://example.com/a:b@c ok", "see https://example.com/a:b@c ok"},
      {"ssh://git@github.com/x ok", "ssh://git@github.com/x ok"},
      {"at 10:30 keys=3 api docs", "at 10:30 keys=3 api docs"},
  };
  for (const auto& [text, redacted] : cases) EXPECT_EQ(redact(text), redacted) << text;
}

class MarkerTest : public IntegrationsTest {};

TEST_F(MarkerTest, OneNamePerUuidWhateverItsForm) {
  const std::string canonical = "6f1c3b2e-2b1a-4c5d-9e8f-0a1b2c3d4e5f";
  const auto expected = tmp() / ("tarvo-optional-integration-rtk-" + canonical + ".cancel");
  const std::string forms[] = {canonical, "6F1C3B2E-2B1A-4C5D-9E8F-0A1B2C3D4E5F", "6f1c3b2e2b1a4c5d9e8f0a1b2c3d4e5f",
                               "{" + canonical + "}", "urn:uuid:" + canonical};
  for (const std::string& form : forms) {
    EXPECT_EQ(marker_path("rtk", form).value(), expected) << form;
  }
  const std::string bad_ids[] = {"", "not-a-uuid", canonical + "0", "URN:UUID:" + canonical};
  for (const std::string& bad : bad_ids) {
    EXPECT_EQ(marker_path("rtk", bad).error(), kInvalidRequestId) << bad;
  }
}

TEST_F(MarkerTest, CancelWritesTheMarkerAndNeverFollowsALink) {
  const std::string id = "6F1C3B2E-2B1A-4C5D-9E8F-0A1B2C3D4E5F";
  ASSERT_TRUE(request_cancel("uv", id));
  const auto marker = marker_path("uv", id).value();
  const std::string stamp = read_file(marker);
  EXPECT_FALSE(stamp.empty());
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;

  const auto target = root() / "elsewhere";
  write_file(target, "keep");
  const auto linked = marker_path("rtk", id).value();
  stdfs::create_symlink(target, linked);
  const auto refused = request_cancel("rtk", id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::string(kCancelFailed) + "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(target), "keep");
}

// The lock held through another open of its file, as another process
// holds it: refused without waiting, and free again once let go.
TEST_F(MarkerTest, AKindLockedElsewhereIsRefusedUntilLetGo) {
  const auto lock = data_dir() / "integrations" / "rtk.lock";
  stdfs::create_directories(lock.parent_path());
  Fd other(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  write_file(tmp() / "marker", "1");
  EXPECT_EQ(ActiveOperation::enter("rtk", tmp() / "marker", data_dir()).error(), kAlreadyRunning);
  EXPECT_TRUE(stdfs::exists(tmp() / "marker"));  // the refused one touched nothing
  other.reset();
  EXPECT_TRUE(ActiveOperation::enter("rtk", tmp() / "marker", data_dir()));
}

TEST_F(MarkerTest, ActiveAdmitsOneOperationPerKind) {
  const auto marker = tmp() / "marker";
  {
    auto first = ActiveOperation::enter("rtk", marker, data_dir());
    ASSERT_TRUE(first);
    write_file(marker, "1");
    EXPECT_EQ(ActiveOperation::enter("rtk", tmp() / "other", data_dir()).error(), kAlreadyRunning);
    EXPECT_TRUE(stdfs::exists(marker));  // the refused one touched nothing
    EXPECT_TRUE(ActiveOperation::enter("uv", tmp() / "uv-marker", data_dir()));
  }
  EXPECT_FALSE(stdfs::exists(marker));
  EXPECT_TRUE(ActiveOperation::enter("rtk", marker, data_dir()));
  active_kinds().poison();
  EXPECT_EQ(ActiveOperation::enter("rtk", marker, data_dir()).error(), kManagerUnavailable);
}

class ProbeTest : public IntegrationsTest {};

TEST_F(ProbeTest, FindsRegularFilesInPathOrder) {
  const auto first = root() / "first";
  const auto second = root() / "second";
  stdfs::create_directories(first / "uv");  // a folder named uv is skipped
  write_file(second / "uv", "not executable, still found");
  write_file(root() / "third" / "uv", "");
  set_path(first.string() + ":" + second.string() + ":" + (root() / "third").string());
  EXPECT_EQ(find_binary_on_path("uv"), second / "uv");
  set_path("");
  {
    const tarvo::testing::WorkingFolder in_third(root() / "third");
    EXPECT_EQ(find_binary_on_path("uv"), stdfs::path(".") / "uv");
  }
  ::unsetenv("PATH");
  EXPECT_EQ(find_binary_on_path("uv"), std::nullopt);
}

TEST_F(ProbeTest, AnswersOnlyATimelySuccessfulNonEmptyOutput) {
  const auto uv = (tarvo::testing::fixture_bin() / "uv").string();
  EXPECT_EQ(command_output({uv, "--version"}, std::chrono::seconds(20)), "uv 0.5.11 (c4d0caaee 2024-12-19)");
  set_env("FAKE_UV_VERSION_OUTPUT", "  \n ");
  EXPECT_EQ(command_output({uv, "--version"}, std::chrono::seconds(20)), std::nullopt);
  set_env("FAKE_UV_VERSION_OUTPUT", "uv 1.0");
  set_env("FAKE_UV_EXIT", "3");
  EXPECT_EQ(command_output({uv, "--version"}, std::chrono::seconds(20)), std::nullopt);
  set_env("FAKE_UV_EXIT", "0");
  set_env("FAKE_UV_SLEEP", "30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(command_output({uv, "--version"}, std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(command_output({(root() / "missing").string()}, std::chrono::seconds(1)), std::nullopt);
}

// An answer cut at the probe's cap is no answer, however it starts.
TEST_F(ProbeTest, AnAnswerPastTheCapIsNoAnswer) {
  const auto pids = root() / "pids";
  const auto tool = root() / "bin" / "tool";
  write_script(tool, "#!/bin/sh\nsleep 60 </dev/null >/dev/null 2>&1 &\necho $! >> '" + pids.string() +
                         "'\necho tool 1.2.3\nhead -c 2000000 /dev/zero | tr '\\0' ' '\n");
  EXPECT_EQ(command_output({tool.string(), "--version"}, std::chrono::seconds(20)), std::nullopt);
  for (const pid_t helper : tarvo::testing::pids_in(pids)) {
    EXPECT_TRUE(tarvo::testing::gone_soon(helper, std::chrono::seconds(5))) << helper;
    ::kill(helper, SIGKILL);
  }
}

// A probe that left something running (a helper it started, still there at
// the limit) ends with all it started, not only the program itself.
TEST_F(ProbeTest, TheLimitEndsWhatTheProbeStarted) {
  const auto pids = root() / "pids";
  const auto tool = root() / "bin" / "tool";
  write_script(tool, "#!/bin/sh\nsleep 60 >/dev/null 2>&1 &\necho $! >> '" + pids.string() +
                         "'\nexec sleep 60\n");
  EXPECT_TRUE(tarvo::testing::with_growing_limit(std::chrono::milliseconds(300), [&](std::chrono::milliseconds limit) {
    EXPECT_EQ(command_output({tool.string(), "--version"}, limit), std::nullopt);
    return !tarvo::testing::pids_in(pids).empty();
  }));
  for (const pid_t helper : tarvo::testing::pids_in(pids)) {
    EXPECT_TRUE(tarvo::testing::gone_soon(helper, std::chrono::seconds(5))) << helper;
    ::kill(helper, SIGKILL);
  }
}

}  // namespace
}  // namespace tarvo::optional_integrations
