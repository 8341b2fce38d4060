/*
 * Pins down the rules for reading a release: the digest text, the tag, a program's version output
 * and the release JSON. Most tests run a table of inputs through one function and print the
 * failing input. The functions are checked separately, so no test depends on another's result.
 */
#include "vund_installer/release.h"

#include <gtest/gtest.h>

namespace tarvo::vund_installer {
namespace {

TEST(ReleaseRulesTest, Sha256DigestText) {
  const std::string hex(64, 'a');
  // The prefix must be lower case, while the 64 hex digits after it may be in either case.
  const std::pair<std::string, bool> cases[] = {
      {"sha256:" + hex, true},
      {"sha256:" + std::string(64, 'F'), true},
      {"sha256:0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789", true},
      {"SHA256:" + hex, false},
      {"sha256:" + std::string(63, 'a'), false},
      {"sha256:" + std::string(65, 'a'), false},
      {"sha256:" + std::string(63, 'a') + "g", false},
      {" sha256:" + hex, false},
      {"sha256:" + hex + " ", false},
      {"sha512:" + hex, false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(parse_sha256_digest(text).has_value(), ok) << text;
  // 64 digits give 32 bytes in text order: "ff" becomes byte 0 and the next "00" byte 1.
  const auto bytes = parse_sha256_digest("sha256:ff" + std::string(62, '0')).value();
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0x00);
}

TEST(ReleaseRulesTest, ReleaseTag) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"v4.10.2", "4.10.2"},    {"v04.010.002", "04.010.002"},  {"v0.0.0", "0.0.0"},
      {"4.10.2", std::nullopt}, {"v4.10", std::nullopt},        {"v4.10.2.1", std::nullopt},
      {"v4..2", std::nullopt},  {"v4.10.2-beta", std::nullopt}, {"V4.10.2", std::nullopt},
      {"v", std::nullopt},      {"v4.1 0.2", std::nullopt},     {"v4.10.", std::nullopt},
  };
  // The version is the tag's own text without the "v", not renumbered: "v04.010.002" gives
  // "04.010.002".
  for (const auto& [tag, version] : cases) EXPECT_EQ(validated_release_version(tag), version) << tag;
}

TEST(ReleaseRulesTest, VersionOutputMatchesTheTag) {
  const std::pair<const char*, bool> cases[] = {
      {"vund 4.10.2", true},
      {"vund/4.10.2", true},
      {"v4.10.2", true},
      {"4.10.2,", true},
      {"Vund 4.10.2 (linux-x64)", true},
      {"vund\u00a04.10.2", true},  // no-break space separates too
      {"(v4.10.2)", false},
      {"vund 4.10.3", false},
      {"vund 4.10.2-rc1", false},
      {"vund4.10.2", false},
      {"", false},
  };
  for (const auto& [output, ok] : cases) EXPECT_EQ(version_matches_release(output, "v4.10.2"), ok) << output;
  // The texts agree, but a two-part tag is not a valid release tag, so nothing can match it.
  EXPECT_FALSE(version_matches_release("4.10", "v4.10"));
}

TEST(ReleaseRulesTest, ReleaseDecoding) {
  auto release = decode_release(R"({"tag_name":"v1.2.3","extra":1,"assets":[{"name":"a"},{"name":"b","digest":null},)"
                                R"({"name":"c","digest":"sha256:x"}]})");
  // Stops the test here on failure, since the lines below dereference the result.
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->tag_name, "v1.2.3");
  ASSERT_EQ(release->assets.size(), 3u);
  // A missing digest and a null one both decode to no digest.
  EXPECT_FALSE(release->assets[0].digest);
  EXPECT_FALSE(release->assets[1].digest);
  // Decoding keeps the digest as raw text; "sha256:x" would fail parse_sha256_digest.
  EXPECT_EQ(release->assets[2].digest, "sha256:x");
  for (const char* bad : {R"({"tag_name":5,"assets":[]})", R"({"tag_name":"v1.2.3","assets":{}})",
                          R"({"tag_name":"v1.2.3","assets":[{"digest":null}]})", R"([])", "not json"}) {
    EXPECT_FALSE(decode_release(bad)) << bad;
  }
}

}  // namespace
}  // namespace tarvo::vund_installer
