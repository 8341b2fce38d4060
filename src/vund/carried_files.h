// The files the executable carries for the agent (extension modules and
// their data), by their path relative to the extensions folder. The table is
// generated at build time from resources/node/extensions (tools/embed).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "support/embedded_file.h"

namespace tarvo::vund {

// {path, bytes}, e.g. path "rtkPolicy.mjs" or "modern-web-guidance/LICENSE".
std::span<const EmbeddedFile> carried_files();

// The bytes of one carried file, or nullopt when the build carries none.
std::optional<std::string_view> carried_file(std::string_view path);

}  // namespace tarvo::vund
