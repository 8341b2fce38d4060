#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dirent.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/policy/acceleration.h"
#include "shell/shell.h"

namespace tarvo::shell {
namespace {

std::vector<std::string> dri_entries() {
  std::vector<std::string> names;
  DIR* dir = ::opendir("/dev/dri");
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// Mesa's driver name for the default GPU, through a surfaceless EGL display
// (no window, no context): nullopt where EGL or the query is missing.
std::optional<std::string> egl_driver_name() {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  auto driver_name = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
  if (!get_display || !driver_name) return std::nullopt;
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  std::optional<std::string> name;
  if (eglInitialize(display, nullptr, nullptr)) {
    if (const char* text = driver_name(display)) name = text;
    eglTerminate(display);
  }
  return name;
}

}  // namespace

void choose_acceleration(WebKitSettings* settings) {
  const std::vector<std::string> entries = dri_entries();
  policy::GlMachine machine;
  for (const auto& name : entries) machine.dri_entries.emplace_back(name);
  const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  machine.always_software = always && *always && std::string_view(always) != "0";
  // Only where there is a GPU to ask about (the driver loads in the asking).
  std::optional<std::string> renderer;
  if (!machine.always_software && !policy::software_gl_only(machine)) renderer = egl_driver_name();
  if (renderer) machine.renderer = *renderer;
  if (policy::software_gl_only(machine)) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace tarvo::shell
