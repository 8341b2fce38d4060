#include "vexil/generation.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "background/detached.h"
#include "background/long_child.h"
#include "embedded_tree/embedded_tree.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/json.h"
#include "support/kept_mark.h"
#include "support/text.h"
#include "vexil/engine.h"
#include "vexil/limits.h"
#include "vexil/map_state.h"
#include "vexil/progress.h"
#include "vexil/server.h"
#include "vexil/status.h"
#include "vund/agent_command.h"
#include "vund/binary.h"

namespace tarvo::vexil {

namespace {

constexpr std::chrono::milliseconds kExitPoll{100};
constexpr std::string_view kGenerationsUnavailable = "O controle das gerações do Orvix ficou indisponível.";
// How long the readers may still take once the script has ended and its
// group is gone: what it wrote last is already in the pipes.
constexpr std::chrono::milliseconds kDrain{500};
// Longer output lines are dropped; a progress line is at most 1 MiB trimmed.
constexpr size_t kLongestLine = 2 * kProgressLineLimit;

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
  if (request.agent_command) spawn.argv.push_back("--vund-command=" + *request.agent_command);
  spawn.cwd = request.root;
  // The agent ends its work with the open script, whose map server is kept:
  // the script marks it with this token. Everything else the run leaves,
  // in any group or session, ends with it (the spawn runs under a reaper).
  spawn.env = {{"PATH", process::anchored_search_path()}, {process::kept::kKeepVariable, process::kept::token()}};
  return spawn;
}

// What the script's two readers share with its supervisor. Events go out
// under the lock, so the supervisor's closing "done" comes after every
// forwarded line and nothing is forwarded after it.
class Relay {
 public:
  Relay(AppHandle app, std::string request_id) : app_(std::move(app)), request_id_(std::move(request_id)) {}

  void out_line(const std::string& line) {
    auto event = progress_event(line, request_id_);
    if (!event) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if ((*event)["type"] == "done") reported_done_ = true;
    emit(*event);
  }
  void err_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    tail_.add(line);
  }
  void reader_ended() {
    std::lock_guard lock(mutex_);
    --open_readers_;
    drained_.notify_all();
  }
  // After the script's end: waits up to kDrain for both readers, then
  // writes the closing "done" unless the script wrote one.
  void close(Ending ending, bool english, std::optional<int> exit_code) {
    std::unique_lock lock(mutex_);
    drained_.wait_for(lock, kDrain, [&] { return open_readers_ == 0; });
    closed_ = true;
    if (!reported_done_) emit(final_event(request_id_, ending, english, tail_.newest(), exit_code));
  }

 private:
  // A fault of the event sink must not end the application.
  void emit(const Json& event) {
    try {
      kProgressEvent.emit(app_, event);
    } catch (...) {
    }
  }

  AppHandle app_;
  std::string request_id_;
  std::mutex mutex_;
  std::condition_variable drained_;
  int open_readers_ = 2;
  bool reported_done_ = false;
  bool closed_ = false;
  ErrorTail tail_;
};

Status start_readers(background::LongChild& child, const std::shared_ptr<Relay>& relay) {
  auto on_end = [relay](const std::optional<std::string>&) { relay->reader_ended(); };
  TRYV(child.read_stdout({.longest = kLongestLine,
                          .on_line = [relay](std::string line, bool overlong) {
                            if (!overlong) relay->out_line(line);
                            return true;
                          },
                          .on_end = on_end}));
  return child.read_stderr({.longest = kLongestLine,
                            .on_line = [relay](std::string line, bool) {
                              relay->err_line(line);
                              return true;
                            },
                            .on_end = on_end});
}

// The prompt goes in from a thread of its own, then the input closes: a
// script that does not read yet holds up neither the cancel nor the exit.
Status feed_prompt(const background::LongChild& child, std::string prompt) {
  return background::spawn_detached([input = child.input(), prompt = std::move(prompt)] {
    auto held = input->lock();
    if (held.poisoned()) return;
    (void)fs::write_all(held->get(), prompt);
    held->reset();
  });
}

// Until the script ends, the cancel flag is seen or the deadline passes; a
// cancel or the deadline is SIGTERM to the script's group (the agent it
// runs is in it), SIGKILL after the grace. Whatever is left in the group
// goes at the end. `timed_out` says the deadline ended it.
process::ExitStatus watch(background::LongChild& child, const std::atomic<bool>& cancel, bool& timed_out) {
  const auto deadline = std::chrono::steady_clock::now() + limit_of(kGenerationSeconds);
  std::optional<process::ExitStatus> status;
  while (!status) {
    if (cancel.load()) return child.stop(limit_of(kCancelGraceSeconds));
    if (std::chrono::steady_clock::now() >= deadline) {
      timed_out = true;
      return child.stop(limit_of(kCancelGraceSeconds));
    }
    status = child.wait_for(kExitPoll);
  }
  child.stop();
  return *status;
}

void supervise_generation(background::LongChild child, const AppHandle& app, const std::string& request_id,
                          std::string prompt, bool english, const std::shared_ptr<std::atomic<bool>>& cancel) {
  auto relay = std::make_shared<Relay>(app, request_id);
  std::optional<int> code;
  bool timed_out = false;
  if (start_readers(child, relay) && feed_prompt(child, std::move(prompt))) {
    code = watch(child, *cancel, timed_out).code;
  } else {
    code = child.stop().code;
  }
  const Ending ending = timed_out ? Ending::timed_out : cancel->load() ? Ending::cancelled : Ending::ended;
  relay->close(ending, english, code);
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
  TRYV(map_folder_inside(request.root));
  request.model = TRY(clean_model(args.model));
  // The script starts the agent in the project folder.
  request.agent = vund::binary_from_here(TRY(vund::resolve_binary(args.binary)).binary);
  const auto command = TRY(vund::agent_command(request.agent));
  if (command != std::vector<std::string>{request.agent}) request.agent_command = json::dump_compact(Json(command));
  return request;
}

Result<Fd> lock_generation(const std::filesystem::path& root) {
  const auto cache = TRY(embedded_tree::tarvo_cache_root());
  const auto file = cache / ("orvix-generation-" + hash::sha256_hex(root.string()).substr(0, 32) + ".lock");
  Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(os_error(errno));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return fail(errno == EWOULDBLOCK ? std::string(kGenerationRunning) : os_error(errno));
  }
  return fd;
}

Result<std::string> start_generation_blocking(const AppHandle& app, const GenerationRequest& request) {
  // Found and probed from our folder; a version manager's shim started in
  // the project would pick the Node.js the project's files name instead.
  const std::filesystem::path node = TRY(vund::node_from_here(TRY(required_node()).string()));
  const auto engine = TRY(engine_dir());
  const auto script = engine / "scripts/generate.mjs";
  if (!fs::is_file(script)) return fail("Esta cópia do Tarvo não tem o gerador do Orvix.");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  Fd held;
  {
    auto table = generations().lock();
    if (table.poisoned()) return fail(kGenerationsUnavailable);
    // Under the lock the reload cancels every listed generation with, after
    // it moved the page on: either this one is cancelled or never listed.
    if (app.page_gone()) return fail(kGenerationCancelled);
    for (const auto& [id, job] : *table) {
      if (job.root == request.root) return fail(kGenerationRunning);
    }
    if (table->contains(request.request_id)) return fail("Esta tarefa do Orvix já foi iniciada.");
    held = TRY(lock_generation(request.root));
    table->emplace(request.request_id, GenerationJob{request.root, cancel});
  }
  auto forget = std::make_unique<Unregister>();
  forget->request_id = request.request_id;
  auto child = background::LongChild::spawn(generator_spawn(node, script, request));
  if (!child) return fail("Não consegui iniciar o gerador do Orvix: " + child.error());
  // The supervisor owns the entry from here; when its thread cannot start,
  // the child (its whole group) is killed with the body and the entry goes.
  auto started = background::spawn_detached([child = std::move(*child), app, id = request.request_id,
                                             prompt = request.prompt, english = request.language == "en", cancel,
                                             forget = std::move(forget), held = std::move(held)]() mutable {
    try {
      supervise_generation(std::move(child), app, id, std::move(prompt), english, cancel);
    } catch (...) {
      // Out of memory: the child's handle has killed and reaped its group on
      // the way out; the application goes on.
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

Status cancel_every_generation() {
  // A poisoned table still lists its generations: each is cancelled all
  // the same, or its supervisor would let it run to its deadline.
  auto table = generations().lock();
  for (auto& [id, job] : *table) job.cancel->store(true);
  if (table.poisoned()) return fail(kGenerationsUnavailable);
  return {};
}

}  // namespace tarvo::vexil
