#include "vund/session/status.h"

namespace tarvo::vund::session {

Json VundStatus::to_json() const {
  Json out = Json::object();
  out["status"] = status;
  out["message"] = json::or_null(message);
  out["cwd"] = json::or_null(cwd);
  out["rtkVersion"] = json::or_null(rtk_version);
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
