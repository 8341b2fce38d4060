// The asset responder on any request address, over the shell tests' small
// front end: it always answers (the entry page at worst), with a key among
// the ones the rules try, in their order, and the bytes of that key; HTML
// carries the page policy. Also the policy text's reader and writer.
//
// Input: a mode byte (0: the rest follows our origin, 1: the rest is the
// whole address, 2: the rest is a policy text), then the rest.
#include "fuzz_support.h"
#include "fuzz_shell/fixture_assets.h"
#include "shell/policy/csp.h"
#include "shell/policy/responder.h"
#include "support/text.h"

namespace {

using namespace tarvo::shell::policy;
using tarvo::fuzz::shown;

constexpr std::string_view kOrigin = "tarvo://localhost";
constexpr std::string_view kWindowOrigin = "tarvo://localhost";

void check_request(std::string_view uri) {
  const AssetProvider assets(tarvo::fuzz::fixture_assets());
  const std::string path = request_path(uri, kOrigin);
  FUZZ_CHECK(tarvo::text::is_valid_utf8(path), "request path not UTF-8: " << shown(path));

  auto response = respond(assets, uri, kOrigin, kWindowOrigin);
  FUZZ_CHECK(response.has_value(), "no answer for " << shown(uri));
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  bool found = false;
  for (const auto& key : candidates) {
    if (key == response->key) {
      found = true;
      break;
    }
    // An earlier candidate that exists would have been chosen.
    FUZZ_CHECK(!assets.get(key), "skipped " << key << " for " << response->key);
  }
  FUZZ_CHECK(found, "answered key " << shown(response->key) << " for path " << shown(path));
  auto bytes = assets.get(response->key);
  FUZZ_CHECK(bytes.has_value(), "answered key is not in the table: " << response->key);
  const bool html = response->key.ends_with(".html");
  FUZZ_CHECK(response->body == (html ? tarvo::text::lossy_utf8(*bytes) : *bytes), "body differs for " << response->key);
  FUZZ_CHECK(response->content_security_policy.has_value() == html, "page policy on " << response->key);
  FUZZ_CHECK(response->allow_origin == kWindowOrigin, "allow origin " << response->allow_origin);
  FUZZ_CHECK(response->content_type == content_type(path, response->body), "content type");

  const auto& table = tarvo::fuzz::fixture_assets();
  if (const AssetEntry* entry = find_asset(table, uri)) FUZZ_CHECK(entry->key == uri, "found another key");
  if (const PageEntry* page = find_page(table, uri)) FUZZ_CHECK(page->key == uri, "found another page");
}

void check_policy(std::string_view text) {
  const auto directives = parse_csp(text);
  for (const auto& d : directives) {
    FUZZ_CHECK(!d.name.empty(), "empty directive name");
  }
  const std::string written = write_csp(directives);
  const auto again = parse_csp(written);
  FUZZ_CHECK(write_csp(again) == written, "policy text not stable: " << shown(written));
  FUZZ_CHECK(again.size() == directives.size(), "directive count changes through the writer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const size_t mode = in.below(3);
  const std::string_view rest = in.rest();
  if (mode == 0) check_request(std::string(kOrigin) + std::string(rest));
  if (mode == 1) check_request(rest);
  if (mode == 2) check_policy(rest);
  (void)percent_decode(rest);
  FUZZ_CHECK(tarvo::text::is_valid_utf8(percent_decode(rest)), "percent_decode gave bytes that are not UTF-8");
  return 0;
}
