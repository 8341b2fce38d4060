// The product as it ships on Linux, driven through tarvo-invoke: no
// platform key, so every updater operation ends at the no-installer answer
// without a request, and the start-up pass only tidies the cache.
#include <gtest/gtest.h>

#include <chrono>

#include "app_updater/state.h"
#include "support/process.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo::app_updater {
namespace {

constexpr const char* kNoInstaller = "Não há instalador oficial para linux/x86_64.";
constexpr const char* kId = "6f1c0d6e-3a6b-4c1e-9f55-3d2b8b5b8f10";

// tarvo-invoke --script, read line by line.
class Session : public tarvo::testing::InvokeScript {
 public:
  // The 20000 ms given to the tool is less than the 30 seconds allowed on this side, so the tool's
  // own limit is reached first.
  Session() : InvokeScript({.args = {"--wait-ms", "20000"}, .env = {}, .wait = std::chrono::seconds(30)}) {}

  // Waits for the start-up pass's closing event (its second).
  std::vector<Json> startup_events() {
    std::vector<Json> out;
    // A null line means no more output, so the result may be shorter than two; callers check the
    // count before indexing. Lines other than progress events are dropped.
    while (out.size() < 2) {
      Json line = next();
      if (line.is_null()) break;
      if (line.value("event", "") == kProgressEvent.name) out.push_back(line["payload"]);
    }
    return out;
  }
};

// Keeps the payload of every event line, whatever its name, so a check for no events covers all
// kinds.
std::vector<Json> events_in(const std::vector<Json>& lines) {
  std::vector<Json> out;
  for (const auto& line : lines) {
    if (line.contains("event")) out.push_back(line["payload"]);
  }
  return out;
}

class LinuxUpdaterTest : public tarvo::testing::TempEnvTest {
 protected:
  // Files are put here before the product starts, so this path has to match the one it works out
  // for itself.
  stdfs::path cache() const { return root() / "xdg-cache" / "com.darvel.vundstudio" / "verified-updates"; }
};

TEST_F(LinuxUpdaterTest, TheStartUpPassTidiesTheCacheAndReportsIdle) {
  const std::string stray = "0b5c8a1e-9d2f-4e7a-8c3b-1f6e2d4a5b7c";
  // Both installer extensions are covered, though this platform has no installer of its own: the
  // tidying goes by file name.
  const std::vector<std::string> removed = {stray + ".partial", stray + ".dmg", stray + ".exe",
                                            "record-" + stray + ".tmp"};
  for (const auto& name : removed) write_file(cache() / name, "x");
  // Does not look like a file of the updater, so it must survive the tidying.
  write_file(cache() / "keep.txt", "x");
  // Created only after the files are in place, because the pass runs as soon as the process
  // starts.
  Session session;
  const auto events = session.startup_events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) EXPECT_EQ(e["phase"], "idle");
  for (const auto& name : removed) EXPECT_FALSE(stdfs::exists(cache() / name)) << name;
  EXPECT_TRUE(stdfs::exists(cache() / "keep.txt"));
  EXPECT_TRUE(stdfs::exists(cache() / ".updater.lock"));
}

TEST_F(LinuxUpdaterTest, ARecordPlacedByHandEndsThePassWithTheNoInstallerAnswer) {
  // The record is well formed, with 64 hex digits for the digest, so it is not set aside as
  // damaged. The digest does not belong to the content "x", yet the pass reports the missing
  // installer, so the platform is judged before the file.
  write_file(cache() / "record.json",
             R"({"id":")" + std::string(kId) +
                 R"(","notice":{"version":"0.9.44","installerUrl":"https://x/downloads/a-arm64.dmg","sha256":")" +
                 std::string(64, 'a') + R"(","bytes":1,"platform":"macos-arm64"},"scheduled":true})");
  write_file(cache() / (std::string(kId) + ".dmg"), "x");
  Session session;
  const auto events = session.startup_events();
  ASSERT_EQ(events.size(), 2u);
  // A record on disk makes the pass open with verifying, where an empty cache gives idle.
  EXPECT_EQ(events[0]["phase"], "verifying");
  EXPECT_EQ(events[1]["phase"], "error");
  EXPECT_EQ(events[1]["error"], kNoInstaller);
  // The error deletes nothing: the record and its installer both stay.
  EXPECT_TRUE(stdfs::exists(cache() / "record.json"));
  EXPECT_TRUE(stdfs::exists(cache() / (std::string(kId) + ".dmg")));
}

TEST_F(LinuxUpdaterTest, CommandsAnswerThatThereIsNoInstaller) {
  Session session;
  // Reads the start-up events away first. Otherwise they could turn up among the lines of the
  // first command, or the pass could still be running.
  ASSERT_EQ(session.startup_events().size(), 2u);

  session.send({{"id", 1}, {"cmd", "check_app_update"}});
  auto lines = session.until_answer(1);
  EXPECT_EQ(lines.back()["error"], kNoInstaller);
  EXPECT_TRUE(events_in(lines).empty());

  session.send({{"id", 2}, {"cmd", "download_app_update"}, {"args", {{"requestId", "abc"}}}});
  // A malformed id is refused before an attempt begins, so no event is sent.
  lines = session.until_answer(2);
  EXPECT_EQ(lines.back()["error"], "Identificador de download inválido.");
  EXPECT_TRUE(events_in(lines).empty());

  session.send({{"id", 3}, {"cmd", "download_app_update"}, {"args", {{"requestId", kId}}}});
  lines = session.until_answer(3);
  EXPECT_EQ(lines.back()["error"], kNoInstaller);
  auto events = events_in(lines);
  // The only event is the failure itself, since no manifest was accepted and so no downloading
  // phase was announced.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["phase"], "error");
  EXPECT_EQ(events[0]["error"], kNoInstaller);
  EXPECT_EQ(events[0]["requestId"], kId);
  // The lease is taken before the platform is judged, so the lock file is there even though
  // nothing was downloaded.
  EXPECT_TRUE(stdfs::exists(cache() / ".updater.lock"));

  session.send({{"id", 4}, {"cmd", "download_app_update"}, {"args", {{"requestId", kId}}}});
  lines = session.until_answer(4);
  EXPECT_EQ(lines.back()["ok"], events[0]);  // the ended attempt, as a value
  EXPECT_TRUE(events_in(lines).empty());

  session.send({{"id", 5}, {"cmd", "install_app_update"}, {"args", {{"recordId", kId}, {"when", "Now"}}}});
  lines = session.until_answer(5);
  EXPECT_EQ(lines.back()["error"], "Opção de instalação inválida.");
  EXPECT_TRUE(events_in(lines).empty());

  // No record exists here, yet the answer is the missing installer and not the missing record: the
  // platform is checked first.
  session.send({{"id", 6}, {"cmd", "install_app_update"}, {"args", {{"recordId", kId}, {"when", "next-start"}}}});
  lines = session.until_answer(6);
  EXPECT_EQ(lines.back()["error"], kNoInstaller);
  events = events_in(lines);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["phase"], "error");

  session.send({{"id", 7}, {"cmd", "get_app_update_status"}});
  // The status outlives the operation, so the failed install can still be read afterwards.
  EXPECT_EQ(session.until_answer(7).back()["ok"]["phase"], "error");
}

}  // namespace
}  // namespace tarvo::app_updater
