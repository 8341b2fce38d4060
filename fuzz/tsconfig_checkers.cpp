// The project's tsconfig.json as the diagnostics read it, on any bytes:
// the configurations checked are "tsconfig.json" itself unless the file is
// a solution (UTF-8 JSON whose "files" is an empty list and whose
// "references" is a list that is not empty), and then each reference's
// "path" text in order, a folder's taking "/tsconfig.json".
#include "diagnostics/checkers.h"
#include "fuzz_support.h"
#include "support/fs.h"
#include "support/json.h"
#include "support/text.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace stdfs = std::filesystem;

std::vector<std::string> expected_configs(std::string_view bytes) {
  const std::vector<std::string> plain{"tsconfig.json"};
  if (!tarvo::text::is_valid_utf8(bytes)) return plain;
  const auto doc = tarvo::json::parse_json(bytes);
  if (!doc || !doc->is_object() || !doc->contains("files") || !doc->contains("references")) return plain;
  const Json& files = (*doc)["files"];
  const Json& references = (*doc)["references"];
  if (!files.is_array() || !files.empty() || !references.is_array() || references.empty()) return plain;
  std::vector<std::string> out;
  for (const Json& reference : references) {
    if (!reference.is_object() || !reference.contains("path") || !reference["path"].is_string()) continue;
    const std::string path = reference["path"];
    out.push_back(path.ends_with(".json") ? path : path + "/tsconfig.json");
  }
  return out;
}

const stdfs::path& project() {
  static const stdfs::path root = [] {
    const stdfs::path folder = tarvo::fuzz::scratch_dir() / "ts-project";
    const stdfs::path tsc = folder / "node_modules" / "typescript" / "bin" / "tsc";
    stdfs::create_directories(tsc.parent_path());
    (void)tarvo::fs::write_atomic(tsc, "", {.fsync = false});
    return folder;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const stdfs::path& root = project();
  FUZZ_CHECK(tarvo::fs::write_atomic(root / "tsconfig.json", bytes, {.fsync = false}), "cannot write the input");
  std::vector<std::string> got;
  for (const auto& checker : tarvo::diagnostics::detect_checkers(root)) {
    FUZZ_CHECK(checker.kind == tarvo::diagnostics::CheckerKind::tsc && checker.id.starts_with("tsc:") &&
                   checker.args.size() == 6 && checker.args.back() == checker.id.substr(4),
               "checker " << checker.id);
    got.push_back(checker.args.back());
  }
  const auto want = expected_configs(bytes);
  FUZZ_CHECK(got == want, "configurations of " << shown(bytes) << ": " << got.size() << " not " << want.size());
  return 0;
}
