#include "background/start_detached.h"

#include "background/detached.h"

namespace tarvo::background {

Status start_detached(const process::SpawnOptions& options) {
  process::SpawnOptions users = options;
  users.outlives_application = true;
  // A group of its own: a signal meant for ours (a ^C in the terminal that
  // started us, its hang-up) would end the user's program with us.
  users.new_process_group = true;
  auto child = TRY(process::Child::spawn(users));
  return spawn_detached([running = std::move(child)]() mutable { running.wait(); });
}

}  // namespace tarvo::background
