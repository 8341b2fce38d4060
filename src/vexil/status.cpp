#include "vexil/status.h"

#include "diagram/node.h"
#include "support/fs.h"
#include "support/project_folder.h"
#include "support/text.h"
#include "vexil/engine.h"
#include "vexil/limits.h"

namespace tarvo::vexil {

namespace {

// A member that may be absent or null; a present value of the wrong type
// makes the record unreadable.
struct Reader {
  const Json& object;
  bool ok = true;

  const Json* member(const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }
  std::optional<uint64_t> count(const char* key) {
    const Json* v = member(key);
    if (!v) return std::nullopt;
    if (!v->is_number_unsigned()) ok = false;
    return ok ? std::optional<uint64_t>(v->get<uint64_t>()) : std::nullopt;
  }
  // A count that must be there.
  uint64_t required(const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) {
      ok = false;
      return 0;
    }
    return it->get<uint64_t>();
  }
  std::optional<std::string> text(const char* key) {
    const Json* v = member(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) ok = false;
    return ok ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
  }
  // A nested object, or null when absent; a non-object fails.
  const Json* record(const char* key) {
    const Json* v = member(key);
    if (v && !v->is_object()) {
      ok = false;
      return nullptr;
    }
    return v;
  }
};

// Absent counts read as 0, but a null written for one is unreadable.
uint64_t default_count(Reader& in, const char* key) {
  const auto it = in.object.find(key);
  if (it == in.object.end()) return 0;
  return in.required(key);
}

std::optional<VexilGeneration> read_generation(const Json& object, bool& ok) {
  Reader in{object};
  VexilGeneration g;
  const auto running = object.find("running");
  if (running == object.end() || !running->is_boolean()) ok = false;
  else g.running = running->get<bool>();
  g.started_at = in.count("startedAt");
  g.mode = in.text("mode");
  g.phase = in.text("phase");
  if (!in.ok) ok = false;
  return g;
}

}  // namespace

std::optional<EngineStatus> parse_engine_status(std::string_view line) {
  auto parsed = json::parse_json(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Reader in{*parsed};
  EngineStatus status;
  status.language = in.text("language");
  if (const Json* stale = in.record("stale")) {
    Reader s{*stale};
    status.stale = VexilStale{s.required("commits"), s.required("changedFiles")};
    in.ok = in.ok && s.ok;
  }
  if (const Json* health = in.record("health")) {
    Reader h{*health};
    status.health = VexilHealth{h.required("important"), h.required("worth"), h.required("minor")};
    in.ok = in.ok && h.ok;
  }
  status.code_files = default_count(in, "codeFiles");
  status.estimate_minutes = default_count(in, "estimateMinutes");
  if (const Json* generation = in.record("generation")) status.generation = read_generation(*generation, in.ok);
  if (!in.ok) return std::nullopt;
  return status;
}

std::optional<EngineStatus> engine_status_of(std::string_view output) {
  const auto line = last_non_blank_line(output);
  if (!line) return std::nullopt;
  auto status = parse_engine_status(*line);
  if (status && status->language != "en" && status->language != "pt-BR") status->language.reset();
  return status;
}

Result<std::filesystem::path> project_root(std::string_view project_path) {
  return fs::project_folder(project_path, {.empty = "Selecione um projeto para gerar o Orvix.",
                                           .missing = "A pasta do projeto não existe ou não está acessível.",
                                           .not_a_folder = "O caminho selecionado não é uma pasta de projeto."});
}

VexilStatus status_for(const std::filesystem::path& root) {
  VexilStatus status;
  status.project_path = text::lossy_utf8(root.string());
  std::optional<std::filesystem::path> node = diagram::node_binary();
  if (node) status.node_version = diagram::node_version(*node);
  if (!status.node_version) node.reset();
  status.node_available = status.node_version.has_value();

  std::optional<std::filesystem::path> scripts;
  if (auto dir = engine_dir()) {
    status.engine_dir = text::lossy_utf8(dir->string());
    if (fs::is_file(*dir / "SKILL.md")) status.skill_file = text::lossy_utf8((*dir / "SKILL.md").string());
    if (fs::is_file(*dir / "scripts/build.mjs") && fs::is_file(*dir / "scripts/open.mjs")) {
      scripts = *dir / "scripts";
      status.scripts_dir = text::lossy_utf8(scripts->string());
    }
  } else {
    status.engine_error = dir.error();
  }
  status.available = status.skill_file.has_value() && status.scripts_dir.has_value();
  status.map = map_state(root);

  if (scripts && node && fs::is_file(*scripts / "status.mjs")) {
    // From our own folder, where the version was probed: a version
    // manager's shim found as `node` picks the Node.js to run by the files
    // of the folder it starts in, and a project's may name a program of its
    // own. The script takes the project by its path.
    auto run =
        run_node(*node, {(*scripts / "status.mjs").string(), root.string(), "--json"}, std::nullopt, kStatusSeconds);
    if (run && run->status.success()) {
      if (auto engine = engine_status_of(run->out)) status.engine = std::move(*engine);
    }
  }
  return status;
}

}  // namespace tarvo::vexil
