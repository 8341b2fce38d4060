/*
 * Checks the rules behind an update offer as plain function calls: which version strings parse and
 * how they order, which addresses count as official, and how a JSON manifest becomes a notice or
 * is refused with a fixed error text. The manifest tests for macOS start from one valid baseline,
 * edit their own copy and hand it to parse_manifest with a platform key and the official host.
 * Most tests are tables whose failure message names the row. The tests share no mutable state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include "app_updater/config.h"
#include "app_updater/manifest.h"

namespace tarvo::app_updater {
namespace {

constexpr const char* kHost = "updates.tarvo.test";

// The whole string has to match: three decimal parts, optionally after one lowercase v. A lone 0
// is a valid part, but a leading zero as in 01.2.3 is not. Each part must fit 64 bits, so
// 18446744073709551615 is accepted and the next number up is refused instead of wrapping to 0.
TEST(UpdaterRulesTest, VersionRule) {
  const std::pair<const char*, std::optional<Version>> cases[] = {
      {"0.9.43", Version{0, 9, 43}},
      {"v0.9.44", Version{0, 9, 44}},
      {"0.0.1", Version{0, 0, 1}},
      {"18446744073709551615.0.0", Version{UINT64_MAX, 0, 0}},
      {"00.9.44", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.0", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"0.9.44-rc1", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"V1.2.3", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"1..3", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(version(text), value) << text;
}

// Parts compare as numbers, not as text: 0.10.0 is newer than 0.9.43 because 10 > 9, although "1"
// sorts before "9". If either side does not parse, the answer is false, so neither the candidate
// "1.0" nor the current version "bad" leads to an update.
TEST(UpdaterRulesTest, NewerComparesPartByPart) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"0.9.43", "0.9.44", true},  {"0.9.43", "0.10.0", true},   {"0.9.43", "1.0.0", true},
      {"0.9.43", "0.9.43", false}, {"0.9.43", "v0.9.43", false}, {"0.9.43", "0.9.42", false},
      {"0.9.43", "0.8.99", false}, {"0.9.43", "1.0", false},     {"bad", "1.0.0", false},
  };
  for (const auto& [current, candidate, expected] : cases) {
    EXPECT_EQ(newer(current, candidate), expected) << current << " -> " << candidate;
  }
}

// Host case and an explicit default port make no difference, while another port, a user part, a
// fragment or a subdomain is refused. The path must lie below /downloads/, and "/downloads/../x"
// fails because it resolves to "/x". Text that is no URL gets kInvalidUrl, so callers can tell it
// from a well-formed address in the wrong place.
TEST(UpdaterRulesTest, OfficialUrlRule) {
  const std::string ok = "";
  const std::pair<const char*, std::string_view> cases[] = {
      {"https://updates.tarvo.test/downloads/Tarvo-arm64.dmg", ""},
      {"https://updates.tarvo.test:443/downloads/x", ""},
      {"https://UPDATES.tarvo.test/downloads/x", ""},
      {"https://updates.tarvo.test/downloads/x?channel=1", ""},
      {"https://updates.tarvo.test:8443/downloads/x", kNotOfficial},
      {"http://updates.tarvo.test/downloads/x", kNotOfficial},
      {"ftp://updates.tarvo.test/downloads/x", kNotOfficial},
      {"https://me@updates.tarvo.test/downloads/x", kNotOfficial},
      {"https://me:pw@updates.tarvo.test/downloads/x", kNotOfficial},
      {"https://updates.tarvo.test/downloads/x#part", kNotOfficial},
      {"https://updates.tarvo.test/download/x", kNotOfficial},
      {"https://updates.tarvo.test/downloads", kNotOfficial},
      {"https://updates.tarvo.test/downloads/../x", kNotOfficial},
      {"https://other.test/downloads/x", kNotOfficial},
      {"https://sub.updates.tarvo.test/downloads/x", kNotOfficial},
      {"not a url", kInvalidUrl},
      {"", kInvalidUrl},
  };
  for (const auto& [text, error] : cases) {
    auto checked = official_url(kHost, text);
    if (error.empty()) {
      EXPECT_TRUE(checked) << text << ": " << checked.error();
    } else {
      // This has to be an ASSERT, because the next line reads error(), which has a meaning only
      // for a failed result.
      ASSERT_FALSE(checked) << text;
      EXPECT_EQ(checked.error(), error) << text;
    }
  }
  // The accepted URL is also normalized: the default port disappears when it is written out again.
  EXPECT_EQ(url::serialize(*official_url(kHost, "https://updates.tarvo.test:443/downloads/x")),
            "https://updates.tarvo.test/downloads/x");
}

// The baseline is built anew on each call, so a test can edit its copy freely. The installer
// address is relative and the digest is in capitals on purpose, which lets the notice test see
// both being normalized.
Json mac_manifest() {
  return {{"version", "0.9.44"},
          {"architecture", "arm64"},
          {"installerUrl", "Tarvo-0.9.44-arm64.dmg"},
          {"sha256", std::string(64, 'A')}};
}

TEST(UpdaterRulesTest, AValidManifestBecomesANotice) {
  Json document = mac_manifest();
  // 1073741824 is 1024 * 1024 * 1024, the largest size accepted; the validation table below
  // refuses 1073741825.
  document["bytes"] = 1073741824;
  document["releaseNotesUrl"] = "notes/0.9.44.html";
  document["developerIdSigned"] = true;
  // Text is not a boolean, so the notice carries null here while the manifest as a whole stays
  // valid.
  document["notarized"] = "yes";
  document["platform"] = "windows-x64";  // never taken from the manifest
  auto notice = parse_manifest(document, "macos-arm64", kHost);
  ASSERT_TRUE(notice) << notice.error();
  // Comparing the compact text pins the order of the keys as well as their values. The digest
  // comes out in lowercase, and both relative addresses are resolved against the /downloads/
  // folder of the official host.
  EXPECT_EQ(json::dump_compact(kUpdateNotice.encode(*notice)),
            R"({"version":"0.9.44","installerUrl":"https://updates.tarvo.test/downloads/Tarvo-0.9.44-arm64.dmg",)"
            R"("sha256":")" +
                std::string(64, 'a') +
                R"(","bytes":1073741824,"platform":"macos-arm64",)"
                R"("releaseNotesUrl":"https://updates.tarvo.test/downloads/notes/0.9.44.html",)"
                R"("developerIdSigned":true,"notarized":null})");
  // Decoding the encoded notice and encoding it again must give the same JSON, which shows that
  // from_json loses no encoded member.
  auto back = UpdateNotice::from_json(kUpdateNotice.encode(*notice));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(kUpdateNotice.encode(*back), kUpdateNotice.encode(*notice));
}

// Each row makes one edit to a fresh valid manifest, so a refusal can be traced to that edit
// alone.
TEST(UpdaterRulesTest, ManifestValidation) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string_view error;  // empty: valid
  };
  // Number types count: schemaVersion 1 passes, but 1.0 and "1" do not. The installer suffix is
  // matched with its case and against the path, so "a.dmg?f=-arm64.dmg" fails even though the full
  // address ends in the right letters.
  const Case cases[] = {
      {"plain", [](Json&) {}, ""},
      {"schema 1", [](Json& d) { d["schemaVersion"] = 1; }, ""},
      {"schema 2", [](Json& d) { d["schemaVersion"] = 2; }, kManifestMismatch},
      {"schema 1.0", [](Json& d) { d["schemaVersion"] = 1.0; }, kManifestMismatch},
      {"schema text", [](Json& d) { d["schemaVersion"] = "1"; }, kManifestMismatch},
      {"two-part version", [](Json& d) { d["version"] = "1.0"; }, kManifestMismatch},
      {"pre-release", [](Json& d) { d["version"] = "0.9.44-rc1"; }, kManifestMismatch},
      {"no version", [](Json& d) { d.erase("version"); }, kManifestMismatch},
      {"no architecture", [](Json& d) { d.erase("architecture"); }, kManifestMismatch},
      {"ARM64", [](Json& d) { d["architecture"] = "ARM64"; }, kManifestMismatch},
      {"no address", [](Json& d) { d.erase("installerUrl"); }, kManifestMismatch},
      {"outside downloads", [](Json& d) { d["installerUrl"] = "../Tarvo-arm64.dmg"; }, kNotOfficial},
      {"plain http", [](Json& d) { d["installerUrl"] = "http://updates.tarvo.test/downloads/a-arm64.dmg"; },
       kNotOfficial},
      {"port 443", [](Json& d) { d["installerUrl"] = "https://updates.tarvo.test:443/downloads/a-arm64.dmg"; }, ""},
      {"port 8443", [](Json& d) { d["installerUrl"] = "https://updates.tarvo.test:8443/downloads/a-arm64.dmg"; },
       kNotOfficial},
      {"user", [](Json& d) { d["installerUrl"] = "https://me@updates.tarvo.test/downloads/a-arm64.dmg"; },
       kNotOfficial},
      {"fragment", [](Json& d) { d["installerUrl"] = "a-arm64.dmg#x"; }, kNotOfficial},
      {"suffix in capitals", [](Json& d) { d["installerUrl"] = "a-ARM64.DMG"; }, kManifestMismatch},
      {"suffix in the query", [](Json& d) { d["installerUrl"] = "a.dmg?f=-arm64.dmg"; }, kManifestMismatch},
      {"url of the wrong type wins",
       [](Json& d) {
         // A url inside installer takes precedence even when its type is wrong: 5 causes a refusal
         // instead of a fallback to the valid top-level installerUrl. The next row differs, since
         // an installer that is no object at all is ignored.
         d["installer"] = {{"url", 5}};
       },
       kManifestMismatch},
      {"installer not an object", [](Json& d) { d["installer"] = "x"; }, ""},
      {"digest 63", [](Json& d) { d["sha256"] = std::string(63, 'a'); }, kManifestMismatch},
      {"digest 65", [](Json& d) { d["sha256"] = std::string(65, 'a'); }, kManifestMismatch},
      {"digest not hex", [](Json& d) { d["sha256"] = std::string(63, 'a') + "g"; }, kManifestMismatch},
      {"bytes 0", [](Json& d) { d["bytes"] = 0; }, kManifestMismatch},
      {"bytes -1", [](Json& d) { d["bytes"] = -1; }, kManifestMismatch},
      {"bytes 1.5", [](Json& d) { d["bytes"] = 1.5; }, kManifestMismatch},
      {"bytes over 1 GiB", [](Json& d) { d["bytes"] = 1073741825; }, kManifestMismatch},
      {"bytes 1", [](Json& d) { d["bytes"] = 1; }, ""},
  };
  for (const auto& c : cases) {
    Json document = mac_manifest();
    c.change(document);
    auto notice = parse_manifest(document, "macos-arm64", kHost);
    if (c.error.empty()) {
      EXPECT_TRUE(notice) << c.name << ": " << notice.error();
    } else {
      ASSERT_FALSE(notice) << c.name;
      EXPECT_EQ(notice.error(), c.error) << c.name;
    }
  }
  // A document that is not an object gives the ordinary mismatch error, so callers need no
  // separate check of the JSON type.
  EXPECT_EQ(parse_manifest(Json::array(), "macos-arm64", kHost).error(), kManifestMismatch);
}

// Every overridden value differs from its top-level counterpart, for example bytes 7 against 5, so
// the assertions show which of the two was used.
TEST(UpdaterRulesTest, InstallerMembersOverrideTheTopLevelOnes) {
  Json document = mac_manifest();
  document["bytes"] = 5;
  document["installer"] = {
      {"url", "https://updates.tarvo.test/downloads/v2/B-arm64.dmg"}, {"sha256", std::string(64, 'b')}, {"bytes", 7}};
  auto notice = parse_manifest(document, "macos-arm64", kHost).value();
  EXPECT_EQ(notice.installer_url, "https://updates.tarvo.test/downloads/v2/B-arm64.dmg");
  EXPECT_EQ(notice.sha256, std::string(64, 'b'));
  EXPECT_EQ(notice.bytes, 7u);
}

TEST(UpdaterRulesTest, OptionalMembersAreDroppedWhenUnusable) {
  // Three unusable forms: a plain http address, a value that is not text, and an https address
  // without a host. Each one costs the notice its release notes but does not make the manifest
  // fail, unlike a bad installer address.
  for (const Json& notes : {Json("http://updates.tarvo.test/notes"), Json(5), Json("https://")}) {
    Json document = mac_manifest();
    document["releaseNotesUrl"] = notes;
    document["developerIdSigned"] = "true";
    auto notice = parse_manifest(document, "macos-arm64", kHost).value();
    EXPECT_FALSE(notice.release_notes_url) << notes.dump();
    EXPECT_FALSE(notice.developer_id_signed);
    EXPECT_FALSE(notice.bytes);
  }
  Json elsewhere = mac_manifest();
  elsewhere["releaseNotesUrl"] = "https://blog.example/notes";  // any host
  EXPECT_EQ(parse_manifest(elsewhere, "macos-arm64", kHost)->release_notes_url, "https://blog.example/notes");
}

// A manifest for Windows may leave out the architecture, which the macOS table refuses. Both
// x86_64 and x64 are accepted as names, but amd64 is not.
TEST(UpdaterRulesTest, WindowsArchitectureIsOptional) {
  Json document = {
      {"version", "1.0.0"}, {"installerUrl", "Tarvo-1.0.0-Windows-x64.exe"}, {"sha256", std::string(64, 'c')}};
  EXPECT_TRUE(parse_manifest(document, "windows-x64", kHost));
  for (const char* arch : {"x86_64", "x64"}) {
    document["architecture"] = arch;
    EXPECT_TRUE(parse_manifest(document, "windows-x64", kHost)) << arch;
  }
  document["architecture"] = "amd64";
  EXPECT_FALSE(parse_manifest(document, "windows-x64", kHost));
  // Removing the refused architecture first leaves the .dmg name as the only reason for the last
  // failure.
  document.erase("architecture");
  document["installerUrl"] = "Tarvo-arm64.dmg";
  EXPECT_FALSE(parse_manifest(document, "windows-x64", kHost));
}

// These values hold for a Linux x86_64 build and would have to change on another platform. The
// default configuration has no platform key, so tests that need an installer must supply a
// configuration of their own.
TEST(UpdaterRulesTest, ThisBuildHasNoInstaller) {
  EXPECT_EQ(no_installer_text(), "Não há instalador oficial para linux/x86_64.");
  EXPECT_FALSE(product_config().platform_key);
}

}  // namespace
}  // namespace tarvo::app_updater
