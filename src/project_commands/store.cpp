#include "project_commands/store.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "project_commands/normalize.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::project_commands {

namespace stdfs = std::filesystem;

namespace {

// The text is used as given: not trimmed, not canonicalised.
Result<stdfs::path> project_folder(const std::string& project_path) {
  const stdfs::path folder(project_path);
  std::error_code ec;
  if (!folder.is_absolute() || !stdfs::is_directory(folder, ec)) return fail(kProjectMissing);
  return folder;
}

stdfs::path document_path(const stdfs::path& folder) { return folder / ".tarvo" / "commands.json"; }

// The project folder exists, so `.tarvo` is the only folder to make. A file
// in its place answers the OS's own "File exists".
Status make_folder(const stdfs::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  const int err = errno;
  std::error_code ec;
  if (err == EEXIST && stdfs::is_directory(folder, ec)) return {};
  return fail(os_error(err));
}

// The document inside the project, or the refusal of a link that leads out.
Result<stdfs::path> contained_document(const stdfs::path& folder) {
  auto root = fs::canonicalize(folder);
  if (!root) return fail(kProjectMissing);
  if (fs::leaves_folder(folder / ".tarvo", *root)) return fail(kTarvoOutside);
  const stdfs::path file = document_path(folder);
  if (fs::is_symlink(file)) {
    // A dangling link reads as no document and is replaced by a save.
    auto target = fs::canonicalize(file);
    if (target && fs::leaves_folder(file, *root)) return fail(kDocumentOutside);
  }
  return file;
}

}  // namespace

Result<Json> read_in(const std::string& project_path) {
  const stdfs::path file = TRY(contained_document(TRY(project_folder(project_path))));
  std::error_code ec;
  if (!stdfs::is_regular_file(file, ec)) {
    return Json{{"commands", Json::array()}, {"exists", false}, {"version", 1}};
  }
  auto read = fs::read_bounded(file, kMaxDocumentBytes);
  if (read && read->truncated) return fail(kDocumentTooLarge);
  if (!read || !text::is_valid_utf8(read->bytes)) return fail(kInvalidDocument);
  auto parsed = json::parse_json(read->bytes);
  if (!parsed) return fail(kInvalidDocument);
  return with_exists(normalize_commands(*parsed));
}

Result<Json> save_in(const std::string& project_path, const std::optional<Json>& document) {
  const stdfs::path folder = TRY(project_folder(project_path));
  Json normalized = normalize_commands(document ? *document : sample_document());
  const stdfs::path file = TRY(contained_document(folder));
  TRYV(make_folder(folder / ".tarvo"));
  TRYV(fs::as_status(fs::write_atomic(file, json::dump_sorted_pretty(normalized) + "\n")));
  return with_exists(std::move(normalized));
}

}  // namespace tarvo::project_commands
