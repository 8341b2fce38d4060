/*
 * Classifies addresses for navigation and shortens them for the log, with url_scheme as the shared
 * way to read a scheme.
 */
#include "shell/policy/navigation.h"

#include "shell/policy/config.h"
#include "support/url.h"

namespace tarvo::shell::policy {

namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  while (!url.empty() && is_c0_or_space(url.front())) url.remove_prefix(1);
  std::string scheme;
  for (char c : url) {
    // Skipped as URL parsers do, so "fi", a tab and "le:" still read as "file".
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme.empty() ? std::nullopt : std::optional(scheme);
    const bool ok = scheme.empty() ? is_alpha(c) : (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.');
    if (!ok) return std::nullopt;
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return std::nullopt;
}

// Text without a valid scheme gives nullopt, which is unequal to "file", so it is allowed.
bool navigation_allowed(std::string_view url) { return url_scheme(url) != "file"; }

bool is_own_page(std::string_view url) {
  if (!url.starts_with(kAppOrigin)) return false;
  const auto rest = url.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

std::string address_for_log(std::string_view url) {
  if (url.empty()) return "(sem endereço)";
  const auto parsed = url::parse(url);
  if (parsed && parsed->host && !parsed->opaque_path) {
    std::string shown = parsed->scheme + "://" + *parsed->host;
    if (parsed->port) shown.append(":").append(std::to_string(*parsed->port));
    return shown.append(parsed->path);
  }
  // Reached when parsing fails or there is no host; only the scheme is shown.
  if (const auto scheme = url_scheme(url)) return *scheme + ":";
  return "(endereço ilegível)";
}

}  // namespace tarvo::shell::policy
