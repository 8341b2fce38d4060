// The agent's model list on any JSON line: a line that is no successful
// catalog answer passes unchanged; a catalog answer comes out as frames that
// together hold each model in order, reduced to its five shown members (a
// model that is no object unchanged), each frame the answer's own members
// and data besides the models, numbered when there are several, and none
// of several over the frame budget (before its numbers) unless it holds a single model.
//
// Input: a mode byte (1 wraps the value as the models of a catalog answer,
// so that answers are met often), then a JSON text.
#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "support/json.h"
#include "vund/models.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::identical;
namespace vund = tarvo::vund;

Json shown_members(const Json& model) {
  if (!model.is_object()) return model;
  Json out = Json::object();
  for (const char* key : {"provider", "id", "name", "contextWindow", "cost"}) {
    if (model.contains(key)) out[key] = model[key];
  }
  return out;
}

Json without(Json value, std::initializer_list<const char*> keys) {
  for (const char* key : keys) value.erase(key);
  return value;
}

bool is_catalog(const Json& v) {
  return v.is_object() && v.value("type", Json()) == "response" &&
         v.value("command", Json()) == "get_available_models" && v.value("success", Json()) == true &&
         v.contains("data") && v["data"].is_object() && v["data"].contains("models") && v["data"]["models"].is_array();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool wrap = in.flag();
  auto value = tarvo::json::parse_json(in.rest());
  if (!value) return 0;
  if (wrap) {
    value = Json{{"type", "response"},
                 {"id", "7"},
                 {"command", "get_available_models"},
                 {"success", true},
                 {"data", {{"models", value->is_array() ? *value : Json::array({*value})}, {"current", "x"}}}};
  }
  const auto frames = vund::chunk_model_catalog_response(*value);
  const std::string input = value->dump();
  if (!is_catalog(*value)) {
    FUZZ_CHECK(frames.size() == 1 && identical(frames[0], *value), "changed " << input);
    return 0;
  }
  FUZZ_CHECK(!frames.empty(), "no frame for " << input);
  Json models = Json::array();
  for (size_t i = 0; i < frames.size(); ++i) {
    const Json& frame = frames[i];
    FUZZ_CHECK(identical(without(frame, {"data", "rpcChunkIndex", "rpcChunkCount"}),
                         without(*value, {"data", "rpcChunkIndex", "rpcChunkCount"})) &&
                   identical(without(frame["data"], {"models"}), without((*value)["data"], {"models"})),
               "frame " << frame.dump() << " of " << input);
    if (frames.size() == 1) {
      FUZZ_CHECK(!frame.contains("rpcChunkIndex") && !frame.contains("rpcChunkCount"), "numbered alone: " << input);
    } else {
      FUZZ_CHECK(frame["rpcChunkIndex"] == i && frame["rpcChunkCount"] == frames.size(), "numbers of " << input);
      // The budget is the frame's before its two numbers.
      const Json unnumbered = without(frame, {"rpcChunkIndex", "rpcChunkCount"});
      FUZZ_CHECK(tarvo::json::dump_compact(unnumbered).size() <= vund::kCatalogFrameBudget ||
                     frame["data"]["models"].size() == 1,
                 "frame over the budget from " << input);
    }
    for (const Json& model : frame["data"]["models"]) models.push_back(model);
  }
  Json want = Json::array();
  for (const Json& model : (*value)["data"]["models"]) want.push_back(shown_members(model));
  FUZZ_CHECK(identical(models, want), "models " << models.dump() << " of " << input);
  return 0;
}
