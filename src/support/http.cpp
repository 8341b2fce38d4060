/*
 * Makes HTTP requests through libcurl in two ways. The short way asks for a status alone, blocks
 * until the response head is in and stops the transfer before its body. The other keeps a client
 * whose session owns one curl handle: sending drives it until the head is complete, following
 * redirects itself, and the response then pulls the body chunk by chunk through the same session.
 * Client and response share that session, so a new request takes the handle over from the previous
 * response, which a generation number detects. Waits can be broken off by a stop check, a read
 * time-out or a total deadline.
 */
#include "support/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace tarvo::http {

namespace {

// Has to come before the first handle is made. call_once makes threads that arrive together wait
// until the one initialisation has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Follows the response heads as they arrive; once a final (non-1xx) head is
// complete the transfer is stopped, so the body is never read.
struct HeadWatch {
  long status = 0;
  bool complete = false;
};

// Called once per header line. An interim "HTTP/1.1 100" head ends with a blank line too, but its
// status is below 200, so the watch goes on to the next status line. Returning 0 makes curl fail
// with CURLE_WRITE_ERROR, which get_status reads as success when `complete` is set.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* watch = static_cast<HeadWatch*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const size_t space = line.find(' ');
    watch->status = space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
  } else if ((line == "\r\n" || line == "\n") && watch->status >= 200) {
    watch->complete = true;
    return 0;  // stops the transfer
  }
  return size * count;
}

// Reached when body bytes arrive without on_header having stopped the transfer first; it stops it
// here instead.
size_t on_body(char*, size_t, size_t, void* user) {
  static_cast<HeadWatch*>(user)->complete = true;
  return 0;
}

std::unexpected<Failure> failure(FailureKind kind, std::string text) {
  return std::unexpected(Failure{kind, std::move(text)});
}

// A token that would end the header line early cannot be sent as it is.
bool fits_in_header(std::string_view token) {
  for (unsigned char c : token) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// ---- downloads ----------------------------------------------------------
using Steady = std::chrono::steady_clock;

constexpr std::string_view kTimedOut = "operation timed out";
constexpr Millis kLongestPoll{1000};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Folds ASCII letters only, so the result does not depend on the process locale.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// The redirect callback judges an address as url::parse reads it, while the connection goes where
// curl's own parser says. Requiring the same scheme, host and port from both keeps the address
// that was judged and the one connected to from differing.
Status read_alike_by_curl(const std::string& text) {
  const auto ours = url::parse(text);
  if (!ours) return fail("the address is not a URL");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> theirs(curl_url(), &curl_url_cleanup);
  if (!theirs || curl_url_set(theirs.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return fail("curl cannot read the address");
  }
  auto part = [&theirs](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    // With no flags curl reports a port only if the address names one, so a missing port is
    // nullopt on both sides and compares equal. The string belongs to curl and is copied before
    // curl_free.
    if (curl_url_get(theirs.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  const auto port = part(CURLUPART_PORT);
  const bool alike = part(CURLUPART_SCHEME) == ours->scheme && part(CURLUPART_HOST) == ours->host &&
                     port == (ours->port ? std::optional(std::to_string(*ours->port)) : std::nullopt);
  if (!alike) return fail("curl reads the address differently");
  return {};
}

namespace {

std::string_view reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace

// Any status the server sends, 404 or 500 included, is a successful result; Failure covers setup,
// transport and time-out. Redirects are not followed, so a 302 is returned as 302.
std::expected<long, Failure> get_status(const StatusRequest& request) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return failure(FailureKind::setup, "failed to initialise the HTTP client");

  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (request.bearer_token) {
    if (!fits_in_header(*request.bearer_token)) {
      return failure(FailureKind::transport, "the bearer token holds characters that an HTTP header cannot carry");
    }
    const std::string line = "Authorization: Bearer " + *request.bearer_token;
    headers.reset(curl_slist_append(nullptr, line.c_str()));
    if (!headers) return failure(FailureKind::setup, "failed to prepare the request headers");
  }

  HeadWatch watch;
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &watch);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &watch);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(h);
  // A write error counts as success only when a callback caused it on purpose; without `complete`
  // it is a genuine failure.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && watch.complete)) {
    long status = watch.status;
    // No status line was parsed by on_header, so curl is asked for the code it recorded.
    if (status == 0) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
  std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
  return failure(code == CURLE_OPERATION_TIMEDOUT ? FailureKind::timeout : FailureKind::transport, std::move(text));
}

// One easy handle driven through its own multi handle, so that a wait can
// be woken from another thread (curl_multi_wakeup) and broken off.
struct Client::Session {
  Options options;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* connect_to = nullptr;
  curl_slist* request_headers = nullptr;
  bool attached = false;
  // Raised by each start(). A Response remembers the value it was made with and leaves the handle
  // alone once the two differ.
  uint64_t generation = 0;
  // Set once per send() and shared by all its redirects, so following them does not renew the
  // allowance.
  std::optional<Steady::time_point> deadline;

  // The current transfer.
  std::string buffer;
  bool handed_out = false;  // the buffer holds the chunk read() returned last
  bool paused = false;
  bool head_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string location;
  // curl does not copy CURLOPT_POSTFIELDS, so the bytes have to live here for as long as the
  // transfer runs.
  std::string post_body;  // the body of the current POST
  char errbuf[CURL_ERROR_SIZE] = {};

  // Not copyable: curl holds pointers to this object and to errbuf, and a copy would free the same
  // handles twice. The session lives behind a shared_ptr, so moving a Client leaves its address
  // unchanged.
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() {
    // The easy handle leaves the multi handle before either is cleaned up, and the lists are freed
    // last because curl keeps pointers to them.
    detach();
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(connect_to);
    curl_slist_free_all(request_headers);
  }

  void detach() {
    if (attached) curl_multi_remove_handle(multi, easy);
    attached = false;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto& s = *static_cast<Session*>(self);
    const size_t n = size * count;
    // Hold the data in curl until the reader has taken the current chunk:
    // memory stays at one chunk whatever the body's size.
    if (!s.buffer.empty() && s.buffer.size() + n > s.options.chunk_size) {
      // curl delivers the refused bytes again after the pause. With a chunk_size of 16384 and
      // 10000 bytes held, another 8000 pauses the transfer. An empty buffer takes a piece of any
      // size; otherwise one larger than chunk_size could never get through.
      s.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    s.buffer.append(data, n);
    return n;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto& s = *static_cast<Session*>(self);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      s.location.clear();  // a new head (after an interim 1xx one)
    } else if (trim_ascii(line).empty()) {
      long status = 0;
      curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
      // The blank line of an interim 1xx head does not count; the final head is still to come.
      if (status < 100 || status >= 200) s.head_done = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      if (iequals(trim_ascii(line.substr(0, colon)), "location")) s.location = trim_ascii(line.substr(colon + 1));
    }
    return n;
  }

  // May return half way, with some handles made and others null; the destructor copes with both.
  Status configure() {
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy) return fail("não foi possível iniciar o cliente HTTP");
    auto set = [this](CURLoption option, auto value) -> Status {
      const CURLcode rc = curl_easy_setopt(easy, option, value);
      if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
      return {};
    };
    TRYV(set(CURLOPT_NOSIGNAL, 1L));
    TRYV(set(CURLOPT_PROTOCOLS_STR, options.protocols.c_str()));
    TRYV(set(CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str()));
    // send() follows redirects itself, so that each new address passes the caller's redirect
    // callback before anything connects to it.
    TRYV(set(CURLOPT_FOLLOWLOCATION, 0L));
    TRYV(set(CURLOPT_SSL_VERIFYPEER, 1L));
    TRYV(set(CURLOPT_SSL_VERIFYHOST, 2L));
    TRYV(set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count())));
    TRYV(set(CURLOPT_BUFFERSIZE, static_cast<long>(options.chunk_size)));
    TRYV(set(CURLOPT_ERRORBUFFER, errbuf));
    TRYV(set(CURLOPT_WRITEFUNCTION, &Session::on_body));
    TRYV(set(CURLOPT_WRITEDATA, this));
    TRYV(set(CURLOPT_HEADERFUNCTION, &Session::on_header));
    TRYV(set(CURLOPT_HEADERDATA, this));
    if (!options.user_agent.empty()) TRYV(set(CURLOPT_USERAGENT, options.user_agent.c_str()));
    if (options.route) {
      // "::HOST:PORT": any host and port of a URL connects here instead.
      connect_to = curl_slist_append(nullptr, ("::" + options.route->connect_to).c_str());
      TRYV(set(CURLOPT_CONNECT_TO, connect_to));
      TRYV(set(CURLOPT_CAINFO, options.route->ca_file.c_str()));
    }
    buffer.reserve(options.chunk_size);
    return {};
  }

  std::string detail() const { return errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result)); }

  Status start(const std::string& url, const std::vector<Header>& headers, const std::string* body) {
    // Must come first: a transfer still attached uses the header list and the POST body that are
    // replaced below.
    detach();
    ++generation;
    buffer.clear();
    handed_out = paused = head_done = done = false;
    result = CURLE_OK;
    location.clear();
    errbuf[0] = '\0';
    curl_slist_free_all(request_headers);
    request_headers = nullptr;
    for (const auto& h : headers)
      request_headers = curl_slist_append(request_headers, (h.name + ": " + h.value).c_str());
    long timeout_ms = 0;  // none
    if (deadline) {
      const auto left = std::chrono::duration_cast<Millis>(*deadline - Steady::now()).count();
      // curl takes a time-out of 0 as no limit, so a used-up deadline has to fail here and not be
      // passed on. With a total of 30 s, of which the first address took 12 s, the next gets 18000
      // ms.
      if (left <= 0) return fail(kTimedOut);
      timeout_ms = static_cast<long>(left);
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request_headers);
    if (body) {
      post_body = *body;
      // The explicit size lets a body hold NUL bytes; without it curl would measure the body with
      // strlen.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body.data());
    } else {
      // Options stay on the reused handle, so a GET has to switch it back after an earlier POST.
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
    const CURLMcode mc = curl_multi_add_handle(multi, easy);
    if (mc != CURLM_OK) return fail(curl_multi_strerror(mc));
    attached = true;
    return {};
  }

  // `result` means something only once `done` is set. The queue is emptied because curl hands out
  // each message once.
  void collect() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        done = true;
        result = msg->data.result;
      }
    }
  }

  // Drives the transfer until `ready` holds or it ends. A stop request or
  // the read time-out breaks the wait off.
  Status drive(const std::function<bool()>& ready, const StopCheck& stop) {
    // The read time-out counts from here, so each wait for a head or a chunk gets a full allowance
    // of its own.
    const auto began = Steady::now();
    for (;;) {
      if (stop && stop()) return fail(kStopped);
      if (paused && buffer.empty()) {
        // Cleared before the call, because curl_easy_pause may run on_body before it returns and
        // pause again; clearing it afterwards would lose that and leave the transfer stuck.
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
      }
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) return fail(curl_multi_strerror(mc));
      collect();
      // Success here means only that the wait is over. A transfer that failed also ends with
      // `done`, and callers have to look at `result`.
      if (ready() || done) return {};
      Millis wait = kLongestPoll;
      if (options.read_timeout) {
        const auto spent = std::chrono::duration_cast<Millis>(Steady::now() - began);
        if (spent >= *options.read_timeout) return fail(kTimedOut);
        // Never waits past the time-out: with 1500 ms allowed and 900 spent, the poll lasts 600.
        // Otherwise it is at most a second, so a stop request is noticed even if nobody calls
        // wake().
        wait = std::min(wait, *options.read_timeout - spent);
      }
      mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
      if (mc != CURLM_OK) return fail(curl_multi_strerror(mc));
    }
  }
};

Client::Client(std::shared_ptr<Session> session) : session_(std::move(session)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create(Options options) {
  global_init();
  auto session = std::make_shared<Session>();
  session->options = std::move(options);
  TRYV(session->configure());
  return Client(std::move(session));
}

// Only cuts the current poll short. The loop in drive() then asks its stop check again, so that
// check must already answer true for the wait to end. curl allows this call from another thread; a
// moved-from client has no session and does nothing.
void Client::wake() const {
  if (session_) curl_multi_wakeup(session_->multi);
}

Result<Response> Client::get(std::string_view url, const std::vector<Header>& headers, const StopCheck& stop) {
  return send(url, headers, nullptr, stop);
}

Result<Response> Client::post(std::string_view url, const std::vector<Header>& headers, std::string body,
                              const StopCheck& stop) {
  return send(url, headers, &body, stop);
}

Result<Response> Client::send(std::string_view url, const std::vector<Header>& headers, const std::string* body,
                              const StopCheck& stop) {
  Session& s = *session_;
  const auto& total = s.options.total_timeout;
  s.deadline = total ? std::optional(Steady::now() + *total) : std::nullopt;
  std::string current(url);
  auto send_error = [&](const std::string& detail) {
    return "error sending request for url (" + current + "): " + detail;
  };
  // `visited` counts the addresses requested so far, so the callback sees 1 for the first redirect
  // and 2 for the second. The loop keeps no limit on their number; the callback ends a chain by
  // returning an error.
  for (size_t visited = 1;; ++visited) {
    if (auto alike = read_alike_by_curl(current); !alike) return fail(send_error(alike.error()));
    if (auto started = s.start(current, headers, body); !started) return fail(send_error(started.error()));
    if (auto waited = s.drive([&s] { return s.head_done; }, stop); !waited) {
      s.detach();
      // The stop text is passed on bare so that callers can compare it with kStopped; other errors
      // are wrapped with the address being requested at the time.
      return fail(waited.error() == kStopped ? waited.error() : send_error(waited.error()));
    }
    // The wait ended because the transfer did, before any final head was complete.
    if (!s.head_done) {
      s.detach();
      return fail(send_error(s.result == CURLE_OK ? std::string("empty reply from server") : s.detail()));
    }
    long status = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
    // A POST is not repeated elsewhere: its redirect is returned as the response. The same happens
    // without a callback or without a Location header.
    if (!body && s.options.redirect && is_redirect(status) && !s.location.empty()) {
      s.detach();
      auto follow = [&]() -> Result<std::string> {
        const auto base = url::parse(current);
        // Location may be relative, so it is resolved against the address that sent it, not the
        // one first asked for.
        const auto next = base ? url::resolve(*base, s.location) : std::nullopt;
        if (!next) return fail("the redirect's address is not a URL");
        TRYV(s.options.redirect(*next, visited));
        return url::serialize(*next);
      };
      auto next = follow();
      if (!next) return fail("error following redirect for url (" + current + "): " + next.error());
      current = std::move(*next);
      continue;
    }
    // curl leaves -1 when the server states no length, which becomes nullopt.
    curl_off_t length = -1;
    curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return Response(session_, status, current,
                    length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
  }
}

Response::Response(std::shared_ptr<Client::Session> session, long status, std::string url,
                   std::optional<uint64_t> length)
    : session_(std::move(session)), status_(status), url_(std::move(url)), content_length_(length) {
  generation_ = session_->generation;
}

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;

Response::~Response() {
  // Ends a body nobody will read (unless a newer request owns the handle).
  if (session_ && session_->generation == generation_) session_->detach();
}

Status Response::error_for_status() const {
  if (status_ >= 400 && status_ <= 599) return fail(status_error_text(status_, url_));
  return {};
}

// An empty view means the end of the body, or that a newer request has taken the handle. The view
// points into the session's buffer and holds only until the next read or request, so callers copy
// what they keep.
Result<std::string_view> Response::read(const StopCheck& stop) {
  auto& s = *session_;
  if (s.generation != generation_ || !s.attached) return std::string_view{};
  // On the first read nothing has been handed out, so bytes that came while send() waited for the
  // head are returned first instead of being dropped.
  if (s.handed_out) s.buffer.clear();  // body bytes that came with the head stay
  s.handed_out = false;
  if (auto waited = s.drive([&s] { return !s.buffer.empty(); }, stop); !waited) {
    if (waited.error() == kStopped) return fail(waited.error());
    return fail("error reading a body from connection: " + waited.error());
  }
  if (!s.buffer.empty()) {
    s.handed_out = true;
    return std::string_view(s.buffer);
  }
  // Buffered bytes were handed out before this point, so a connection that breaks midway first
  // yields what arrived and then the error.
  if (s.result != CURLE_OK) return fail("error reading a body from connection: " + s.detail());
  return std::string_view{};
}

std::string status_error_text(long status, std::string_view url) {
  const std::string kind = status < 500 ? "client" : "server";
  const auto reason = reason_phrase(status);
  std::string code = std::to_string(status);
  if (!reason.empty()) code += " " + std::string(reason);
  return "HTTP status " + kind + " error (" + code + ") for url (" + std::string(url) + ")";
}

// Does not judge the status: an error page's body is read like any other.
Result<BoundedBody> read_bounded(Response& response, size_t limit, const StopCheck& stop) {
  BoundedBody out;
  out.status = response.status();
  for (;;) {
    const std::string_view chunk = TRY(response.read(stop));
    if (chunk.empty()) return out;
    // A body of exactly `limit` bytes is not over it. With a limit of 10 and 8 bytes kept, a chunk
    // of 5 adds 2 and sets over_limit. The kept size never passes the limit, so the subtraction
    // cannot wrap.
    if (out.body.size() + chunk.size() > limit) {
      out.body.append(chunk.substr(0, limit - out.body.size()));
      out.over_limit = true;
      return out;
    }
    out.body.append(chunk);
  }
}

// The client lasts for this one request. The body is copied into the result, so nothing returned
// points into the session that ends here.
Result<BoundedBody> get_bounded(const Options& options, std::string_view url, const std::vector<Header>& headers,
                                size_t limit) {
  auto client = TRY(Client::create(options));
  auto response = TRY(client.get(url, headers));
  return read_bounded(response, limit);
}

}  // namespace tarvo::http
