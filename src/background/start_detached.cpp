#include "background/start_detached.h"

#include "background/detached.h"

namespace tarvo::background {

Status start_detached(const process::SpawnOptions& options) {
  auto child = TRY(process::Child::spawn(options));
  return spawn_detached([running = std::move(child)]() mutable { running.wait(); });
}

}  // namespace tarvo::background
