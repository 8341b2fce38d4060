#include "shell/policy/replies.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/policy/config.h"
#include "shell/policy/responder.h"

namespace tarvo::shell::policy {
namespace {

std::string path_of(const std::string& token) {
  return request_path(std::string(kAppOrigin) + "/.reply/" + token, kAppOrigin);
}

TEST(LargeReplies, AReplyIsTakenOnceByItsToken) {
  LargeReplies replies;
  const std::string a = replies.put("{\"ok\":true,\"value\":1}");
  const std::string b = replies.put("{\"ok\":true,\"value\":2}");
  EXPECT_NE(a, b);
  EXPECT_GE(a.size(), 32u);
  EXPECT_EQ(replies.take(path_of(b)), "{\"ok\":true,\"value\":2}");
  EXPECT_EQ(replies.take(path_of(b)), std::nullopt);
  EXPECT_EQ(replies.take(path_of(a)), "{\"ok\":true,\"value\":1}");
}

TEST(LargeReplies, OtherPathsAndUnknownTokensGetNothing) {
  LargeReplies replies;
  const std::string token = replies.put("x");
  for (const std::string& path : std::vector<std::string>{".reply/", ".reply/nope", token, "index.html",
                                  ".reply/" + token + "x", ".reply/" + token.substr(1)}) {
    EXPECT_EQ(replies.take(path), std::nullopt) << path;
  }
  EXPECT_TRUE(LargeReplies::names_reply(path_of(token)));
  EXPECT_FALSE(LargeReplies::names_reply("assets/index.js"));
  EXPECT_EQ(replies.take(path_of(token)), "x");
}

TEST(LargeReplies, OnlyTheNewestAreKept) {
  LargeReplies replies(2);
  const std::string first = replies.put("1");
  const std::string second = replies.put("2");
  const std::string third = replies.put("3");
  EXPECT_EQ(replies.take(path_of(first)), std::nullopt);
  EXPECT_EQ(replies.take(path_of(second)), "2");
  EXPECT_EQ(replies.take(path_of(third)), "3");
}

}  // namespace
}  // namespace tarvo::shell::policy
