#include "checkpoints/git_runner.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <future>
#include <thread>

#include "checkpoints/messages.h"
#include "support/text.h"

namespace tarvo::checkpoints {

namespace {

// What a reader thread hands back: the bytes, or the read error's text.
using ReadOutcome = Result<std::string>;

ReadOutcome read_to_end(process::Fd fd) {
  std::string bytes;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      return fail(process::os_error_text(errno));
    }
  }
}

std::future<ReadOutcome> start_reader(process::Fd fd) {
  return std::async(std::launch::async, [fd = std::move(fd)]() mutable { return read_to_end(std::move(fd)); });
}

// Joins a reader; a thread that ended by a fault reads as "Falha ao ler o git.".
ReadOutcome join_reader(std::future<ReadOutcome>& reader) {
  try {
    return reader.get();
  } catch (...) {
    return fail(std::string(kGitReadFailed));
  }
}

bool past(const Deadline& deadline) { return std::chrono::steady_clock::now() >= deadline; }

}  // namespace

Result<CommandResult> git_output(process::SpawnOptions command, std::optional<Deadline> deadline) {
  if (deadline && past(*deadline)) return fail(std::string(kDeadlineExceeded));
  command.stdin_mode = process::Stdio::null;
  command.stdout_mode = process::Stdio::pipe;
  command.stderr_mode = process::Stdio::pipe;
  command.new_process_group = deadline.has_value();
  auto child = TRY(process::Child::spawn(command));

  auto out_reader = start_reader(child.take_stdout());
  auto err_reader = start_reader(child.take_stderr());

  std::optional<std::string> pending;
  process::ExitStatus status;
  if (deadline) {
    for (;;) {
      // The exit check comes first, so an exit seen late still counts.
      if (auto done = child.try_wait()) {
        status = *done;
        break;
      }
      if (past(*deadline)) {
        child.kill_group(SIGKILL);
        child.wait();
        pending = std::string(kDeadlineExceeded);
        break;
      }
      std::this_thread::sleep_for(kGitPollInterval);
    }
  } else {
    status = child.wait();
  }

  auto out = join_reader(out_reader);
  auto err = join_reader(err_reader);
  if (!out) return fail(out.error());
  if (!err) return fail(err.error());
  if (pending) return fail(*pending);
  return CommandResult{status, std::move(*out), std::move(*err)};
}

Result<std::string> run_git_bytes(const GitRepo& repo, const std::vector<std::string>& args) {
  process::SpawnOptions command;
  command.argv = {"git", "--git-dir", repo.git_dir.string(), "--work-tree", repo.work_tree.string()};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.cwd = repo.work_tree;
  const std::string name(kIdentityName);
  const std::string email(kIdentityEmail);
  command.env = {{"GIT_AUTHOR_NAME", name},    {"GIT_AUTHOR_EMAIL", email},   {"GIT_COMMITTER_NAME", name},
                 {"GIT_COMMITTER_EMAIL", email}, {"GIT_TERMINAL_PROMPT", "0"}};

  auto result = git_output(std::move(command), repo.deadline);
  if (!result) {
    // A git killed at the deadline leaves its lock behind; the next capture
    // must not find the index locked.
    if (repo.deadline && past(*repo.deadline)) {
      std::error_code ignored;
      std::filesystem::remove(repo.git_dir / "index.lock", ignored);
    }
    return fail(std::string(kGitCannotRun) + result.error());
  }
  if (!result->status.success()) {
    const std::string first = args.empty() ? std::string() : args.front();
    return fail("git " + first + " falhou: " + text::trim(text::lossy_utf8(result->err)));
  }
  return std::move(result->out);
}

Result<std::string> run_git(const GitRepo& repo, const std::vector<std::string>& args) {
  return text::lossy_utf8(TRY(run_git_bytes(repo, args)));
}

Status plain_git(const std::vector<std::string>& args, std::optional<Deadline> deadline) {
  process::SpawnOptions command;
  command.argv = {"git"};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  auto result = git_output(std::move(command), deadline);
  if (!result) return fail(std::string(kGitCannotRun) + result.error());
  if (!result->status.success()) return fail(std::string(kRepositorySetupFailed));
  return {};
}

}  // namespace tarvo::checkpoints
