/*
 * Builds the content-security policy of a page from the configured text. page_policy parses that
 * text into directives, adds the script and style hashes to the matching ones and writes the list
 * back as one string. The parsed list is made anew for each call, so hashes of one page never
 * reach another.
 */
#include "shell/policy/csp.h"

#include <algorithm>

namespace tarvo::shell::policy {

namespace {

constexpr std::string_view kConfiguredCsp =
    "default-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; "
    "img-src 'self' asset: http://asset.localhost data: blob:; "
    "frame-src 'self' http: https:; "
    // The maker's origins: the update service's domain, its www host and the
    // account service.
    "connect-src 'self' ipc: http://ipc.localhost https://darvel.dev https://www.darvel.dev "
    "https://api.darvel.dev http://127.0.0.1:* http://localhost:* ws://127.0.0.1:* ws://localhost:*";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::string_view configured_csp() { return kConfiguredCsp; }

std::vector<Directive> parse_csp(std::string_view policy) {
  std::vector<Directive> directives;
  size_t start = 0;
  // The bound includes the size itself, so text after the last semicolon is read and an empty tail
  // is harmless: "a;b;" gives a, b and a blank piece that is dropped.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_words(policy.substr(start, end - start));
    if (!words.empty()) {
      Directive d{words.front(), {words.begin() + 1, words.end()}};
      directives.push_back(std::move(d));
    }
    start = end + 1;
  }
  return directives;
}

std::string write_csp(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

void add_sources(std::vector<Directive>& directives, std::string_view name, std::span<const std::string_view> hashes) {
  // Creating an empty script-src would replace the default-src fallback and block every script.
  if (hashes.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back(Directive{std::string(name), {}});
    // push_back may move the elements, so the iterator is taken again.
    it = directives.end() - 1;
  }
  // A directive of its own no longer inherits from default-src, so without this source the front
  // end's own files would be blocked.
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
    it->sources.emplace_back("'self'");
  }
  for (auto hash : hashes) it->sources.emplace_back(hash);
}

std::string page_policy(std::span<const std::string_view> script_hashes,
                        std::span<const std::string_view> style_hashes) {
  auto directives = parse_csp(kConfiguredCsp);
  add_sources(directives, "script-src", script_hashes);
  add_sources(directives, "style-src", style_hashes);
  return write_csp(directives);
}

}  // namespace tarvo::shell::policy
