/*
 * Gives each test a private folder and environment, and the means to watch other processes and
 * threads. SetUp changes variables through set_env, which logs the previous values in saved_env_;
 * TearDown plays that log backwards and then deletes root_. The process helpers read /proc, and
 * eventually polls them where there is nothing to wait on. dispatch_and_wait and EventRecorder
 * instead take results from other threads under a mutex and wake the waiter through a condition
 * variable.
 */
#include "testlib/test_env.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "support/proc_stat.h"

namespace tarvo::testing {

stdfs::path source_dir() { return TARVO_SOURCE_DIR; }
stdfs::path binary_dir() { return TARVO_BINARY_DIR; }
stdfs::path fixtures_dir() { return TARVO_FIXTURES_DIR; }
stdfs::path fixture_bin() { return fixtures_dir() / "bin"; }
stdfs::path invoke_binary() { return TARVO_INVOKE_EXE; }
std::string python3() { return stdfs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool process_gone(pid_t pid) {
  const auto stat = read_proc_stat(pid);
  return !stat || stat->state == 'Z';
}

pid_t parent_of(pid_t pid) {
  const auto stat = read_proc_stat(pid);
  return stat ? stat->parent : 0;
}

// Entries of /proc that are not all digits are skipped before std::stoi sees them. A process can
// end between the listing and the read, which leaves stat empty and passes it over. If /proc
// cannot be opened the loop has no entries and the result is empty.
std::vector<pid_t> keepers_of(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = read_proc_stat(std::stoi(name));
    if (stat && stat->name == "tarvo-keeper" && stat->parent == parent) found.push_back(std::stoi(name));
  }
  return found;
}

pid_t keeper_of(pid_t parent) {
  const auto found = keepers_of(parent);
  return found.empty() ? 0 : found.front();
}

void backdate(const stdfs::path& path, std::chrono::seconds ago) {
  // The first entry is the access time and the second the modification time; both move back.
  const struct timespec then[2] = {{::time(nullptr) - ago.count(), 0}, {::time(nullptr) - ago.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), then, AT_SYMLINK_NOFOLLOW), 0) << path;
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so even a zero timeout tries once, and a last try follows the
    // final sleep.
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool with_growing_limit(std::chrono::milliseconds first, const std::function<bool(std::chrono::milliseconds)>& attempt) {
  // With first = 200 ms the attempts get 200, 800 and 3200 ms.
  for (const int factor : {1, 4, 16}) {
    if (attempt(first * factor)) return true;
  }
  return false;
}

std::vector<pid_t> pids_in(const stdfs::path& path) {
  std::ifstream in(path);
  std::vector<pid_t> pids;
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

std::optional<Answer> dispatch_and_wait(const Registry& registry, std::string_view name, Json args,
                                        const AppHandle& app, std::chrono::milliseconds timeout) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Answer> answer;
    int answers = 0;
  };
  // Shared with the responder: a late answer after a time-out must not
  // write into a finished frame.
  auto slot = std::make_shared<Slot>();
  // The mutex is not held during dispatch, because a quick command answers on this very thread and
  // would otherwise block on its own caller.
  const bool handled = registry.dispatch(name, Body{std::move(args), false}, app, [slot](Answer a) {
    std::lock_guard lock(slot->mutex);
    slot->answer = std::move(a);
    ++slot->answers;
    slot->cv.notify_all();
  });
  if (!handled) return std::nullopt;
  std::unique_lock lock(slot->mutex);
  // The predicate is checked before sleeping, so an answer that came during dispatch is not
  // missed.
  slot->cv.wait_for(lock, timeout, [&] { return slot->answer.has_value(); });
  EXPECT_LE(slot->answers, 1) << name << " answered twice";
  return slot->answer;
}

Registry registry_of(std::span<const Command> commands) {
  auto registry = Registry::create_subset(commands);
  if (!registry) {
    ADD_FAILURE() << registry.error();
    // ADD_FAILURE only records the failure, and there is no registry to return, so the program
    // ends here.
    std::abort();
  }
  return std::move(*registry);
}

std::shared_ptr<AppContext> test_context(EventRecorder* recorder) {
  auto context = std::make_shared<AppContext>();
  context->paths = resolve_app_paths();
  if (recorder) context->sink = recorder->sink();
  return context;
}

bool gone_soon(pid_t pid, std::chrono::milliseconds patience) {
  return eventually([pid] { return process_gone(pid); }, patience);
}

PipeFeed::PipeFeed(std::string bytes) : bytes_(std::move(bytes)) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  read_fd_ = fds[0];
  // A pipe holds a limited number of bytes, so writing a long text from the constructor would
  // block before anyone could read. The thread reads bytes_ through this, so the object has to
  // stay in place until the join.
  writer_ = std::thread([this, fd = fds[1]] {
    size_t done = 0;
    while (done < bytes_.size()) {
      const ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
      if (n <= 0) break;
      // A write may take only part of the bytes; the next one goes on from done.
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
}

PipeFeed::~PipeFeed() {
  ::close(read_fd_);  // unblocks a writer whose reader stopped early (EPIPE)
  // Joining comes after the close: the other way round, a writer blocked on a full pipe would
  // never end.
  writer_.join();
}

// Walks up from $PWD to the root. With `nodejs path:./vm` in /a and a start in /a/b, `node`
// becomes /a/./vm/bin/node. The test for / comes before dirname, which gives / for / and would
// loop forever.
std::string version_shim(const stdfs::path& installs) {
  return "#!/bin/sh\ndir=$PWD\nwhile :; do\n"
         "  v=$(sed -n 's/^nodejs path:\\(.*\\)$/\\1/p' \"$dir/.tool-versions\" 2>/dev/null)\n"
         "  if [ -n \"$v\" ]; then case $v in /*) ;; *) v=$dir/$v;; esac; exec \"$v/bin/$(basename \"$0\")\" \"$@\"; fi\n"
         "  [ \"$dir\" = / ] && break\n  dir=$(dirname \"$dir\")\ndone\n"
         "exec '" + installs.string() + "'/\"$(basename \"$0\")\" \"$@\"\n";
}

void TempEnvTest::SetUp() {
  const char* base = getenv("TARVO_TEST_TMP");
  stdfs::path parent = base ? base : stdfs::temp_directory_path();
  std::string tmpl = (parent / "tarvo-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside tmpl itself, so tmpl then holds the real name.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  // Links in the temporary path are resolved, so that paths built from root_ compare equal to the
  // working folder a child reports.
  root_ = stdfs::canonical(tmpl);
  for (auto sub : {"home", "data", "tmp", "project", "xdg-config", "xdg-data", "xdg-cache", "xdg-state"}) {
    stdfs::create_directories(root_ / sub);
  }
  set_env("HOME", home().string());
  set_env("XDG_CONFIG_HOME", (root_ / "xdg-config").string());
  set_env("XDG_DATA_HOME", (root_ / "xdg-data").string());
  set_env("XDG_CACHE_HOME", (root_ / "xdg-cache").string());
  set_env("XDG_STATE_HOME", (root_ / "xdg-state").string());
  set_env("VUND_STUDIO_DATA_DIR", data_dir().string());
  set_env("TMPDIR", tmp().string());
  const char* path = getenv("PATH");
  set_env("PATH", path ? path : "/usr/bin:/bin");
}

void TempEnvTest::TearDown() {
  // Newest first, because a variable set twice has two entries. PATH going from A to B to C logs
  // A, then B; undoing B and then A ends at A.
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
  saved_env_.clear();
  std::error_code ec;
  // Read after the restore, so the value is the one from outside the test.
  if (!getenv("TARVO_KEEP_TEST_DIRS")) {
    // Make everything removable first (tests may create read-only files).
    for (auto it = stdfs::recursive_directory_iterator(root_, stdfs::directory_options::skip_permission_denied, ec);
         it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
      // Changing permissions follows links, so a link is skipped to leave its target alone. A
      // folder gets its rights back before the iterator steps into it.
      if (!it->is_symlink(ec)) stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    }
    stdfs::remove_all(root_, ec);
  }
}

void TempEnvTest::set_env(const std::string& name, const std::string& value) {
  const char* old = getenv(name.c_str());
  saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  setenv(name.c_str(), value.c_str(), 1);
}

void TempEnvTest::prepend_path(const stdfs::path& dir) {
  const char* path = getenv("PATH");
  set_env("PATH", dir.string() + ":" + (path ? path : ""));
}

void TempEnvTest::set_path(const std::string& value) { set_env("PATH", value); }

void TempEnvTest::write_file(const stdfs::path& path, const std::string& body) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << body;
}

void TempEnvTest::write_script(const stdfs::path& path, const std::string& body) {
  write_file(path, body);
  chmod(path.c_str(), 0755);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string TempEnvTest::read_file(const stdfs::path& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The sink keeps a plain pointer to this recorder, which must outlive whatever holds the sink. The
// lock is let go before the notify, so a woken waiter can take it at once.
EventSink EventRecorder::sink() {
  return [this](std::string_view event, const Json& payload) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(RecordedEvent{std::string(event), payload});
    }
    cv_.notify_all();
  };
}

std::vector<RecordedEvent> EventRecorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> EventRecorder::named(const std::string& event) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_) {
    if (e.event == event) out.push_back(e);
  }
  return out;
}

// pred runs with mutex_ held: it must look only at the list it is given, since calling events() or
// named() from it would deadlock.
bool EventRecorder::wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return pred(events_); });
}

void EventRecorder::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace tarvo::testing
