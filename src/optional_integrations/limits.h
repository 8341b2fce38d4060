// The limits of the integrations' children, and the one fault a test can
// ask for. Test builds honour two test hooks: the length of one second of
// the probes' deadlines, and the set-up's whole limit; a third makes the
// named job throw. Other builds have none of them.
#pragma once

#include <chrono>
#include <string_view>

namespace tarvo::optional_integrations {

// `seconds` of wall time, as long as a test made one second.
std::chrono::milliseconds probe_limit(int seconds);

// How long RTK's own set-up may run (1200 s).
std::chrono::milliseconds rtk_setup_limit();

// Throws when a test build was asked to break the job named `where`
// ("rtk", "status"), so the callers' clean-up on a fault can be tested.
void fault_point(std::string_view where);

}  // namespace tarvo::optional_integrations
