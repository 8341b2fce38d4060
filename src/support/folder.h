// Reading a folder's entries. A Folder owns the open folder, so every way
// out closes it; its entries carry their names as the raw bytes the file
// system holds and the kind the listing reports, looked up without
// following a link where the file system does not say. Failures are the
// errno, for each caller to word:
//
//   auto folder = fs::Folder::open(path, fs::Links::refuse);
//   if (!folder) return fail("não foi possível listar: " + os_error(folder.error()));
//   while (true) {
//     auto entry = folder->next();
//     if (!entry) return fail("não foi possível ler: " + os_error(entry.error()));
//     if (!*entry) break;                                   // the end
//     if (folder->kind(**entry) == fs::EntryKind::folder) ...
//   }
//
// subfolders() does that whole walk for the common case of a folder's own
// subfolders, with the failing step named as fs::read_bounded names it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fd.h"
#include "support/fs.h"

namespace tarvo::fs {

// An entry's own kind: a link is a link, whatever it points at.
enum class EntryKind { file, folder, link, other };

struct FolderEntry {
  std::string name;                 // raw bytes; never "." or ".."
  unsigned char type = DT_UNKNOWN;  // as the listing reports it
};

class Folder {
 public:
  // Opens `path` for listing, close-on-exec and never waiting on a FIFO;
  // under Links::refuse a link at the last step fails (ELOOP or ENOTDIR).
  static std::expected<Folder, int> open(const std::filesystem::path& path, Links links = Links::follow);
  // The same for `name` in the folder open as `dir_fd`.
  static std::expected<Folder, int> open_at(int dir_fd, const char* name, Links links = Links::follow);
  // Lists a folder already open as `fd`, which it then owns.
  static std::expected<Folder, int> adopt(Fd fd);

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // The folder's descriptor, for the *at calls on its entries.
  int fd() const;

  // The next entry in the order the file system lists them; none at the end.
  std::expected<std::optional<FolderEntry>, int> next();
  // Every remaining entry; a failed read fails the whole list.
  std::expected<std::vector<FolderEntry>, int> entries();

  // The entry's status, a link not followed.
  std::expected<struct stat, int> status(const FolderEntry& entry) const;
  // The entry's kind: the listing's, else its status's.
  std::expected<EntryKind, int> kind(const FolderEntry& entry) const;

 private:
  explicit Folder(DIR* dir) : dir_(dir) {}
  DIR* dir_ = nullptr;
};

// The step of a listing that failed, so each caller can word it.
enum class ListStep {
  open,     // the folder could not be opened
  read,     // reading its entries failed
  inspect,  // an entry's kind could not be looked up
};
struct ListError {
  ListStep step;
  int err;                   // the errno behind it
  std::string text() const;  // its OS wording
};

// The names of the entries of `path` that are folders themselves (a link to
// one is not), in the order the file system lists them.
std::expected<std::vector<std::string>, ListError> subfolders(const std::filesystem::path& path);

}  // namespace tarvo::fs
