// The Builder host modules the executable carries, by file name; the table
// is generated at build time from resources/node/parallel-host.
#pragma once

#include <span>

#include "embedded_tree/embedded_tree.h"

namespace tarvo::builder {

std::span<const embedded_tree::EmbeddedSkillPackAsset> host_files();

}  // namespace tarvo::builder
