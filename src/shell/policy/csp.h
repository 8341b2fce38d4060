// The content-security policy of the front end and the page policy that the
// asset responder sends with every HTML page: the configured policy with
// "'self'" and the embedded scripts' digests added to "script-src".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::shell::policy {

// The configured policy text, six directives joined by "; ".
std::string_view configured_csp();

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};
std::vector<Directive> parse_csp(std::string_view policy);
std::string write_csp(const std::vector<Directive>& directives);

// Adds "'self'" (unless listed) and the hashes to the named directive,
// creating it when absent; no change for an empty hash list.
void add_sources(std::vector<Directive>& directives, std::string_view name, std::span<const std::string_view> hashes);

// The policy of an HTML page: script hashes into "script-src", style hashes
// into "style-src".
std::string page_policy(std::span<const std::string_view> script_hashes,
                        std::span<const std::string_view> style_hashes = {});

}  // namespace tarvo::shell::policy
