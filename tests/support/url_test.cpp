/*
 * Checks the URL module from text to parts and back: parse normalises while it splits, serialize
 * joins the parts again, and resolve applies a reference to a parsed base. File URLs have their
 * own pair of conversions to and from paths. The tables state normal forms, so most rows show what
 * parse changes as well as what it accepts. Special schemes such as http follow stricter host
 * rules and looser slash rules than schemes such as ssh or git.
 */
#include "support/url.h"

#include <gtest/gtest.h>

namespace tarvo::url {
namespace {

TEST(UrlTest, SerializesToTheNormalForm) {
  const struct {
    std::string_view input, expected;
  } cases[] = {
      {"http://example.com", "http://example.com/"},
      {"  HTTP://Example.COM:80/a/../b  ", "http://example.com/b"},
      {"https://h:443/x", "https://h/x"},
      {"https://h:8443/x", "https://h:8443/x"},
      {"http://h:0080/", "http://h/"},
      {"http:\\\\h\\a\\b", "http://h/a/b"},
      {"http:h/a", "http://h/a"},
      {"http://h/a/./b/%2e%2E/c", "http://h/a/c"},
      {"http://h/a/..", "http://h/"},
      {"http://h/api///", "http://h/api///"},
      {"http://h/a b/ç", "http://h/a%20b/%C3%A7"},
      {"http://h/a%2Fb", "http://h/a%2Fb"},
      {"http://h\t/a\n", "http://h/a"},
      {"http://h/?", "http://h/?"},
      {"http://h/#", "http://h/#"},
      {"http://h/?a b#c d", "http://h/?a%20b#c%20d"},
      {"http://u:p@h/", "http://u:p@h/"},
      {"http://u:@h/", "http://u@h/"},
      {"http://@h/", "http://h/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://BÜCHER.example/", "http://xn--bcher-kva.example/"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"mailto:ana@example.com", "mailto:ana@example.com"},
      {"FTP://files.example/", "ftp://files.example/"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.input);
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(serialize(*parsed), c.expected) << c.input;
  }
}

TEST(UrlTest, KeepsEmptyQueryAndFragmentApartFromAbsentOnes) {
  EXPECT_EQ(parse("http://h/")->query, std::nullopt);
  EXPECT_EQ(parse("http://h/?")->query, "");
  EXPECT_EQ(parse("http://h/#")->fragment, "");
  EXPECT_EQ(parse("http://h/?a#b")->fragment, "b");
  EXPECT_EQ(parse("http://ana@h/")->username, "ana");
  EXPECT_EQ(parse("http://:pw@h/")->password, "pw");
}

TEST(UrlTest, RefusesWhatDoesNotParse) {
  for (std::string_view input : {"", "example.com", "/relative", "1http://h/", "http://", "http:///", "http://u@/",
                                 "http://h:99999/", "http://h:8a/", "http://[::1/", "http://[zz::1]/", "http://a b/",
                                 "http://a<b/", "http://1.2.3.256/", "http://1.2.3.4.5/", "http://%zz%/"}) {
    EXPECT_FALSE(parse(input)) << input;
  }
}

struct Case {
  const char* input;
  const char* host;  // nullptr: no host; "-": the parse fails
  std::optional<uint16_t> port;
  const char* path;
};

TEST(UrlTest, HostsPortsAndPaths) {
  const Case cases[] = {
      {"https://u:p@HOST/Owner/Repo.git/", "host", std::nullopt, "/Owner/Repo.git/"},
      {"ssh://host/Owner/Repo", "host", std::nullopt, "/Owner/Repo"},
      {"ssh://git@host:2222/Owner/Repo", "host", 2222, "/Owner/Repo"},
      {"git://Host.Example/x.git", "Host.Example", std::nullopt, "/x.git"},
      {"ssh://host", "host", std::nullopt, ""},
      {"https://host:443/x", "host", std::nullopt, "/x"},
      {"https://host:0443/x", "host", std::nullopt, "/x"},
      {"http://host:8080", "host", 8080, "/"},
      {"  HTTP://Example.COM\t ", "example.com", std::nullopt, "/"},
      {"http:///host\\a\\b", "host", std::nullopt, "/a/b"},
      {"http://0x7f.1/", "127.0.0.1", std::nullopt, "/"},
      {"http://192.168.0.257/", "-", std::nullopt, ""},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "[::1]", 8080, "/"},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]", std::nullopt, "/"},
      {"http://[::ffff:192.0.2.1]/", "[::ffff:c000:201]", std::nullopt, "/"},
      {"http://[1::2::3]/", "-", std::nullopt, ""},
      {"http://m\xC3\xBCnchen.de/", "xn--mnchen-3ya.de", std::nullopt, "/"},
      {"http://ex ample.com/", "-", std::nullopt, ""},
      {"http://host/a/./b/../c", "host", std::nullopt, "/a/c"},
      {"http://host/a/%2e%2E/b/..", "host", std::nullopt, "/"},
      {"http://host/a b?q#f", "host", std::nullopt, "/a%20b"},
      {"http://a@b@host/x", "host", std::nullopt, "/x"},
      {"http://user@/x", "-", std::nullopt, ""},
      {"http://host:99999/", "-", std::nullopt, ""},
      {"http://host:8a/", "-", std::nullopt, ""},
      {"ssh://:22/x", "-", std::nullopt, ""},
      {"ssh:host", nullptr, std::nullopt, "host"},
      {"ssh:/x/y", nullptr, std::nullopt, "/x/y"},
      {"1http://x", "-", std::nullopt, ""},
      {"no colon", "-", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto u = parse(c.input);
    // The null check comes first because building a std::string from a null pointer is undefined.
    if (c.host && std::string(c.host) == "-") {
      EXPECT_FALSE(u) << c.input;
      continue;
    }
    ASSERT_TRUE(u) << c.input;
    EXPECT_EQ(u->host, c.host ? std::optional<std::string>(c.host) : std::nullopt) << c.input;
    EXPECT_EQ(u->port, c.port) << c.input;
    EXPECT_EQ(u->path, c.path) << c.input;
  }
}

TEST(UrlTest, CredentialsQueryAndFragment) {
  // The last @ before the path ends the credentials, so the earlier one belongs to the password
  // and is stored as %40. Parts are kept percent-encoded, not decoded.
  auto u = parse("https://us er:p@ss@host/p?a b#c d");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "us%20er");
  EXPECT_EQ(u->password, "p%40ss");
  EXPECT_EQ(u->query, "a%20b");
  EXPECT_EQ(u->fragment, "c%20d");
}

TEST(UrlTest, FileUrlsToPaths) {
  // Escapes are decoded after the path has been split, so %2F adds a slash to the result: /a/%2F/b
  // becomes /a///b. Query and fragment are left out, localhost counts as no host, and parent
  // segments stop at the root.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"file:///tmp/a%20b", "/tmp/a b"},
      {"file://localhost/etc/x", "/etc/x"},
      {"FILE:/tmp/x", "/tmp/x"},
      {"file:tmp/x", "/tmp/x"},
      {"file:///a/%2F/b?q#f", "/a///b"},
      {"file:///a/../../b", "/b"},
      {"file:///", "/"},
      {"file:///C:", "/C:/"},
      {"file://server/share", std::nullopt},
      {"http://host/x", std::nullopt},
  };
  for (const auto& [text, path] : cases) {
    auto u = parse(text);
    // Rows expecting nullopt must parse too: there the refusal comes from file_url_to_path, not
    // from parse.
    ASSERT_TRUE(u) << text;
    EXPECT_EQ(file_url_to_path(*u), path) << text;
  }
}

TEST(UrlTest, FileUrlFromPathEncodesEverythingButUnreservedAndSlash) {
  EXPECT_EQ(file_url_from_path("/tmp/a b?#%&=\xC3\xA9~._-Z9"), "file:///tmp/a%20b%3F%23%25%26%3D%C3%A9~._-Z9");
  // Left unencoded, ?mode=rw and #y would be parsed as query and fragment, and the path would come
  // back as /tmp/x.
  auto back = parse(file_url_from_path("/tmp/x?mode=rw#y"));
  ASSERT_TRUE(back);
  EXPECT_EQ(file_url_to_path(*back), "/tmp/x?mode=rw#y");
  EXPECT_FALSE(back->query);
}

TEST(UrlTest, ReferencesResolveAgainstTheBase) {
  const auto base = parse("https://h/downloads/macos-latest.json?v=1#top").value();
  // A relative path replaces the base's last segment, macos-latest.json, and surplus parent
  // segments stop at the root. A reference of only a query keeps the path, an empty one keeps path
  // and query, and the base's fragment is never inherited. https:x repeats the base's scheme
  // without slashes and so is read as the relative path x, whereas another scheme starts a new
  // URL.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"x-arm64.dmg", "https://h/downloads/x-arm64.dmg"},
      {"./a/b", "https://h/downloads/a/b"},
      {"../x-arm64.dmg", "https://h/x-arm64.dmg"},
      {"../../../x", "https://h/x"},
      {"/other?q", "https://h/other?q"},
      {"\\other", "https://h/other"},
      {"//b.test/y", "https://b.test/y"},
      {"?w=2", "https://h/downloads/macos-latest.json?w=2"},
      {"#part", "https://h/downloads/macos-latest.json?v=1#part"},
      {"", "https://h/downloads/macos-latest.json?v=1"},
      {"https:x", "https://h/downloads/x"},
      {"HTTPS://C.test:443/z", "https://c.test/z"},
      {"http://c.test/z", "http://c.test/z"},
      {"a b.dmg", "https://h/downloads/a%20b.dmg"},
      {"https://", std::nullopt},
      {"//", std::nullopt},
  };
  for (const auto& [reference, expected] : cases) {
    auto resolved = resolve(base, reference);
    // A refused reference is turned into nullopt, so both outcomes fit one comparison.
    EXPECT_EQ(resolved ? std::optional(serialize(*resolved)) : std::nullopt, expected) << reference;
  }
  // An opaque path has no segments to resolve against; a fragment alone can still be attached.
  const auto opaque = parse("mailto:a@b").value();
  EXPECT_FALSE(resolve(opaque, "x"));
  EXPECT_EQ(serialize(resolve(opaque, "#f").value()), "mailto:a@b#f");
}

}  // namespace
}  // namespace tarvo::url
