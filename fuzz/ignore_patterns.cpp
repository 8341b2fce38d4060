// The ignore-file exclusions on any file text: after an append every pattern
// of the table is present and a second append adds nothing (no pattern is
// appended twice); nothing present was appended; the written text begins
// with the old one; and the roll-back gives the original bytes back (no
// file, when there was none). Text that is not UTF-8 fails untouched.
#include <fstream>

#include "fuzz_support.h"
#include "graphify/patterns.h"
#include "support/fs.h"
#include "support/text.h"

namespace {

namespace gfy = tarvo::graphify;
using tarvo::fuzz::shown;

void check(const std::filesystem::path& folder, std::string_view name, std::span<const std::string_view> table,
           bool exists, std::string_view before) {
  const auto path = folder / name;
  std::filesystem::remove(path);
  if (exists) std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
  const auto change = gfy::append_patterns(folder, name, table);
  if (exists && !tarvo::text::is_valid_utf8(before)) {
    FUZZ_CHECK(!change, "invalid UTF-8 accepted: " << shown(before));
    FUZZ_CHECK(tarvo::fs::read_capped(path, 1u << 30).value() == before, "invalid file changed: " << shown(before));
    return;
  }
  FUZZ_CHECK(change.has_value(), change.error() << " for " << shown(before));
  const std::string_view old = exists ? before : std::string_view();
  FUZZ_CHECK(change->written.starts_with(old), "old text not kept: " << shown(before));
  FUZZ_CHECK(gfy::missing_patterns(change->written, table).empty(), "a pattern still missing: " << shown(before));
  const auto present_before = gfy::missing_patterns(old, table);
  FUZZ_CHECK(change->added == present_before, "added is not what was missing: " << shown(before));
  const auto again = gfy::append_patterns(folder, name, table);
  FUZZ_CHECK(again && again->added.empty() && again->written == change->written, "appended twice: " << shown(before));
  gfy::roll_back({*change});
  std::error_code ec;
  if (!exists) {
    FUZZ_CHECK(!std::filesystem::exists(path, ec), "the created file stays: " << shown(before));
  } else {
    FUZZ_CHECK(tarvo::fs::read_capped(path, 1u << 30).value() == before, "roll-back lost bytes of " << shown(before));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool exists = in.flag();
  const bool graphifyignore = in.flag();
  const std::string_view before = in.rest();
  static const auto folder = tarvo::fuzz::scratch_dir() / "ignore-project";
  std::filesystem::create_directories(folder);
  if (graphifyignore) {
    check(folder, gfy::kGraphifyignore, gfy::kGraphifyignorePatterns, exists, before);
  } else {
    check(folder, gfy::kGitignore, gfy::kGitignorePatterns, exists, before);
  }
  return 0;
}
