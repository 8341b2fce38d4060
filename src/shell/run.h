// The window: assembles the core, opens the catalog and runs the GTK loop.
#pragma once

namespace tarvo::shell {

[[noreturn]] void run();

}  // namespace tarvo::shell
