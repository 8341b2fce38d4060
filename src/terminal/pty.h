// Pseudo-terminal pairs for the embedded terminals.
//
// open_pty makes a new pair of the given size. Every descriptor is
// close-on-exec, so a child started by another thread meanwhile never
// inherits either side; the shell gets the slave side by its path
// (process::SpawnOptions::controlling_terminal). The master is non-blocking
// for every copy of it: readers wait with poll(), and a writer can give up.
//
//   auto pty = TRY(open_pty({.cols = 100, .rows = 30}));
//   spawn.controlling_terminal = pty.slave_path;
//   ... Child::spawn(spawn) ...; pty.slave.reset();
#pragma once

#include <cstdint>
#include <filesystem>

#include "support/process.h"
#include "support/result.h"

namespace tarvo::terminal {

struct PtySize {
  uint16_t cols = 0;
  uint16_t rows = 0;
};

struct PtyPair {
  Fd master;
  Fd slave;  // held until the child has opened its own copy
  std::filesystem::path slave_path;
};

// Errors are the OS wording ("No such device (os error 19)").
Result<PtyPair> open_pty(PtySize size);

// Sets the terminal size (pixel sizes 0) through the master side.
Status resize_pty(int master, PtySize size);

// A close-on-exec copy of `fd` (the reader's or the writer's own handle).
Result<Fd> duplicate(int fd);

}  // namespace tarvo::terminal
