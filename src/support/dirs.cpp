#include "support/dirs.h"

#include <cstdlib>
#include <optional>

namespace tarvo::dirs {

namespace {

namespace stdfs = std::filesystem;

// An XDG variable counts only when it holds an absolute path.
std::optional<stdfs::path> xdg(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  stdfs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

Result<stdfs::path> base(const char* var, const char* fallback) {
  if (auto p = xdg(var)) return *p / kAppIdentifier;
  auto home = TRY(home_dir());
  return home / fallback / kAppIdentifier;
}

}  // namespace

Result<stdfs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("unknown path");
  return stdfs::path(home);
}

Result<stdfs::path> app_data_dir() { return base("XDG_DATA_HOME", ".local/share"); }
Result<stdfs::path> app_local_data_dir() { return app_data_dir(); }
Result<stdfs::path> app_cache_dir() { return base("XDG_CACHE_HOME", ".cache"); }
Result<stdfs::path> app_config_dir() { return base("XDG_CONFIG_HOME", ".config"); }

}  // namespace tarvo::dirs
