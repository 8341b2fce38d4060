#include "shell/run.h"

#include <cstdio>
#include <cstdlib>

#include "lib/assembly.h"
#include "support/process.h"

namespace tarvo::shell {

void run() {
  process::ignore_sigpipe();
  auto core = assemble_core({});
  if (auto ok = setup(*core); !ok) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", ok.error().c_str());
    std::exit(101);
  }
  std::exit(0);
}

}  // namespace tarvo::shell
