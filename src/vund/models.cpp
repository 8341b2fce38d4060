#include "vund/models.h"

#include <chrono>
#include <limits>

#include "support/process.h"
#include "support/test_hooks.h"
#include "support/text.h"
#include "vund/binary.h"

namespace tarvo::vund {

namespace {

constexpr size_t kUnmeasurable = std::numeric_limits<size_t>::max();
// A catalog of thousands of models is a few MB.
constexpr size_t kModelsOutputCap = 64ull * 1024 * 1024;
// The agent answers from its own configuration and what its providers
// cached, in seconds even when it asks a provider first; one still silent
// after this is stuck, and the catalog must answer all the same.
constexpr std::chrono::seconds kModelsLimit{120};

std::chrono::milliseconds models_limit() {
  const auto shortened = test_hooks::positive(test_hooks::Hook::vund_models_limit_ms);
  return shortened ? std::chrono::milliseconds(*shortened) : std::chrono::milliseconds(kModelsLimit);
}

bool is_catalog_response(const Json& value) {
  if (!value.is_object()) return false;
  auto field = [&](const char* key) -> const Json* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  const Json* type = field("type");
  const Json* command = field("command");
  const Json* success = field("success");
  const Json* data = field("data");
  if (!type || *type != "response" || !command || *command != "get_available_models") return false;
  if (!success || !success->is_boolean() || !success->get<bool>()) return false;
  if (!data || !data->is_object()) return false;
  auto models = data->find("models");
  return models != data->end() && models->is_array();
}

size_t compact_size(const Json& value) {
  try {
    return json::dump_compact(value).size();
  } catch (const std::exception&) {
    return kUnmeasurable;
  }
}

}  // namespace

Result<std::string> list_vund_models_blocking(const std::optional<std::string>& binary) {
  auto found = TRY(resolve_binary(binary));
  process::RunOptions options;
  options.spawn.argv = {found.binary, "models", "--json"};
  options.spawn.stdin_mode = process::Stdio::null;
  options.spawn.stderr_mode = process::Stdio::null;  // never read
  // Whatever the agent starts ends with it: nothing outlives the listing.
  options.spawn.new_process_group = true;
  options.end_group = true;
  // An agent that never stops writing ends at the cap rather than fill our
  // memory until the limit.
  options.stdout_cap = kModelsOutputCap;
  options.past_cap = process::PastCap::kill;
  auto run = process::run_bounded(options, process::deadline_in(models_limit()));
  if (!run) return fail("não foi possível listar os modelos do Vund: " + run.error());
  if (run->timed_out) return fail("o catálogo de modelos do Vund não respondeu em 120 segundos");
  if (run->out_truncated) return fail("a saída do catálogo de modelos do Vund passou de 64 MB");
  if (!run->status.success()) {
    return fail("o catálogo de modelos do Vund encerrou com código " + process::exit_code_text(run->status.code));
  }
  if (!text::is_valid_utf8(run->out)) return fail("o catálogo de modelos do Vund não está em UTF-8 válido");
  auto document = json::parse_json(run->out);
  if (!document) return fail("o Vund devolveu JSON inválido para o catálogo de modelos");
  if (!document->is_object() || !document->contains("models") || !(*document)["models"].is_array()) {
    return fail("o Vund não devolveu uma lista de modelos");
  }
  return std::move(run->out);
}

Json compact_model(const Json& model) {
  if (!model.is_object()) return model;
  Json out = Json::object();
  for (const char* key : {"provider", "id", "name", "contextWindow", "cost"}) {
    if (auto it = model.find(key); it != model.end()) out[key] = *it;
  }
  return out;
}

Json model_catalog_frame(const Json& response, const Json& rest, const Json& chunk,
                         std::optional<std::pair<size_t, size_t>> position) {
  Json frame = response.is_object() ? response : Json::object();
  Json data = rest;
  data["models"] = chunk;
  frame["data"] = std::move(data);
  if (position) {
    frame["rpcChunkIndex"] = position->first;
    frame["rpcChunkCount"] = position->second;
  } else {
    frame.erase("rpcChunkIndex");
    frame.erase("rpcChunkCount");
  }
  return frame;
}

std::vector<Json> chunk_model_catalog_response(Json value) {
  if (!is_catalog_response(value)) {
    std::vector<Json> same;
    same.push_back(std::move(value));
    return same;
  }
  const Json& data = value["data"];
  Json rest = data;
  rest.erase("models");

  // The compact JSON of a frame is its frame with no models plus each
  // model's own compact JSON and one comma between two models, so the size
  // of a candidate chunk is summed rather than serialised again.
  const size_t empty_size = compact_size(model_catalog_frame(value, rest, Json::array(), std::nullopt));
  std::vector<Json> chunks;
  Json current = Json::array();
  size_t current_size = empty_size;
  for (const auto& model : data["models"]) {
    Json compact = compact_model(model);
    const size_t model_size = compact_size(compact);
    size_t candidate = kUnmeasurable;
    if (empty_size != kUnmeasurable && model_size != kUnmeasurable && current_size != kUnmeasurable) {
      candidate = current_size + model_size + (current.empty() ? 0 : 1);
    }
    if (candidate > kCatalogFrameBudget && !current.empty()) {
      chunks.push_back(std::move(current));
      current = Json::array();
      current_size = empty_size;
      candidate = (empty_size == kUnmeasurable || model_size == kUnmeasurable) ? kUnmeasurable
                                                                                 : empty_size + model_size;
    }
    current.push_back(std::move(compact));
    current_size = candidate;
  }
  if (!current.empty() || chunks.empty()) chunks.push_back(std::move(current));

  std::vector<Json> frames;
  frames.reserve(chunks.size());
  if (chunks.size() == 1) {
    frames.push_back(model_catalog_frame(value, rest, chunks[0], std::nullopt));
    return frames;
  }
  for (size_t i = 0; i < chunks.size(); ++i) {
    frames.push_back(model_catalog_frame(value, rest, chunks[i], std::make_pair(i, chunks.size())));
  }
  return frames;
}

}  // namespace tarvo::vund
