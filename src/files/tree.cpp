/*
 * Reads one folder of a project into a sorted answer. The requested path is resolved against the
 * root and opened as a descriptor, and each entry's status is then taken through that open folder.
 * An entry passes the skip test, then the cap, and becomes a Kept record that carries its sort
 * keys until the order is settled. A failure at any step ends the call with an error, and the
 * entries gathered so far are dropped.
 */
#include "files/tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/kinds.h"
#include "files/paths.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::files {

namespace {

constexpr std::string_view kSkippedFolders[] = {".git",   "dist",   ".next",    "build",       "target",
                                                ".turbo", "vendor", "coverage", "node_modules"};

// The sort keys travel beside the entry, so comparisons need not lower-case a name again; they are
// dropped once the entries are moved out.
struct Kept {
  ProjectFileEntry entry;
  std::string sort_name;  // lower-cased name
  bool directory = false;
};

Kept make_entry(const stdfs::path& root, const stdfs::path& folder, const std::string& raw_name,
                const struct stat& st) {
  const bool directory = S_ISDIR(st.st_mode);
  const std::string name = text::lossy_utf8(raw_name);
  // Worked out from the raw bytes, as the kind is, and not from the decoded name.
  const auto ext = lower_extension(raw_name);
  ProjectFileEntry entry{
      .name = name,
      .relative_path = project_relative_path(root, folder / raw_name),
      .kind = std::string(directory ? kKindDirectory : file_kind(raw_name)),
      .size = S_ISREG(st.st_mode) ? std::optional<uint64_t>(static_cast<uint64_t>(st.st_size)) : std::nullopt,
      .extension = ext ? std::optional<std::string>(std::string(*ext)) : std::nullopt,
  };
  // The entry holds its own copy of the name, so moving it leaves `name` intact for the sort key.
  return Kept{std::move(entry), text::to_lower(name), directory};
}

}  // namespace

bool is_skipped_folder(std::string_view name) {
  return std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), name) != std::end(kSkippedFolders);
}

Result<ProjectFileListing> list_project_files(std::string_view root_text, std::optional<std::string_view> relative) {
  const auto root = TRY(root_dir(root_text));
  const auto target = TRY(safe_target(root, relative.value_or("")));
  if (!fs::is_dir(target, fs::Links::follow)) {
    return fail("O caminho solicitado não é uma pasta.");
  }

  // Opened from the root one name at a time without following a link: a
  // folder on the way swapped for a link since the test above is refused,
  // not listed.
  const Fd folder = TRY(open_beneath(root, target));
  auto dir = fs::Folder::open_at(folder.get(), ".");
  if (!dir) return fail("Não foi possível ler a pasta: " + os_error(dir.error()));

  std::vector<Kept> kept;
  bool truncated = false;
  for (;;) {
    auto item = dir->next();
    if (!item) return fail("Não foi possível ler uma entrada: " + os_error(item.error()));
    // A successful read with no item is the end of the folder, distinct from the error above.
    if (!*item) break;
    const std::string& raw = (*item)->name;
    const auto status = dir->status(**item);
    if (!status) return fail("Não foi possível inspecionar " + text::lossy_utf8(raw) + ": " + os_error(status.error()));
    // Tested before the cap, so a skipped folder neither takes a place nor sets `truncated`. A
    // regular file named "build" is still listed.
    if (S_ISDIR(status->st_mode) && is_skipped_folder(raw)) continue;
    // With exactly 500 eligible entries the flag stays false; the 501st sets it.
    if (kept.size() >= kMaxListedEntries) {
      truncated = true;
      continue;
    }
    kept.push_back(make_entry(root, target, raw, *status));
  }

  // A folder "src" and files "B.txt" and "a.txt" come out as src, a.txt, B.txt. "README" and
  // "readme" have equal keys, so only the stable sort keeps them in reading order.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.directory != b.directory) return a.directory;
    return a.sort_name < b.sort_name;
  });
  ProjectFileListing listing{.path = project_relative_path(root, target), .entries = {}, .truncated = truncated};
  listing.entries.reserve(kept.size());
  for (auto& k : kept) listing.entries.push_back(std::move(k.entry));
  return listing;
}

}  // namespace tarvo::files
