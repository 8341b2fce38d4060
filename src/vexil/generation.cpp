#include "vexil/generation.h"

#include <csignal>

#include "background/detached.h"
#include "support/hash.h"
#include "support/text.h"
#include "vexil/engine.h"
#include "vexil/limits.h"
#include "vexil/progress.h"
#include "vexil/server.h"
#include "vexil/status.h"
#include "vund/binary.h"

namespace tarvo::vexil {

namespace {

constexpr std::chrono::milliseconds kExitPoll{100};
constexpr std::chrono::milliseconds kDrain{500};

// Removes the request id when the supervisor ends, however it ends.
struct Unregister {
  std::string request_id;
  ~Unregister() {
    auto table = generations().lock();
    if (!table.poisoned()) table->erase(request_id);
  }
};

process::SpawnOptions generator_spawn(const std::filesystem::path& node, const std::filesystem::path& script,
                                      const GenerationRequest& request) {
  process::SpawnOptions spawn;
  spawn.argv = {node.string(), script.string(), request.root.string(), "--vund", request.agent};
  if (request.model) spawn.argv.insert(spawn.argv.end(), {"--model", *request.model});
  spawn.argv.insert(spawn.argv.end(), {"--mode", request.mode, "--language", request.language});
  spawn.cwd = request.root;
  spawn.stdin_mode = process::Stdio::pipe;
  spawn.stdout_mode = process::Stdio::pipe;
  spawn.stderr_mode = process::Stdio::pipe;
  spawn.new_process_group = true;
  return spawn;
}

void supervise_generation(process::Child child, const AppHandle& app, const std::string& request_id,
                          const std::string& prompt, bool english, const std::shared_ptr<std::atomic<bool>>& cancel) {
  bool reported_done = false;
  ErrorTail tail;
  process::RunOptions run;
  run.stdin_data = prompt;
  run.poll_interval = kExitPoll;
  run.term_grace = limit_of(kCancelGraceSeconds);
  run.reader_grace = kDrain;
  run.keep_output = false;
  run.cancelled = [cancel] { return cancel->load(); };
  run.on_stdout_line = [&](const std::string& line) {
    auto event = progress_event(line, request_id);
    if (!event) return;
    if ((*event)["type"] == "done") reported_done = true;
    app.emit(kProgressEvent, *event);
  };
  run.on_stderr_line = [&](const std::string& line) { tail.add(line); };
  const auto out =
      process::run_spawned(std::move(child), run, process::no_deadline("a map generation runs until it ends or is cancelled"));
  if (reported_done) return;
  app.emit(kProgressEvent, final_event(request_id, cancel->load(), english, tail.newest(), out.status.code));
}

}  // namespace

background::Guarded<GenerationTable>& generations() {
  static background::Guarded<GenerationTable> table;
  return table;
}

Result<GenerationRequest> generation_request(const GenerationArgs& args) {
  GenerationRequest request;
  auto id = hash::parse_uuid(args.request_id);
  if (!id) return fail("Identificador de tarefa inválido.");
  request.request_id = std::move(*id);
  if (args.mode != "blueprint" && args.mode != "update" && args.mode != "map") return fail("Modo do Orvix inválido.");
  request.mode = args.mode;
  if (args.language != "en" && args.language != "pt-BR") return fail("Idioma do Orvix inválido.");
  request.language = args.language;
  if (text::trim(args.prompt).empty()) return fail("O pedido para gerar o Orvix está vazio.");
  request.prompt = args.prompt;
  request.root = TRY(project_root(args.project_path));
  request.model = TRY(clean_model(args.model));
  request.agent = TRY(vund::resolve_binary(args.binary)).binary;
  return request;
}

Result<std::string> start_generation_blocking(const AppHandle& app, const GenerationRequest& request) {
  const auto node = TRY(required_node());
  const auto engine = TRY(engine_dir());
  const auto script = engine / "scripts/generate.mjs";
  if (!is_regular(script)) return fail("Esta cópia do Tarvo não tem o gerador do Orvix.");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    auto table = generations().lock();
    if (table.poisoned()) return fail("O controle das gerações do Orvix ficou indisponível.");
    for (const auto& [id, job] : *table) {
      if (job.root == request.root) return fail("Já existe uma geração do Orvix em andamento para este projeto.");
    }
    if (table->contains(request.request_id)) return fail("Esta tarefa do Orvix já foi iniciada.");
    table->emplace(request.request_id, GenerationJob{request.root, cancel});
  }
  auto forget = std::make_unique<Unregister>();
  forget->request_id = request.request_id;
  process::ignore_sigpipe();
  auto child = process::Child::spawn(generator_spawn(node, script, request));
  if (!child) return fail("Não consegui iniciar o gerador do Orvix: " + child.error());
  // The supervisor owns the entry from here; when its thread cannot start,
  // the child (its whole group) is killed with the body and the entry goes.
  auto started = background::spawn_detached([child = std::move(*child), app, id = request.request_id,
                                             prompt = request.prompt, english = request.language == "en", cancel,
                                             forget = std::move(forget)]() mutable {
    try {
      supervise_generation(std::move(child), app, id, prompt, english, cancel);
    } catch (...) {
      // The run has killed and reaped the child's group before this; a
      // fault of the event sink must not end the application.
    }
  });
  if (!started) return fail("Não consegui acompanhar o gerador do Orvix: " + started.error());
  return request.request_id;
}

bool cancel_generation(std::string_view request_id) {
  const auto id = hash::parse_uuid(request_id);
  if (!id) return false;
  auto table = generations().lock();
  if (table.poisoned()) return false;
  const auto job = table->find(*id);
  if (job == table->end()) return false;
  job->second.cancel->store(true);
  return true;
}

}  // namespace tarvo::vexil
