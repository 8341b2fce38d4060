// HTTP GET over libcurl with OpenSSL: the one client for every outside
// request the application makes. TLS verification is always on.
//
// A status check: one deadline for the whole exchange, no redirect followed
// (a 3xx is answered as it is), any bearer token kept out of every text it
// returns.
//
//   http::StatusRequest request{.url = endpoint, .timeout = 5s, .bearer_token = token};
//   auto status = http::get_status(request);
//   if (!status && status.error().kind == http::FailureKind::timeout) ...
//
// A download: only the protocols named in the options may be used (https
// alone by default). Redirects are never followed by curl itself: the
// client resolves each Location against the address that answered and asks
// the caller's judge whether to follow it, so every hop passes the same rule
// as the first address. Every address requested must name the same scheme,
// host and port to curl as to url::parse, so the connection goes where the
// rules looked. Waits run over curl's multi interface, so another
// thread can break one off: Client::wake interrupts the wait, which then
// polls its StopCheck.
//
//   http::Options options;
//   options.user_agent = "Vund-Studio";
//   options.redirect = [](const url::Url& next, size_t visited) -> Status { ... };
//   auto client = TRY(http::Client::create(options));
//   auto response = TRY(client.get("https://host/file", {{"Accept", "*/*"}}));
//   TRYV(response.error_for_status());
//   for (;;) {
//     std::string_view chunk = TRY(response.read());
//     if (chunk.empty()) break;  // end of the body
//     ...
//   }
//
//   // A small body read whole (the bytes after `limit` are not kept):
//   auto page = TRY(http::get_bounded(options, "https://host/health", {}, 4096));
//
// Calls block the calling thread; run them on the blocking pool or a task.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "support/url.h"

namespace tarvo::http {

enum class FailureKind {
  setup,      // the client could not be built
  timeout,    // the deadline passed
  transport,  // anything else before a status arrived
};

struct Failure {
  FailureKind kind;
  std::string text;  // the client's own wording; never holds the token
};

struct StatusRequest {
  std::string url;
  std::chrono::milliseconds timeout{5000};
  // Sent as "Authorization: Bearer <token>" when set.
  std::optional<std::string> bearer_token{};
};

// A GET without a body that answers the response's status code as soon as
// its head has arrived; the body is never read.
std::expected<long, Failure> get_status(const StatusRequest& request);

// ---- downloads ----------------------------------------------------------

using Millis = std::chrono::milliseconds;

// Decides one redirect hop. `next` is the Location resolved against the
// address that answered; `visited` counts the addresses requested so far in
// this chain, the first one included (1 at the first redirect). An error
// refuses the hop; its text is the reason carried by the request's error.
using RedirectJudge = std::function<Status(const url::Url& next, size_t visited)>;

// Polled on every wake-up of a wait; true breaks the wait off with kStopped.
using StopCheck = std::function<bool()>;
inline constexpr std::string_view kStopped = "a espera pela rede foi interrompida";

// Tests only: every connection goes to `connect_to` ("127.0.0.1:PORT")
// whatever the URL's host, and the server is trusted through `ca_file`.
// The URL's host name is still the one TLS checks the certificate against.
struct TestRoute {
  std::string connect_to;
  std::filesystem::path ca_file;
};

struct Options {
  std::string user_agent;  // empty: no User-Agent header
  Millis connect_timeout{30000};
  std::optional<Millis> total_timeout;  // the whole request: hops, head and body
  std::optional<Millis> read_timeout;   // each wait for the head or for a chunk
  RedirectJudge redirect;               // null: a redirect is answered as it is
  std::string protocols = "https";      // curl's protocol list, for hops as well
  size_t chunk_size = 256 * 1024;       // the largest piece read() hands out
  std::optional<TestRoute> route;
};

struct Header {
  std::string name;
  std::string value;
};

class Response;

class Client {
 public:
  static Result<Client> create(Options options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends a GET and waits for the head of the final response, following
  // redirects that the judge allows. One request at a time per client: a
  // new get() ends the body of the previous one.
  Result<Response> get(std::string_view url, const std::vector<Header>& headers, const StopCheck& stop = {});
  // Sends a POST with `body` and waits for the head of its response. A
  // redirect is answered as it is, never followed: the body and its
  // credentials go to the address named and nowhere else.
  Result<Response> post(std::string_view url, const std::vector<Header>& headers, std::string body,
                        const StopCheck& stop = {});

  // Thread-safe: wakes the current wait so that it polls its StopCheck now.
  void wake() const;

 private:
  struct Session;
  explicit Client(std::shared_ptr<Session> session);
  Result<Response> send(std::string_view url, const std::vector<Header>& headers, const std::string* body,
                        const StopCheck& stop);
  std::shared_ptr<Session> session_;
  friend class Response;
};

// The head of a response and its body as a stream of chunks.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  long status() const { return status_; }
  const std::string& url() const { return url_; }
  // The announced length (Content-Length), when there is one.
  std::optional<uint64_t> content_length() const { return content_length_; }

  // For a status from 400 to 599, its error text
  // ("HTTP status client error (404 Not Found) for url (...)").
  Status error_for_status() const;

  // The next chunk of the body, valid until the next call; empty at the end.
  Result<std::string_view> read(const StopCheck& stop = {});

 private:
  friend class Client;
  Response(std::shared_ptr<Client::Session> session, long status, std::string url, std::optional<uint64_t> length);
  std::shared_ptr<Client::Session> session_;
  long status_ = 0;
  std::string url_;
  std::optional<uint64_t> content_length_;
  uint64_t generation_ = 0;  // the session's request this response belongs to
};

// The rule every request passes before it connects: the address must name
// the same scheme, host and port to curl as to url::parse, which the
// redirect judge and the callers' rules look at; a reading that differs
// would connect somewhere no rule has seen. The error says why not.
Status read_alike_by_curl(const std::string& text);

// The error text of a status from 400 to 599 for `url`.
std::string status_error_text(long status, std::string_view url);

struct BoundedBody {
  long status = 0;
  std::string body;         // at most `limit` bytes
  bool over_limit = false;  // the body held more than `limit` bytes
};

// Reads a response's whole body, stopping as soon as it passes `limit`.
Result<BoundedBody> read_bounded(Response& response, size_t limit, const StopCheck& stop = {});

// One GET with a fresh client, its body read up to `limit` bytes.
Result<BoundedBody> get_bounded(const Options& options, std::string_view url, const std::vector<Header>& headers,
                                size_t limit);

}  // namespace tarvo::http
