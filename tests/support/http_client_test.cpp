/*
 * Drives the HTTPS client against a test server that answers under two host names. Each test sets
 * the server's routes first, then sends requests with options that carry the way to that server
 * and the CA file to trust. Some tests create a Client and read the body chunk by chunk, others
 * use get_bounded, which collects a body up to a limit. Where it matters that something was or was
 * not sent, the server's own list of requests is the evidence.
 */
#include "support/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testlib/https_server.h"
#include "testlib/test_env.h"

namespace tarvo::http {
namespace {

using ::testing::HasSubstr;

// The server is started with both names, so a redirect can cross from one host to the other. The
// certificate test relies on c.test not being among them.
constexpr const char* kHost = "a.test";
constexpr const char* kOther = "b.test";

class HttpClientTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    auto started = tarvo::testing::HttpsServer::start(root() / "server", {kHost, kOther});
    // A fatal failure in SetUp keeps the test body from running, so bodies can use server_ without
    // a null check.
    ASSERT_TRUE(started) << started.error();
    server_ = std::make_unique<tarvo::testing::HttpsServer>(std::move(*started));
  }
  Options options() const {
    Options o;
    o.route = server_->route();
    o.connect_timeout = std::chrono::seconds(10);
    return o;
  }
  static std::string url(const std::string& path, const std::string& host = kHost) { return "https://" + host + path; }
  // Always asks kHost and sends no extra headers. The default limit is 1,048,576 bytes, well above
  // the bodies fetched without a limit of their own.
  Result<BoundedBody> get(const Options& o, const std::string& path, size_t limit = 1 << 20) {
    return get_bounded(o, url(path), {}, limit);
  }

  // Filled in SetUp and destroyed with the fixture object, so the server is still there while
  // TearDown runs.
  std::unique_ptr<tarvo::testing::HttpsServer> server_;
};

TEST_F(HttpClientTest, BodiesWithAndWithoutLengthArriveWhole) {
  const std::string big(300 * 1024, 'x');
  // With "length" set to "none" the answer states no length, so content_length() must be empty
  // rather than zero while the body still arrives whole.
  server_->set_routes({{"/len", {{"body", big}}}, {"/chunked", {{"body", big}, {"length", "none"}}}});
  auto client = Client::create(options()).value();
  for (auto [path, length] : {std::pair{"/len", std::optional<uint64_t>(big.size())}, {"/chunked", std::nullopt}}) {
    auto response = client.get(url(path), {});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->content_length(), length) << path;
    std::string body;
    for (;;) {
      auto chunk = response->read();
      ASSERT_TRUE(chunk) << chunk.error();
      // A successful read with no bytes marks the end of the body; a failure comes back as an
      // error instead.
      if (chunk->empty()) break;
      EXPECT_LE(chunk->size(), options().chunk_size * 2);
      body.append(*chunk);
    }
    // Comparing inside EXPECT_TRUE keeps 300 KiB of text out of the failure message, which gives
    // just the size.
    EXPECT_TRUE(body == big) << path << ": " << body.size() << " bytes";
  }
}

TEST_F(HttpClientTest, HeadersAndUserAgentAreSent) {
  server_->set_routes({{"/h", {{"body", "ok"}}}});
  Options o = options();
  o.user_agent = "Vund-Studio";
  auto page = get_bounded(o, url("/h"), {{"Accept", "application/vnd.github+json"}}, 100);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->body, "ok");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Vund-Studio");
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/vnd.github+json");
}

TEST_F(HttpClientTest, BoundedReadStopsPastTheLimit) {
  server_->set_routes({{"/b", {{"body", std::string(1000, 'y')}}}});
  // Passing the limit is not an error: with 1000 bytes on offer, a limit of 1000 returns them all
  // unflagged, while 999 returns the first 999 with over_limit set.
  for (auto [limit, over] : {std::pair{1000u, false}, {999u, true}}) {
    auto page = get(options(), "/b", limit);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->over_limit, over) << limit;
    EXPECT_EQ(page->body.size(), limit);
  }
}

TEST_F(HttpClientTest, StatusErrorsNameTheStatusAndUrl) {
  server_->set_routes({{"/gone", {{"status", 500}, {"body", "x"}}}});
  auto client = Client::create(options()).value();
  auto missing = client.get(url("/nowhere"), {});
  // A 404 still counts as a successful exchange; only error_for_status() turns the status into an
  // error.
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->error_for_status().error(),
            "HTTP status client error (404 Not Found) for url (https://a.test/nowhere)");
  auto broken = client.get(url("/gone"), {});
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->error_for_status().error(),
            "HTTP status server error (500 Internal Server Error) for url (https://a.test/gone)");
  // A code without a known reason phrase is shown as the bare number.
  EXPECT_EQ(status_error_text(418, "u"), "HTTP status client error (418) for url (u)");
}

TEST_F(HttpClientTest, RedirectsAreJudgedHopByHop) {
  server_->set_routes({{"/r1", {{"status", 302}, {"location", "/r2"}}},
                       {"/r2", {{"status", 301}, {"location", "https://b.test/r3?x=1"}}},
                       {"/r3?x=1", {{"status", 307}, {"location", "../end"}}},
                       {"/end", {{"body", "arrived"}}}});
  std::vector<std::pair<std::string, size_t>> hops;
  Options o = options();
  o.redirect = [&hops](const url::Url& next, size_t visited) -> Status {
    hops.emplace_back(url::serialize(next), visited);
    return {};
  };
  auto page = get(o, "/r1");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->body, "arrived");
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"https://a.test/r2", 1}, {"https://b.test/r3?x=1", 2}, {"https://b.test/end", 3}};
  EXPECT_EQ(hops, expected);

  o.redirect = [](const url::Url& next, size_t) -> Status {
    if (next.host == "b.test") return fail("host refused");
    return {};
  };
  auto refused = get(o, "/r1");
  ASSERT_FALSE(refused);
  // The error names the address that answered with the redirect, a.test/r2, not the refused target
  // on b.test.
  EXPECT_EQ(refused.error(), "error following redirect for url (https://a.test/r2): host refused");
  EXPECT_EQ(server_->requests().size(), 6u);  // 4 + 2: the refused hop was never requested
}

TEST_F(HttpClientTest, WithoutAJudgeARedirectIsTheAnswer) {
  server_->set_routes({{"/r", {{"status", 302}, {"location", "/elsewhere"}}}});
  // No judge is set in these options. Had the redirect been followed, the unrouted /elsewhere
  // would have answered 404 instead of 302.
  auto client = Client::create(options()).value();
  auto response = client.get(url("/r"), {});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 302);
}

TEST_F(HttpClientTest, PlainHttpIsRefusedEvenWhenTheJudgeAllowsIt) {
  server_->set_routes({{"/r", {{"status", 302}, {"location", "http://a.test/plain"}}}});
  Options o = options();
  o.redirect = [](const url::Url&, size_t) -> Status { return {}; };
  auto page = get(o, "/r");
  ASSERT_FALSE(page);
  EXPECT_THAT(page.error(), HasSubstr("http://a.test/plain"));
  auto direct = get_bounded(o, "http://a.test/plain", {}, 10);
  ASSERT_FALSE(direct);
  // One request covers both calls: /r was fetched, but neither the redirect to the plain address
  // nor the direct call reached the server.
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(HttpClientTest, AnAddressOurReaderRefusesIsNeverRequested) {
  auto client = Client::create(options()).value();
  // A port above 65535, a space in the host and a missing scheme. The error quotes each text as it
  // was given.
  for (const char* text : {"https://a.test:99999/x", "https://exa mple.test/x", "a.test/x"}) {
    auto response = client.get(text, {});
    ASSERT_FALSE(response) << text;
    EXPECT_EQ(response.error(), "error sending request for url (" + std::string(text) + "): the address is not a URL");
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(HttpClientTest, CertificateIsAlwaysVerified) {
  server_->set_routes({{"/x", {{"body", "x"}}}});
  Options untrusted = options();
  untrusted.route->ca_file = root() / "no-such-ca.pem";
  EXPECT_FALSE(get(untrusted, "/x"));
  // A name the certificate does not carry.
  EXPECT_FALSE(get_bounded(options(), "https://c.test/x", {}, 10));
  // The same route with the right CA file and host name succeeds, so the two failures above come
  // from verification and not from an unreachable server.
  EXPECT_TRUE(get(options(), "/x"));
}

TEST_F(HttpClientTest, ReadTimeOutBreaksAStalledBody) {
  server_->set_routes({{"/slow", {{"body", std::string(1000, 'z')}, {"stall_after", 10}, {"stall_ms", 120000}}}});
  // Far shorter than the stall; a busy machine may not bring the head within
  // the shortest.
  std::string error;
  tarvo::testing::with_growing_limit(std::chrono::milliseconds(1500), [&](auto limit) {
    Options o = options();
    o.read_timeout = limit;
    auto client = Client::create(o).value();
    auto response = client.get(url("/slow"), {});
    // A timeout before the head arrives says nothing about the body, so this attempt returns
    // false; true is returned only once a body read has failed or ended.
    if (!response) {
      EXPECT_THAT(response.error(), HasSubstr("operation timed out"));
      return false;
    }
    for (;;) {
      auto chunk = response->read();
      if (!chunk) {
        error = chunk.error();
        return true;
      }
      EXPECT_FALSE(chunk->empty()) << "the stalled body ended";
      // EXPECT_FALSE does not leave the lambda, so without this return an ended body would be read
      // over and over.
      if (chunk->empty()) return true;
    }
  });
  EXPECT_EQ(error, "error reading a body from connection: operation timed out");
}

TEST_F(HttpClientTest, WakeBreaksAWaitOffThroughItsStopCheck) {
  server_->set_routes({{"/slow", {{"body", std::string(1000, 'z')}, {"stall_after", 10}, {"stall_ms", 10000}}}});
  auto client = Client::create(options()).value();
  auto response = client.get(url("/slow"), {});
  ASSERT_TRUE(response) << response.error();
  std::atomic<bool> stop{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The flag must be set before the wake: a read woken first could find its stop check still
    // false and go back to waiting.
    stop = true;
    client.wake();
  });
  Result<std::string_view> chunk = std::string_view();
  // The bytes sent before the stall may arrive as ordinary chunks, so reading goes on until an
  // error or the end.
  do {
    chunk = response->read([&stop] { return stop.load(); });
  } while (chunk && !chunk->empty());
  // Joined before the assertions, because a failing ASSERT returns from the test and destroying a
  // joinable std::thread terminates the process.
  waker.join();
  ASSERT_FALSE(chunk);
  EXPECT_EQ(chunk.error(), kStopped);
}

}  // namespace
}  // namespace tarvo::http
