// The agent's own MCP document read from arbitrary bytes, written back and
// read again.
//
// A refusal is one of the fixed texts, a parse error only its position
// (such a file holds environment values and tokens, which no message may
// repeat). A document read is the lenient reader's value with every
// object's members sorted; written, its file is the sorted pretty form with
// a final line feed, mode 0600 when new, and it reads back identical:
// number kinds, float bits and every member kept.
#include <sys/stat.h>

#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "mcp/document.h"
#include "support/fs.h"
#include "support/json.h"
#include "support/text.h"

namespace {

namespace stdfs = std::filesystem;
namespace mcp = tarvo::mcp;
using tarvo::Json;
using tarvo::fuzz::shown;

// Every object's keys in ascending byte order, at every depth.
bool keys_sorted(const Json& value) {
  if (value.is_object()) {
    const std::string* previous = nullptr;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (previous && !(*previous < it.key())) return false;
      previous = &it.key();
      if (!keys_sorted(it.value())) return false;
    }
  } else if (value.is_array()) {
    for (const auto& item : value) {
      if (!keys_sorted(item)) return false;
    }
  }
  return true;
}

// "JSON MCP inválido (linha L, coluna C)" with L and C whole numbers.
bool position_only(const std::string& e) {
  constexpr std::string_view head = "JSON MCP inválido (linha ";
  if (!e.starts_with(head) || !e.ends_with(")")) return false;
  const std::string_view rest = std::string_view(e).substr(head.size(), e.size() - head.size() - 1);
  const size_t comma = rest.find(", coluna ");
  if (comma == std::string_view::npos || comma == 0) return false;
  const std::string_view line = rest.substr(0, comma);
  const std::string_view column = rest.substr(comma + 9);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(line) && digits(column);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const stdfs::path folder = tarvo::fuzz::scratch_dir() / "mcp";
  const stdfs::path source = folder / "read.json";
  const stdfs::path written = folder / "sub" / "written.json";
  std::error_code ec;
  stdfs::remove_all(folder, ec);
  stdfs::create_directories(folder);
  FUZZ_CHECK(tarvo::fs::write_atomic(source, bytes, {.fsync = false}).has_value(), "cannot write the input");

  const auto doc = mcp::read_config(source);
  if (!doc) {
    const std::string& e = doc.error();
    if (!tarvo::text::is_valid_utf8(bytes)) {
      FUZZ_CHECK(e == std::string(mcp::kReadFailed) + std::string(mcp::kNotUtf8), "refusal " << shown(e));
    } else {
      const auto lenient = tarvo::json::parse_json(bytes);
      if (lenient) {
        FUZZ_CHECK(e == mcp::kNoServersObject, "refusal of " << shown(bytes) << ": " << shown(e));
      } else {
        FUZZ_CHECK(position_only(e), "refusal " << shown(e));
      }
    }
    return 0;
  }
  const auto lenient = tarvo::json::parse_json(bytes);
  FUZZ_CHECK(lenient && tarvo::fuzz::identical(*doc, tarvo::json::sorted(*lenient)), "read " << shown(bytes));
  FUZZ_CHECK(doc->is_object() && doc->contains("mcpServers") && (*doc)["mcpServers"].is_object(),
             "no server table in " << shown(bytes));
  FUZZ_CHECK(keys_sorted(*doc), "members out of order from " << shown(bytes));

  const auto status = mcp::write_config(written, *doc);
  FUZZ_CHECK(status.has_value(), "cannot write " << shown(bytes) << ": " << status.error());
  const auto text = tarvo::fs::read_capped(written, 1u << 30);
  FUZZ_CHECK(text && *text == tarvo::json::dump_sorted_pretty(*doc) + "\n", "file of " << shown(bytes));
  struct stat st;
  FUZZ_CHECK(::stat(written.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600, "mode of a new document");
  const auto back = mcp::read_config(written);
  FUZZ_CHECK(back && tarvo::fuzz::identical(*back, *doc), "document " << shown(bytes) << " written as " << shown(*text));
  return 0;
}
