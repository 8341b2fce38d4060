/*
 * Chooses where an agent entry such as the blobs folder lives and checks the directories leading
 * to it. vund_agent_subdir returns a path together with the root it belongs under, either the
 * profile folder or an XDG base; vund_blob_directory hands that pair to validate_directory_chain,
 * which answers the canonical path or a failure text.
 */
#include "vund/agent_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "support/dirs.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/path_steps.h"
#include "support/text.h"

namespace tarvo::vund {

namespace {

constexpr size_t kMaxProfileName = 64;

// The profile named by VUND_PROFILE (when it holds valid Unicode) or else
// ZEVO_PROFILE; an invalid name means no profile, without falling back. The
// agent reads them this way, so a set but empty VUND_PROFILE also means no
// profile rather than ZEVO_PROFILE's.
std::optional<std::string> active_profile() {
  auto raw = env::value_even_empty("VUND_PROFILE");
  if (!raw || !text::is_valid_utf8(*raw)) raw = env::value_even_empty("ZEVO_PROFILE");
  if (!raw || !text::is_valid_utf8(*raw)) return std::nullopt;
  const std::string name = text::trim(*raw);
  // The name becomes a single folder under "profiles": the allowed characters hold no separator,
  // and the first-letter rule shuts out "..". The size limit counts bytes after trimming.
  if (name.empty() || name.size() > kMaxProfileName || name == "default") return std::nullopt;
  if (name.front() < 'a' || name.front() > 'z' || name.back() == '.') return std::nullopt;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return std::nullopt;
  }
  return name;
}

// The path's components as text, without touching the disk: repeated
// separators and "." vanish, ".." stays.
std::vector<std::string> lexical_path(const stdfs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    out.push_back(text::lossy_utf8(part.native()));
  }
  return out;
}

stdfs::path standard_agent_folder(const stdfs::path& home, const std::optional<std::string>& profile) {
  // An absolute ZEVO_CONFIG_DIR replaces HOME (the join keeps the later root).
  stdfs::path folder = home / env::path("ZEVO_CONFIG_DIR").value_or(".vund");
  if (profile) folder = folder / "profiles" / *profile;
  return folder / "agent";
}

}  // namespace

Result<stdfs::path> validate_directory_chain(const stdfs::path& root, const stdfs::path& folder) {
  if (!path_begins_with(folder, root)) return fail(dir_texts::kOutsideRoot);
  struct stat info {};
  if (lstat_exact(root, info) != 0) return fail(dir_texts::kNotAccessible);
  if (!S_ISDIR(info.st_mode)) return fail(dir_texts::kRootNotDirectory);

  stdfs::path current = root;
  // Every step gets its own lstat because a single one on the full path would follow links in the
  // middle. Folders above root are not examined.
  for (const auto& component : path_steps_after(folder, root)) {
    if (!is_plain_step(component)) return fail(dir_texts::kChainInvalidSegment);
    current /= component;
    if (lstat_exact(current, info) != 0) {
      return fail(std::string(errno == ENOENT ? dir_texts::kFolderMissing : dir_texts::kNotAccessible));
    }
    if (S_ISLNK(info.st_mode)) return fail(dir_texts::kSymlink);
    if (!S_ISDIR(info.st_mode)) return fail(dir_texts::kComponentNotDirectory);
  }
  // Links above root are resolved here, so the answer can differ from `folder` as text.
  auto canonical = fs::canonicalize(folder);
  if (!canonical) return fail(dir_texts::kNotAccessible);
  return *canonical;
}

AgentEntry vund_agent_subdir(const stdfs::path& profile_dir, std::string_view name, AgentEntryKind kind) {
  const AgentEntry inside{profile_dir / name, profile_dir};
  const auto home = dirs::home();
  if (!home) return inside;
  const auto profile = active_profile();
  // Only the active profile's standard folder may move to XDG. With home /h, profile "work" and no
  // ZEVO_CONFIG_DIR, that is /h/.vund/profiles/work/agent; with XDG_DATA_HOME=/d, "blobs" then
  // becomes /d/vund/profiles/work/blobs, provided /d/vund/profiles/work exists.
  if (lexical_path(profile_dir) != lexical_path(standard_agent_folder(*home, profile))) return inside;

  const auto base = env::path(kind == AgentEntryKind::data ? "XDG_DATA_HOME" : "XDG_STATE_HOME");
  if (!base) return inside;
  stdfs::path candidate = *base / "vund";
  if (profile) candidate = candidate / "profiles" / *profile;
  if (!fs::is_dir(candidate, fs::Links::follow)) return inside;
  // The root is the XDG base, not `candidate`, so the chain check also covers "vund" and the
  // profile steps: a link there passes the test above but is refused by validate_directory_chain.
  return AgentEntry{candidate / name, *base};
}

Result<stdfs::path> vund_blob_directory(const stdfs::path& profile_dir) {
  if (!profile_dir.is_absolute()) return fail(dir_texts::kInvalidProfileFolder);
  const auto [path, root] = vund_agent_subdir(profile_dir, "blobs", AgentEntryKind::data);
  return validate_directory_chain(root, path);
}

}  // namespace tarvo::vund
