/*
 * Checks the digest, Base64, UUID and secret-comparison helpers against fixed inputs and outputs,
 * mostly as tables walked by a loop. The expected error texts are compared whole, so rewording a
 * message in the decoder fails a test here. The tests share no state and can run in any order.
 */
#include "support/hash.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace tarvo::hash {
namespace {

TEST(HashTest, Sha256KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 incremental;
  incremental.update("a");
  incremental.update("bc");
  // Feeding "a" and then "bc" must give the digest of "abc": where the input is split may not
  // matter.
  EXPECT_EQ(incremental.hex(), sha256_hex("abc"));
}

TEST(HashTest, Base64RoundTrip) {
  // The last row holds the bytes ff 00 fe. Its explicit length of 3 keeps the string from ending
  // at the zero byte, and its encoding uses both '/' and '+' of the standard alphabet.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xff\x00\xfe", 3), "/wD+"}};
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(base64_encode(raw), encoded);
    auto back = base64_decode(encoded);
    ASSERT_TRUE(back) << encoded;
    EXPECT_EQ(*back, raw);
  }
}

TEST(HashTest, Base64StrictErrors) {
  // Symbols are reported by decimal byte value and offsets count from zero, so '!' in "Zm9v!" is
  // 33 at offset 4. "Zh==" fails because one byte needs only the top two bits of its second
  // symbol, and 'h' (index 33, binary 100001) leaves a low bit set.
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v!", "Invalid symbol 33, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"Zg", "Invalid padding"},
      {"Zm9vY", "Invalid input length."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Z=g=", "Invalid symbol 61, offset 1."},
  };
  for (const auto& [text, error] : cases) {
    auto r = base64_decode(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

TEST(HashTest, Base64Unpadded) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", ""},          {"Zg", "f"},        {"Zm8", "fo"},          {"Zm9v", "foo"}, {"Zg==", std::nullopt},
      {"Zm8=", std::nullopt}, {"Zm9vY", std::nullopt}, {"Zh", std::nullopt}, {"Zm 9v", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto r = base64_decode_unpadded(text);
    EXPECT_EQ(r ? std::optional<std::string>(*r) : std::nullopt, want) << text;
  }
}

TEST(HashTest, UuidV4) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth, where
    // the variant bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_EQ(parse_uuid(id), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
  const std::string canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_EQ(parse_uuid("0F8FAD5B-D9CB-469F-A165-70867728950E"), canonical);
  EXPECT_EQ(parse_uuid("0f8fad5bd9cb469fa16570867728950e"), canonical);
  EXPECT_EQ(parse_uuid("{0f8fad5b-d9cb-469f-a165-70867728950e}"), canonical);
  EXPECT_EQ(parse_uuid("urn:uuid:0F8FAD5B-d9cb-469f-a165-70867728950e"), canonical);
  // Bare 32 digits are accepted alone, but not inside braces or after "urn:uuid:". The last three
  // rows are one digit short, have a misplaced dash, and contain a non-hex 'g'.
  for (const char* bad : {"", "urn:uuid:0f8fad5bd9cb469fa16570867728950e", "{0f8fad5bd9cb469fa16570867728950e}", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd-9cb-469f-a165-70867728950e",
                          "0f8fad5b-d9cb-469f-a165-70867728950g"}) {
    EXPECT_FALSE(parse_uuid(bad)) << bad;
  }
}

TEST(HashTest, SameSecretComparesWholeTexts) {
  const std::string token = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::pair<std::string, bool> cases[] = {
      {token, true},
      {"1f8fad5b-d9cb-469f-a165-70867728950e", false},  // first byte
      {"0f8fad5b-d9cb-469f-a165-70867728950f", false},  // last byte
      {token.substr(1), false},
      {token + "0", false},
      {token + std::string(1, '\0'), false},
      {"", false},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
  };
  for (const auto& [given, same] : cases) EXPECT_EQ(same_secret(given, token), same) << given;
  EXPECT_TRUE(same_secret(std::string("a\0b", 3), std::string("a\0b", 3)));
  // The two texts differ only after the zero byte, so a comparison that stopped there would call
  // them equal.
  EXPECT_FALSE(same_secret(std::string("a\0b", 3), std::string("a\0c", 3)));
}

}  // namespace
}  // namespace tarvo::hash
