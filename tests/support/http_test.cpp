/*
 * Checks get_status, which performs one GET and returns just the status code, against a local
 * server that records the raw text of each request. Any status received is a result; a failure
 * carries a kind, such as timeout or transport, and a text. Tests that pass a bearer token also
 * check that a failure text does not reveal it.
 */
#include "support/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testlib/http_server.h"
#include "testlib/test_env.h"

namespace tarvo::http {
namespace {

using tarvo::testing::LocalHttpServer;
using ::testing::HasSubstr;
using ::testing::Not;

class HttpTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    // A proxy of the surrounding environment must not see the local peer.
    set_env("NO_PROXY", "127.0.0.1");
    // Both spellings are set because HTTP libraries and tools differ in which one they read.
    set_env("no_proxy", "127.0.0.1");
  }
};

TEST_F(HttpTest, AnswersTheStatusWithoutFollowingRedirects) {
  for (int status : {200, 204, 301, 404, 503}) {
    LocalHttpServer server(status);
    auto got = get_status({.url = server.url("/health/ready")});
    ASSERT_TRUE(got) << status << ": " << got.error().text;
    EXPECT_EQ(*got, status);
    ASSERT_EQ(server.requests().size(), 1u) << status;  // the redirect was not followed
    EXPECT_THAT(server.requests()[0], HasSubstr("GET /health/ready HTTP/1.1"));
  }
}

TEST_F(HttpTest, SendsTheBearerTokenOnlyAsAHeader) {
  LocalHttpServer server(200);
  ASSERT_TRUE(get_status({.url = server.url("/"), .bearer_token = "s3cr3t-token"}));
  // The leading line break shows that the token starts a header line of its own and is not part of
  // the request line.
  EXPECT_THAT(server.requests()[0], HasSubstr("\r\nAuthorization: Bearer s3cr3t-token"));
  LocalHttpServer plain(200);
  ASSERT_TRUE(get_status({.url = plain.url("/")}));
  EXPECT_THAT(plain.requests()[0], Not(HasSubstr("Authorization")));

  // A token that would break the header line is not sent, and not shown.
  auto refused = get_status({.url = server.url("/"), .bearer_token = "abc\r\nX-Injected: 1"});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().text, Not(HasSubstr("abc")));
  // Still the one request from the first call, so the refused token caused no traffic to this
  // server.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpTest, AStalledPeerEndsAtTheDeadline) {
  LocalHttpServer server(LocalHttpServer::kStall);
  auto got = get_status({.url = server.url("/"), .timeout = std::chrono::milliseconds(300), .bearer_token = "tok-123"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, FailureKind::timeout);
  EXPECT_THAT(got.error().text, Not(HasSubstr("tok-123")));
}

TEST_F(HttpTest, AnUnreachablePeerIsATransportFailure) {
  // The port is taken from a live server that is then destroyed at the end of the block, which
  // leaves a port number with no listener behind it. The connection is then refused at once
  // instead of running into the timeout.
  uint16_t port;
  {
    LocalHttpServer closed(200);
    port = closed.port();
  }
  auto got = get_status({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, FailureKind::transport);
  EXPECT_FALSE(got.error().text.empty());
}

}  // namespace
}  // namespace tarvo::http
