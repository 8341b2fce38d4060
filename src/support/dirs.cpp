#include "support/dirs.h"

#include "support/env.h"

namespace tarvo::dirs {

namespace {

namespace stdfs = std::filesystem;

Result<stdfs::path> base(const char* var, const char* fallback) {
  if (auto p = env::absolute_path(var)) return *p / kAppIdentifier;
  auto home = TRY(home_dir());
  return home / fallback / kAppIdentifier;
}

std::optional<std::string> lookup(std::string_view name, EmptyValue empty) {
  return empty == EmptyValue::counts ? env::value_even_empty(name) : env::value(name);
}

}  // namespace

std::optional<stdfs::path> home() { return env::path("HOME"); }

Result<stdfs::path> home_dir() {
  if (auto folder = home()) return std::move(*folder);
  return fail("unknown path");
}

std::optional<stdfs::path> profile_home(EmptyValue empty) {
  auto value = lookup("USERPROFILE", empty);
  if (!value) value = lookup("HOME", empty);
  if (!value) return std::nullopt;
  return stdfs::path(std::move(*value));
}

Result<stdfs::path> app_data_dir() { return base("XDG_DATA_HOME", ".local/share"); }
Result<stdfs::path> app_local_data_dir() { return app_data_dir(); }
Result<stdfs::path> app_cache_dir() { return base("XDG_CACHE_HOME", ".cache"); }
Result<stdfs::path> app_config_dir() { return base("XDG_CONFIG_HOME", ".config"); }

}  // namespace tarvo::dirs
