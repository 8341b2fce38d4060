// Where the managed browser lives on disk: `browsers` in the local-data
// folder (never VUND_STUDIO_DATA_DIR), one copy of the carried scripts in
// `browsers/scripts`, and one folder per project named by its key holding
// the host's `runtime.json` and the browser profile. The native side
// creates the folders and writes the scripts; the host owns everything in a
// project folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "registry/app.h"
#include "support/result.h"

namespace tarvo::managed_browser {

inline constexpr std::string_view kBrowserScript = "managedBrowser.mjs";
inline constexpr std::string_view kHostScript = "browserHost.mjs";
inline constexpr std::string_view kMcpScript = "browserMcp.mjs";
// The reader the MCP server uses for files of the local-data folder.
inline constexpr std::string_view kReaderScript = "boundedRead.mjs";
// The browser's protocol pipe, which the browser script speaks over.
inline constexpr std::string_view kPipeScript = "devtoolsPipe.mjs";

// The browsers folder is not a private folder of ours (followed by its path).
inline constexpr std::string_view kUnsafeFolder = "A pasta de dados do browser não é uma pasta privada: ";

// The first 24 hex digits of the SHA-256 of the canonical path's text
// (invalid UTF-8 replaced) lower-cased: spellings of one folder, or paths
// that differ only in letter case, share a browser.
std::string project_key(const std::filesystem::path& canonical_root);

struct BrowserFolders {
  std::filesystem::path scripts;
  std::filesystem::path project;

  std::filesystem::path script(std::string_view name) const { return scripts / name; }
  std::filesystem::path runtime_file() const { return project / "runtime.json"; }
};

// Creates the browsers folder private (0700, a link or a folder of another
// user refused with kUnsafeFolder), then the project folder and the scripts
// folder; else the OS error text.
Result<BrowserFolders> prepare_folders(const AppPaths& paths, const std::filesystem::path& canonical_root);

// Makes `path` hold `bytes`: a regular file already reading as those bytes is left
// alone; otherwise a temporary sibling is written and renamed over it, so a
// host starting meanwhile never imports a half-written module.
Status materialize(const std::filesystem::path& path, std::string_view bytes);

// The carried scripts, each module before those that import it.
Status write_scripts(const BrowserFolders& folders);

}  // namespace tarvo::managed_browser
