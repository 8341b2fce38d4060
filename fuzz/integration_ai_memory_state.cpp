// The strict reader of ai-memory's ownership record: it accepts only
// version 1 with a known status, never a document with a repeated key, and
// whatever it accepts still reads the same once the unknown keys are gone.
#include "fuzz_support.h"
#include "optional_integrations/ai_memory.h"
#include "support/json.h"

// Reads one record twice, first from the raw input and then from a copy rebuilt out of its listed
// keys. A refused input ends the run at once, so every check applies to accepted records only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvo::optional_integrations;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto state = parse_ai_memory_vund_state(bytes);
  if (!state) return 0;
  FUZZ_CHECK(state->version == 1, "accepted version " << int(state->version));
  FUZZ_CHECK(state->status == "preparing" || state->status == "partial" || state->status == "managed",
             "accepted status " << tarvo::fuzz::shown(state->status));
  // The parsed state holds fields, not the document's keys, so the bytes are parsed again to get
  // them; the check that follows must come before doc is dereferenced.
  const auto doc = tarvo::json::parse_json_strict(bytes);
  FUZZ_CHECK(doc.has_value(), "accepted a document the strict reader refuses");
  // A key the reader uses must be listed here, or the copy loses it and the second read may
  // differ.
  static constexpr const char* kKeys[] = {"version",
                                          "status",
                                          "originalMcpPresent",
                                          "originalMcpSha256",
                                          "originalExtensionPresent",
                                          "originalExtensionSha256",
                                          "managedMcpSha256",
                                          "managedExtensionSha256",
                                          "partialMcpPresent",
                                          "partialMcpSha256",
                                          "partialExtensionPresent",
                                          "partialExtensionSha256"};
  tarvo::Json known = tarvo::Json::object();
  for (const char* key : kKeys) {
    // Absent keys stay absent instead of becoming null: {"version":1,"status":"partial","x":0}
    // loses only x.
    if (doc->contains(key)) known[key] = (*doc)[key];
  }
  const auto again = parse_ai_memory_vund_state(tarvo::json::dump_compact(known));
  // Testing again first makes a refused copy fail here before its fields are read.
  FUZZ_CHECK(again && again->status == state->status && again->partial_mcp_present == state->partial_mcp_present &&
                 again->managed_extension_sha256 == state->managed_extension_sha256,
             "reads differently without its unknown keys");
  return 0;
}
