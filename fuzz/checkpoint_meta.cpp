// The checkpoint list file's reader: it takes only strict JSON, and a list
// it reads, written back the way the store writes it, reads back to the
// same list.
#include "checkpoints/store.h"
#include "fuzz_support.h"

namespace {

using tarvo::fuzz::shown;
namespace cp = tarvo::checkpoints;

bool same(const cp::CheckpointMeta& a, const cp::CheckpointMeta& b) {
  if (a.project_path != b.project_path || a.checkpoints.size() != b.checkpoints.size()) return false;
  for (size_t i = 0; i < a.checkpoints.size(); ++i) {
    const auto& x = a.checkpoints[i];
    const auto& y = b.checkpoints[i];
    if (x.id != y.id || x.session_id != y.session_id || x.label != y.label || x.created_at != y.created_at ||
        x.commit != y.commit || x.tree != y.tree || x.skipped_large_files != y.skipped_large_files ||
        x.left_out_count != y.left_out_count) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto meta = cp::parse_meta(text);
  if (!meta) return 0;
  FUZZ_CHECK(tarvo::json::parse_json_strict(text).has_value(), "a list from text that is not strict JSON");
  const std::string written = tarvo::json::dump_pretty(cp::meta_json(*meta));
  const auto back = cp::parse_meta(written);
  FUZZ_CHECK(back && same(*back, *meta), "list " << shown(text) << " written as " << shown(written));
  return 0;
}
