#include "vund/session/start.h"

#include <signal.h>

#include <filesystem>

#include "background/background.h"
#include "permissions/policy_file.h"
#include "registry/decode.h"
#include "support/process.h"
#include "support/text.h"
#include "vund/binary.h"
#include "vund/extensions.h"
#include "vund/rtk.h"
#include "vund/session/fork.h"
#include "vund/session/relay.h"
#include "vund/session/status.h"

namespace tarvo::vund::session {

namespace stdfs = std::filesystem;

namespace {

constexpr FieldSpec kRequestFields[] = {
    {"cwd", FieldKind::text},
    {"binary", FieldKind::text, Presence::optional},
    {"resumeSessionFile", FieldKind::text, Presence::optional},
    {"forkSessionFile", FieldKind::text, Presence::optional},
    {"forkEntryId", FieldKind::text, Presence::optional},
    {"requestId", FieldKind::text, Presence::optional},
};

bool is_blank(const std::optional<std::string>& value) { return !value || text::trim(*value).empty(); }

std::string display(const stdfs::path& path) { return text::lossy_utf8(path.native()); }

// Deletes the fork copy unless the session record took it over.
class ForkCopy {
 public:
  ForkCopy() = default;
  ForkCopy(const ForkCopy&) = delete;
  ForkCopy& operator=(const ForkCopy&) = delete;
  ~ForkCopy() {
    if (path_) {
      std::error_code ec;
      stdfs::remove(*path_, ec);
    }
  }
  void set(stdfs::path path) { path_ = std::move(path); }
  std::optional<stdfs::path> release() { return std::exchange(path_, std::nullopt); }

 private:
  std::optional<stdfs::path> path_;
};

// A program path relative to our own folder would be looked up again from
// the project folder the agent starts in; anchor it where it was probed.
std::string program_path(const std::string& binary) {
  if (binary.find('/') == std::string::npos) return binary;
  stdfs::path path(binary);
  if (path.is_absolute()) return binary;
  std::error_code ec;
  auto cwd = stdfs::current_path(ec);
  return ec ? binary : (cwd / path).string();
}

Status check_lease(VundProcessInner& inner, uint64_t lease_id) {
  auto held = inner.startup->lock();
  if (held.poisoned()) return fail(std::string(kStartupUnavailable));
  if (!held->is_current(lease_id)) return fail(std::string(kStartSuperseded));
  return {};
}

void kill_and_reap(process::Child& child) {
  if (!child.try_wait()) child.kill(SIGKILL);
  child.wait();
}

}  // namespace

Result<StartSessionRequest> parse_start_session_request(const Json& value) {
  auto f = TRY(decode_record(value, "StartSessionRequest", kRequestFields));
  return StartSessionRequest{f.text("cwd"),          f.opt_text("binary"),      f.opt_text("resumeSessionFile"),
                             f.opt_text("forkSessionFile"), f.opt_text("forkEntryId"), f.opt_text("requestId")};
}

Result<std::any> decode_start_session_request(const Json& value) {
  return std::any(TRY(parse_start_session_request(value)));
}

Result<std::vector<std::string>> build_vund_args(const StartSessionRequest& request, const std::string& cwd,
                                                 const std::string& goal_extension,
                                                 const std::optional<std::string>& rtk_extension) {
  std::vector<std::string> args = {"--mode", "rpc-ui", "--extension", text::trim(goal_extension)};
  if (rtk_extension) {
    args.emplace_back("--extension");
    args.push_back(text::trim(*rtk_extension));
  }
  auto session_file = [&](const std::optional<std::string>& file, const char* flag) -> Status {
    std::error_code ec;
    if (!stdfs::is_regular_file(stdfs::path(*file), ec)) return fail(std::string(kSessionFileGone));
    args.emplace_back(flag);
    args.push_back(text::trim(*file));
    return {};
  };
  if (!is_blank(request.resume_session_file)) {
    TRYV(session_file(request.resume_session_file, "--resume"));
  } else if (!is_blank(request.fork_session_file)) {
    TRYV(session_file(request.fork_session_file, "--fork"));
  }
  args.emplace_back("--cwd");
  args.push_back(text::trim(cwd));
  return args;
}

Result<uint64_t> start_vund_session_blocking(const AppHandle& app, std::shared_ptr<VundProcessInner> inner,
                                             StartSessionRequest request, const runtime_startup::StartupLease& lease) {
  // Project folder P and its text C.
  const std::string trimmed_cwd = text::trim(request.cwd);
  std::error_code ec;
  if (trimmed_cwd.empty() || !stdfs::is_directory(stdfs::path(trimmed_cwd), ec)) {
    return fail(std::string(kNoProjectFolder));
  }
  const stdfs::path project = stdfs::canonical(stdfs::path(trimmed_cwd), ec);
  if (ec) return fail("não foi possível abrir a pasta do projeto: " + process::os_error_text(ec.value()));
  const std::string cwd_text = text::trim(display(project));

  const ResolvedBinary binary = TRY(resolve_binary(request.binary));

  const stdfs::path goal = TRY(materialize_goal_extension(app));
  const stdfs::path extensions = goal.parent_path();
  if (extensions.empty()) return fail("não foi possível localizar a pasta das extensões.");
  const stdfs::path permissions_extension = TRY(materialize_permissions_modules(extensions));

  // The policy is looked up for the same folder the agent runs in.
  const stdfs::path data = TRY(app.paths().data());
  const stdfs::path policy = TRY(permissions::policy_file(data, project));

  std::optional<std::string> rtk_version = detect_rtk_version();
  std::optional<std::string> rtk_extension;
  if (rtk_version) {
    if (auto written = materialize_rtk_modules(extensions)) {
      rtk_extension = display(*written);
    } else {
      rtk_version.reset();
    }
  }

  ForkCopy fork_copy;
  std::optional<stdfs::path> fork_file;
  if (request.fork_entry_id && request.fork_session_file && !is_blank(request.fork_entry_id)) {
    fork_file = TRY(prepare_fork_source(*request.fork_session_file, *request.fork_entry_id));
    fork_copy.set(*fork_file);
    request.fork_session_file = display(*fork_file);
  }

  std::vector<std::string> args = TRY(build_vund_args(request, cwd_text, display(goal), rtk_extension));
  args.insert(args.begin() + 4, {"--extension", normalize_vund_path(display(permissions_extension))});

  TRYV(check_lease(*inner, lease.id));

  const uint64_t generation = inner->next_generation.fetch_add(1) + 1;
  emit_status(app, VundStatus{"starting", std::nullopt, cwd_text, rtk_version, generation});

  process::SpawnOptions spawn;
  spawn.argv.push_back(program_path(binary.binary));
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.cwd = project;
  spawn.env = {{"TARVO_PERMISSIONS_FILE", policy.string()},
               {"ZEVO_RPC_EMIT_TITLE", "1"},
               {"ZEVO_NO_PTY", "1"},
               {"ZEVO_NOTIFICATIONS", "off"}};
  spawn.stdin_mode = process::Stdio::pipe;
  spawn.stdout_mode = process::Stdio::pipe;
  spawn.stderr_mode = process::Stdio::pipe;
  auto child = process::Child::spawn(spawn);
  if (!child) return fail("não foi possível iniciar o Vund em modo RPC: " + child.error());

  // From here on every failure kills and reaps the agent.
  process::Fd input = child->take_stdin();
  process::Fd output = child->take_stdout();
  process::Fd errors = child->take_stderr();
  const char* missing = !input ? "o processo Vund não abriu stdin"
                        : !output ? "o processo Vund não abriu stdout"
                        : !errors ? "o processo Vund não abriu stderr"
                                  : nullptr;
  if (missing) {
    kill_and_reap(*child);
    return fail(missing);
  }

  auto flags = std::make_shared<SessionFlags>();
  {
    auto sessions = inner->sessions->lock();
    if (sessions.poisoned()) {
      kill_and_reap(*child);
      return fail(std::string(kSessionsUnavailable));
    }
    auto startup = inner->startup->lock();
    if (startup.poisoned()) {
      kill_and_reap(*child);
      return fail(std::string(kStartupUnavailable));
    }
    if (!startup->is_current(lease.id)) {
      startup.unlock();
      sessions.unlock();
      kill_and_reap(*child);
      return fail(std::string(kStartCancelled));
    }
    auto session = std::make_unique<VundSession>();
    session->binary = binary.binary;
    session->fork_file = fork_copy.release();
    session->request_id = lease.request_id;
    session->lease_id = lease.id;
    if (request.resume_session_file) session->session_file = session_file_key(*request.resume_session_file);
    session->stdin_pipe = std::make_shared<StdinPipe>(std::in_place, std::move(input));
    session->flags = flags;
    session->child.emplace(std::move(*child));
    (*sessions)[generation] = std::move(session);
  }

  AgentContext agent{app, flags, inner->sessions, inner->startup, cwd_text, rtk_version, generation, lease.id};
  start_agent_threads(agent, std::move(output), std::move(errors), inner->startup_timeout);
  return generation;
}

Result<uint64_t> start_vund_session(const AppHandle& app, VundProcessState& state, const StartSessionRequest& request) {
  std::shared_ptr<VundProcessInner> inner = state.inner;
  runtime_startup::StartupLease lease;
  {
    auto held = inner->startup->lock();
    if (held.poisoned()) return fail(std::string(kStartupUnavailable));
    lease = TRY(held->begin(request.request_id));
  }
  auto started = background::run([app, inner, request, lease]() -> Result<uint64_t> {
    return start_vund_session_blocking(app, inner, request, lease);
  });
  if (!started) {
    // No routine looks at the lease of a failed start again.
    auto held = inner->startup->lock();
    if (!held.poisoned()) held->finish(lease.id);
  }
  return started;
}

}  // namespace tarvo::vund::session
