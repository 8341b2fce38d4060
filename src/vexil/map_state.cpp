/*
 * Reads the state of a project's map folder from disk, afresh on each call. map_state asks
 * map_folder_inside first and stops at a refusal, so markers and page are looked at only in a
 * folder that passed. Without a marker, has_entries decides between an empty folder and a
 * conflict.
 */
#include "vexil/map_state.h"

#include "support/folder.h"
#include "support/fs.h"
#include "support/project_folder.h"
#include "vexil/engine.h"

namespace tarvo::vexil {

namespace {

// A folder that cannot be opened or read counts as empty, so it raises no conflict.
bool has_entries(const std::filesystem::path& dir) {
  auto folder = fs::Folder::open(dir, fs::Links::refuse);
  if (!folder) return false;
  auto first = folder->next();
  return first && first->has_value();
}

}  // namespace

Status map_folder_inside(const std::filesystem::path& root) {
  const auto tarvo = root / ".tarvo";
  // A link is refused even when its target lies inside the root.
  for (const auto& entry : {tarvo, root / kMapFolder}) {
    if (fs::is_symlink(entry) || fs::leaves_folder(entry, root)) return fail(fs::kTarvoOutside);
  }
  return {};
}

MapState map_state(const std::filesystem::path& root) {
  MapState state;
  if (!map_folder_inside(root)) {
    state.folder_conflict = true;
    return state;
  }
  const auto dir = root / kMapFolder;
  if (!fs::is_dir(dir)) return state;
  bool marked = false;
  for (const char* marker : {"architecture.json", "plan.json", "graph.json", ".cache"}) {
    if (fs::exists(dir / marker, fs::Links::follow)) {
      marked = true;
      break;
    }
  }
  if (!marked) {
    state.folder_conflict = has_entries(dir);
    return state;
  }
  struct stat page{};
  // lstat does not follow links, so a linked or empty index.html is not ready.
  state.map_ready = ::lstat((dir / "index.html").c_str(), &page) == 0 && S_ISREG(page.st_mode) && page.st_size > 0;
  // A time before 1970 would wrap in the unsigned cast; 12 s and 345,000,000 ns give 12345.
  if (state.map_ready && page.st_mtim.tv_sec >= 0) {
    state.map_updated_at =
        static_cast<uint64_t>(page.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(page.st_mtim.tv_nsec) / 1'000'000;
  }
  state.blueprint = fs::is_file(dir / "plan.json");
  return state;
}

}  // namespace tarvo::vexil
