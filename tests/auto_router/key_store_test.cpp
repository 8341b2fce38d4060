#include "auto_router/key_store.h"

#include "router_env.h"

namespace tarvo::auto_router {
namespace {

class KeyStore : public RouterTest {};

TEST_F(KeyStore, NoKeyFile) {
  EXPECT_EQ(dump(call("get_auto_router_status")), kNoKey);
  EXPECT_EQ(dump(call("remove_auto_router_key")), kNoKey);
  EXPECT_FALSE(stdfs::exists(local() / "auto-router.dpapi"));
}

TEST_F(KeyStore, AKeyOfTheWindowsStoreIsRecognisedAndRemoved) {
  write_file(local() / "auto-router.dpapi", "vund-dpapi-v1:AQAAANCMnd8BFdERjHoAwE");
  EXPECT_EQ(call("get_auto_router_status").error(), kNoProtectedStorage);
  EXPECT_EQ(call("classify_auto_prompt", Json{{"request", {{"prompt", "oi"}}}}).error(), kNoProtectedStorage);
  EXPECT_EQ(call("test_auto_router").error(), kNoProtectedStorage);
  EXPECT_EQ(dump(call("remove_auto_router_key")), kNoKey);
  EXPECT_FALSE(stdfs::exists(local() / "auto-router.dpapi"));
  EXPECT_EQ(dump(call("get_auto_router_status")), kNoKey);
}

TEST_F(KeyStore, OtherContent) {
  struct Case {
    std::string content;
    std::string_view error;
  } cases[] = {
      {"\nvund-dpapi-v1:abc", kUnknownKeyFormat},
      {"", kUnknownKeyFormat},
      {" vund-dpapi-v1:abc", kUnknownKeyFormat},
      {"sk-or-v1-plain", kUnknownKeyFormat},
      {"vund-dpapi-v1:\xff\xfe", kUnreadableKey},
  };
  for (const auto& c : cases) {
    write_file(local() / "auto-router.dpapi", c.content);
    EXPECT_EQ(call("get_auto_router_status").error(), c.error) << c.content;
  }
  EXPECT_EQ(dump(call("remove_auto_router_key")), kNoKey);
}

TEST_F(KeyStore, AFolderInPlaceOfTheFile) {
  stdfs::create_directories(local() / "auto-router.dpapi");
  EXPECT_EQ(call("get_auto_router_status").error(), kUnreadableKey);
  EXPECT_EQ(call("remove_auto_router_key").error(), kRemoveFailed);
  EXPECT_TRUE(stdfs::is_directory(local() / "auto-router.dpapi"));
}

TEST_F(KeyStore, SavingNeverWrites) {
  struct Case {
    std::string key;
    std::string_view error;
  } cases[] = {
      {"  1234567  ", kBadKey},
      {"\u00a01234567\u2003", kBadKey},
      {"12345678", kWindowsOnly},
      {std::string(2048, 'k'), kWindowsOnly},
      {std::string(2049, 'k'), kBadKey},
      {"", kBadKey},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("save_auto_router_key", Json{{"request", {{"key", c.key}}}}).error(), c.error) << c.key.size();
  }
  write_file(local() / "auto-router.dpapi", "vund-dpapi-v1:kept");
  EXPECT_EQ(call("save_auto_router_key", Json{{"request", {{"key", "12345678"}}}}).error(), kWindowsOnly);
  EXPECT_EQ(read_file(local() / "auto-router.dpapi"), "vund-dpapi-v1:kept");
  EXPECT_NE(call("save_auto_router_key", Json{{"request", {{"key", 12345678}}}}).error().find("invalid args"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvo::auto_router
