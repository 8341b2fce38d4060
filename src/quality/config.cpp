#include "quality/config.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "quality/project.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/json_path.h"
#include "support/kernel_lock.h"
#include "support/os_error.h"

namespace tarvo::quality {

namespace {

bool offered_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxScriptName) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == ':' || c == '_';
    if (!ok) return false;
  }
  return name != "build" && !name.starts_with("pre") && !name.starts_with("post");
}

// The lines of one script and its hooks, or nullopt when a hook is too long
// to show whole (the script is then not offered at all).
std::optional<std::string> command_of(const Json& scripts, const std::string& name) {
  std::string command;
  for (const std::string& key : {"pre" + name, name, "post" + name}) {
    const auto it = scripts.find(key);
    if (it == scripts.end() || !it->is_string()) continue;
    const auto& text = it->get_ref<const std::string&>();
    if (text.size() > kMaxScriptBytes) return std::nullopt;
    if (!command.empty()) command.push_back('\n');
    command += key + ": " + text;
  }
  return command;
}

// Far beyond any package.json worth offering scripts from and any approval
// file (ten checks of a few KiB each): a larger file, like a FIFO or a
// device, is refused with the system's wording instead of being read.
constexpr uint64_t kLargestDocument = 16u << 20;

Result<std::optional<std::string>> read_optional(const std::filesystem::path& path, fs::Links links) {
  auto bytes = fs::read_capped(path, kLargestDocument, links);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // Only an entry that is not there (nor its folder) is no file; one that
  // cannot be looked at (a folder link in a loop, no search right) is the
  // read's error, never an exception out of the command.
  std::error_code ec;
  const auto entry = std::filesystem::symlink_status(path, ec);
  if (entry.type() == std::filesystem::file_type::not_found) return std::optional<std::string>();
  return fail(bytes.error().text());
}

// A save never lands on a damaged approval file (cut by a power cut, of
// another shape, a link, a FIFO): its bytes move to "<name>.damaged-<ms>"
// first, where they can still be looked at.
Status set_aside_if_damaged(const std::filesystem::path& data_dir, const std::filesystem::path& project) {
  if (load(data_dir, project)) return {};
  const auto file = config_path(data_dir, project);
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) return {};  // nothing at the name: its folder is what failed
  auto moved = fs::set_aside_damaged(file);
  // ENOENT: a save beside this one has already moved it.
  if (!moved && moved.error().err == ENOENT) return {};
  return fs::as_status(moved);
}

}  // namespace

std::filesystem::path quality_dir(const std::filesystem::path& data_dir) { return data_dir / "quality"; }

std::filesystem::path config_path(const std::filesystem::path& data_dir, const std::filesystem::path& project) {
  return quality_dir(data_dir) / ("v2-" + private_key(kProjectLabel, project.native()) + ".json");
}

std::filesystem::path run_lock_path(const std::filesystem::path& data_dir, const std::filesystem::path& project) {
  return quality_dir(data_dir) / ("v2-" + private_key(kProjectLabel, project.native()) + ".run.lock");
}

Result<SavedConfig> load(const std::filesystem::path& data_dir, const std::filesystem::path& project) {
  // Only this module writes the approval file, always as a file: a link at
  // its name is damaged and refused, never followed to approvals kept
  // elsewhere.
  const auto text = TRY(read_optional(config_path(data_dir, project), fs::Links::refuse));
  if (!text) return SavedConfig{};
  constexpr std::string_view kInvalid = "Configuração de qualidade inválida: ";
  const auto doc = json::parse_json_by_path(*text, [](const json::JsonPath& at, std::string_view key) {
    if (at.empty()) return key == "enabled" || key == "checks";
    return at.size() == 2 && at[0] == "checks" && (key == "name" || key == "command");
  });
  if (!doc) return fail(std::string(kInvalid) + doc.error());
  auto saved = kSavedConfig.decode(*doc);
  if (!saved) return fail(std::string(kInvalid) + saved.error() + json::position_after(*text, {}));
  return std::move(*saved);
}

Result<std::vector<QualityCheck>> available_in(std::string_view package_json) {
  const auto doc = json::parse_json(package_json);
  if (!doc) return fail("package.json inválido: " + doc.error());
  std::vector<QualityCheck> out;
  if (!doc->is_object()) return out;
  const auto scripts = doc->find("scripts");
  if (scripts == doc->end() || !scripts->is_object()) return out;
  std::vector<std::string> names;
  for (const auto& [key, value] : scripts->items()) names.push_back(key);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const auto& name : names) {
    const Json& value = (*scripts)[name];
    if (!offered_name(name) || !value.is_string()) continue;
    const auto size = value.get_ref<const std::string&>().size();
    if (size == 0 || size > kMaxScriptBytes) continue;
    if (auto command = command_of(*scripts, name)) out.push_back({name, std::move(*command)});
  }
  return out;
}

Result<std::vector<QualityCheck>> available(const std::filesystem::path& project) {
  const auto text = TRY(read_optional(project / "package.json", fs::Links::follow));
  if (!text) return std::vector<QualityCheck>{};
  return available_in(*text);
}

Result<QualityConfig> get_in(const std::filesystem::path& data_dir, const std::filesystem::path& project) {
  SavedConfig saved = TRY(load(data_dir, project));
  auto offered = TRY(available(project));
  return QualityConfig{saved.enabled, std::move(saved.checks), std::move(offered)};
}

Result<QualityConfig> set_in(const std::filesystem::path& data_dir, const std::filesystem::path& project, bool enabled,
                             const std::vector<QualityCheck>& checks) {
  if (checks.size() > kMaxChecks) return fail("Selecione no máximo " + std::to_string(kMaxChecks) + " verificações.");
  auto offered = TRY(available(project));
  for (size_t i = 0; i < checks.size(); ++i) {
    const auto& check = checks[i];
    const bool repeated = std::any_of(checks.begin(), checks.begin() + static_cast<std::ptrdiff_t>(i),
                                      [&](const QualityCheck& c) { return c.name == check.name; });
    const bool unknown = enabled && std::find(offered.begin(), offered.end(), check) == offered.end();
    if (repeated || unknown) return fail(kChangedChecks);
  }
  TRYV(set_aside_if_damaged(data_dir, project));
  const Json saved = kSavedConfig.encode(SavedConfig{enabled, checks});
  TRYV(save_through(quality_dir(data_dir), "quality", config_path(data_dir, project), json::dump_pretty(saved)));
  return QualityConfig{enabled, checks, std::move(offered)};
}

namespace {

// A save holds this long at most: a file of a few KiB and its syncs.
constexpr std::chrono::seconds kQualityFolderWait{10};

// The folder's kernel lock, held by every save through it: the windows and
// tarvo-invoke share the folder, and a save of another process that is
// slow between its temporary and its rename must not find it taken away
// as a leftover. The kernel lets go of it when its holder dies.
Result<Fd> lock_quality_folder(const std::filesystem::path& folder) {
  TRYV(fs::make_dirs(folder));
  Fd held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held) return fail(os_error(errno));
  const int err = fs::lock_exclusive_until(held.get(), fs::lock_deadline(kQualityFolderWait));
  if (err == EWOULDBLOCK) return fail(kQualityFolderBusy);
  if (err != 0) return fail(os_error(err));
  return held;
}

}  // namespace

Status save_through(const std::filesystem::path& folder, std::string_view stem, const std::filesystem::path& target,
                    std::string_view bytes) {
  return update_through(folder, stem, target,
                        [bytes]() -> Result<std::optional<std::string>> { return std::string(bytes); });
}

Status update_through(const std::filesystem::path& folder, std::string_view stem, const std::filesystem::path& target,
                      const std::function<Result<std::optional<std::string>>()>& next) {
  const Fd held = TRY(lock_quality_folder(folder));
  const std::optional<std::string> bytes = TRY(next());
  if (!bytes) return {};
  const std::string prefix = std::string(stem) + ".";
  fs::remove_leftovers(folder, [&prefix](std::string_view name) { return fs::is_uuid_named(name, prefix, ".tmp"); });
  fs::WriteOptions options;
  options.create_parents = true;
  options.create_mode = 0666;
  options.temporary = folder / (prefix + hash::uuid_v4() + ".tmp");
  return fs::as_status(fs::write_atomic(target, *bytes, options));
}

}  // namespace tarvo::quality
