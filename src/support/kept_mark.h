// The mark of a process meant to outlive the run that started it: the map's
// server that the code map's open script starts while a generation's agent
// runs it. A reaper (support/reaper.h) and the keeper (support/child_keeper.h)
// end everything a child left, in any group or session, but a process whose
// environment holds this entry, and what it started, they leave running.
//
// The entry names a token made once per run of this application: a run
// that may start such a process is handed the token as kKeepVariable, and
// the script gives it, as TARVO_KEPT, to what it starts on purpose.
//
//   spawn.env.emplace_back(process::kept::kKeepVariable, process::kept::token());
//   // the script: spawn(..., { env: { ...process.env, TARVO_KEPT: process.env.TARVO_KEEP_MARK } })
#pragma once

#include <string>

namespace tarvo::process::kept {

inline constexpr const char* kKeepVariable = "TARVO_KEEP_MARK";

// The token, made on first use.
std::string token();

// "TARVO_KEPT=<token>", NUL-terminated and never moved: a fork of ours reads
// it without allocating. Called before such a fork, so the fork has it.
const char* entry();

}  // namespace tarvo::process::kept
