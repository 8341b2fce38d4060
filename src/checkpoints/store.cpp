#include "checkpoints/store.h"

#include <sys/stat.h>

#include <cerrno>

#include "checkpoints/messages.h"
#include "support/store_key.h"
#include "support/fs.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::checkpoints {

namespace stdfs = std::filesystem;

namespace {

// Settings applied once, right after the repository is created.
constexpr std::pair<std::string_view, std::string_view> kRepositorySettings[] = {
    {"core.autocrlf", "false"}, {"core.quotepath", "false"}, {"gc.auto", "0"},
    {"core.longpaths", "true"}, {"core.bare", "false"},
};

constexpr std::string_view kExcludePatterns =
    ".git/\nnode_modules/\ntarget/\ndist/\nbuild/\n.next/\n.turbo/\n.venv/\nvenv/\n__pycache__/\n"
    ".tmp-*/\ncoverage/\n*.log\n";

bool is_existing_directory(const std::string& path) {
  const stdfs::path p(path);
  std::error_code ec;
  return p.is_absolute() && stdfs::is_directory(p, ec);
}

bool exists_no_error(const stdfs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

Status create_repository(const stdfs::path& folder, const stdfs::path& git_dir, std::optional<Deadline> deadline) {
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return fail(process::os_error_text(ec.value()));
  TRYV(plain_git({"init", "--bare", "--quiet", git_dir.string()}, deadline));
  for (const auto& [key, value] : kRepositorySettings) {
    TRYV(plain_git({"--git-dir", git_dir.string(), "config", std::string(key), std::string(value)}, deadline));
  }
  stdfs::create_directories(git_dir / "info", ec);
  if (ec) return fail(process::os_error_text(ec.value()));
  return fs::write_atomic(git_dir / "info" / "exclude", kExcludePatterns);
}

CheckpointMeta read_meta_file(const stdfs::path& file) {
  auto text = fs::read_file(file);
  if (!text) return {};
  auto meta = parse_meta(*text);
  return meta ? std::move(*meta) : CheckpointMeta{};
}

Status run_in_batches(const GitRepo& repo, const std::vector<std::string>& head, const std::vector<std::string>& paths) {
  for (size_t i = 0; i < paths.size(); i += kPathsPerGitRun) {
    std::vector<std::string> args = head;
    const size_t end = std::min(paths.size(), i + kPathsPerGitRun);
    args.insert(args.end(), paths.begin() + static_cast<ptrdiff_t>(i), paths.begin() + static_cast<ptrdiff_t>(end));
    TRYV(run_git_bytes(repo, args));
  }
  return {};
}

std::optional<TurnCheckpoint> parse_checkpoint(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto text_field = [&](const char* key) -> std::optional<std::string> {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  TurnCheckpoint c;
  auto id = text_field("id");
  auto label = text_field("label");
  auto commit = text_field("commit");
  auto tree = text_field("tree");
  if (!id || !label || !commit || !tree) return std::nullopt;
  c.id = std::move(*id);
  c.label = std::move(*label);
  c.commit = std::move(*commit);
  c.tree = std::move(*tree);

  auto created = value.find("createdAt");
  if (created == value.end() || !created->is_number_integer()) return std::nullopt;
  if (created->is_number_unsigned() && created->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  c.created_at = created->get<int64_t>();

  if (auto session = value.find("sessionId"); session != value.end() && !session->is_null()) {
    if (!session->is_string()) return std::nullopt;
    c.session_id = session->get<std::string>();
  }
  if (auto skipped = value.find("skippedLargeFiles"); skipped != value.end()) {
    if (!skipped->is_array()) return std::nullopt;
    for (const auto& item : *skipped) {
      if (!item.is_string()) return std::nullopt;
      c.skipped_large_files.push_back(item.get<std::string>());
    }
  }
  return c;
}

}  // namespace

Json checkpoint_json(const TurnCheckpoint& c) {
  Json out = Json::object();
  out["id"] = c.id;
  out["sessionId"] = json::or_null(c.session_id);
  out["label"] = c.label;
  out["createdAt"] = c.created_at;
  out["commit"] = c.commit;
  out["tree"] = c.tree;
  out["skippedLargeFiles"] = c.skipped_large_files;
  return out;
}

Json meta_json(const CheckpointMeta& meta) {
  Json list = Json::array();
  for (const auto& c : meta.checkpoints) list.push_back(checkpoint_json(c));
  Json out = Json::object();
  out["projectPath"] = meta.project_path;
  out["checkpoints"] = std::move(list);
  return out;
}

std::optional<CheckpointMeta> parse_meta(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  auto value = json::parse_json_strict(text);
  if (!value || !value->is_object()) return std::nullopt;
  CheckpointMeta meta;
  if (auto path = value->find("projectPath"); path != value->end()) {
    if (!path->is_string()) return std::nullopt;
    meta.project_path = path->get<std::string>();
  }
  if (auto list = value->find("checkpoints"); list != value->end()) {
    if (!list->is_array()) return std::nullopt;
    for (const auto& item : *list) {
      auto checkpoint = parse_checkpoint(item);
      if (!checkpoint) return std::nullopt;
      meta.checkpoints.push_back(std::move(*checkpoint));
    }
  }
  return meta;
}

Result<Store> open_store_with_deadline(const stdfs::path& data_dir, const std::string& project_path,
                                       std::optional<Deadline> deadline) {
  if (!is_existing_directory(project_path)) return fail(std::string(kProjectFolderMissing));
  // git runs inside the project folder, so a relative data folder must be
  // made absolute here or --git-dir would point into the project.
  std::error_code ec;
  const stdfs::path data = stdfs::absolute(data_dir, ec);
  const stdfs::path folder = (ec ? data_dir : data) / "checkpoints" / store_key(project_path);
  const stdfs::path git_dir = folder / "git";
  if (!exists_no_error(git_dir / "HEAD")) TRYV(create_repository(folder, git_dir, deadline));

  Store store;
  store.repo = GitRepo{git_dir, stdfs::path(project_path), deadline};
  store.meta_file = folder / "checkpoints.json";
  store.meta = read_meta_file(store.meta_file);
  store.meta.project_path = project_path;
  return store;
}

Result<std::vector<std::string>> stage_work_tree(const Store& store) {
  // Only paths that can differ from the private index are listed: tracked
  // paths that changed or went away, and untracked paths the excludes keep.
  // Unchanged tracked paths would be staged to the same entries anyway, so
  // the capture costs what changed instead of the whole tree. Paths stay raw
  // bytes until recorded: a name that is not valid UTF-8 must still reach
  // lstat and git exactly as it is on disk.
  const std::string listing =
      TRY(run_git_bytes(store.repo, {"ls-files", "--modified", "--others", "--exclude-standard", "-z"}));
  std::vector<std::string> skipped;
  std::vector<std::string> to_add;
  for (auto& path : text::split_nul(listing)) {
    if (store.repo.deadline && std::chrono::steady_clock::now() >= *store.repo.deadline) {
      return fail(std::string(kDeadlineExceeded));
    }
    struct stat st;
    const stdfs::path full = store.repo.work_tree / path;
    const bool large = ::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                       static_cast<uint64_t>(st.st_size) > kMaxSnapshotFileBytes;
    (large ? skipped : to_add).push_back(std::move(path));
  }
  if (!skipped.empty()) {
    TRYV(run_in_batches(store.repo,
                        {"--literal-pathspecs", "rm", "--cached", "--force", "--ignore-unmatch", "--quiet", "--"},
                        skipped));
  }
  if (!to_add.empty()) {
    TRYV(run_in_batches(store.repo, {"--literal-pathspecs", "add", "-A", "--ignore-errors", "--"}, to_add));
  }
  for (auto& path : skipped) path = text::lossy_utf8(path);
  return skipped;
}

Status write_meta(const Store& store) {
  return fs::write_atomic(store.meta_file, json::dump_pretty(meta_json(store.meta)));
}

}  // namespace tarvo::checkpoints
