/*
 * Checks the way from a request URI to a served file. AssetProvider finds a key in the fixture
 * table and unpacks its brotli stream; respond turns the URI into a key, falls back to the entry
 * page, and adds the content type and, for pages, a policy built from script hashes. The same
 * fixture tree is read from the source directory as the reference, so the table has to be built
 * from the files as they stand on disk.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/policy/asset_table.h"
#include "shell/policy/csp.h"
#include "shell/policy/responder.h"
#include "shell_test/fixture_assets.h"
#include "support/fs.h"
#include "support/hash.h"
#include "testlib/test_env.h"

namespace tarvo::shell::policy {
namespace {

using tarvo::shell::testing::fixture_assets;
constexpr std::string_view kOrigin = "tarvo://localhost";

std::filesystem::path fixture_dir() { return tarvo::testing::source_dir() / "tests/shell/fixture_dist"; }

// Keys are spelled as the table spells them: relative to fixture_dir, with forward slashes and a
// leading one, so assets/app.css becomes /assets/app.css. Directories are skipped because the
// table has entries for files alone.
std::vector<std::pair<std::string, std::string>> files_on_disk() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture_dir())) {
    if (!entry.is_regular_file()) continue;
    files.emplace_back("/" + entry.path().lexically_relative(fixture_dir()).generic_string(),
                       *fs::read_capped(entry.path(), 1u << 30));
  }
  return files;
}

TEST(AssetTable, EveryFileRoundTripsThroughThePerfectHash) {
  const auto& table = fixture_assets();
  AssetProvider assets(table);
  auto files = files_on_disk();
  ASSERT_EQ(table.entries.size(), files.size());
  // The table keeps one displacement for every five files, rounded up: 11 files would give (11 +
  // 4) / 5 = 3.
  EXPECT_EQ(table.displacements.size(), (files.size() + 4) / 5);
  for (const auto& [key, bytes] : files) {
    auto got = assets.get(key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, bytes) << key;
  }
  // Lookup is case sensitive and needs the leading slash. A perfect hash sends an unknown key to
  // some slot as well, so a hit counts only once the stored key has been compared.
  EXPECT_FALSE(assets.get("/ASSETS/app.css"));
  EXPECT_FALSE(assets.get("assets/app.css"));
  EXPECT_FALSE(assets.get("/missing"));
  EXPECT_EQ(assets.all_files().size(), files.size());
}

TEST(AssetTable, ScriptHashListCoversEveryScript) {
  std::set<std::string> expected;
  for (const auto& [key, bytes] : files_on_disk()) {
    if (!key.ends_with(".js") && !key.ends_with(".mjs")) continue;
    auto digest = hash::sha256(bytes);
    // The quotes belong to the CSP source form, so a listed hash can go into a policy as it is.
    // The digest is taken over the uncompressed file.
    expected.insert("'sha256-" + hash::base64_encode({reinterpret_cast<const char*>(digest.data()), 32}) + "'");
  }
  const auto& table = fixture_assets();
  std::set<std::string> listed(table.script_hashes.begin(), table.script_hashes.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed.size(), 3u);
  // The opening quote and "sha256-" make 8 characters, 32 bytes in base64 make 44, and the closing
  // quote makes 53.
  for (const auto& h : listed) EXPECT_EQ(h.size(), 53u);
  ASSERT_TRUE(find_page(table, "/index.html"));
  ASSERT_TRUE(find_page(table, "/mobile/index.html"));
  EXPECT_FALSE(find_page(table, "/data.json"));
  AssetProvider assets(table);
  EXPECT_EQ(assets.page_hashes("/index.html").scripts.size(), 3u);
  EXPECT_TRUE(assets.page_hashes("/index.html").styles.empty());
}

TEST(AssetTable, DamagedStreamIsNotAFile) {
  EXPECT_FALSE(brotli_decompress("not brotli at all"));
  const auto& entry = *find_asset(fixture_assets(), "/index.html");
  // Half a stream starts correctly but never ends, so the decoder has to report failure and not
  // return the part it could unpack.
  EXPECT_FALSE(brotli_decompress(entry.compressed.substr(0, entry.compressed.size() / 2)));
}

TEST(AssetResponder, PathRules) {
  AssetProvider assets(fixture_assets());
  struct Case {
    std::string uri;
    std::string key;
    std::string type;
  };
  // A path is tried as it stands, with .html added and with /index.html added before the entry
  // page answers. So /index finds /index.html, /mobile finds /mobile/index.html, and
  // /settings/general gets the entry page. So does /data, since .json is not among the endings
  // tried.
  const Case cases[] = {
      {"tarvo://localhost", "/index.html", "text/html"},
      {"tarvo://localhost/", "/index.html", "text/html"},
      {"tarvo://localhost/index", "/index.html", "text/html"},
      {"tarvo://localhost/mobile", "/mobile/index.html", "text/html"},
      {"tarvo://localhost/mobile/", "/mobile/index.html", "text/html"},
      {"tarvo://localhost/mobile/index%2Ehtml", "/mobile/index.html", "text/html"},
      {"tarvo://localhost/settings/general", "/index.html", "text/html"},
      {"tarvo://localhost/assets/app-Ab_d-123.js?v=2#top", "/assets/app-Ab_d-123.js", "text/javascript"},
      {"tarvo://localhost/assets/app-Ab_d-123.js#a?b", "/assets/app-Ab_d-123.js", "text/javascript"},
      {"tarvo://localhost/ASSETS/app-Ab_d-123.js", "/index.html", "text/html"},
      {"tarvo://localhost/assets/worker.mjs", "/assets/worker.mjs", "text/javascript"},
      {"tarvo://localhost/assets/app.css", "/assets/app.css", "text/css"},
      {"tarvo://localhost/assets/mark.svg", "/assets/mark.svg", "image/svg+xml"},
      {"tarvo://localhost/assets/font.woff2", "/assets/font.woff2", "font/woff2"},
      {"tarvo://localhost/assets/logo.png", "/assets/logo.png", "image/png"},
      {"tarvo://localhost/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"tarvo://localhost/data.json", "/data.json", "application/json"},
      {"tarvo://localhost/robots.txt", "/robots.txt", "text/plain"},
      {"tarvo://localhost/LICENSE", "/LICENSE", "text/html"},
      {"tarvo://localhost/data", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto response = respond(assets, c.uri, kOrigin, "tarvo://localhost");
    ASSERT_TRUE(response) << c.uri;
    EXPECT_EQ(response->key, c.key) << c.uri;
    EXPECT_EQ(response->content_type, c.type) << c.uri;
    EXPECT_EQ(response->allow_origin, "tarvo://localhost");
    // The policy follows the key and not the type: LICENSE is served as text/html for want of an
    // extension, yet carries no policy.
    EXPECT_EQ(response->content_security_policy.has_value(), c.key.ends_with(".html")) << c.uri;
  }
}

TEST(AssetResponder, PagesCarryThePagePolicyAndLossyText) {
  AssetProvider assets(fixture_assets());
  auto response = respond(assets, "tarvo://localhost/", kOrigin, "tarvo://localhost");
  ASSERT_TRUE(response);
  auto hashes = assets.page_hashes("/index.html");
  EXPECT_EQ(*response->content_security_policy, page_policy(hashes.scripts));
  EXPECT_NE(response->content_security_policy->find("; script-src 'self' 'sha256-"), std::string::npos);
  // EF BF BD is U+FFFD in UTF-8, the character that lossy decoding puts in place of invalid bytes.
  EXPECT_NE(response->body.find("entry \xEF\xBF\xBD"), std::string::npos);
}

TEST(AssetResponder, TypeComesFromTheRequestedPath) {
  // The extension decides unless the bytes begin as HTML or XML: a PNG signature under .svg
  // changes nothing, while a doctype under .js gives text/html. The dot in dir.v2 is part of a
  // directory name, so that file counts as having no extension.
  EXPECT_EQ(content_type("x.svg", "\x89PNG\r\n\x1a\n"), "image/svg+xml");
  EXPECT_EQ(content_type("x.js", "<!DOCTYPE html><html>"), "text/html");
  EXPECT_EQ(content_type("x.js", "<?xml version='1.0'?>"), "text/xml");
  EXPECT_EQ(content_type("fonts/a.woff", "wOFFxxxx"), "font/woff");
  // The length is explicit because the bytes start with a NUL; without it the string would be
  // empty.
  EXPECT_EQ(content_type("fonts/a.ttf", std::string("\0\1\0\0\0\x10", 6)), "font/ttf");
  EXPECT_EQ(content_type("a.unknown", "data"), "text/html");
  EXPECT_EQ(content_type("dir.v2/file", "data"), "text/html");
}

TEST(AssetResponder, MissingEntryPageFails) {
  AssetTable empty;
  AssetProvider assets(empty);
  // The entry page is the last fallback, so an empty table leaves nothing to answer with.
  EXPECT_FALSE(respond(assets, "tarvo://localhost/", kOrigin, kOrigin));
}

TEST(AssetResponder, PercentDecodingIsLossy) {
  EXPECT_EQ(percent_decode("a%20b%2fc"), "a b/c");
  // Escapes that are cut short or not hexadecimal stay as written, while %FF decodes to a byte
  // that is not valid UTF-8 and is replaced.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(request_path("tarvo://localhost", kOrigin), "index.html");
  // The query has to go before the slashes are trimmed, or the slash after b would remain.
  EXPECT_EQ(request_path("tarvo://localhost/a/b/?q", kOrigin), "a/b");
}

}  // namespace
}  // namespace tarvo::shell::policy
