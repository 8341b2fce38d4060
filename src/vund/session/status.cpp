#include "vund/session/status.h"

namespace tarvo::vund::session {

namespace {
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
}  // namespace

Json VundStatus::to_json() const {
  Json out = Json::object();
  out["status"] = status;
  out["message"] = optional_text(message);
  out["cwd"] = optional_text(cwd);
  out["rtkVersion"] = optional_text(rtk_version);
  out["runtimeGeneration"] = runtime_generation;
  return out;
}

void emit_status(const AppHandle& app, const VundStatus& status) { app.emit(kStatusEvent, status.to_json()); }

void emit_stderr(const AppHandle& app, uint64_t generation, std::string line) {
  Json payload = Json::object();
  payload["line"] = std::move(line);
  payload["runtimeGeneration"] = generation;
  app.emit(kStderrEvent, payload);
}

}  // namespace tarvo::vund::session
