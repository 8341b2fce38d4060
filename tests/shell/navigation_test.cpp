#include "shell/policy/navigation.h"

#include <gtest/gtest.h>

namespace tarvo::shell::policy {
namespace {

TEST(NavigationGuard, RefusesOnlyLocalFiles) {
  const std::pair<std::string_view, bool> cases[] = {
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"File:relative", false},
      {"  file:///x", false},
      {"fi\tle:///x", false},
      {"https://example.com", true},
      {"http://127.0.0.1:1420/", true},
      {"about:blank", true},
      {"data:text/html,hi", true},
      {"blob:tarvo://localhost/1234", true},
      {"tarvo://localhost/index.html", true},
      {"files:///x", true},
      {"filex:", true},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(navigation_allowed(url), allowed) << url;
}

TEST(NavigationGuard, OwnPagesAreTheAppOriginAndPathsBeneathIt) {
  const std::pair<std::string_view, bool> cases[] = {
      {"tarvo://localhost", true},
      {"tarvo://localhost/", true},
      {"tarvo://localhost/?recuperado=falha", true},
      {"tarvo://localhost/.reply/x", true},
      {"tarvo://localhost.example.com/", false},
      {"tarvo://localhost:8080/", false},
      {"tarvo://other/", false},
      {"https://example.com/", false},
      {"http://127.0.0.1:1420/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"", false},
  };
  for (const auto& [url, own] : cases) EXPECT_EQ(is_own_page(url), own) << url;
}

TEST(NavigationGuard, SchemeParsing) {
  EXPECT_EQ(url_scheme("HTTPS://x"), "https");
  EXPECT_EQ(url_scheme("a+b.c-d:x"), "a+b.c-d");
  EXPECT_FALSE(url_scheme("/relative/path"));
  EXPECT_FALSE(url_scheme("1http://x"));
  EXPECT_FALSE(url_scheme(":x"));
}

TEST(NavigationGuard, ARefusedAddressIsLoggedWithoutWhatMayHoldASecret) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://user:senha@Example.com:8443/a/b?token=segredo#chave", "https://example.com:8443/a/b"},
      {"http://127.0.0.1:1420/?k=1", "http://127.0.0.1:1420/"},
      {"https://example.com#token", "https://example.com/"},
      {"file:///home/u/a.html?x", "file:///home/u/a.html"},
      {"data:text/html,segredo", "data:"},
      {"javascript:alert('segredo')", "javascript:"},
      {"about:blank", "about:"},
      {"tarvo://localhost.example.com/x?segredo", "tarvo://localhost.example.com/x"},
      {"HTTPS://exa mple.com/?segredo", "https:"},
      {"sem esquema?segredo", "(endereço ilegível)"},
      {"", "(sem endereço)"},
  };
  for (const auto& [url, logged] : cases) EXPECT_EQ(address_for_log(url), logged) << url;
}

}  // namespace
}  // namespace tarvo::shell::policy
