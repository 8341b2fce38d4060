#include "auto_router/key_store.h"

#include <unistd.h>

#include "auto_router/local_files.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::auto_router {

namespace stdfs = std::filesystem;

namespace {

// A key of at most 2,048 bytes behind the format tag, protected, stays far
// below this; a larger file is unreadable, like a FIFO or a device.
constexpr uint64_t kLargestKeyFile = 64u << 10;


}  // namespace

Result<stdfs::path> secret_path(const AppHandle& app) {
  return TRY(local_data_dir(app, "não foi possível localizar o armazenamento local: ")) / kKeyFileName;
}

Result<std::optional<std::string>> read_secret(const AppHandle& app) {
  const stdfs::path path = TRY(secret_path(app));
  if (!fs::exists(path, fs::Links::follow)) return std::optional<std::string>();
  auto bytes = fs::read_capped(path, kLargestKeyFile);
  if (!bytes || !text::is_valid_utf8(*bytes)) return fail(kUnreadableKey);
  // Only the Windows store can open its own format; the tag is compared as
  // written, nothing trimmed.
  if (bytes->starts_with(kProtectedTag)) return fail(kNoProtectedStorage);
  return fail(kUnknownKeyFormat);
}

Result<RouterStatus> get_auto_router_status_blocking(const AppHandle& app) {
  const auto key = TRY(read_secret(app));
  if (!key) return RouterStatus{};
  return RouterStatus{.configured = true, .source = "windows-secure-storage"};
}

Result<RouterStatus> save_auto_router_key_blocking(const std::string& key) {
  const size_t bytes = text::trim(key).size();
  if (bytes >= 8 && bytes <= 2048) return fail(kWindowsOnly);
  return fail(kBadKey);
}

Result<RouterStatus> remove_auto_router_key_blocking(const AppHandle& app) {
  const stdfs::path path = TRY(secret_path(app));
  // unlink, not remove: a folder of that name is not a key file to delete.
  if (!fs::exists(path, fs::Links::follow)) return RouterStatus{};
  if (::unlink(path.c_str()) != 0) return fail(kRemoveFailed);
  // A key answered as removed must not come back with a power cut.
  if (auto synced = fs::fsync_dir(path.parent_path()); !synced) {
    return fail(std::string(kRemoveFailed) + ": " + synced.error());
  }
  return RouterStatus{};
}

}  // namespace tarvo::auto_router
