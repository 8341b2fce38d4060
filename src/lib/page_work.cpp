#include "lib/page_work.h"

#include "terminal/registry.h"
#include "vund/session/state.h"
#include "vund/session/stop.h"

namespace tarvo {

Status end_page_work(const AppHandle& app) {
  Status agents;
  if (auto vund = app.state<vund::session::VundProcessState>()) {
    agents = vund::session::stop_every_vund_session_blocking(app, *vund->inner);
  }
  Status terminals;
  if (auto registry = app.state<terminal::TerminalRegistry>()) terminals = registry->close_all();
  return agents ? terminals : agents;
}

}  // namespace tarvo
