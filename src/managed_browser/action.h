// One managed browser action from the user interface: the scripts written,
// a Node.js 22 found, the project's host reused through its runtime record
// or started, the action forwarded, and the host's reply answered with the
// command line by which the agent starts the browser's MCP server.
//
//   auto reply = TRY(browser_action(app.paths(), "/home/ana/site", "snapshot", Json::object()));
//   reply["mcpCommand"]   // the Node.js path, as that Node.js reports it
//   reply["mcpArgs"]      // [".../browserMcp.mjs", "--runtime", ".../runtime.json"]
//
// Blocks for up to the host's start-up wait plus an action's 35 seconds; one
// action at a time in the whole application (the start lock), across all
// projects. A host started here outlives the call, in a process group of
// its own with its browser: it ends with this process (it watches our pid,
// and the keeper ends its group), on SIGTERM or SIGINT.
#pragma once

#include <chrono>
#include <string_view>

#include "registry/app.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::managed_browser {

inline constexpr std::string_view kNoProject = "Abra uma pasta de projeto existente.";
inline constexpr std::string_view kNotFolder = "A pasta do projeto é inválida.";
inline constexpr std::string_view kLockLost = "Não foi possível preparar o browser.";
inline constexpr std::string_view kStartFailed = "Não foi possível iniciar o browser: ";
inline constexpr std::string_view kHostEnded = "O processo de browser encerrou durante a inicialização.";
inline constexpr std::string_view kHostLate = "O browser não iniciou dentro do prazo.";

// The start-up wait: this many looks at the new host, one per interval.
inline constexpr int kStartPolls = 60;
// 100 ms between looks; test builds' tests shorten it (to 1 to 100 ms).
std::chrono::milliseconds start_poll_interval();

Result<Json> browser_action(const AppPaths& paths, std::string_view root, std::string_view action, const Json& args);

}  // namespace tarvo::managed_browser
