/*
 * Exercises the updater's cache on real files: the lease, the stored record, the installer's path,
 * the check of a file and the clean-up. Most cases start from a record and a configuration that
 * agree with each other, then change one thing and expect one particular error, so a failure
 * points at a single rule. The tests work in a folder below the fixture's temporary root and look
 * at what is left on disk as well as at the returned results.
 */
#include "app_updater/cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "support/hash.h"
#include "support/os_error.h"
#include "testlib/test_env.h"

namespace tarvo::app_updater {
namespace {

// In the clean-up test the first id is the one that may be spared, the second is stale, and the
// third names a temporary record, a folder and a link.
constexpr const char* kId = "6f1c0d6e-3a6b-4c1e-9f55-3d2b8b5b8f10";
constexpr const char* kOtherId = "0b5c8a1e-9d2f-4e7a-8c3b-1f6e2d4a5b7c";
constexpr const char* kThirdId = "c3d4e5f6-a7b8-4c9d-8e0f-112233445566";

// Platform and host match the notice built by record_for; artifact_path refuses a record whose
// platform or address disagrees with them.
UpdaterConfig mac_config() {
  UpdaterConfig config;
  config.platform_key = "macos-arm64";
  config.official_host = "updates.tarvo.test";
  return config;
}

// Digest and size are computed from the content, so a file holding the same bytes passes
// verify_file until a test alters the notice.
Record record_for(const std::string& content, bool scheduled = false) {
  UpdateNotice notice;
  notice.version = "0.9.44";
  notice.installer_url = "https://updates.tarvo.test/downloads/Tarvo-0.9.44-arm64.dmg";
  notice.sha256 = hash::sha256_hex(content);
  notice.bytes = content.size();
  notice.platform = "macos-arm64";
  return Record{kId, notice, scheduled};
}

class CacheTest : public tarvo::testing::TempEnvTest {
 protected:
  stdfs::path folder() const { return root() / "cache" / "verified-updates"; }
  // Directory order is unspecified, hence the sort. Comparing the whole listing also catches a
  // file that should not have been left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(folder())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(CacheTest, TheFolderSitsInTheCacheDirectory) {
  auto context = tarvo::testing::test_context();
  // The expected path comes from the app's context; the other tests pass folder() directly
  // instead.
  EXPECT_EQ(directory(AppHandle(context)).value(), root() / "xdg-cache" / "com.darvel.vundstudio" / "verified-updates");
}

TEST_F(CacheTest, ASecondLeaseIsRefusedUntilTheFirstCloses) {
  {
    auto first = cache_lease(folder());
    ASSERT_TRUE(first) << first.error();
    // Both leases are asked for within one process, so a lock that excludes only other processes
    // would fail here.
    auto second = cache_lease(folder());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kLeaseHeld);
  }
  // Leaving the block destroyed the first lease. The lock file itself stays after release, as the
  // listing shows.
  EXPECT_TRUE(cache_lease(folder()));
  EXPECT_EQ(names(), std::vector<std::string>{".updater.lock"});
}

// A link at the lock file's name is refused, whether or not what it names
// exists: opening through it would make or lock a file wherever it leads.
TEST_F(CacheTest, ALinkAtTheLockNameIsRefusedAndNothingIsMadeWhereItLeads) {
  for (const bool target_exists : {false, true}) {
    SCOPED_TRACE(target_exists);
    const stdfs::path target = root() / (target_exists ? "existing" : "missing");
    if (target_exists) write_file(target, "kept");
    stdfs::create_directories(folder());
    // The second round finds the first round's link here, and create_symlink fails on a taken
    // name. Removing a link leaves its target alone.
    stdfs::remove(folder() / ".updater.lock");
    stdfs::create_symlink(target, folder() / ".updater.lock");
    auto lease = cache_lease(folder());
    ASSERT_FALSE(lease);
    // ELOOP is what open reports for a link in the last place of the path when told not to follow
    // it.
    EXPECT_EQ(lease.error(), os_error(ELOOP));
    EXPECT_EQ(stdfs::exists(target), target_exists);
    if (target_exists) {
      EXPECT_EQ(read_file(target), "kept");
    }
  }
}

TEST_F(CacheTest, WriteRecordAddsOnlyTheCompactRecord) {
  const Record record = record_for("installer");
  ASSERT_TRUE(write_record(folder(), record));
  // A temporary file left over from the write would show up in this listing.
  EXPECT_EQ(names(), std::vector<std::string>{"record.json"});
  const std::string text = read_file(folder() / "record.json");
  EXPECT_EQ(text, json::dump_compact(kRecord.encode(record)));
  EXPECT_TRUE(text.starts_with(R"({"id":")"));
  // Searching for a space proves the compact form because no value in this record contains one.
  EXPECT_EQ(text.find(' '), std::string::npos);
  auto back = read_record(folder());
  ASSERT_TRUE(back && *back) << (back ? "no record" : back.error());
  EXPECT_EQ(kRecord.encode(**back), kRecord.encode(record));
}

TEST_F(CacheTest, ReadRecordCases) {
  EXPECT_EQ(read_record(folder()).value(), std::nullopt);  // no folder, no record
  const std::string valid = json::dump_compact(kRecord.encode(record_for("x")));
  // Each edit starts from a fresh valid record, so the cases do not affect one another.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json value = kRecord.encode(record_for("x"));
    change(value);
    return json::dump_compact(value);
  };
  struct Case {
    std::string content;
    std::string_view error;  // empty: a record
  };
  // Trailing spaces are valid JSON, so padding tests the size limit alone: 65536 bytes still read,
  // and one more gives kRecordTooLarge. An unknown key and a null size are accepted; a missing
  // key, a wrong type, a negative size or a repeated key is not.
  const Case cases[] = {
      {valid, ""},
      {valid + std::string(65536 - valid.size(), ' '), ""},
      {valid + std::string(65537 - valid.size(), ' '), kRecordTooLarge},
      {"", kRecordInvalid},
      {valid + "x", kRecordInvalid},
      {with([](Json& v) { v.erase("scheduled"); }), kRecordInvalid},
      {with([](Json& v) { v["scheduled"] = "false"; }), kRecordInvalid},
      {with([](Json& v) { v["notice"].erase("platform"); }), kRecordInvalid},
      {with([](Json& v) { v["notice"]["bytes"] = -1; }), kRecordInvalid},
      {with([](Json& v) { v["later"] = 1; }), ""},
      {with([](Json& v) { v["notice"]["bytes"] = nullptr; }), ""},
      {R"({"id":"a","id":"b","notice":{},"scheduled":false})", kRecordInvalid},
  };
  for (const auto& c : cases) {
    write_file(folder() / "record.json", c.content);
    auto record = read_record(folder());
    if (c.error.empty()) {
      // Both levels are tested, since a successful read may still hold no record.
      EXPECT_TRUE(record && *record) << c.content.substr(0, 120);
    } else {
      ASSERT_FALSE(record) << c.content.substr(0, 120);
      EXPECT_EQ(record.error(), c.error) << c.content.substr(0, 120);
    }
  }
}

// The record is the cache's own regular file: a link (even to a valid
// record), a FIFO or a folder at its name is no record of it.
TEST_F(CacheTest, ARecordThatIsNoRegularFileIsInvalid) {
  write_file(root() / "elsewhere.json", json::dump_compact(kRecord.encode(record_for("x"))));
  // The link leads to a valid record, so following it would wrongly succeed. The FIFO has no
  // writer, so a plain blocking open for reading would hang the test.
  const std::map<std::string, std::function<void()>> kinds = {
      {"a link", [&] { stdfs::create_symlink(root() / "elsewhere.json", folder() / "record.json"); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo((folder() / "record.json").c_str(), 0600), 0); }},
      {"a folder", [&] { stdfs::create_directory(folder() / "record.json"); }},
  };
  for (const auto& [name, make] : kinds) {
    SCOPED_TRACE(name);
    stdfs::create_directories(folder());
    // Clears the previous kind, folder included; for a link it removes the link and not the record
    // it names.
    stdfs::remove_all(folder() / "record.json");
    make();
    auto record = read_record(folder());
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), kRecordInvalid);
  }
}

TEST_F(CacheTest, ArtifactPathChecksTheRecord) {
  struct Case {
    std::function<void(Record&)> change;
    std::string_view error;
  };
  // An upper-case digest passes at this stage. The id becomes the file name, so one with "../"
  // would lead out of the folder. An address that does not parse and one that is not official have
  // separate errors.
  const Case cases[] = {
      {[](Record&) {}, ""},
      {[](Record& r) { r.notice.sha256 = std::string(64, 'A'); }, ""},
      {[](Record& r) { r.id = "../../elsewhere"; }, kRecordInvalid},
      {[](Record& r) { r.notice.platform = "windows-x64"; }, kRecordInvalid},
      {[](Record& r) { r.notice.version = "1.0"; }, kRecordInvalid},
      {[](Record& r) { r.notice.sha256 = std::string(63, 'a'); }, kRecordInvalid},
      {[](Record& r) { r.notice.installer_url = "http://updates.tarvo.test/downloads/a-arm64.dmg"; }, kNotOfficial},
      {[](Record& r) { r.notice.installer_url = "a-arm64.dmg"; }, kInvalidUrl},
  };
  for (const auto& c : cases) {
    Record record = record_for("x");
    c.change(record);
    auto path = artifact_path(folder(), record, mac_config());
    if (c.error.empty()) {
      EXPECT_EQ(path.value(), folder() / (std::string(kId) + ".dmg"));
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error(), c.error);
    }
  }
  // Configuration and record change together, because a mismatch is refused. The address still
  // ends in .dmg, which shows that the extension follows the platform: .exe here.
  UpdaterConfig windows = mac_config();
  windows.platform_key = "windows-x64";
  Record record = record_for("x");
  record.notice.platform = "windows-x64";
  EXPECT_EQ(artifact_path(folder(), record, windows).value(), folder() / (std::string(kId) + ".exe"));
}

TEST_F(CacheTest, VerifyFileChecksTypeSizeAndDigest) {
  const std::string content = "the installer bytes";
  const auto file = root() / "installer.dmg";
  write_file(file, content);
  UpdateNotice notice = record_for(content).notice;
  EXPECT_TRUE(verify_file(file, notice));
  notice.bytes.reset();
  EXPECT_TRUE(verify_file(file, notice));  // the digest alone

  // The notice has no size at this point, yet a link, a folder and an empty file are still
  // reported as a size mismatch, even though the link leads to the right bytes.
  stdfs::create_symlink(file, root() / "link.dmg");
  EXPECT_EQ(verify_file(root() / "link.dmg", notice).error(), kSizeMismatch);
  EXPECT_EQ(verify_file(root(), notice).error(), kSizeMismatch);
  write_file(root() / "empty.dmg", "");
  EXPECT_EQ(verify_file(root() / "empty.dmg", notice).error(), kSizeMismatch);
  EXPECT_FALSE(verify_file(root() / "missing.dmg", notice));

  // The digest is still right here, so the size alone causes the refusal; below, the size is right
  // again and the digest alone fails.
  notice.bytes = content.size() - 1;
  EXPECT_EQ(verify_file(file, notice).error(), kSizeMismatch);
  notice.bytes = content.size();
  notice.sha256 = hash::sha256_hex("other");
  EXPECT_EQ(verify_file(file, notice).error(), kDigestMismatch);
  // verify_file compares the digest with lower-case hex exactly, although artifact_path accepts
  // upper case.
  std::string upper = hash::sha256_hex(content);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  notice.sha256 = upper;  // only a hand-edited record holds this
  EXPECT_EQ(verify_file(file, notice).error(), kDigestMismatch);
}

TEST_F(CacheTest, CleanupRemovesOnlyStaleUuidNamedFiles) {
  const std::string x = kId, y = kOtherId, z = kThirdId;
  // The names on the last line must survive: "record-x.tmp" has the shape of a temporary record
  // but no UUID, and "Tarvo.dmg" an installer's extension but no UUID.
  const std::vector<std::string> present = {
      x + ".dmg",    x + ".partial",  y + ".dmg",  y + ".partial", y + ".exe",     "record-" + z + ".tmp",
      "record.json", ".updater.lock", "notes.txt", "Tarvo.dmg",    "record-x.tmp", "no-extension"};
  for (bool spare : {true, false}) {
    stdfs::remove_all(folder());
    for (const auto& name : present) write_file(folder() / name, "x");
    stdfs::create_directories(folder() / (y + ".exe.d"));
    // The folder and the link below carry names that would be stale for a regular file, and both
    // must stay.
    stdfs::create_directories(folder() / (z + ".exe"));  // a folder named like an installer
    stdfs::create_symlink(folder() / "notes.txt", folder() / (z + ".dmg"));
    ASSERT_TRUE(cleanup_cache(folder(), spare ? std::optional(x) : std::nullopt));
    // The stale files of the second id and the third id's temporary record are gone in both
    // rounds; the first id's two files remain only when it is spared.
    std::vector<std::string> expected = {".updater.lock", "Tarvo.dmg",  "no-extension", "notes.txt", "record-x.tmp",
                                         "record.json",   y + ".exe.d", z + ".dmg",     z + ".exe"};
    if (spare) expected.insert(expected.end(), {x + ".dmg", x + ".partial"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected) << spare;
  }
  // A missing folder is a failure for the clean-up, whereas read_record treats it as having no
  // record.
  EXPECT_FALSE(cleanup_cache(root() / "missing", std::nullopt));
}

}  // namespace
}  // namespace tarvo::app_updater
