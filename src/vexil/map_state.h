// What a project's map folder (.tarvo/orvix) holds, read through its marker
// files: whether it is a map at all, whether the page is there and when it
// was written, and whether it is a blueprint.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/result.h"

namespace tarvo::vexil {

struct MapState {
  bool map_ready = false;
  std::optional<uint64_t> map_updated_at;  // index.html's time, Unix ms
  bool blueprint = false;
  bool folder_conflict = false;  // a folder of something else stands there
};

// A folder conflict too when the map folder leads out (map_folder_inside).
MapState map_state(const std::filesystem::path& root);

// The refusal (the `.tarvo` link text) when `.tarvo` or `.tarvo/orvix` in
// the canonical project folder `root` is a link or resolves outside it: a
// cloned repository may carry one, and the engine would write the map, its
// cache and its .gitignore wherever it leads.
Status map_folder_inside(const std::filesystem::path& root);

}  // namespace tarvo::vexil
