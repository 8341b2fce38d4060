/*
 * Pins the configured content security policy and what pages add to it. The text is parsed into
 * ordered directives, sources are added, and the result is written back; parsing and writing must
 * round-trip exactly, since the comparisons are on whole strings.
 */
#include "shell/policy/csp.h"

#include <gtest/gtest.h>

namespace tarvo::shell::policy {
namespace {

TEST(Csp, ConfiguredPolicyHasSixDirectivesInOrder) {
  auto directives = parse_csp(configured_csp());
  std::vector<std::string> names;
  for (const auto& d : directives) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "style-src", "font-src", "img-src", "frame-src",
                                             "connect-src"}));
  EXPECT_TRUE(configured_csp().starts_with(
      "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
      "img-src 'self' asset: http://asset.localhost data: blob:; frame-src 'self' http: https:; "
      "connect-src 'self' ipc: http://ipc.localhost https://"));
  EXPECT_TRUE(configured_csp().ends_with(" http://127.0.0.1:* http://localhost:* ws://127.0.0.1:* ws://localhost:*"));
  EXPECT_EQ(directives.back().sources.size(), 10u);
  EXPECT_EQ(write_csp(directives), configured_csp());
}

TEST(Csp, PagePolicyAddsSelfAndScriptHashes) {
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  auto policy = page_policy(hashes);
  EXPECT_EQ(policy, std::string(configured_csp()) + "; script-src 'self' 'sha256-a' 'sha256-b'");
  // With no hashes there is no script-src at all, and scripts fall under default-src 'self'. Once
  // script-src exists it replaces that default, which is why 'self' is repeated in front of the
  // hashes.
  EXPECT_EQ(page_policy({}), configured_csp());
}

TEST(Csp, StyleHashesJoinTheExistingDirective) {
  const std::string_view styles[] = {"'sha256-s'"};
  auto directives = parse_csp(page_policy({}, styles));
  EXPECT_EQ(directives[1].name, "style-src");
  EXPECT_EQ(directives[1].sources, (std::vector<std::string>{"'self'", "'unsafe-inline'", "'sha256-s'"}));
  std::vector<Directive> bare{{"style-src", {"'unsafe-inline'"}}};
  // 'self' is added ahead of the hash when the directive lacks it; the configured style-src above
  // already has it and gets no second one.
  add_sources(bare, "style-src", styles);
  EXPECT_EQ(write_csp(bare), "style-src 'unsafe-inline' 'self' 'sha256-s'");
}

}  // namespace
}  // namespace tarvo::shell::policy
