#include "project_commands/store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "project_commands/normalize.h"
#include "support/beneath.h"
#include "support/fs.h"
#include "support/json_equal.h"
#include "support/kernel_lock.h"
#include "support/project_folder.h"
#include "support/os_error.h"
#include "support/test_hooks.h"
#include "support/text.h"

namespace tarvo::project_commands {

namespace stdfs = std::filesystem;

namespace {

// The text is used as given: not trimmed, not canonicalised.
Result<stdfs::path> project_folder(const std::string& project_path) {
  return fs::project_folder(project_path, {.empty = kProjectMissing, .missing = kProjectMissing,
                                           .not_a_folder = kProjectMissing},
                            {.trim = false, .absolute = true, .canonical = false});
}

stdfs::path document_path(const stdfs::path& folder) { return folder / ".tarvo" / "commands.json"; }

// `.tarvo`, made when missing and opened beneath the project without
// following a link, so one swapped in after the checks fails the save
// instead of leading it outside. A file in its place answers the OS's own
// "File exists".
Result<Fd> open_tarvo_folder(const stdfs::path& root) {
  auto opened = fs::make_own_folder_beneath(root, ".tarvo");
  if (opened) return std::move(*opened);
  struct stat st;
  const bool plain_file = ::lstat((root / ".tarvo").c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
  if (opened.error() == ENOTDIR && plain_file) return fail(os_error(EEXIST));
  if (opened.error() == ELOOP || opened.error() == ENOTDIR || opened.error() == EXDEV) return fail(kTarvoOutside);
  return fail(os_error(opened.error()));
}

// The canonical project folder, or the refusal of a link that leads out.
Result<stdfs::path> contained_root(const stdfs::path& folder) {
  auto root = fs::canonicalize(folder);
  if (!root) return fail(kProjectMissing);
  if (fs::leaves_folder(folder / ".tarvo", *root)) return fail(kTarvoOutside);
  const stdfs::path file = document_path(folder);
  if (fs::is_symlink(file)) {
    // A dangling link reads as no document and is replaced by a save.
    auto target = fs::canonicalize(file);
    if (target && fs::leaves_folder(file, *root)) return fail(kDocumentOutside);
  }
  return std::move(*root);
}

// Whether the bytes read as a document the page can show and edit: UTF-8
// JSON, an object whose "commands", when there, is a list. Its entries may
// still be dropped by the rules; that is normalising, not damage.
bool readable_document(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return false;
  auto parsed = json::parse_json(bytes);
  if (!parsed || !parsed->is_object()) return false;
  const auto commands = parsed->find("commands");
  return commands == parsed->end() || commands->is_array();
}

// A save never lands on a document that does not read as one (cut, not
// UTF-8, of another shape, past the bound, a FIFO or device): one of
// another shape reads as no commands, so the page offers the sample over
// it, and what the user wrote there would be lost. Its bytes move to
// "commands.json.damaged-<ms>" first. A link there is replaced as a link
// (what it leads to stays), and a folder fails the write itself.
Status set_aside_if_damaged(int tarvo) {
  constexpr const char* kName = "commands.json";
  struct stat st;
  if (::fstatat(tarvo, kName, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};  // nothing there: the write says why
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return {};
  if (S_ISREG(st.st_mode)) {
    auto read = fs::read_bounded_at(tarvo, kName, kMaxDocumentBytes, fs::Links::refuse);
    if (read && !read->truncated && readable_document(read->bytes)) return {};
  }
  auto moved = fs::set_aside_damaged_at(tarvo, kName);
  // ENOENT: a save beside this one has already moved it.
  if (!moved && moved.error().err == ENOENT) return {};
  if (!moved) return fail(std::string(kDamagedNotKept) + moved.error().text());
  return {};
}

// Saves of Tarvo's windows and tarvo-invoke exclude each other from the
// last look at the file to the rename over it: between the two, another
// one's document would be replaced unseen. The lock is the kernel's on the
// `.tarvo` folder itself (nothing is added to the project), let go when
// its holder dies.
Result<Fd> lock_saves(int tarvo) {
  Fd held(::openat(tarvo, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held) return fail(os_error(errno));
  const int err = fs::lock_exclusive_until(held.get(), fs::lock_deadline(kSaveLockWait));
  if (err == EWOULDBLOCK) return fail(kSaveBusy);
  if (err != 0) return fail(os_error(err));
  return held;
}

ProjectCommandsDocument no_document() { return {.commands = {}, .exists = false, .version = 1}; }

// Whether a stat of the document's name (`found`: it succeeded) shows no
// document: nothing there, a link that leads nowhere or a folder.
bool no_document_there(bool found, const struct stat& st) {
  return found ? S_ISDIR(st.st_mode) : errno == ENOENT || errno == ENOTDIR;
}

// What a read of the document's bytes answers.
Result<ProjectCommandsDocument> document_of(const std::expected<fs::BoundedRead, fs::ReadError>& read) {
  if (!read && read.error().step == fs::ReadStep::not_regular && read.error().err != EISDIR) {
    return fail(kDocumentNotRegular);
  }
  if (read && read->truncated) return fail(kDocumentTooLarge);
  if (!read || !text::is_valid_utf8(read->bytes)) return fail(kInvalidDocument);
  auto parsed = json::parse_json(read->bytes);
  if (!parsed) return fail(kInvalidDocument);
  return with_exists(normalize_commands(*parsed));
}

// The document as read_in answers it, read in `.tarvo` open as `tarvo`
// (a link there followed as read_in follows it).
Result<ProjectCommandsDocument> document_at(int tarvo) {
  struct stat st {};
  if (no_document_there(::fstatat(tarvo, "commands.json", &st, 0) == 0, st)) return no_document();
  return document_of(fs::read_bounded_at(tarvo, "commands.json", kMaxDocumentBytes));
}

}  // namespace

Result<ProjectCommandsDocument> read_in(const std::string& project_path) {
  const stdfs::path folder = TRY(project_folder(project_path));
  TRYV(contained_root(folder));
  const stdfs::path file = document_path(folder);
  // Nothing there, a link that leads nowhere or a folder: no document. Any
  // other kind of entry is named, never read (a FIFO would block) and never
  // taken for a missing document.
  struct stat st {};
  if (no_document_there(::stat(file.c_str(), &st) == 0, st)) return no_document();
  return document_of(fs::read_bounded(file, kMaxDocumentBytes));
}

namespace {

// Whether a save of `normalized` over `loaded` (the answer a read gave)
// loses nothing: the file still reads as `loaded`, or already as what the
// save would write (a second click). A file that no longer reads at all is
// neither.
bool loses_nothing(const Result<ProjectCommandsDocument>& now, const Json& loaded, const TemplateDocument& normalized) {
  if (!now) return false;
  const Json read = kProjectCommandsDocument.encode(*now);
  return json::same_value(read, loaded) || json::same_value(read, kProjectCommandsDocument.encode(with_exists(normalized)));
}

}  // namespace

Result<ProjectCommandsDocument> save_in(const std::string& project_path, const std::optional<Json>& document,
                                        const Json* loaded) {
  const stdfs::path folder = TRY(project_folder(project_path));
  TemplateDocument normalized = normalize_commands(document ? *document : sample_document());
  // The page edits a document it read earlier, in a folder the agent edits
  // too: a save over what was written since would undo it without a word.
  if (loaded && !loses_nothing(read_in(project_path), *loaded, normalized)) return fail(kDocumentChangedSinceRead);
  const stdfs::path root = TRY(contained_root(folder));
  const Fd tarvo = TRY(open_tarvo_folder(root));
  const Fd saving = TRY(lock_saves(tarvo.get()));
  // The new file keeps who may read the one it replaces: a private file
  // stays private (one set aside as damaged included).
  fs::AtomicAtOptions options;
  struct stat st;
  if (::fstatat(tarvo.get(), "commands.json", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    options.mode = st.st_mode & 07777;
  }
  TRYV(set_aside_if_damaged(tarvo.get()));
  const std::string text = json::dump_sorted_pretty(kTemplateDocument.encode(normalized)) + "\n";
  // The same question again right before the rename, in the folder the
  // save holds: the agent may write the file at any moment, and only the
  // rename itself is left as a window.
  bool changed_meanwhile = false;
  options.before_replace = [&] {
    test_hooks::race_point(test_hooks::Race::templates_save);
    changed_meanwhile = loaded && !loses_nothing(document_at(tarvo.get()), *loaded, normalized);
    if (!changed_meanwhile) test_hooks::race_point(test_hooks::Race::templates_replace);
    return changed_meanwhile ? ESTALE : 0;
  };
  auto written = fs::write_atomic_at(tarvo.get(), "commands.json", text, options);
  if (changed_meanwhile) return fail(kDocumentChangedSinceRead);
  TRYV(fs::as_status(written));
  return with_exists(std::move(normalized));
}

}  // namespace tarvo::project_commands
