// The managed Graphify entry check on any JSON: an entry recognised as
// managed has only the seven keys, type "stdio", the integer timeout 30000,
// the exact arguments and environment and enabled absent or true; and the
// entry as saved from the preset stays managed until one of its members is
// replaced by a value of another kind or content.
#include <fstream>

#include "fuzz_support.h"
#include "graphify/managed_mcp.h"
#include "graphify/preset.h"
#include "support/json.h"
#include "support/json_equal.h"

namespace {

namespace gfy = tarvo::graphify;
namespace stdfs = std::filesystem;
using tarvo::Json;
using tarvo::fuzz::shown;

struct Scene {
  stdfs::path folder;
  stdfs::path uv;
};

// A project folder and a uv.exe on PATH (never run here).
const Scene& scene() {
  static const Scene s = [] {
    Scene out{stdfs::canonical(tarvo::fuzz::scratch_dir()) / "mcp-project", {}};
    stdfs::create_directories(out.folder);
    const auto bin = stdfs::canonical(tarvo::fuzz::scratch_dir()) / "bin";
    stdfs::create_directories(bin);
    out.uv = bin / "uv.exe";
    std::ofstream(out.uv) << "";
    ::setenv("PATH", bin.c_str(), 1);
    return out;
  }();
  return s;
}

Json saved_entry(const Scene& s) {
  return {{"type", "stdio"},
          {"command", s.uv.string()},
          {"args", gfy::server_args(s.folder)},
          {"cwd", s.folder.string()},
          {"env", {{"GRAPHIFY_NO_AUTO_REFRESH", "1"}}},
          {"timeout", 30000}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Scene& s = scene();
  tarvo::fuzz::Input in(data, size);
  const size_t which = in.below(7);
  const auto value = tarvo::json::parse_json(in.rest());
  const Json saved = saved_entry(s);
  FUZZ_CHECK(gfy::is_managed_graphify_mcp_config(s.folder, saved), "the saved entry is not managed");
  if (!value) return 0;

  if (gfy::is_managed_graphify_mcp_config(s.folder, *value)) {
    FUZZ_CHECK(value->is_object() && value->size() <= 7, "managed " << value->dump());
    FUZZ_CHECK(tarvo::json::same_value((*value)["timeout"], Json(30000)), "timeout of " << value->dump());
    FUZZ_CHECK((*value)["type"] == "stdio", "type of " << value->dump());
    FUZZ_CHECK(!value->contains("enabled") || (*value)["enabled"] == true, "enabled of " << value->dump());
  }

  static constexpr const char* kKeys[] = {"type", "command", "args", "cwd", "env", "timeout", "enabled"};
  Json changed = saved;
  changed[kKeys[which]] = *value;
  const bool same = which == 6 ? *value == Json(true)
                               : tarvo::json::same_value(*value, saved[kKeys[which]]);
  // A command or cwd naming the same file by another spelling may still
  // match; every other member must be the saved value exactly.
  if (which != 1 && which != 3) {
    FUZZ_CHECK(gfy::is_managed_graphify_mcp_config(s.folder, changed) == same,
               kKeys[which] << " = " << shown(value->dump()));
  } else if (!value->is_string()) {
    FUZZ_CHECK(!gfy::is_managed_graphify_mcp_config(s.folder, changed), kKeys[which] << " not a text");
  }
  return 0;
}
