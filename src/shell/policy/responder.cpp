/*
 * Turns a request address into an asset with its headers' values. respond gets the path from
 * request_path, tries the table keys in order, then sets the policy, type and body from the bytes
 * found. The type comes from the svg extension first, then the leading bytes, then the other
 * extensions. Nothing is kept between requests.
 */
#include "shell/policy/responder.h"

#include "shell/policy/csp.h"
#include "support/text.h"

namespace tarvo::shell::policy {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) { return bytes.starts_with(prefix); }

// Only text is lowered, so prefix must already be lower case.
bool ascii_iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string_view> sniff(std::string_view bytes) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of signatures with zero bytes; as plain C strings, those
  // starting with zero would be empty and match everything.
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(bytes, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(bytes, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(bytes, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(bytes, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  std::string_view text = bytes;
  // A byte order mark and leading blanks are skipped for the text checks only; the binary
  // signatures above must sit at the very first byte.
  if (text.starts_with("\xEF\xBB\xBF"sv)) text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r')) {
    text.remove_prefix(1);
  }
  if (text.starts_with("<?xml"sv)) return "text/xml";
  for (auto tag : {"<!doctype html"sv, "<html"sv, "<head"sv, "<body"sv, "<!--"sv}) {
    if (ascii_iequals_prefix(text, tag)) return "text/html";
  }
  return std::nullopt;
}

// Looks only after the last slash, so "v1.2/readme" has no extension, while "app.min.js" gives
// "js". Case is kept, so "SVG" does not equal "svg".
std::string_view extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be valid, otherwise the "%" stays as written. "%41" gives 4 * 16
    // + 1 = 65, "A". Decoding runs once: "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  // Repaired only after the whole text is decoded, because one character may span several escapes,
  // as in "%C3%A9".
  return text::lossy_utf8(out);
}

std::string request_path(std::string_view uri, std::string_view origin) {
  // Cut before decoding, so an escaped "%3F" stays part of the path instead of starting a query.
  auto cut = uri.find_first_of("?#");
  if (cut != std::string_view::npos) uri = uri.substr(0, cut);
  if (uri.starts_with(origin)) uri.remove_prefix(origin.size());
  if (uri.ends_with('/')) uri.remove_suffix(1);
  std::string path = percent_decode(uri);
  if (path.empty()) return "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  return path;
}

std::string content_type(std::string_view requested_path, std::string_view bytes) {
  const auto extension = extension_of(requested_path);
  // Comes before sniffing, which would call an SVG that opens with "<?xml" text/xml.
  if (extension == "svg") return "image/svg+xml";
  if (auto sniffed = sniff(bytes)) return std::string(*sniffed);
  if (extension == "html") return "text/html";
  if (extension == "js" || extension == "mjs") return "text/javascript";
  if (extension == "css") return "text/css";
  if (extension == "txt") return "text/plain";
  if (extension == "ico") return "image/vnd.microsoft.icon";
  if (extension == "json") return "application/json";
  return "text/html";
}

Result<AssetResponse> respond(const AssetProvider& assets, std::string_view uri, std::string_view origin,
                              std::string_view window_origin) {
  const std::string path = request_path(uri, origin);
  AssetResponse response;
  std::optional<std::string> bytes;
  // For "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html"; the first
  // hit wins.
  for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                 std::string("/index.html")}) {
    bytes = assets.get(key);
    if (bytes) {
      response.key = key;
      break;
    }
  }
  if (!bytes) return fail("asset not found: /index.html");
  if (response.key.ends_with(".html")) {
    *bytes = text::lossy_utf8(*bytes);
    // Hashes are asked for by the key that matched, not the requested path, so a fallback to the
    // entry page gets that page's policy.
    auto hashes = assets.page_hashes(response.key);
    response.content_security_policy = page_policy(hashes.scripts, hashes.styles);
  }
  // Must read the bytes before the next line moves them into the body.
  response.content_type = content_type(path, *bytes);
  response.body = std::move(*bytes);
  response.allow_origin = std::string(window_origin);
  return response;
}

}  // namespace tarvo::shell::policy
