/*
 * Runs the check and download commands against a scripted server and compares the answers, the
 * events sent and the file names left in the cache. A download reads the manifest, refuses a
 * version that is not newer, streams the installer, checks its size and digest and then writes the
 * record. Routes must be set before the command that uses them. A failure inside an attempt shows
 * up twice, as the command's error and as an error event, while repeating an ended request id
 * gives back that attempt's status.
 */
#include "app_updater/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "app_updater/fetch.h"
#include "updater_env.h"

namespace tarvo::app_updater {
namespace {

using ::testing::HasSubstr;

constexpr const char* kRequest = "0b5c8a1e-9d2f-4e7a-8c3b-1f6e2d4a5b7c";

class DownloadTest : public UpdaterTest {
 protected:
  // The default id makes two plain calls in one test a repeat of the same attempt; a test that
  // wants a fresh attempt passes another id.
  Result<Json> download(const std::string& id = kRequest) { return call("download_app_update", {{"requestId", id}}); }
};

TEST_F(DownloadTest, CheckAnswersANewerNoticeOrNull) {
  serve_update("x");
  auto notice = call("check_app_update", Json::object());
  // The streamed error() is evaluated only when the assertion fails, so it is not called on a
  // result that holds a value.
  ASSERT_TRUE(notice) << notice.error();
  EXPECT_EQ((*notice)["version"], "0.9.44");
  EXPECT_EQ((*notice)["installerUrl"], "https://updates.tarvo.test/downloads/Tarvo-0.9.44-arm64.dmg");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["Cache-Control"], "no-cache");
  // 0.9.44 was offered above, while 0.9.43 is not, with or without the leading v, and neither is
  // the older 0.9.42. Having nothing newer is a null answer, not an error.
  for (const char* same : {"0.9.43", "v0.9.43", "0.9.42"}) {
    serve_update("x", same);
    EXPECT_EQ(call("check_app_update", Json::object()), Json(nullptr)) << same;
  }
  // A check only reads the manifest: it announces nothing and does not even create the cache
  // directory.
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(stdfs::exists(cache()));
}

TEST_F(DownloadTest, TheManifestFetchIsBoundedAndJudged) {
  const Json manifest = serve_update("x");
  // Padding this text with trailing spaces changes its size but keeps it valid JSON, so the size
  // cases differ in nothing else. One added letter x is enough to make it invalid.
  const std::string text = manifest.dump();
  struct Case {
    const char* name;
    Json routes;
    std::string error;  // empty: a notice
  };
  // 65536 bytes pass and 65537 fail; the larger body comes without a length, so the limit has to
  // be applied to the bytes as they arrive. Four redirects are followed, including a relative one
  // where "4" seen from /downloads/3 becomes /downloads/4. With five, the redirect sent by
  // /downloads/4 is the one refused, so the error names that address. A hop to another host or out
  // of /downloads/ is refused at once and names the manifest's own address.
  const Case cases[] = {
      {"65536 bytes", {{kManifestPath, {{"body", text + std::string(65536 - text.size(), ' ')}}}}, ""},
      {"65537 bytes",
       {{kManifestPath, {{"body", text + std::string(65537 - text.size(), ' ')}, {"length", "none"}}}},
       std::string(kManifestTooLarge)},
      {"not JSON", {{kManifestPath, {{"body", text + "x"}}}}, std::string(kManifestInvalid)},
      {"four redirects",
       {{kManifestPath, {{"status", 302}, {"location", "/downloads/1"}}},
        {"/downloads/1", {{"status", 301}, {"location", "/downloads/2"}}},
        {"/downloads/2", {{"status", 307}, {"location", "https://updates.tarvo.test:443/downloads/3"}}},
        {"/downloads/3", {{"status", 308}, {"location", "4"}}},
        {"/downloads/4", {{"body", text}}}},
       ""},
      {"five redirects",
       {{kManifestPath, {{"status", 302}, {"location", "/downloads/1"}}},
        {"/downloads/1", {{"status", 302}, {"location", "/downloads/2"}}},
        {"/downloads/2", {{"status", 302}, {"location", "/downloads/3"}}},
        {"/downloads/3", {{"status", 302}, {"location", "/downloads/4"}}},
        {"/downloads/4", {{"status", 302}, {"location", "/downloads/5"}}},
        {"/downloads/5", {{"body", text}}}},
       "error following redirect for url (https://updates.tarvo.test/downloads/4): " + std::string(kRedirectRefused)},
      {"another host",
       {{kManifestPath, {{"status", 302}, {"location", "https://elsewhere.test/downloads/1"}}}},
       "error following redirect for url (https://updates.tarvo.test/downloads/macos-latest.json): " +
           std::string(kRedirectRefused)},
      {"outside downloads",
       {{kManifestPath, {{"status", 302}, {"location", "/other/1"}}}},
       "error following redirect for url (https://updates.tarvo.test/downloads/macos-latest.json): " +
           std::string(kRedirectRefused)},
      {"status",
       {{kManifestPath, {{"status", 503}, {"body", "later"}}}},
       "HTTP status server error (503 Service Unavailable) for url "
       "(https://updates.tarvo.test/downloads/macos-latest.json)"},
  };
  for (const auto& c : cases) {
    server_->set_routes(c.routes);
    // The check command ends after the manifest, so the outcome comes from this fetch alone.
    auto notice = call("check_app_update", Json::object());
    if (c.error.empty()) {
      EXPECT_TRUE(notice) << c.name << ": " << notice.error();
    } else {
      ASSERT_FALSE(notice) << c.name;
      EXPECT_EQ(notice.error(), c.error) << c.name;
    }
  }
}

TEST_F(DownloadTest, ADownloadStreamsVerifiesAndRecordsTheInstaller) {
  const std::string content(512 * 1024, 'i');
  // 512 KiB in pieces of 32 KiB makes 16 pieces; at 40 ms each the body takes around 0.6 s, long
  // enough for progress events to be sent along the way.
  serve_update(content, "0.9.44", {{"chunk", 32 * 1024}, {"delay_ms", 40}});
  auto status = download();
  ASSERT_TRUE(status) << status.error();
  const std::string id = (*status)["recordId"].get<std::string>();
  EXPECT_EQ((*status)["requestId"], kRequest);
  EXPECT_EQ((*status)["phase"], "ready");
  EXPECT_EQ((*status)["downloadedBytes"], content.size());
  EXPECT_EQ((*status)["totalBytes"], content.size());
  EXPECT_EQ((*status)["verified"], true);
  EXPECT_EQ((*status)["scheduled"], false);
  EXPECT_TRUE(hash::parse_uuid(id));

  const auto sent = events();
  const auto sent_phases = phases();
  // Five is the smallest useful count: the opening event, one progress event, verifying, the final
  // status and its repeat. The index arithmetic below relies on it.
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0]["phase"], "downloading");
  EXPECT_EQ(sent[0]["notice"]["version"], "0.9.44");
  EXPECT_EQ(sent[0]["downloadedBytes"], 0);
  uint64_t last = 0;
  // Covers the events between the opening one and the last three. The bound is written as a sum
  // because subtracting from an unsigned size could wrap. Each count must be strictly larger than
  // the one before, so a progress event without new bytes would fail.
  for (size_t i = 1; i + 3 < sent.size(); ++i) {
    EXPECT_EQ(sent_phases[i], "downloading");
    EXPECT_GT(sent[i]["downloadedBytes"].get<uint64_t>(), last);
    last = sent[i]["downloadedBytes"].get<uint64_t>();
  }
  EXPECT_GT(last, 0u) << "no progress event while the body came in slowly";
  EXPECT_EQ(sent_phases[sent.size() - 3], "verifying");
  EXPECT_EQ(sent[sent.size() - 3]["downloadedBytes"], content.size());
  EXPECT_EQ(sent[sent.size() - 2], *status);
  EXPECT_EQ(sent.back(), *status);  // finish repeats the final status

  // The whole listing is compared, so a leftover partial file or temporary record would fail here.
  EXPECT_EQ(cache_names(), (std::vector<std::string>{".updater.lock", id + ".dmg", "record.json"}));
  EXPECT_EQ(read_file(cache() / (id + ".dmg")), content);
  auto record = read_record(cache()).value();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, id);
  EXPECT_FALSE(record->scheduled);

  // A repeated call returns the ended attempt; a new one replaces the record.
  recorder_.clear();
  EXPECT_EQ(download(), *status);
  EXPECT_TRUE(events().empty());
  serve_update(content);
  // The content is the same as before; only the new request id makes this a new attempt.
  auto second = download("4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d");
  ASSERT_TRUE(second) << second.error();
  const std::string second_id = (*second)["recordId"].get<std::string>();
  // The first installer is gone from the listing: replacing the record also removes the file that
  // the old record named.
  EXPECT_EQ(cache_names(), (std::vector<std::string>{".updater.lock", second_id + ".dmg", "record.json"}));
}

TEST_F(DownloadTest, ABodyWithoutLengthForANoticeWithoutBytes) {
  const std::string content(1000, 'n');
  // Neither the response nor the notice states a size, so the total stays null from the first
  // event to the ready status.
  serve_update(content, "0.9.44", {{"length", "none"}}, false);
  auto status = download();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["totalBytes"], nullptr);
  for (const auto& e : events()) EXPECT_EQ(e["totalBytes"], nullptr);
}

TEST_F(DownloadTest, ACancellationDuringTheBodyEndsCancelledWithNothingLeft) {
  const std::string content(256 * 1024, 'c');
  // The body stops after 1000 bytes for 20 seconds, so an attempt that ends sooner can only have
  // ended through the cancellation.
  serve_update(content, "0.9.44", {{"stall_after", 1000}, {"stall_ms", 20000}});
  Result<Json> status = fail("not run");
  // The download command blocks until the attempt ends, so it needs its own thread while this one
  // cancels it.
  std::thread downloader([&] { status = download(); });
  // The first event that carries a notice shows that the manifest was accepted. Cancelling before
  // that could hit the manifest fetch instead of the body.
  const bool accepted = recorder_.wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(), [](const auto& e) { return !e.payload["notice"].is_null(); });
  });
  // This must not be an ASSERT: returning early would destroy a thread that has not been joined,
  // which terminates the process.
  EXPECT_TRUE(accepted);
  EXPECT_EQ(call("get_app_update_status", Json::object()).value()["phase"], "downloading");
  EXPECT_EQ(call("cancel_app_update", {{"requestId", kRequest}}), Json(nullptr));
  // The other thread writes status, so it may be read only after the join.
  downloader.join();
  // A cancelled attempt is answered as a value with its own phase and a null error, not as a
  // failure.
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["phase"], "cancelled");
  EXPECT_EQ((*status)["error"], nullptr);
  EXPECT_EQ(events().back(), *status);
  EXPECT_EQ(cache_names(), std::vector<std::string>{".updater.lock"});
  // Cancelling an attempt that has already ended is accepted and gives the same null answer.
  EXPECT_EQ(call("cancel_app_update", {{"requestId", kRequest}}), Json(nullptr));
  EXPECT_FALSE(state_->active());
}

TEST_F(DownloadTest, SizeAndDigestFailuresLeaveTheEarlierRecordUsable) {
  const Record earlier = place_record("earlier installer", false, "0.9.44", "c3d4e5f6-a7b8-4c9d-8e0f-112233445566");
  const std::string content(4096, 'd');
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string_view error;
  };
  // The content is 4096 bytes. A notice of 4097 already conflicts with the response's length in
  // the first case. Where the response has no length, the bytes received decide: a notice of 4095
  // makes the body too long and one of 4097 leaves it incomplete. The digest case keeps the right
  // size, so only the hash can fail.
  const Case cases[] = {
      {"announced length differs",
       [&] {
         // Called for its manifest and for the installer file it puts under the root; its routes
         // are then replaced by ones that serve the altered manifest.
         Json manifest = serve_update(content);
         manifest["bytes"] = content.size() + 1;
         server_->set_routes({{kManifestPath, {{"body", manifest.dump()}}},
                              {kInstallerPath, {{"file", (root() / "installer.dmg").string()}}}});
       },
       kBadLength},
      {"longer than announced by the notice",
       [&] {
         Json manifest = serve_update(content);
         manifest["bytes"] = content.size() - 1;
         server_->set_routes({{kManifestPath, {{"body", manifest.dump()}}},
                              {kInstallerPath, {{"file", (root() / "installer.dmg").string()}, {"length", "none"}}}});
       },
       kTooLong},
      {"shorter than announced by the notice",
       [&] {
         Json manifest = serve_update(content);
         manifest["bytes"] = content.size() + 1;
         server_->set_routes({{kManifestPath, {{"body", manifest.dump()}}},
                              {kInstallerPath, {{"file", (root() / "installer.dmg").string()}, {"length", "none"}}}});
       },
       kIncomplete},
      {"digest",
       [&] {
         Json manifest = serve_update(content);
         manifest["sha256"] = hash::sha256_hex("something else");
         server_->set_routes({{kManifestPath, {{"body", manifest.dump()}}},
                              {kInstallerPath, {{"file", (root() / "installer.dmg").string()}}}});
       },
       kDigestMismatch},
      {"not newer", [&] { serve_update(content, "0.9.43"); }, kUpToDate},
  };
  int attempt = 0;
  for (const auto& c : cases) {
    c.serve();
    recorder_.clear();
    // The prefix has 35 characters and the attempt number, 0 to 4, completes the id. Each case
    // needs its own id, because a repeated one would return the ended attempt without downloading.
    const std::string id = "0b5c8a1e-9d2f-4e7a-8c3b-1f6e2d4a5b7" + std::to_string(attempt++);
    auto status = download(id);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
    EXPECT_EQ(events().back()["phase"], "error") << c.name;
    EXPECT_EQ(events().back()["error"], std::string(c.error)) << c.name;
    EXPECT_EQ(cache_names(), (std::vector<std::string>{".updater.lock", earlier.id + ".dmg", "record.json"})) << c.name;
    // Comparing the encoded forms covers the whole record, so a change to any encoded field would
    // show.
    EXPECT_EQ(kRecord.encode(*read_record(cache()).value()), kRecord.encode(earlier)) << c.name;
    EXPECT_EQ(download(id).value()["phase"], "error");  // the ended attempt, as a value
  }
  const auto requests = server_->requests();
  EXPECT_EQ(requests.back()["path"], kManifestPath);  // "not newer" asked for no installer
}

// A record that cannot be read is set aside, its bytes kept, before the
// new download's record takes its name; a link is moved, not followed.
TEST_F(DownloadTest, ADamagedRecordIsSetAsideBeforeTheNewOne) {
  const std::string content(4096, 'n');
  // Ends in the middle of a key, so the text starts like a real record but does not parse.
  const std::string cut = R"({"id":"6f1c0d6e-3a6b-4c1e-9f55-3d2b8b5b8f10","notice":{"vers)";
  write_file(root() / "elsewhere.json", cut);
  const std::map<std::string, std::function<void()>> damages = {
      {"cut short", [&] { write_file(cache() / "record.json", cut); }},
      {"a link", [&] { stdfs::create_symlink(root() / "elsewhere.json", cache() / "record.json"); }},
  };
  int attempt = 0;
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    // Each case starts from an empty cache; otherwise files from the previous one would upset the
    // count of four names below.
    stdfs::remove_all(cache());
    stdfs::create_directories(cache());
    damage();
    serve_update(content);
    auto status = download("0b5c8a1e-9d2f-4e7a-8c3b-1f6e2d4a5b8" + std::to_string(attempt++));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["phase"], "ready");
    const auto names = cache_names();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[2], "record.json");
    EXPECT_TRUE(names[3].starts_with("record.json.damaged-")) << names[3];
    // In the link case this reads through the moved link and so reaches the text in
    // elsewhere.json.
    EXPECT_EQ(read_file(cache() / names[3]), cut);
    // Writing the new record through the link would have overwritten this target.
    EXPECT_EQ(read_file(root() / "elsewhere.json"), cut);
    EXPECT_EQ(read_record(cache()).value()->id, (*status)["recordId"]);
  }
}

TEST_F(DownloadTest, RefusalsBeforeTheBracketSendNothing) {
  EXPECT_EQ(download("abc").error(), kInvalidRequestId);
  // Claims the updater as a running operation would, so the download is refused as busy.
  ASSERT_TRUE(state_->begin());
  EXPECT_EQ(download().error(), kBusy);
  EXPECT_TRUE(events().empty());
  // Gives the claim back; without it the next download would be refused as busy too.
  state_->finish(app_, Status{});
  serve_update("x", "0.9.43");
  const std::string simple = "0b5c8a1e9d2f4e7a8c3b1f6e2d4a5b7c";  // no hyphens: accepted, kept as sent
  EXPECT_EQ(download(simple).error(), kUpToDate);
  EXPECT_EQ(state_->status().request_id, simple);
}

TEST_F(DownloadTest, ABuildWithoutPlatformKeyStopsAfterTakingTheLease) {
  use_platform(std::nullopt);
  EXPECT_EQ(download().error(), "Não há instalador oficial para linux/x86_64.");
  // The lock file shows that the lease was taken before the platform was looked at, and no request
  // followed.
  EXPECT_EQ(cache_names(), std::vector<std::string>{".updater.lock"});
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(call("check_app_update", Json::object()).error(), "Não há instalador oficial para linux/x86_64.");
  EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace tarvo::app_updater
