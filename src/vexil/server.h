// Opening and stopping a project's map server. The engine's open script
// starts (or reuses) a local server in the background and reports its
// address; only a loopback address is accepted. The map folder's own copy
// of the serve script stops it, and only when it is the engine's copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::vexil {

struct VexilOpened {
  std::string url;
  bool ask_available = false;
  bool opened = false;
  std::optional<std::string> engine;
};
inline constexpr auto kVexilOpened = record<VexilOpened>(
    "VexilOpened", field("url", &VexilOpened::url), field("askAvailable", &VexilOpened::ask_available),
    field("opened", &VexilOpened::opened), field("engine", &VexilOpened::engine));

// The port of "http://127.0.0.1:<port>[/...]" or "http://localhost:<port>[/...]"
// (exact, case-sensitive prefixes; one "+" allowed; 0 to 65535).
std::optional<uint16_t> local_port(std::string_view url);

// The open script's report: the last non-blank line as a whole VexilOpened,
// accepted only with a loopback url.
std::optional<VexilOpened> parse_open_report(std::string_view output);

// A model for the engine: blank is none, a leading "-" is refused (it would
// read as an option).
Result<std::optional<std::string>> clean_model(const std::optional<std::string>& model);

Result<VexilOpened> open_blocking(const std::filesystem::path& root, const std::optional<std::string>& binary,
                                  const std::optional<std::string>& model, bool external);

// Answers whether the server was answering just before the stop.
Result<bool> stop_blocking(const std::filesystem::path& root);

}  // namespace tarvo::vexil
