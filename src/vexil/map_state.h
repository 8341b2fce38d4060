// What a project's map folder (.tarvo/orvix) holds, read through its marker
// files: whether it is a map at all, whether the page is there and when it
// was written, and whether it is a blueprint.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarvo::vexil {

struct MapState {
  bool map_ready = false;
  std::optional<uint64_t> map_updated_at;  // index.html's time, Unix ms
  bool blueprint = false;
  bool folder_conflict = false;  // a folder of something else stands there
};

MapState map_state(const std::filesystem::path& root);

}  // namespace tarvo::vexil
