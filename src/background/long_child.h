// A child that runs beside the application for as long as it is needed (the
// chat agent, a provider login, the managed browser's host, the code-map
// generator): in a process group of its own, a pipe on its
// standard input, one detached reader thread per output stream that hands
// over whole lines (or raw chunks, for a transcript shown as it comes), and
// an end that kills the whole group and reaps. Like every child, it is
// listed with the keeper until it is reaped (support/child_keeper.h).
// Unless the spawn keeps what it detaches (or outlives us), it runs under a
// reaper of its own (support/reaper.h): whatever it started, in any group or
// session, is ended with it, when it ends by itself as when it is stopped,
// even once its parent in the child's tree has gone.
//
//   auto child = TRY(background::LongChild::spawn(options));  // argv, cwd, env
//   TRYV(child.read_stdout({.longest = 1 << 20,
//                           .on_line = [=](std::string line, bool overlong) { ...; return true; },
//                           .on_end = [=](std::optional<std::string> read_error) { ... }}));
//   TRYV(child.write("{\"type\":\"prompt\"}\n"));
//   while (!child.wait_for(100ms)) { if (cancelled()) child.stop(5s); }
//   child.stop();  // SIGKILL to the group, reaped; the destructor does the same
//
// Readers are never joined: each holds its pipe and what its handlers
// capture, and ends when the pipe does, which killing the group brings
// about (a process that left the group may keep it open; nothing waits for
// that reader). Handlers run on the reader's thread, one line or chunk at a
// time, and must not throw.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "background/guarded.h"
#include "support/fd.h"
#include "support/pipe_lines.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::background {

struct LineReader {
  // Longer lines are cut here (their first bytes come with `overlong`) and
  // the rest of them is skipped.
  size_t longest = 1 << 20;
  process::Utf8 utf8 = process::Utf8::lossy;
  // Each line in order, without its line ending. Answering false stops the
  // reading and closes the pipe.
  std::function<bool(std::string line, bool overlong)> on_line{};
  // Once, after the pipe was closed: nullopt at the end of the output or
  // after on_line stopped it, else the read error's text.
  std::function<void(std::optional<std::string> read_error)> on_end{};
  // After a read error (a line that is not UTF-8, under strict), the rest of
  // the output is read and dropped up to its end rather than the pipe closed
  // at once: a child whose pipe has no reader fails its next write there
  // (EPIPE), and may end for it.
  bool drain_after_error = false;
};

struct ChunkReader {
  size_t chunk = 1024;  // the most bytes taken per read
  // The bytes of each read, as they come. Answering false stops the reading
  // and closes the pipe.
  std::function<bool(std::string_view bytes)> on_bytes{};
  // As LineReader's.
  std::function<void(std::optional<std::string> read_error)> on_end{};
};

using SharedInput = std::shared_ptr<Guarded<Fd>>;

class LongChild {
 public:
  // Spawns `spawn` (argv, cwd, env and the output streams as given, pipes
  // unless it says otherwise; standard input is a pipe and the process
  // group its own). Fails with the OS error text.
  static Result<LongChild> spawn(process::SpawnOptions spawn);

  LongChild(LongChild&&) noexcept = default;
  LongChild& operator=(LongChild&& other) noexcept;
  LongChild(const LongChild&) = delete;
  LongChild& operator=(const LongChild&) = delete;
  // stop(), unless the child was let go.
  ~LongChild();

  // The program's pid (under a reaper, the reaper's child).
  pid_t pid() const { return program_ > 0 ? program_ : child_.pid(); }

  // Starts the reader of that stream on a detached thread of its own. Each
  // stream is read once; a reader that was never started leaves its pipe
  // to be closed with the child. Fails with the OS error text when no thread
  // can start (the pipe is closed then).
  Status read_stdout(LineReader reader);
  Status read_stderr(LineReader reader);
  Status read_stdout(ChunkReader reader);
  Status read_stderr(ChunkReader reader);

  // Standard input, for writers that must not hold whatever guards this
  // child while they write; it closes once the child and every writer have
  // let go of it.
  const SharedInput& input() const { return input_; }
  // Writes all of `bytes` under the input's lock; the OS error text when a
  // write fails (EPIPE once the child has closed its input or ended).
  Status write(std::string_view bytes);

  // Non-blocking: the status once the child has ended (under a reaper, once
  // what it left has been ended too). It is reaped only by stop() (or the
  // waiter of let_go), after its group: until then its ids name no one
  // else, so stop() ends what it left in its group safely.
  std::optional<process::ExitStatus> try_wait() { return child_.peek(); }
  // The same after waiting up to `limit` for the end (woken by it at once
  // where the kernel tells).
  std::optional<process::ExitStatus> wait_for(std::chrono::milliseconds limit);

  // Ends the run: SIGKILL to the whole group and to the child, then reaps.
  // With a grace, SIGTERM to the group first and SIGKILL once the grace has
  // passed with the child still there (under a reaper, the reaper sends
  // that SIGKILL to all it holds). What the group took out of it (a
  // group or session of its own) gets the SIGKILL too, unless the spawn
  // said that what it detaches is kept. Answers the child's exit status. A
  // child already reaped (let go) is not signalled: its ids may be anyone's.
  process::ExitStatus stop(std::chrono::milliseconds term_grace = std::chrono::milliseconds::zero());

  // Leaves a child that is still running to end by itself: nothing is
  // signalled while it runs, and when it ends a detached waiter ends what it
  // left in its group, as stop() does, and reaps it. When no thread
  // can start, the child is stopped instead and the OS error text answered.
  Status let_go();

 private:
  explicit LongChild(process::Child child);
  template <class Reader>
  Status read(Fd& pipe, Reader reader);

  process::Child child_;
  Fd out_, err_;
  SharedInput input_;
  bool stopped_ = false;
  bool keeps_detached_ = false;  // SpawnOptions::keeps_what_it_detaches
  // Under a reaper (support/reaper.h): child_ is the reaper, program_ the
  // program it started, control_ its order to end everything.
  pid_t program_ = -1;
  Fd control_;
};

}  // namespace tarvo::background
