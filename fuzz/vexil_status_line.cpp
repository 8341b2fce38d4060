// The status script's output as the code-map status reads it: either
// unreadable, or a record whose language is "en", "pt-BR" or absent and
// which, written back as the status answer writes it, reads the same again.
#include "fuzz_support.h"
#include "vexil/status.h"

namespace {

using tarvo::fuzz::shown;
namespace vexil = tarvo::vexil;

// The six engine keys of the status answer, as one script line.
std::string line_of(const vexil::EngineStatus& engine) {
  vexil::VexilStatus status;
  status.engine = engine;
  const tarvo::Json all = vexil::kVexilStatus.encode(status);
  tarvo::Json line = tarvo::Json::object();
  for (const char* key : {"language", "stale", "health", "codeFiles", "estimateMinutes", "generation"}) {
    line[key] = all[key];
  }
  return line.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto status = vexil::engine_status_of(text);
  if (!status) return 0;
  FUZZ_CHECK(!status->language || *status->language == "en" || *status->language == "pt-BR",
             "language " << shown(*status->language) << " kept from " << shown(text));
  const std::string again_text = line_of(*status);
  const auto again = vexil::engine_status_of(again_text);
  FUZZ_CHECK(again.has_value(), shown(again_text) << " (from " << shown(text) << ") does not read back");
  FUZZ_CHECK(line_of(*again) == again_text, shown(again_text) << " reads back as " << shown(line_of(*again)));
  return 0;
}
