// The URL reader and writer: a URL written back reads as the same URL and
// writes the same text again (the writer is a fixed point of reading); a
// file URL made from a path reads back to that path; what a reader cuts
// around the address changes nothing.
//
// Input: a mode byte (0: the rest is an address; 1: the rest is a path for
// file_url_from_path), then the rest.
#include "fuzz_support.h"
#include "support/text.h"
#include "support/url.h"

namespace {

using tarvo::fuzz::shown;
namespace url = tarvo::url;

bool same(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
         a.port == b.port && a.path == b.path && a.opaque_path == b.opaque_path && a.query == b.query &&
         a.fragment == b.fragment;
}

std::string fields(const url::Url& u) {
  return "scheme " + shown(u.scheme) + " user " + shown(u.username) + " pass " + shown(u.password) + " host " +
         (u.host ? shown(*u.host) : "none") + " port " + (u.port ? std::to_string(*u.port) : "none") + " path " +
         shown(u.path) + (u.opaque_path ? " (opaque)" : "") + " query " + (u.query ? shown(*u.query) : "none") +
         " fragment " + (u.fragment ? shown(*u.fragment) : "none");
}

// An opaque path ("sc: x ?y") keeps its spaces as they were written; no
// other byte outside printable ASCII is written raw.
bool printable_ascii(std::string_view s, bool spaces_allowed) {
  for (unsigned char c : s) {
    if ((c <= 0x20 && !(c == 0x20 && spaces_allowed)) || c >= 0x7F) return false;
  }
  return true;
}

void check_address(std::string_view address) {
  const auto parsed = url::parse(address);
  if (!parsed) return;
  const std::string written = url::serialize(*parsed);
  FUZZ_CHECK(printable_ascii(written, parsed->opaque_path), "written URL has raw bytes: " << shown(written));
  const auto again = url::parse(written);
  FUZZ_CHECK(again.has_value(), shown(address) << " was written as " << shown(written) << ", which does not read");
  FUZZ_CHECK(same(*parsed, *again), shown(address) << " -> " << shown(written) << "\n  first:  " << fields(*parsed)
                                                   << "\n  second: " << fields(*again));
  FUZZ_CHECK(url::serialize(*again) == written, "writing is not stable for " << shown(written));
  FUZZ_CHECK(parsed->scheme == tarvo::text::to_lower(parsed->scheme), "scheme not lower case");
  if (const auto path = url::file_url_to_path(*parsed)) {
    FUZZ_CHECK(path->starts_with('/'), "file path " << shown(*path) << " is not absolute");
  }
  // Leading and trailing spaces and controls are cut; tabs and line breaks dropped.
  const auto padded = url::parse(" \x01" + std::string(address) + "\t\n ");
  FUZZ_CHECK(padded && same(*padded, *parsed), "padding changes " << shown(address));
}

// A path whose file URL must read back to it: absolute, and free of the
// "." and ".." segments a URL resolves and of a final drive-letter-like
// segment, which readers give back with a slash added.
bool round_trip_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  const bool drive_like = path.size() > 2 && ((path[path.size() - 2] | 0x20) >= 'a') &&
                          ((path[path.size() - 2] | 0x20) <= 'z') && (path.back() == ':' || path.back() == '|');
  return !drive_like;
}

// file_url_from_path takes an absolute path: a relative one is made absolute.
void check_path(std::string_view given) {
  const std::string path = given.starts_with('/') ? std::string(given) : "/" + std::string(given);
  const std::string address = url::file_url_from_path(path);
  const auto parsed = url::parse(address);
  FUZZ_CHECK(parsed && parsed->scheme == "file", "file URL " << shown(address) << " does not read");
  FUZZ_CHECK(!parsed->query && !parsed->fragment, "path " << shown(path) << " grew a query or fragment");
  if (!round_trip_path(path)) return;
  const auto back = url::file_url_to_path(*parsed);
  FUZZ_CHECK(back && *back == path, "path " << shown(path) << " came back as " << (back ? shown(*back) : "none"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool path_mode = in.flag();
  const std::string_view rest = in.rest();
  if (path_mode) {
    check_path(rest);
  } else {
    check_address(rest);
  }
  return 0;
}
