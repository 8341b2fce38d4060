// Connecting RTK to the agent and disconnecting it. A connect runs RTK's own
// set-up ("rtk init --agent vund --global --no-patch") inside the ownership
// protocol of rtk_state.h: the previous `rtk.ts` is backed up byte for
// byte first, a failed or cancelled run is put back at once, and files
// that changed outside Tarvo are never overwritten. A disconnect restores
// what Tarvo's own connection replaced.
#pragma once

#include <string_view>

#include "optional_integrations/rtk_status.h"
#include "registry/app.h"
#include "support/result.h"

namespace tarvo::optional_integrations {

inline constexpr std::string_view kInstallRtkWindowsOnly = "A instalação gerenciada do RTK está disponível no Windows.";
inline constexpr std::string_view kSetupProgress = "Configurando o adaptador oficial RTK para as sessões Vund";

// The whole operation: one at a time (ACTIVE and its kernel lock, across
// processes), a stale cancel marker of the same id removed first; answers
// the status taken afterwards.
Result<RtkStatus> configure_rtk_vund_sync(const AppHandle& app, std::string_view request_id, bool disconnect);

}  // namespace tarvo::optional_integrations
