#include "graphify/patterns.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

#include "graphify/project.h"
#include "support/append.h"
#include "support/beneath.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/test_hooks.h"
#include "support/text.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kBlockComment = "# Tarvo Graphify local index and sensitive/build files";
// The reader's text for a file that is not UTF-8.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Far beyond any ignore file; a larger one is not read.
constexpr uint64_t kLargestIgnoreFile = 16u << 20;

// The file's text; nullopt when it does not exist; the error text otherwise.
// A link or anything but a regular file is refused, never followed or
// waited on.
Result<std::optional<std::string>> read_text(const stdfs::path& path) {
  auto bytes = fs::read_capped(path, kLargestIgnoreFile, fs::Links::refuse);
  if (!bytes) {
    if (!fs::exists(path, fs::Links::refuse)) return std::optional<std::string>{};
    return fail(bytes.error().text());
  }
  if (!text::is_valid_utf8(*bytes)) return fail(kNotUtf8);
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

std::vector<std::string> missing_patterns(std::string_view text, std::span<const std::string_view> table) {
  std::vector<std::string> present;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    std::string trimmed = text::trim(line);
    if (!trimmed.empty()) present.push_back(std::move(trimmed));
    start = end + 1;
  }
  std::vector<std::string> missing;
  for (auto pattern : table) {
    if (std::find(present.begin(), present.end(), pattern) == present.end()) missing.emplace_back(pattern);
  }
  return missing;
}

std::string with_block(std::string_view text, const std::vector<std::string>& added) {
  std::string out(text);
  if (!out.empty() && !out.ends_with('\n')) out += '\n';
  out += '\n';
  out += kBlockComment;
  out += '\n';
  for (size_t i = 0; i < added.size(); ++i) {
    if (i) out += '\n';
    out += added[i];
  }
  out += '\n';
  return out;
}

Result<PatternChange> plan_patterns(const stdfs::path& folder, std::string_view name,
                                    std::span<const std::string_view> table) {
  PatternChange change;
  change.path = folder / name;
  struct stat st {};
  if (::lstat(change.path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(std::string(name) + " é um link simbólico; não alterei o destino.");
    if (!S_ISREG(st.st_mode)) return fail(std::string(name) + " não é um arquivo regular; não alterei o destino.");
    // The block is appended in place, so it would reach the file's other
    // names too, wherever they are.
    if (st.st_nlink > 1) return fail(std::string(name) + " tem outros nomes (links físicos); não alterei o destino.");
  }
  auto read = read_text(change.path);
  if (!read) return fail("Não consegui ler " + std::string(name) + ": " + read.error());
  change.previous = std::move(*read);
  const std::string current = change.previous.value_or("");
  change.added = missing_patterns(current, table);
  change.written = change.added.empty() ? current : with_block(current, change.added);
  return change;
}

namespace {

// Adds `bytes` at the end of `target`, made when missing, on the disk before
// it returns. The folder is opened as atomic_replace opens it, and a link,
// anything but a regular file or a file with other names at the name is
// refused, never written through.
Status append_durably(const stdfs::path& target, std::string_view bytes) {
  auto folder = fs::open_canonical_folder(target.parent_path());
  if (!folder) return fail_with("Não consegui preparar " + path_text(target.parent_path()) + ": ", folder.error());
  TRYV_CONTEXT(fs::append_durably_at(folder->get(), target.filename().native(), bytes),
               "Não consegui gravar a atualização: ");
  return {};
}

}  // namespace

Status apply_patterns(const PatternChange& change) {
  if (change.added.empty()) return {};
  // Appended, not rewritten from the text read: the user's editor and the
  // agent write these files too, and a line one of them added since the
  // read would be lost. The block is a pure addition to that text.
  return append_durably(change.path, std::string_view(change.written).substr(change.previous.value_or("").size()));
}

Result<PatternChange> append_patterns(const stdfs::path& folder, std::string_view name,
                                      std::span<const std::string_view> table) {
  PatternChange change = TRY(plan_patterns(folder, name, table));
  TRYV(apply_patterns(change));
  return change;
}

namespace {

// Whether `name` in the folder open as `folder_fd` is a regular file that
// holds exactly `text`; a link is not followed.
bool holds_at(int folder_fd, const std::string& name, std::string_view text) {
  auto read = fs::read_bounded_at(folder_fd, name.c_str(), kLargestIgnoreFile, fs::Links::refuse);
  return read && !read->truncated && read->bytes == text;
}

// atomic_replace's write in the folder open as `folder_fd`; `before_replace`
// as fs::AtomicAtOptions has it.
Status replace_in(int folder_fd, const stdfs::path& target, std::string_view bytes,
                  std::function<int()> before_replace = {}) {
  const std::string name = target.filename().native();
  fs::AtomicAtOptions options;
  options.create_mode = 0666;
  options.temporary = temporary_name(target, hash::uuid_v4()).filename().native();
  options.before_replace = std::move(before_replace);
  // The replacement keeps who may read the file: a private file stays private.
  struct stat old {};
  if (::fstatat(folder_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    options.mode = old.st_mode & 07777;
  const auto written = fs::write_atomic_at(folder_fd, name, bytes, options);
  if (written) return {};
  switch (written.error().step) {
    case fs::WriteStep::prepare:
      return fail("Não consegui preparar uma atualização segura: " + written.error().text());
    case fs::WriteStep::write:
      return fail("Não consegui gravar a atualização: " + written.error().text());
    case fs::WriteStep::replace:
      break;
  }
  return fail("Não consegui ativar a atualização: " + written.error().text());
}

// Puts the file back as it was before `change` while it still holds what
// the change wrote. The user's editor and the agent write these files too:
// the file is looked at again right before the rename or the removal, in
// the folder held open, so only that step itself is left as a window.
void take_back(const PatternChange& change) {
  auto folder = fs::open_canonical_folder(change.path.parent_path());
  if (!folder) return;
  const std::string name = change.path.filename().native();
  if (!holds_at(folder->get(), name, change.written)) return;
  const auto unchanged = [&] {
    test_hooks::race_point(test_hooks::Race::ignore_roll_back);
    return holds_at(folder->get(), name, change.written);
  };
  if (change.previous) {
    (void)replace_in(folder->get(), change.path, *change.previous, [&] { return unchanged() ? 0 : ESTALE; });
  } else if (unchanged() && ::unlinkat(folder->get(), name.c_str(), 0) == 0) {
    (void)fs::sync_folder_at(folder->get());
  }
}

}  // namespace

void roll_back(const std::vector<PatternChange>& changes) {
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    if (!it->added.empty()) take_back(*it);
  }
}

stdfs::path temporary_name(const stdfs::path& target, std::string_view id) {
  return target.parent_path() / (target.stem().native() + "." + std::string(id) + ".tmp");
}

Status atomic_replace(const stdfs::path& target, std::string_view bytes) {
  const stdfs::path parent = target.parent_path();
  if (parent.empty()) return fail("O arquivo não possui pasta pai.");
  // The folder is opened from the root down following no link, and the file
  // written by its name in it: the folder was checked before the tool ran,
  // and a link put there since must not lead the write outside the project.
  auto folder = fs::open_canonical_folder(parent);
  if (!folder) return fail_with("Não consegui preparar " + path_text(parent) + ": ", folder.error());
  return replace_in(folder->get(), target, bytes);
}

}  // namespace tarvo::graphify
