/*
 * Builds a project's diagram status in one blocking pass: status_for asks for Node.js, publishes
 * the engine, then has latest_diagram search the project's two diagram folders. The search shares
 * one Scan between both folders, so the entry budget and the best page so far carry over from the
 * first walk to the second. A step that yields nothing leaves its fields empty and the pass goes
 * on. A bad path is refused earlier, by project_root, which has to run before status_for.
 */
#include "diagram/status.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "diagram/engine_table.h"
#include "diagram/node.h"
#include "embedded_tree/embedded_tree.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/project_folder.h"
#include "support/folder.h"
#include "support/text.h"

namespace tarvo::diagram {

namespace {

// Only the text after the last dot counts: "a.b.HTML" passes, "page.html.bak" does not.
bool html_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  return text::to_lower(name.substr(dot + 1)) == "html";
}

// Whole milliseconds, rounded down: 5 s and 1,999,999 ns give 5001. A time before the epoch gives
// none, as the cast to unsigned would wrap it into a huge number.
std::optional<uint64_t> epoch_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

struct Scan {
  int root_fd;
  size_t seen = 0;
  std::optional<LatestDiagram> best;
  int64_t best_ns = 0;  // the best's time; an unreadable time counts as the epoch

  // Exactly 4096 entries do not count as spent: the next folder is still opened, and its first
  // entry ends the walk.
  bool spent() const { return seen > kScanEntryLimit; }

  void consider(const stdfs::path& file, const struct stat& st) {
    const int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    // `best` is tested first because best_ns starts at 0: without that, a page dated at the epoch
    // or before could never become the first best.
    if (best && ns <= best_ns) return;
    std::string relative = text::lossy_utf8(file.string());
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    best = LatestDiagram{std::move(relative), epoch_ms(st)};
    best_ns = ns;
  }

  // Depth first from `top` (depth 0, relative to the root); folders at
  // depth 0 and 1 are entered, so pages are found two levels below it. Each
  // folder is opened from the root one name at a time without following a
  // link: a cloned repository may carry `.tarvo` as a link out of it.
  void walk(const stdfs::path& top) {
    // A folder is listed to its end before those found in it are opened, the last one pushed
    // first. This order decides which of two equally new pages is met first.
    std::vector<std::pair<stdfs::path, int>> stack{{top, 0}};
    while (!stack.empty() && !spent()) {
      auto [dir, depth] = std::move(stack.back());
      stack.pop_back();
      auto beneath = fs::open_folder_beneath(root_fd, dir);
      if (!beneath) continue;
      auto folder = fs::Folder::open_at(beneath->get(), ".", fs::Links::refuse);
      if (!folder) continue;
      while (true) {
        auto entry = folder->next();
        if (!entry || !*entry) break;  // a failed read ends this folder's listing
        // Counted before the type is known, so folders, links and other files use up the budget
        // too. Passing it ends the whole walk but keeps the best page found.
        if (++seen > kScanEntryLimit) return;
        const stdfs::path path = dir / (*entry)->name;
        auto status = folder->status(**entry);
        if (!status || S_ISLNK(status->st_mode)) continue;
        const struct stat& st = *status;
        if (S_ISDIR(st.st_mode)) {
          if (depth <= 1) stack.emplace_back(path, depth + 1);
        } else if (S_ISREG(st.st_mode) && html_name((*entry)->name) && st.st_size >= 1 &&
                   static_cast<uint64_t>(st.st_size) <= kMaxDiagramBytes) {
          consider(path, st);
        }
      }
    }
  }
};

}  // namespace

Result<stdfs::path> project_root(std::string_view project_path) {
  return fs::project_folder(project_path, {.empty = "Selecione um projeto para gerar o diagrama.",
                                           .missing = "A pasta do projeto não existe ou não está acessível.",
                                           .not_a_folder = "O caminho selecionado não é uma pasta de projeto."});
}

Result<stdfs::path> engine_dir() {
  const stdfs::path cache = TRY(embedded_tree::tarvo_cache_root());
  return embedded_tree::materialize_tree(cache / "builtin", kEngineFolder, embedded_tree::file_map(engine_files()),
                                         kEngineLabel);
}

std::optional<LatestDiagram> latest_diagram(const stdfs::path& root) {
  // The descriptor serves only as the base for opening folders beneath it. Scan borrows its
  // number, so root_fd must outlive the walks.
  const Fd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return std::nullopt;
  Scan scan{root_fd.get(), 0, std::nullopt, 0};
  for (const char* folder : {".tarvo/diagrams", ".archify"}) {
    if (scan.spent()) break;
    scan.walk(folder);
  }
  return scan.best;
}

DiagramStatus status_for(const stdfs::path& root) {
  DiagramStatus status;
  status.project_path = text::lossy_utf8(root.string());
  if (auto node = node_binary()) status.node_version = node_version(*node);
  status.node_available = status.node_version.has_value();
  if (auto dir = engine_dir()) {
    status.engine_dir = text::lossy_utf8(dir->string());
    if (fs::is_file(*dir / "SKILL.md")) status.skill_file = text::lossy_utf8((*dir / "SKILL.md").string());
    if (fs::is_file(*dir / "bin/archify.mjs")) status.cli_path = text::lossy_utf8((*dir / "bin/archify.mjs").string());
  } else {
    status.engine_error = dir.error();
  }
  // Speaks of the engine's two files only: it can be true while node_available is false.
  status.available = status.skill_file && status.cli_path;
  if (auto latest = latest_diagram(root)) {
    status.latest_diagram = latest->relative;
    status.latest_diagram_updated_at = latest->modified_ms;
  }
  return status;
}

}  // namespace tarvo::diagram
