// The text-only checks of paths sent by the front end: a relative path
// they accept has only plain names (no empty, "." or ".." part, not
// absolute, no NUL), and reads as itself again; a refusal is one of the
// fixed texts. Also the MCP name rule and the listing's labels of an entry.
#include <set>

#include "checkpoints/safe_path.h"
#include "fuzz_support.h"
#include "mcp/listing.h"
#include "support/name_order.h"
#include "mcp/server_entry.h"
#include "memory_explorer/paths/paths.h"
#include "support/relative_path.h"
#include "support/text.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;

// Takes the path one slash-separated part at a time and stops at the first part that is not a
// plain name: "a/../b" passes "a" and is refused at "..". The empty-part test also refuses "a//b".
bool plain_parts(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                     : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    // For a path ending in a slash, such as "a/", `start` now equals the length. `substr` allows
    // that and gives an empty part, so the next round refuses the path.
    start = slash + 1;
  }
}

void check_relative(std::string_view text) {
  const auto normal = tarvo::normalize_relative_path(text);
  if (normal) {
    FUZZ_CHECK(plain_parts(*normal), shown(text) << " normalised to " << shown(*normal));
    // An accepted path must be a fixed point: normalising it once more has to succeed and give the
    // same text.
    const auto again = tarvo::normalize_relative_path(*normal);
    FUZZ_CHECK(again && *again == *normal, "normal path " << shown(*normal) << " changes again");
  } else {
    FUZZ_CHECK(normal.error() == tarvo::kInvalidRelativePath || normal.error() == tarvo::kRelativePathEscapes,
               "refusal " << shown(normal.error()));
  }
  const auto safe = tarvo::checkpoints::safe_relative_path(text);
  FUZZ_CHECK(safe == normal, "checkpoint path check differs on " << shown(text));

  const auto memory = tarvo::memory_explorer::validate_relative_memory_path(text);
  // Checked in one direction: a path accepted here must be plain, while a refusal is not compared
  // with the two checks above.
  if (memory) {
    FUZZ_CHECK(plain_parts(memory->string()), shown(text) << " accepted as memory path " << *memory);
  }
}

void check_mcp(std::string_view text) {
  const auto name = tarvo::mcp::check_mcp_name(text);
  if (name) {
    const std::string trimmed = tarvo::text::trim(text);
    // The rule is applied to the trimmed text, so spaces around a name are allowed. The size
    // counts bytes, which here equals characters, since the loop below admits ASCII alone.
    FUZZ_CHECK(!trimmed.empty() && trimmed.size() <= 100, "MCP name " << shown(text));
    for (char c : trimmed) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == ':' || c == '-' || c == '_';
      FUZZ_CHECK(ok, "MCP name " << shown(text) << " takes " << shown(std::string(1, c)));
    }
  }
  (void)tarvo::name_order_key(text);
  // The same text stands as command and as url, so one input reaches both label readers.
  const Json entry{{"command", std::string(text)}, {"url", std::string(text)}};
  if (const auto label = tarvo::mcp::executable_label(entry)) {
    FUZZ_CHECK(label->find('/') == std::string::npos, "executable label " << shown(*label));
  }
  if (const auto host = tarvo::mcp::endpoint_host(entry)) {
    // In a URL, "@" ends the user and password part, so one left in the host would mean that part
    // of the credentials is shown.
    FUZZ_CHECK(host->find('@') == std::string::npos, "endpoint host keeps credentials: " << shown(*host));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_relative(text);
  check_mcp(text);
  return 0;
}
