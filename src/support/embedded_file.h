// One file the executable carries, as every table generated at build time
// (tools/embed) lists them: its "/"-separated path relative to its carried
// tree and its bytes, both living as long as the program.
//
//   for (const EmbeddedFile& file : vund::carried_files()) write(file.path, file.bytes);
#pragma once

#include <string_view>

namespace tarvo {

struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

}  // namespace tarvo
