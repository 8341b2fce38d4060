// Test support shared by every suite.
//
// TempEnvTest gives each test its own folder and points HOME, XDG_*,
// TMPDIR and VUND_STUDIO_DATA_DIR inside it, so nothing touches the real
// home folder. EventRecorder collects emitted events for assertions.
//
//   class CatalogTest : public tarvo::testing::TempEnvTest {};
//   TEST_F(CatalogTest, Opens) { auto dir = data_dir(); ... }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "registry/app.h"
#include "registry/registry.h"

namespace tarvo::testing {

namespace stdfs = std::filesystem;

// The source tree and this build's folder.
stdfs::path source_dir();
stdfs::path binary_dir();
// tests/fixtures in the source tree.
stdfs::path fixtures_dir();
// tests/fixtures/bin: the fake outside tools.
stdfs::path fixture_bin();
// The tarvo-invoke that tests start (the build's own unless the build names
// another).
stdfs::path invoke_binary();
// The system's Python interpreter when there is one: a version manager's
// shim found on PATH costs seconds per start on a busy machine.
std::string python3();

// True when /proc no longer lists `pid`, or lists it as a zombie waiting
// to be reaped.
bool process_gone(pid_t pid);
// The parent of `pid` as /proc tells it; 0 when it cannot be read.
pid_t parent_of(pid_t pid);
// The keepers (support/child_keeper.h) that process `parent` started; a
// keeper killed by hand is replaced by a new one.
std::vector<pid_t> keepers_of(pid_t parent);
// The first of keepers_of(parent); 0 when it has none.
pid_t keeper_of(pid_t parent);
// process_gone within `patience`: a process sent SIGKILL ends only when it is
// next scheduled, which a busy machine may put off for a while.
bool gone_soon(pid_t pid, std::chrono::milliseconds patience = std::chrono::seconds(20));

// Sets the last change of `path` (a link itself, not its target) `ago`
// back: a file that stands for one left long before, without waiting.
void backdate(const stdfs::path& path, std::chrono::seconds ago = std::chrono::seconds(60));

// Polls `pred` every 10 ms until it holds or `timeout` passes; true when it
// held. For waits on another process or thread that has no event to wait on.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// For a child that must record itself before a short limit ends it, which
// a loaded machine may reach first: runs `attempt` with `first`, then 4 and
// 16 times it, until it answers that the child was seen; true when it was.
bool with_growing_limit(std::chrono::milliseconds first, const std::function<bool(std::chrono::milliseconds)>& attempt);

// The pids a fake wrote into `path`, apart by white space; none when the file
// is absent or holds none yet.
std::vector<pid_t> pids_in(const stdfs::path& path);

// Dispatches one call as the window does (quick on this thread, every other
// class on a task) and waits for its one answer; nullopt when the name is
// not handled or no answer came within `timeout`.
std::optional<Answer> dispatch_and_wait(const Registry& registry, std::string_view name, Json args,
                                        const AppHandle& app,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A registry over `commands`, failing the test when a declaration disagrees
// with the command manifest.
Registry registry_of(std::span<const Command> commands);

// A pipe whose read end yields `bytes` written by a thread, then end of
// stream; the writer is joined and the read end closed on destruction.
class PipeFeed {
 public:
  explicit PipeFeed(std::string bytes);
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;
  ~PipeFeed();
  int read_fd() const { return read_fd_; }

 private:
  std::string bytes_;
  int read_fd_ = -1;
  std::thread writer_;
};

// The body of a version manager's shim, asdf's way: named after a command,
// it runs the version the .tool-versions of the folder it starts in, or of
// a folder above it, names: `nodejs path:<dir>` runs <dir>/bin/<its name>;
// without one, <installs>/<its name>, the user's own.
std::string version_shim(const stdfs::path& installs);

class TempEnvTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const stdfs::path& root() const { return root_; }
  // An empty project folder, created by SetUp.
  stdfs::path project_dir() const { return root_ / "project"; }
  stdfs::path home() const { return root_ / "home"; }
  stdfs::path data_dir() const { return root_ / "data"; }
  stdfs::path tmp() const { return root_ / "tmp"; }

  // Puts `dir` first on PATH for this test.
  void prepend_path(const stdfs::path& dir);
  // Replaces PATH (e.g. with only the fakes and /usr/bin).
  void set_path(const std::string& value);
  // Writes an executable script at `path` (creating its folder).
  void write_script(const stdfs::path& path, const std::string& body);
  void write_file(const stdfs::path& path, const std::string& body);
  std::string read_file(const stdfs::path& path) const;
  void set_env(const std::string& name, const std::string& value);

 private:
  stdfs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

class EventRecorder;

// An application context for handlers under test: the folders resolved from
// the test's environment (call after TempEnvTest::SetUp) and, when given,
// events recorded.
std::shared_ptr<AppContext> test_context(EventRecorder* recorder = nullptr);

struct RecordedEvent {
  std::string event;
  Json payload;
};

class EventRecorder {
 public:
  EventSink sink();
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> named(const std::string& event) const;
  // Waits until `pred` holds over the events recorded so far.
  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
};

// The process's working folder moved to `to` for a scope, and back at its
// end: a test that left it in its own (removed) folder would fail every
// later test of its program that asks for it.
class WorkingFolder {
 public:
  explicit WorkingFolder(const stdfs::path& to) { stdfs::current_path(to); }
  ~WorkingFolder() { stdfs::current_path(previous_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  stdfs::path previous_ = stdfs::current_path();
};

}  // namespace tarvo::testing
