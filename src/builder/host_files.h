// The Builder host modules the executable carries, by file name; the table
// is generated at build time from resources/node/parallel-host (tools/embed).
#pragma once

#include <span>

#include "support/embedded_file.h"

namespace tarvo::builder {

std::span<const EmbeddedFile> host_files();

}  // namespace tarvo::builder
