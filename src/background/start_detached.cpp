#include "background/start_detached.h"

#include "background/detached.h"

namespace tarvo::background {

Status start_detached(const process::SpawnOptions& options) {
  process::SpawnOptions users = options;
  users.outlives_application = true;
  auto child = TRY(process::Child::spawn(users));
  return spawn_detached([running = std::move(child)]() mutable { running.wait(); });
}

}  // namespace tarvo::background
