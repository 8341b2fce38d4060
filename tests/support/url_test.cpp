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
    EXPECT_EQ(parsed->serialize(), c.expected) << c.input;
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

}  // namespace
}  // namespace tarvo::url
