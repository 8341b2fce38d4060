// Handing a project file or folder to the desktop opener (`xdg-open`), which
// picks the associated application or the file manager. The opener gets one
// absolute path as its only argument and is not waited for.
//
//   TRYV(open_project_file(root_text, "docs/report.pdf"));
//   TRYV(open_project_location(root_text, "src/main.rs"));   // shows src
//
// Files that can run code when opened (scripts, executables, launchers) are
// refused; they can be edited or shown in their folder instead.
#pragma once

#include <optional>
#include <string_view>

#include "support/result.h"

namespace tarvo::files {

// True when a file with this lower-cased extension is never opened.
bool is_refused_opener_extension(std::string_view extension);

Status open_project_file(std::string_view root, std::string_view relative);
// `relative` missing shows the project folder.
Status open_project_location(std::string_view root, std::optional<std::string_view> relative);

}  // namespace tarvo::files
