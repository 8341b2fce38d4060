#include "app_updater/config.h"

#include "background/start_detached.h"

namespace tarvo::app_updater {

namespace {

// The lowercase names of the build target.
constexpr std::string_view kTargetOs =
#if defined(__APPLE__)
    "macos";
#elif defined(_WIN32)
    "windows";
#else
    "linux";
#endif

constexpr std::string_view kTargetArch =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#else
    "unknown";
#endif

std::optional<std::string> build_platform_key() {
  if (kTargetOs == "macos" && kTargetArch == "aarch64") return "macos-arm64";
  if (kTargetOs == "windows" && kTargetArch == "x86_64") return "windows-x64";
  return std::nullopt;
}

// The desktop's opener: xdg-open, which picks the default application for
// the file type, started and left to run. Only a build with a platform key
// ever gets here.
Status open_with_desktop(const std::string& path) {
  process::SpawnOptions opener;
  opener.argv = {"xdg-open", path};
  opener.stdout_mode = process::Stdio::null;
  opener.stderr_mode = process::Stdio::null;
  return background::start_detached(opener);
}

}  // namespace

UpdaterConfig product_config() {
  UpdaterConfig config;
  config.platform_key = build_platform_key();
  config.official_host = "updates.darvel.app";
  config.opener = open_with_desktop;
  return config;
}

std::string no_installer_text() {
  return "Não há instalador oficial para " + std::string(kTargetOs) + "/" + std::string(kTargetArch) + ".";
}

}  // namespace tarvo::app_updater
