/*
 * Decides from the device names, the software flag and the renderer's name whether GL is software
 * only. The checks need no renderer, so a caller can ask once without it and again after learning
 * it.
 */
#include "shell/policy/acceleration.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tarvo::shell::policy {

namespace {

// Needs at least one digit and nothing else after the prefix: "renderD128" passes, "renderD" and
// "card0" do not.
bool is_render_node(std::string_view name) {
  constexpr std::string_view prefix = "renderD";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Mesa's and others' software rasterisers, by renderer string or driver name.
bool names_software(std::string_view renderer) {
  // Lowercased so that the lowercase words match anywhere in the name, as in "SwiftShader".
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::array<std::string_view, 6> software = {"llvmpipe", "softpipe", "swrast",
                                                        "software", "swiftshader", "lavapipe"};
  return std::any_of(software.begin(), software.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

}  // namespace

bool software_gl_only(const GlMachine& machine) {
  if (machine.always_software) return true;
  if (std::none_of(machine.dri_entries.begin(), machine.dri_entries.end(), is_render_node)) return true;
  return machine.renderer && names_software(*machine.renderer);
}

}  // namespace tarvo::shell::policy
