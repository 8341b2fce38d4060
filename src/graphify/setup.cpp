#include "graphify/setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

#include "graphify/constants.h"
#include "graphify/limits.h"
#include "graphify/project.h"
#include "graphify/snapshot.h"
#include "graphify/status.h"
#include "graphify/uv.h"
#include "support/append.h"
#include "support/clock.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/kernel_lock.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kUnavailable = "O gerenciador do Graphify ficou indisponível.";
constexpr std::string_view kAlreadyRunning = "Já existe uma atualização do Graphify em andamento para este projeto.";
constexpr std::string_view kNoUv = "O Graphify requer uv. Instale-o pelo guia oficial e tente novamente.";
constexpr std::string_view kUvSilent = "O Tarvo encontrou uv.exe, mas não conseguiu confirmar sua versão.";
constexpr std::string_view kNoGraph = "O Graphify terminou sem criar um graph.json válido.";
constexpr std::string_view kCancelFailed = "Não consegui solicitar o cancelamento: ";
constexpr size_t kMessageChars = 240;

constexpr std::string_view kRuntimeArgs[] = {"tool", "run", "--from", kPinnedPackage, "graphify", "--version"};
constexpr std::string_view kIndexArgs[] = {"tool", "run", "--from", kPinnedPackage, "graphify", "update", "."};

// Holds the project in ACTIVE_PROJECTS for one set-up and lets it go, and
// removes the cancel marker, however the set-up ends. Other windows and
// tarvo-invoke set projects up too: the set-up also holds the kernel lock
// (flock) on the project folder itself, which the kernel lets go when its
// holder dies.
class Registration {
 public:
  Registration(stdfs::path folder, stdfs::path marker) : folder_(std::move(folder)), marker_(std::move(marker)) {}
  Fd held;  // the project folder, flocked
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() {
    {
      auto held = active_projects().lock();
      if (!held.poisoned()) held->erase(folder_);
    }
    std::error_code ec;
    stdfs::remove(marker_, ec);
  }

 private:
  stdfs::path folder_;
  stdfs::path marker_;
};

Status register_project(const stdfs::path& folder) {
  auto held = active_projects().lock();
  if (held.poisoned()) return fail(kUnavailable);
  if (!held->insert(folder).second) return fail(kAlreadyRunning);
  return {};
}

// The project folder's kernel lock, taken without waiting.
Status lock_project(const stdfs::path& folder, Fd& held) {
  held = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held) return fail(os_error(errno));
  const int err = fs::lock_exclusive_until(held.get(), std::chrono::steady_clock::now());
  if (err == EWOULDBLOCK) return fail(kAlreadyRunning);
  if (err != 0) return fail(os_error(err));
  return {};
}

std::string count_text(const std::optional<uint64_t>& count) { return std::to_string(count.value_or(0)); }

// Steps from the uv check to the answer; `changes` keeps what the ignore
// files were given, for the roll-back.
Result<GraphifyStatus> run_setup(const AppHandle& app, const stdfs::path& folder, const std::string& request_id,
                                 std::vector<PatternChange>& changes) {
  // A committed link at graphify-out (or at a file in it) would have the
  // tool write wherever it leads: refused before anything runs and before
  // an ignore file changes, not only when the graph is read back.
  if (auto issue = graph_output_path_issue(folder)) return fail(std::move(*issue));
  const auto uv = uv_binary();
  if (!uv) return fail(kNoUv);
  if (!command_version_path(*uv)) return fail(kUvSilent);
  changes.push_back(TRY(append_patterns(folder, kGitignore, kGitignorePatterns)));
  changes.push_back(TRY(append_patterns(folder, kGraphifyignore, kGraphifyignorePatterns)));
  fault_point("exclusions");

  emit(app, request_id, "runtime", "running", "Preparando o Graphify isolado pelo uv");
  const auto lines = TRY(run_graphify_process(app, request_id, *uv, folder, kRuntimeArgs, "runtime"));
  const std::string version = graphify_version(lines);

  emit(app, request_id, "index", "running", "Atualizando o índice de código local do projeto");
  TRY(run_graphify_process(app, request_id, *uv, folder, kIndexArgs, "index"));

  const GraphSnapshot snapshot = graph_snapshot_for_project(folder, graph_path(folder));
  if (!snapshot.ready) return fail(snapshot.error.value_or(std::string(kNoGraph)));
  TRYV(atomic_replace(record_path(folder), integration_record(changes[0], changes[1], version, now_ms())));

  emit(app, request_id, "complete", "completed",
       "Índice validado: " + count_text(snapshot.nodes) + " nós e " + count_text(snapshot.edges) + " relações");
  return status_for(folder);
}

bool digits(std::string_view run) {
  return !run.empty() && std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<stdfs::path> cancel_marker(std::string_view request_id) {
  const auto id = hash::parse_uuid(request_id);
  if (!id) return fail(kBadRequestId);
  return fs::system_temp_dir() / ("tarvo-graphify-cancel-" + *id + ".cancel");
}

Status cancel_graphify_setup(std::string_view request_id) {
  const stdfs::path marker = TRY(cancel_marker(request_id));
  // Never through a link or into a FIFO left in the marker's place.
  TRYV_CONTEXT(fs::write_in_place(marker, std::to_string(now_ms()), 0666), kCancelFailed);
  return {};
}

void emit(const AppHandle& app, const std::string& request_id, std::string_view stage, std::string_view status,
          std::string_view message) {
  kProgressEvent.emit(app, GraphifyProgress{.at = now_ms(),
                                            .message = text::take_chars(message, kMessageChars),
                                            .request_id = request_id,
                                            .stage = std::string(stage),
                                            .status = std::string(status)});
}

std::optional<std::string> graphify_version_line(std::string_view line) {
  const std::string trimmed = text::trim(line);
  constexpr std::string_view kPrefix = "graphify ";
  if (!trimmed.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = std::string_view(trimmed).substr(kPrefix.size());
  const size_t first = rest.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = rest.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (!digits(rest.substr(0, first)) || !digits(rest.substr(first + 1, second - first - 1)) ||
      !digits(rest.substr(second + 1))) {
    return std::nullopt;
  }
  return std::string(rest);
}

std::string graphify_version(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (auto version = graphify_version_line(line)) return *version;
  }
  return std::string(kDefaultVersion);
}

std::string integration_record(const PatternChange& gitignore, const PatternChange& graphifyignore,
                               std::string_view version, int64_t updated_at) {
  Json record = Json::object();
  record["exclusions"] = Json{{"gitignore", gitignore.added}, {"graphifyignore", graphifyignore.added}};
  record["managedBy"] = kManagedBy;
  record["package"] = kPackage;
  record["policyVersion"] = kPolicyVersion;
  record["updatedAt"] = updated_at;
  record["version"] = version;
  return json::dump_sorted_pretty(record);
}

Result<GraphifyStatus> setup_graphify_sync(const AppHandle& app, const stdfs::path& folder,
                                           const std::string& request_id) {
  const stdfs::path marker = TRY(cancel_marker(request_id));
  std::error_code ec;
  stdfs::remove(marker, ec);
  TRYV(register_project(folder));
  Registration registration(folder, marker);
  TRYV(lock_project(folder, registration.held));

  std::vector<PatternChange> changes;
  auto answer = run_setup(app, folder, request_id, changes);
  if (answer) return answer;
  // A graph that is ready (an older one, or this one before a later step
  // failed) keeps the exclusions it was built under.
  if (!graph_snapshot_for_project(folder, graph_path(folder)).ready) roll_back(changes);
  emit(app, request_id, "error", "failed", answer.error());
  return answer;
}

}  // namespace tarvo::graphify
