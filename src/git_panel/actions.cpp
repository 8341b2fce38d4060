#include "git_panel/actions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "git_panel/checks.h"
#include "git_panel/readers.h"
#include "git_panel/runner.h"
#include "git_panel/staging.h"
#include "git_panel/status.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::git_panel {

namespace {

namespace stdfs = std::filesystem;

using Action = Result<GitAnswer> (*)(const GitActionRequest& request, const stdfs::path& repo);

Result<std::vector<std::string>> request_paths(const GitActionRequest& request) {
  return safe_paths(request.paths.value_or(std::vector<std::string>{}));
}

Result<GitAnswer> status(const GitActionRequest&, const stdfs::path& repo) {
  const auto output = TRY(git(repo, {"status", "--porcelain=v1", "-z", "-b", "--untracked-files=all"}));
  return GitStatusAnswer{.status = parse_status(output), .is_repository = true, .root = repo.native()};
}

Result<GitAnswer> stage(const GitActionRequest& request, const stdfs::path& repo) {
  const auto paths = TRY(request_paths(request));
  TRYV(stage_paths(repo, paths));
  return GitAnswer{};
}

Result<GitAnswer> unstage(const GitActionRequest& request, const stdfs::path& repo) {
  const auto paths = TRY(request_paths(request));
  TRYV(unstage_paths(repo, paths));
  return GitAnswer{};
}

Result<GitAnswer> discard(const GitActionRequest& request, const stdfs::path& repo) {
  const auto paths = TRY(request_paths(request));
  TRYV(discard_paths(repo, paths));
  return GitAnswer{};
}

Result<GitAnswer> commit(const GitActionRequest& request, const stdfs::path& repo) {
  const std::string message = text::trim(request.message.value_or(""));
  if (message.empty()) return fail("Escreva a mensagem do commit.");
  TRYV(git(repo, {"commit", "-q", "-m", message}, git::Access::writes));
  const auto sha = TRY(git(repo, {"rev-parse", "HEAD"}));
  return GitCommit{.sha = text::trim(sha)};
}

Result<GitAnswer> switch_branch(const GitActionRequest& request, const stdfs::path& repo) {
  const std::string branch = text::trim(request.branch.value_or(""));
  if (!valid_branch(branch)) return fail("Nome de branch inválido.");
  if (request.create) {
    TRYV(git(repo, {"switch", "-c", branch}, git::Access::writes));
  } else {
    TRYV(git(repo, {"switch", branch}, git::Access::writes));
  }
  return GitSwitch{.current = branch};
}

Result<GitAnswer> branches(const GitActionRequest&, const stdfs::path& repo) {
  // A detached HEAD has no symbolic ref: no current branch, not a failure.
  const auto head = git(repo, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  const auto refs = TRY(git(repo, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}));
  GitBranches out{.branches = read_branch_list(refs), .current = {}};
  if (head) out.current = read_current_branch(*head);
  return out;
}

Result<GitAnswer> history(const GitActionRequest& request, const stdfs::path& repo) {
  const uint32_t count = std::clamp<uint32_t>(request.limit.value_or(kDefaultLogLimit), 1, kMaxLogLimit);
  std::string count_arg = "-";
  count_arg += std::to_string(count);
  const auto output = git(repo, {"log", count_arg, "-z", std::string(kLogFormat)});
  // A repository without commits has no log; a log too large to read whole
  // says so rather than passing for an empty one.
  if (!output) {
    if (output.error() == output_too_large_text("log")) return fail(output.error());
    return GitLog{};
  }
  return read_log(*output);
}

Result<GitAnswer> show(const GitActionRequest& request, const stdfs::path& repo) {
  const auto normalised = TRY(safe_paths({request.path.value_or("")}));
  const std::string& path = normalised.front();
  const std::string revision = request.ref.value_or("HEAD");
  // An object name that begins with '-' would reach git as an option, and
  // one holding a NUL would reach it cut short; no revision is spelled
  // either way, so such a name names nothing.
  if (revision.starts_with("-") || revision.find('\0') != std::string::npos) {
    return GitShow{.path = path};
  }
  const std::string object = revision + ":" + path;

  const auto size_text = git(repo, {"cat-file", "-s", object});
  if (!size_text) return GitShow{.path = path};
  const auto size = read_object_size(*size_text);
  if (!size || *size > kMaxShowBytes) return GitShow{.exists = true, .path = path, .too_large = true};
  auto content = TRY(git_bytes(repo, {"cat-file", "blob", object}));
  const bool binary = std::string_view(content).substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos;
  if (binary) return GitShow{.binary = true, .exists = true, .path = path};
  return GitShow{.exists = true, .path = path, .text = text::lossy_utf8(content)};
}

struct ActionRow {
  std::string_view name;
  Action run;
};

// git syncs none of what init writes: the repository, and its name in the
// folder that holds it, are made durable before init is answered as made.
Status sync_new_repository(const stdfs::path& root) {
  constexpr std::string_view kNotSynced = "O repositório foi criado, mas não pôde ser gravado no disco: ";
  const auto git_dir = fs::canonicalize(root / ".git");
  if (!git_dir) return fail(std::string(kNotSynced) + git_dir.error());
  const Fd parent(::open(git_dir->parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return fail(std::string(kNotSynced) + os_error(errno));
  if (const int err = fs::sync_tree_at(parent.get(), git_dir->filename().c_str())) {
    return fail(std::string(kNotSynced) + os_error(err));
  }
  return fs::fsync_dir(git_dir->parent_path());
}

// git init lays a repository out in whatever `.git` leads to, and makes a
// missing target: a link there that leads out of the project (or dangles)
// is refused before git runs.
Result<GitAnswer> init(const std::string& project) {
  const auto root = fs::canonicalize(project);
  if (!root) return fail("A pasta do projeto não existe.");
  if (fs::leaves_folder(*root / ".git", *root)) {
    return fail("A pasta .git do projeto aponta para fora do projeto; o repositório não foi criado.");
  }
  TRYV(git(project, {"init", "-q"}, git::Access::writes));
  TRYV(sync_new_repository(*root));
  return GitInit{.root = project};
}

constexpr ActionRow kActions[] = {
    {"status", status},        {"stage", stage},       {"unstage", unstage}, {"discard", discard}, {"commit", commit},
    {"switch", switch_branch}, {"branches", branches}, {"log", history},     {"show", show},
};

}  // namespace

Result<GitAnswer> git_action_in(const GitActionRequest& request) {
  const std::string& project = request.project_path;
  if (!project.starts_with("/") || !fs::is_dir(project, fs::Links::follow)) return fail("A pasta do projeto não existe.");
  const auto* row = std::find_if(std::begin(kActions), std::end(kActions),
                                 [&](const ActionRow& r) { return r.name == request.action; });
  if (request.action != "init" && row == std::end(kActions)) {
    return fail("Ação Git desconhecida: " + request.action);
  }

  if (request.action == "init") return init(project);

  auto top = git_bytes(project, {"rev-parse", "--show-toplevel"});
  if (!top) {
    if (request.action == "status") return GitStatusAnswer{};
    return fail(std::move(top).error());
  }
  // The path as git prints it, only its line's end taken off: a folder's
  // name may end in white space, and trimmed it would name another folder.
  if (top->ends_with('\n')) top->pop_back();
  const stdfs::path repo = *top;
  return row->run(request, repo);
}

}  // namespace tarvo::git_panel
