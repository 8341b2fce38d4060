// Whether the machine draws GL only in software. WebKit composites its
// pages through GL when it can; with no GPU that GL is a software rasteriser
// (llvmpipe and kin), slower than WebKit's own non-composited drawing, so
// the window then asks WebKit never to accelerate.
//
//   bool soft = software_gl_only({.dri_entries = {"card0"}, .renderer = std::nullopt});   // true: no render node
//   bool soft = software_gl_only({.dri_entries = {"card0", "renderD128"}, .renderer = "llvmpipe (LLVM 15.0.6, 256 bits)"});  // true
//   bool soft = software_gl_only({.dri_entries = {"card0", "renderD128"}, .renderer = "AMD Radeon RX 6600"});  // false
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tarvo::shell::policy {

struct GlMachine {
  // The names in /dev/dri (empty when the folder is missing).
  std::vector<std::string_view> dri_entries;
  // The GL driver or renderer's name when it could be asked (only where a
  // render node is there); nullopt where it could not.
  std::optional<std::string_view> renderer;
  // LIBGL_ALWAYS_SOFTWARE asks Mesa for its software rasteriser.
  bool always_software = false;
};

// True where GL can only be software: no DRM render node, Mesa told to draw
// in software, or a renderer whose name is a software one. A renderer that
// could not be asked leaves the GPU presumed.
bool software_gl_only(const GlMachine& machine);

}  // namespace tarvo::shell::policy
