#include "vund/memory/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/env.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/process.h"
#include "support/text.h"
#include "vund/agent_config.h"
#include "vund/config.h"
#include "vund/memory/hindsight.h"

namespace tarvo::vund::memory {

namespace {

// The last line of `text` (LF ends a line, one CR before it goes, a final
// LF starts no empty line), trimmed; nullopt when that is blank.
std::optional<std::string> last_line(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  const size_t newline = text.rfind('\n');
  std::string_view line = newline == std::string_view::npos ? text : text.substr(newline + 1);
  std::string trimmed = text::trim(line);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> config_value(std::string_view text) {
  if (auto parsed = json::parse_json(text); parsed && parsed->is_object()) {
    auto value = parsed->find("value");
    if (value != parsed->end() && value->is_string()) return value->get<std::string>();
  }
  return last_line(text);
}

bool is_backend_name(std::string_view name) {
  return std::find(std::begin(kBackendNames), std::end(kBackendNames), name) != std::end(kBackendNames);
}

Result<std::string> get_config(const Binary& binary, const char* key) {
  return run_config(binary, {"config", "get", key, "--json"});
}

}  // namespace

Result<std::string> parse_config_value(std::string_view text) {
  auto value = config_value(text);
  if (!value) return fail(kNoValue);
  return *value;
}

Result<std::string> parse_memory_backend(std::string_view text) {
  auto value = config_value(text);
  if (!value) return fail(kNoBackend);
  if (!is_backend_name(*value)) return fail(std::string(kUnknownBackend) + *value);
  return *value;
}

std::optional<std::string> env_setting(const char* name) {
  auto value = env::value(name);
  if (!value || !text::is_valid_utf8(*value) || text::trim(*value).empty()) return std::nullopt;
  return value;
}

Result<stdfs::path> memory_preference_path(const Binary& binary, std::string_view file_name) {
  const std::string folder = TRY(agent_config_folder(binary, Quotes::single_and_double));
  if (!stdfs::path(folder).is_absolute()) return fail(kInvalidConfigFolder);
  return stdfs::path(folder) / file_name;
}

Status touch_memory_marker(const Binary& binary, std::string_view file_name) {
  const stdfs::path path = TRY(memory_preference_path(binary, file_name));
  // The agent's folder also holds its settings and the user's MCP servers,
  // tokens among them: one made here is the user's alone.
  TRYV_CONTEXT(fs::make_dirs(path.parent_path(), fs::Durability::durable, 0700),
               "não foi possível preparar a preferência de memória: ");
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd && errno != EEXIST) {
    return fail("não foi possível persistir a preferência de memória: " + os_error(errno));
  }
  // The marker is its name alone: a choice answered as kept is on the disk
  // once its folder is (also one found made by a run that ended unsynced).
  if (auto synced = fs::fsync_dir(path.parent_path()); !synced) {
    return fail("não foi possível persistir a preferência de memória: " + synced.error());
  }
  return {};
}

// A marker is its name alone, looked at without following a link, as the
// exclusive create in touch_memory_marker finds it: a link that leads
// nowhere, a FIFO or a folder there is the marker for both. A name that
// cannot be looked at (a folder that cannot be searched) may hold an "off",
// so it counts as there and the one-time default never turns memory on past
// it; only a missing name or folder is no marker.
Result<bool> memory_marker_exists(const Binary& binary, std::string_view file_name) {
  const stdfs::path path = TRY(memory_preference_path(binary, file_name));
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

Result<std::string> set_memory_backend_value(const Binary& binary, const std::string& name) {
  TRYV(run_config(binary, {"config", "set", "memory.backend", name}));
  const std::string confirmed = TRY(parse_memory_backend(TRY(get_config(binary, "memory.backend"))));
  if (confirmed != name) return fail("O Vund confirmou " + confirmed + ", mas foi solicitado " + name + ".");
  return confirmed;
}

Result<VundMemorySettings> get_vund_memory_settings_blocking(const Binary& binary, bool legacy_explicit_choice) {
  std::string backend = TRY(parse_memory_backend(TRY(get_config(binary, "memory.backend"))));
  const bool explicit_off = TRY(memory_marker_exists(binary, kExplicitOffMarker));
  const bool initialized = TRY(memory_marker_exists(binary, kInitializedMarker));
  if (backend == "off" && !explicit_off && !initialized && !legacy_explicit_choice) {
    backend = TRY(set_memory_backend_value(binary, "local"));
  }
  TRYV(touch_memory_marker(binary, kInitializedMarker));

  std::string url = TRY(parse_config_value(TRY(get_config(binary, "hindsight.apiUrl"))));
  if (auto fixed = env_setting("HINDSIGHT_API_URL")) url = *fixed;
  return VundMemorySettings{std::move(backend), TRY(clean_hindsight_url(url))};
}

Result<std::string> set_vund_memory_backend_blocking(const Binary& binary, const std::string& backend) {
  if (!is_backend_name(backend)) return fail(kInvalidBackend);
  const stdfs::path explicit_off = TRY(memory_preference_path(binary, kExplicitOffMarker));
  if (backend == "off") TRYV(touch_memory_marker(binary, kExplicitOffMarker));
  std::string confirmed = TRY(set_memory_backend_value(binary, backend));
  TRYV(touch_memory_marker(binary, kInitializedMarker));
  if (backend != "off") {
    std::error_code ec;
    stdfs::remove(explicit_off, ec);  // a marker that stays only keeps the default away
  }
  return confirmed;
}

Result<std::string> set_vund_hindsight_url_blocking(const Binary& binary, const std::string& url) {
  if (env_setting("HINDSIGHT_API_URL")) return fail(kUrlFixedByEnv);
  const std::string normal = TRY(clean_hindsight_url(url));
  TRYV(run_config(binary, {"config", "set", "hindsight.apiUrl", normal}));
  const std::string stored = TRY(parse_config_value(TRY(get_config(binary, "hindsight.apiUrl"))));
  if (TRY(clean_hindsight_url(stored)) != normal) return fail(kUrlNotConfirmed);
  return normal;
}

}  // namespace tarvo::vund::memory
