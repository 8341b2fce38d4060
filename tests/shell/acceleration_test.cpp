#include "shell/policy/acceleration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace tarvo::shell::policy {
namespace {

TEST(SoftwareGl, FromTheRenderNodesTheRendererAndMesasVariable) {
  struct Case {
    std::vector<std::string_view> dri;
    std::optional<std::string_view> renderer;
    bool always_software;
    bool software;
  };
  const Case cases[] = {
      // No /dev/dri at all, or only a display node: no GPU to render with.
      {{}, std::nullopt, false, true},
      {{"card0"}, std::nullopt, false, true},
      {{"card0", "by-path"}, std::nullopt, false, true},
      {{"renderD"}, std::nullopt, false, true},
      {{"renderDx128"}, std::nullopt, false, true},
      // A render node and a renderer that could not be asked: a GPU presumed.
      {{"card0", "renderD128"}, std::nullopt, false, false},
      {{"renderD129"}, std::nullopt, false, false},
      // A render node whose driver is a software one (a virtual GPU).
      {{"card0", "renderD128"}, "llvmpipe (LLVM 15.0.6, 256 bits)", false, true},
      {{"card0", "renderD128"}, "softpipe", false, true},
      {{"card0", "renderD128"}, "swrast", false, true},
      {{"card0", "renderD128"}, "kms_swrast", false, true},
      {{"card0", "renderD128"}, "Software Rasterizer", false, true},
      {{"card0", "renderD128"}, "Google SwiftShader", false, true},
      {{"card0", "renderD128"}, "LLVMPIPE", false, true},
      // Real GPUs.
      {{"card0", "renderD128"}, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false, false},
      {{"card0", "renderD128"}, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, false},
      {{"card1", "renderD128"}, "iris", false, false},
      {{"card0", "renderD128"}, "virgl", false, false},
      // Mesa told to draw in software, whatever the hardware.
      {{"card0", "renderD128"}, "iris", true, true},
      {{}, std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    const GlMachine machine{c.dri, c.renderer, c.always_software};
    std::string listed;
    for (auto name : c.dri) listed.append(name).append(" ");
    EXPECT_EQ(software_gl_only(machine), c.software)
        << "[" << listed << "] " << (c.renderer ? *c.renderer : "(not asked)") << " " << c.always_software;
  }
}

}  // namespace
}  // namespace tarvo::shell::policy
