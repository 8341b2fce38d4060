// Where the agent's folder lies for each integration. RTK connects only to
// the default profile in the default configuration folder; ai-memory
// follows the active profile, named ones included.
#pragma once

#include <filesystem>
#include <optional>

namespace tarvo::optional_integrations {

namespace stdfs = std::filesystem;

// agent folder/"extensions"/"rtk.ts" when VUND_PROFILE (else ZEVO_PROFILE)
// is empty or "default" in any case, ZEVO_CONFIG_DIR is unset and an agent
// folder is known (ZEVO_CODING_AGENT_DIR, else USERPROFILE or HOME with
// ".vund/agent"); nothing otherwise.
std::optional<stdfs::path> rtk_extension_path();

// The active profile's agent folder: the default one (ZEVO_CODING_AGENT_DIR,
// else the configuration root's "agent") or root/"profiles"/name/"agent"
// for a valid name (at most 64 bytes of ASCII letters, digits, "-" and "_",
// starting with a letter or digit). The root is ZEVO_CONFIG_DIR, else the
// home folder's ".vund"; without USERPROFILE and HOME there is none.
std::optional<stdfs::path> vund_agent_dir();

}  // namespace tarvo::optional_integrations
