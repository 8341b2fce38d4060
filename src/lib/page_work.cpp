#include "lib/page_work.h"

#include "provider_accounts/login.h"
#include "terminal/registry.h"
#include "vexil/generation.h"
#include "vund/session/state.h"
#include "vund/session/stop.h"

namespace tarvo {

Status end_page_work(const AppHandle& app) {
  // First, so that a start the old page sent that lists its work only after
  // the ending below looked finds its page gone and ends it itself.
  app.turn_page();
  // Only raised here: each supervisor ends its generation within the
  // cancel's grace, which the reload does not wait out.
  Status generations = vexil::cancel_every_generation();
  Status agents;
  if (auto vund = app.state<vund::session::VundProcessState>()) {
    agents = vund::session::stop_every_vund_session_blocking(app, *vund->inner);
  }
  Status terminals;
  if (auto registry = app.state<terminal::TerminalRegistry>()) terminals = registry->close_all();
  Status logins;
  if (auto logins_state = app.state<provider_accounts::ProviderLoginState>()) logins = logins_state->cancel_all();
  for (Status* ended : {&generations, &agents, &terminals, &logins}) {
    if (!*ended) return std::move(*ended);
  }
  return {};
}

}  // namespace tarvo
