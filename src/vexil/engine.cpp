#include "vexil/engine.h"

#include <sys/stat.h>

#include <map>

#include "diagram/node.h"
#include "embedded_tree/embedded_tree.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/test_hooks.h"
#include "support/text.h"
#include "vexil/engine_table.h"
#include "vexil/vendor_table.h"
#include "vexil/limits.h"

namespace tarvo::vexil {

namespace {

// As large as any file the engine carries may grow.
constexpr uint64_t kLargestOverlayFile = 64u << 20;

// Test builds' tests add the files of a folder (the overlay hook) to the
// published engine, read once per publication; a folder that cannot be read
// adds nothing.
std::map<std::string, std::string> overlay_files() {
  std::map<std::string, std::string> files;
  const auto folder = test_hooks::value(test_hooks::Hook::vexil_engine_overlay).transform([](std::string text) {
    return stdfs::path(std::move(text));
  });
  if (!folder) return files;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(*folder, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto bytes = fs::read_capped(it->path(), kLargestOverlayFile);
    if (bytes) files[it->path().lexically_relative(*folder).generic_string()] = std::move(*bytes);
  }
  return files;
}

}  // namespace

std::optional<std::string> last_non_blank_line(std::string_view output) {
  const std::string decoded = text::lossy_utf8(output);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const size_t nl = rest.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string trimmed = text::trim(line);
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

std::string_view engine_file(std::string_view relative) {
  for (const auto& entry : engine_files()) {
    if (entry.path == relative) return entry.bytes;
  }
  return {};
}

Result<stdfs::path> engine_dir() {
  const stdfs::path cache = TRY(embedded_tree::tarvo_cache_root());
  embedded_tree::FileMap tree = embedded_tree::file_map(engine_files());
  for (const auto& [path, bytes] : embedded_tree::file_map(vendor_files())) tree["assets/vendor/" + path] = bytes;
  const auto overlay = overlay_files();
  for (const auto& [path, bytes] : overlay) tree[path] = bytes;
  return embedded_tree::materialize_tree(cache / "builtin", kEngineFolder, tree, kEngineLabel);
}

Result<stdfs::path> required_node() {
  if (auto node = diagram::node_binary()) {
    if (diagram::node_version(*node)) return *node;
  }
  return fail("O Orvix usa o Node.js " + std::to_string(diagram::kNodeMinMajor) +
              " ou mais recente. Instale o Node.js e tente de novo.");
}

Result<process::RunOutput> run_node(const stdfs::path& node, const std::vector<std::string>& args,
                                    const std::optional<stdfs::path>& cwd, int seconds) {
  process::RunOptions run;
  run.spawn.argv.push_back(node.string());
  run.spawn.argv.insert(run.spawn.argv.end(), args.begin(), args.end());
  run.spawn.cwd = cwd;
  run.spawn.env = {{"PATH", process::anchored_search_path()}};
  run.spawn.stdin_mode = process::Stdio::null;
  run.spawn.new_process_group = true;
  // The open script starts the map's server in a session of its own, to
  // keep running after the script and after us; what a script left in its
  // own group is ended with it.
  run.spawn.keeps_what_it_detaches = true;
  run.end_group = true;
  run.poll_interval = std::chrono::milliseconds(50);
  // The scripts answer with a report or a status; a script that writes on
  // and on is ended rather than kept in memory until its deadline.
  run.stdout_cap = run.stderr_cap = kScriptOutputCap;
  run.past_cap = process::PastCap::kill;
  auto out = process::run_bounded(run, process::deadline_in(limit_of(seconds)));
  if (!out) return fail("Não consegui iniciar o Node.js: " + out.error());
  if (out->timed_out) return fail(kTimedOut);
  if (out->out_truncated || out->err_truncated) return fail("a saída do Node.js passou de 16 MB");
  if (const auto& error = out->read_error()) return fail("Não consegui ler a resposta do Node.js: " + *error);
  return out;
}

}  // namespace tarvo::vexil
