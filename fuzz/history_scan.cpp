// The scan that begins a read of the agent's durable session file, on a
// real file of fuzzed lines, against an oracle: blank lines pass, a line
// that does not read as JSON fails the read unless it is the unfinished
// last one, title lines may come before the header, the header must name
// the session at version 3, and the blob references collected are exactly
// the well-formed ones among the strings after it. The agent is not
// installed, so a file with references fails when its profile is asked for.
//
// Input: a mode byte (1 puts a valid header line first), then the file.
#include <fstream>
#include <set>

#include "fuzz_support.h"
#include "vund/history/history_read.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace history = tarvo::vund::history;

constexpr const char* kSession = "fuzz-session";

bool blob_text(std::string_view s) {
  constexpr std::string_view kPrefix = "blob:sha256:";
  if (s.size() != kPrefix.size() + 64 || s.substr(0, kPrefix.size()) != kPrefix) return false;
  for (char c : s.substr(kPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void blobs_oracle(const Json& v, std::set<std::string>& out) {
  if (v.is_string() && blob_text(v.get_ref<const std::string&>())) out.insert(v.get<std::string>());
  if (v.is_array() || v.is_object()) {
    for (const auto& item : v) blobs_oracle(item, out);
  }
}

struct Expected {
  std::string error;  // empty: success
  std::set<std::string> references;
};

Expected scan_oracle(std::string_view file) {
  if (file.empty()) return {std::string(history::kChangedFile), {}};
  Expected out;
  bool header = false;
  size_t start = 0;
  while (start < file.size()) {
    const size_t nl = file.find('\n', start);
    const bool unfinished = nl == std::string_view::npos;
    const std::string_view line = file.substr(start, unfinished ? std::string_view::npos : nl + 1 - start);
    start = unfinished ? file.size() : nl + 1;
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
    const auto value = tarvo::json::parse_json(line);
    if (!value) {
      if (unfinished) continue;
      return {std::string(history::kInvalidDurableJson), {}};
    }
    if (!header) {
      if (value->is_object() && value->contains("type") && (*value)["type"] == "title") continue;
      const bool is_header = value->is_object() && value->contains("type") && (*value)["type"] == "session" &&
                             value->contains("id") && (*value)["id"] == kSession && value->contains("version") &&
                             (*value)["version"].is_number_integer() && (*value)["version"] == 3;
      if (!is_header) return {std::string(history::kHeaderMismatch), {}};
      header = true;
      continue;
    }
    blobs_oracle(*value, out.references);
  }
  if (!header) return {std::string(history::kChangedFile), {}};
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  std::string file = in.flag() ? R"({"type":"session","id":"fuzz-session","version":3})" "\n" : "";
  file += in.rest();

  const auto path = tarvo::fuzz::scratch_dir() / "session.jsonl";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  const Expected want = scan_oracle(file);
  const auto got = history::begin_history(path, kSession, "/nonexistent/fuzz/vund");
  if (!want.error.empty()) {
    FUZZ_CHECK(!got && got.error() == want.error,
               "file " << shown(file) << ": want " << want.error << ", got " << (got ? "success" : got.error()));
  } else if (!want.references.empty()) {
    FUZZ_CHECK(!got, "references found without an agent to ask: " << shown(file));
  } else {
    FUZZ_CHECK(got && got->blob_references.empty() && !got->blob_folder,
               "file " << shown(file) << ": " << (got ? "references" : got.error()));
  }

  // The pure parts: blob_hash and collect_blobs on the lines themselves.
  for (size_t start = 0; start < file.size();) {
    size_t nl = file.find('\n', start);
    if (nl == std::string::npos) nl = file.size();
    const std::string_view line = std::string_view(file).substr(start, nl - start);
    start = nl + 1;
    FUZZ_CHECK(history::blob_hash(line).has_value() == blob_text(line), "blob_hash of " << shown(line));
    if (auto value = tarvo::json::parse_json(line)) {
      std::set<std::string> a, b;
      history::collect_blobs(*value, a);
      blobs_oracle(*value, b);
      FUZZ_CHECK(a == b, "collected blobs of " << shown(line));
    }
  }
  return 0;
}
