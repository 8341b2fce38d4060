// The agent installer: puts the official Linux x64 build of Vund into
// tools/vund under the local-data folder.
//
// The latest release is asked of the release host; its "vund-linux-x64"
// asset is streamed to a temporary file while it is hashed, then checked
// against the published SHA-256, the size bounds, the executable header
// and the release's version before it replaces the managed binary (the old
// one kept as a backup until the new one answers its final probe).
// A managed binary that already answers its probe is left alone.
//
//   auto installed = TRY(install_native(app, product_config()));
//   // installed.binary, installed.version
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "background/executor.h"
#include "registry/event.h"
#include "support/http.h"
#include "support/json.h"
#include "support/result.h"
#include "vund/binary.h"
#include "vund_installer/config.h"

namespace tarvo::vund_installer {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kAssetName = "vund-linux-x64";
inline constexpr std::string_view kLockName = "vund-install.lock";
inline constexpr uint64_t kMinBinaryBytes = 32ull * 1024 * 1024;
inline constexpr uint64_t kMaxBinaryBytes = 512ull * 1024 * 1024;
inline constexpr size_t kReadBuffer = 256 * 1024;
inline constexpr std::chrono::milliseconds kProgressInterval{500};
inline constexpr size_t kReleaseListingLimit = 8 * 1024 * 1024;

inline constexpr std::string_view kInstallBusy = "já existe uma instalação do Vund em andamento";
inline constexpr std::string_view kJoinFailurePrefix = "não foi possível iniciar a instalação do Vund: ";

struct InstallProgress {
  std::string stage;  // "checking", "downloading", "verifying", "installing", "done"
  std::string message;
  std::optional<uint64_t> downloaded_bytes;
  std::optional<uint64_t> total_bytes;
};
inline constexpr auto kInstallProgress = record<InstallProgress>(
    "InstallProgress", field("stage", &InstallProgress::stage), field("message", &InstallProgress::message),
    field("downloadedBytes", &InstallProgress::downloaded_bytes), field("totalBytes", &InstallProgress::total_bytes));
inline constexpr auto kProgressEvent = event<kInstallProgress>("vund://install-progress");

struct Installed {
  std::string binary;   // the managed binary's path as display text
  std::string version;  // what its final probe answered
};

// Runs the whole installation (or the shortcut for a binary that already
// answers its probe) on the calling thread.
Result<Installed> install_native(const AppHandle& app, const InstallerConfig& config);

// The command: install_native through `executor` (a blocking task whose
// failure reads kJoinFailurePrefix), then the agent probe of the installed
// binary.
Result<vund::VundProbe> install_vund(const AppHandle& app, const InstallerConfig& config, const background::Executor& executor);

// Emits "vund://install-progress"; a failed emission is ignored.
void emit_progress(const AppHandle& app, std::string_view stage, const std::string& message,
                   std::optional<uint64_t> downloaded, std::optional<uint64_t> total);

// The client of both requests: User-Agent "Vund-Studio", 30 s to connect,
// 30 minutes per wait, redirects only to https on an allowed host.
Result<http::Client> installer_client(const InstallerConfig& config);

struct Received {
  uint64_t total = 0;
  std::string sha256_hex;  // of the bytes written
};

// Streams the body into `fd` in chunks of at most 256 KiB, hashing each
// chunk before it is written and refusing a body past 512 MiB;
// `progress` gets the running total at most every 500 ms.
Result<Received> receive_asset(http::Response& response, int fd, const std::function<void(uint64_t)>& progress);

// Whether the file starts with the ELF magic (0x7F 'E' 'L' 'F').
Result<bool> has_native_header(const stdfs::path& path);

// Moves the target aside as vund.<uuid>.bak (when there is one) and the
// candidate into its place; the backup's path, if any.
Result<std::optional<stdfs::path>> replace_managed_binary(const stdfs::path& candidate, const stdfs::path& target);
// Puts the backup back over the target (renamed durably), or deletes the
// target when there is none; the failure's OS wording otherwise.
Status restore_previous_binary(const stdfs::path& target, const std::optional<stdfs::path>& backup);

}  // namespace tarvo::vund_installer
