#include "vund/session/start.h"

#include <filesystem>

#include "background/background.h"
#include "permissions/policy_file.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/project_folder.h"
#include "support/os_error.h"
#include "support/process.h"
#include "support/text.h"
#include "vund/agent_command.h"
#include "vund/binary.h"
#include "vund/extensions.h"
#include "vund/rtk.h"
#include "vund/session/fork.h"
#include "vund/session/relay.h"
#include "vund/session/status.h"

namespace tarvo::vund::session {

namespace stdfs = std::filesystem;

namespace {

// The words build_vund_args begins with ("--mode", "rpc-ui", "--extension",
// <goal>): the permission extension goes right after the goal's, before the
// RTK one.
constexpr std::ptrdiff_t kAfterGoalExtension = 4;

bool is_blank(const std::optional<std::string>& value) { return !value || text::is_blank(*value); }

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

Status check_lease(VundProcessInner& inner, uint64_t lease_id) {
  auto held = inner.startup->lock();
  if (held.poisoned()) return fail(kStartupUnavailable);
  if (!held->is_current(lease_id)) return fail(kStartSuperseded);
  return {};
}

}  // namespace

Result<std::vector<std::string>> build_vund_args(const StartSessionRequest& request, const std::string& cwd,
                                                 const std::string& goal_extension,
                                                 const std::optional<std::string>& rtk_extension) {
  std::vector<std::string> args = {"--mode", "rpc-ui", "--extension", text::trim(goal_extension)};
  if (rtk_extension) {
    args.emplace_back("--extension");
    args.push_back(text::trim(*rtk_extension));
  }
  auto session_file = [&](const std::optional<std::string>& file, const char* flag) -> Status {
    if (!fs::is_file(*file, fs::Links::follow)) return fail(kSessionFileGone);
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

namespace {

// The project folder the agent runs in, and its text as the agent is told.
struct ProjectFolder {
  stdfs::path path;
  std::string text;
};

Result<ProjectFolder> resolve_project(const std::string& cwd) {
  const stdfs::path project = TRY(fs::project_folder(cwd, {.empty = kNoProjectFolder,
                                                           .missing = kNoProjectFolder,
                                                           .not_a_folder = kNoProjectFolder,
                                                           .unresolved = "não foi possível abrir a pasta do projeto: "}));
  return ProjectFolder{project, text::trim(display(project))};
}

// The extension modules every chat agent loads, written out before the start.
struct Modules {
  stdfs::path goal;
  stdfs::path permissions;
  stdfs::path policy;  // the project's permission policy file
  std::optional<std::string> rtk_version;
  std::optional<std::string> rtk_extension;
};

Result<Modules> write_modules(const AppHandle& app, const stdfs::path& project) {
  Modules m;
  m.goal = TRY(materialize_goal_extension(app));
  const stdfs::path extensions = m.goal.parent_path();
  if (extensions.empty()) return fail("não foi possível localizar a pasta das extensões.");
  m.permissions = TRY(materialize_permissions_modules(extensions));
  // The policy is looked up for the same folder the agent runs in.
  m.policy = TRY(permissions::policy_file(TRY(app.paths().data()), project));
  m.rtk_version = detect_rtk_version();
  if (m.rtk_version) {
    // Without its module RTK is not announced to the agent at all.
    if (auto written = materialize_rtk_modules(extensions)) {
      m.rtk_extension = display(*written);
    } else {
      m.rtk_version.reset();
    }
  }
  return m;
}

// A fork starts from a private copy of the session file cut at the entry.
Status prepare_fork(StartSessionRequest& request, ForkCopy& copy) {
  if (!request.fork_entry_id || !request.fork_session_file || is_blank(request.fork_entry_id)) return {};
  const stdfs::path file = TRY(prepare_fork_source(*request.fork_session_file, *request.fork_entry_id));
  copy.set(file);
  request.fork_session_file = display(file);
  return {};
}

Result<background::LongChild> spawn_agent(const std::string& binary, const std::vector<std::string>& args, const stdfs::path& cwd,
                            const stdfs::path& policy) {
  process::SpawnOptions spawn;
  spawn.argv = TRY(agent_command(binary));
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.cwd = cwd;
  // The agent searches its path from the project: a relative entry there
  // would find the project's namesake of its interpreter or of a tool. The
  // user's own path, as given, goes along for what the user runs through
  // the agent (the goal's validators), as in the user's terminal; an unset
  // one stays unset there too.
  spawn.env = {{"PATH", process::anchored_search_path()},
               {"TARVO_USER_PATH", env::value_even_empty("PATH")},
               {"TARVO_PERMISSIONS_FILE", policy.string()},
               {"ZEVO_RPC_EMIT_TITLE", "1"},
               {"ZEVO_NO_PTY", "1"},
               {"ZEVO_NOTIFICATIONS", "off"}};
  return TRY_CONTEXT(background::LongChild::spawn(spawn), "não foi possível iniciar o Vund em modo RPC: ");
}

// Registers the agent under its generation, unless the start was cancelled
// or superseded meanwhile; from the spawn until here every failure kills and
// reaps the agent.
Status register_session(VundProcessInner& inner, uint64_t generation, background::LongChild& agent,
                        std::shared_ptr<SessionFlags> flags, const std::string& binary,
                        const StartSessionRequest& request, const runtime_startup::StartupLease& lease,
                        ForkCopy& fork_copy) {
  auto sessions = inner.sessions->lock();
  if (sessions.poisoned()) {
    agent.stop();
    return fail(kSessionsUnavailable);
  }
  auto startup = inner.startup->lock();
  if (startup.poisoned()) {
    agent.stop();
    return fail(kStartupUnavailable);
  }
  if (!startup->is_current(lease.id)) {
    startup.unlock();
    sessions.unlock();
    agent.stop();
    return fail(kStartCancelled);
  }
  auto session = std::make_unique<VundSession>();
  session->binary = binary;
  session->fork_file = fork_copy.release();
  session->request_id = lease.request_id;
  session->lease_id = lease.id;
  if (request.resume_session_file) session->session_file = session_file_key(*request.resume_session_file);
  session->stdin_pipe = agent.input();
  session->flags = std::move(flags);
  session->child.emplace(std::move(agent));
  (*sessions)[generation] = std::move(session);
  return {};
}

// An agent whose output cannot be read is of no use: it is retired at once,
// as the watchdog would, with the reason in its status.
void retire_unread(const AgentContext& agent, const std::string& why) {
  std::unique_ptr<VundSession> session;
  {
    auto held = agent.sessions->lock();
    if (!held.poisoned()) {
      if (auto it = held->find(agent.generation); it != held->end()) {
        session = std::move(it->second);
        held->erase(it);
        agent.flags->clear_alive();
      }
    }
  }
  (void)stop_locked(session);
  {
    auto held = agent.startup->lock();
    if (!held.poisoned()) held->finish(agent.lease_id);
  }
  emit_status(agent.app, VundStatus{"error", why, agent.cwd, agent.rtk_version, agent.generation});
}

}  // namespace

Result<uint64_t> start_vund_session_blocking(const AppHandle& app, std::shared_ptr<VundProcessInner> inner,
                                             StartSessionRequest request, const runtime_startup::StartupLease& lease) {
  const ProjectFolder project = TRY(resolve_project(request.cwd));
  const ResolvedBinary binary = TRY(resolve_binary(request.binary));
  const Modules modules = TRY(write_modules(app, project.path));
  ForkCopy fork_copy;
  TRYV(prepare_fork(request, fork_copy));

  std::vector<std::string> args =
      TRY(build_vund_args(request, project.text, display(modules.goal), modules.rtk_extension));
  args.insert(args.begin() + kAfterGoalExtension, {"--extension", normalize_vund_path(display(modules.permissions))});
  TRYV(check_lease(*inner, lease.id));

  const uint64_t generation = inner->next_generation.fetch_add(1) + 1;
  emit_status(app, VundStatus{"starting", std::nullopt, project.text, modules.rtk_version, generation});
  background::LongChild agent = TRY(spawn_agent(binary.binary, args, project.path, modules.policy));
  auto flags = std::make_shared<SessionFlags>();
  TRYV(register_session(*inner, generation, agent, flags, binary.binary, request, lease, fork_copy));

  AgentContext context{app,        flags,   inner->sessions, inner->startup, project.text, modules.rtk_version,
                       generation, lease.id};
  auto threads = start_agent_threads(context, inner->startup_timeout);
  if (!threads) {
    const std::string why = std::string(kUnreadAgent) + threads.error();
    retire_unread(context, why);
    return fail(why);
  }
  return generation;
}

Result<uint64_t> start_vund_session(const AppHandle& app, VundProcessState& state, const StartSessionRequest& request,
                                    const background::Executor& executor) {
  std::shared_ptr<VundProcessInner> inner = state.inner;
  runtime_startup::StartupLease lease;
  {
    auto held = inner->startup->lock();
    if (held.poisoned()) return fail(kStartupUnavailable);
    // Under the lock the reload revokes every lease with, after it moved
    // the page on: either this lease is revoked or the page is seen gone.
    if (app.page_gone()) return fail(kStartCancelled);
    lease = TRY(held->begin(request.request_id));
  }
  auto started = executor.run([app, inner, request, lease]() -> Result<uint64_t> {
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
