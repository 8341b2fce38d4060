// The reader thread of one terminal (internal to the terminal module).
#pragma once

#include <chrono>
#include <string>

#include "support/process.h"
#include "support/result.h"
#include "terminal/registry.h"

namespace tarvo::terminal {

inline constexpr size_t kReadSize = 8192;
// Output already waiting when a read returns is sent with it, up to this.
inline constexpr size_t kCoalesceSize = 64 * 1024;
// Past this much output waiting, the reader waits briefly for more (a flood).
inline constexpr size_t kFloodSize = 4096;
inline constexpr std::chrono::milliseconds kLingerLimit{5};

// Starts the plain, never-joined thread that turns the shell's output into
// output events until it ends, then removes the terminal from the map, waits
// for the shell (outside the lock) and emits the exit event: the shell's
// exit code, 1 when a signal ended it, -1 when the terminal had already been
// closed or the wait failed. `wake` (an eventfd) ends the reading at once
// when written: closing does so. While `flow` holds, nothing is read. Fails
// with the OS error text when no thread can be started.
Status start_reader(std::string id, Fd reader, Fd wake, std::shared_ptr<OutputFlow> flow, TerminalEmit emit,
                    SharedTerminalMap map);

}  // namespace tarvo::terminal
