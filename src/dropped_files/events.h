// The drag events the window emits while files are dragged over it and
// dropped: enter and drop carry the paths and the pointer's position, leave
// carries nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry/event.h"

namespace tarvo::dropped_files {

struct DropPosition {
  int32_t x = 0;
  int32_t y = 0;
};
inline constexpr auto kDropPosition =
    record<DropPosition>("DropPosition", field("x", &DropPosition::x), field("y", &DropPosition::y));

struct DropEventPayload {
  std::vector<std::string> paths;
  DropPosition position;
};
inline constexpr auto kDropEventPayload =
    record<DropEventPayload>("DropEventPayload", field("paths", &DropEventPayload::paths),
                             field("position", &DropEventPayload::position, kDropPosition));

inline constexpr auto kDragEnter = event<kDropEventPayload>("tarvo://drag-enter");
inline constexpr auto kDragDrop = event<kDropEventPayload>("tarvo://drag-drop");
inline constexpr auto kDragLeave = event<plain<void>>("tarvo://drag-leave");

}  // namespace tarvo::dropped_files
