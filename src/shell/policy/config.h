// The application's fixed settings: identity, the one window, the
// content-security policy and the package information.
#pragma once

#include <string_view>

#include "tarvo/version.h"

namespace tarvo::shell::policy {

// From project(VERSION) through the generated header.
inline constexpr std::string_view kProductName = version::kProductName;
inline constexpr std::string_view kVersion = version::kVersion;
inline constexpr std::string_view kIdentifier = version::kIdentifier;

inline constexpr std::string_view kPackageAuthors = "Darvel";
inline constexpr std::string_view kPackageDescription = "Interface Deskrun para o agente Vund";
inline constexpr std::string_view kBuildPackageName = "vund-deskrun-gui";

struct WindowConfig {
  std::string_view label;
  std::string_view url;
  std::string_view title;
  int width, height;
  int min_width, min_height;
  bool centered;
  bool resizable;
  bool file_drop;
  bool zoom_hotkeys;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .url = "index.html",
    .title = "Tarvo",
    .width = 1440,
    .height = 900,
    .min_width = 760,
    .min_height = 560,
    .centered = true,
    .resizable = true,
    .file_drop = true,
    .zoom_hotkeys = false,
};

// The private scheme that serves the embedded front end, and its origin.
inline constexpr std::string_view kAppScheme = "tarvo";
inline constexpr std::string_view kAppOrigin = "tarvo://localhost";

}  // namespace tarvo::shell::policy
