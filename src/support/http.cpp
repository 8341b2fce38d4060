#include "support/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace tarvo::http {

namespace {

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

}  // namespace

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
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && watch.complete)) {
    long status = watch.status;
    if (status == 0) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
  std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
  return failure(code == CURLE_OPERATION_TIMEDOUT ? FailureKind::timeout : FailureKind::transport, std::move(text));
}

}  // namespace tarvo::http
