// The window: assembles the core, opens the catalog and runs the GTK loop.
#pragma once

namespace tarvo::shell {

// argv as main received it; `--automation` is the one option (test mode).
[[noreturn]] void run(int argc, char** argv);

}  // namespace tarvo::shell
