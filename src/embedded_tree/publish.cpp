/*
 * Puts a carried file tree on disk without letting a half-written copy appear under its final
 * name. The tree is written into a staging folder next to its destination, read back and compared
 * with the map, and only then renamed into place. Copies already there are compared and left
 * alone, and a differing one sends the new tree to a second name derived from its content.
 * Processes that publish at the same time share no lock: the rename settles who wins, and the
 * loser accepts the winner's copy if it is the same tree.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "embedded_tree/embedded_tree.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/plain_path.h"
#include "support/process.h"

namespace tarvo::embedded_tree {

namespace {

std::string labelled(std::string_view before, std::string_view label, std::string_view after = {}) {
  return std::string(before) + std::string(label) + std::string(after);
}

std::string os_cause(int err) { return ": " + os_error(err); }

// Most significant byte first and always eight bytes, so the digest does not depend on the
// machine's byte order: 258 becomes six zero bytes, then 01 and 02.
void append_be64(std::string& out, uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// O_EXCL refuses a name that already exists, so two entries that the file system takes for one
// file fail here instead of overwriting each other.
Status write_file_exclusive(const stdfs::path& file, std::string_view bytes, std::string_view label) {
  Fd fd(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return fail(labelled("não foi possível gravar um arquivo de ", label, os_cause(errno)));
  auto written = fs::write_all(fd.get(), bytes);
  if (!written) return fail(labelled("não foi possível finalizar um arquivo de ", label, ": " + written.error()));
  // Closed by hand because some file systems report a delayed write error only at close.
  if (fd.close() != 0) return fail(labelled("não foi possível finalizar um arquivo de ", label, os_cause(errno)));
  return {};
}

Status write_tree(const stdfs::path& staging, const FileMap& entries, std::string_view label) {
  for (const auto& [path, bytes] : entries) {
    // Checked before the path is joined to the staging folder as text. Files of earlier entries
    // may already be written by then; the caller removes the whole staging folder on failure.
    if (!plain_relative(path, RelativeRule::carried)) return fail(labelled("", label, " contém um caminho de arquivo inválido"));
    auto file = stdfs::path(staging.string() + "/" + path);
    // A carried tree in the temporary folder, checked whole before use.
    if (auto made = fs::make_dirs(file.parent_path(), fs::Durability::scratch); !made) {
      return fail(labelled("não foi possível criar uma pasta de ", label, ": " + made.error()));
    }
    TRYV(write_file_exclusive(file, bytes, label));
  }
  // Read back from disk, so a missing, extra or altered file stops the tree before it gets its
  // final name.
  if (!tree_matches(staging, entries, label)) {
    return fail(labelled("", label, " gravado não confere com os arquivos incluídos"));
  }
  return {};
}

// The error code is dropped on purpose: the caller already has an outcome to report, and a
// leftover staging folder does not change it.
void remove_quietly(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::remove_all(dir, ec);
}

enum class Presence { absent, present, unknown };

// lstat does not follow links, so even a dangling link counts as present and its name is not taken
// for free. `err` is set only when lstat fails.
Presence presence(const stdfs::path& path, int& err) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return Presence::present;
  err = errno;
  return err == ENOENT ? Presence::absent : Presence::unknown;
}

}  // namespace

// emplace keeps the first entry when a path occurs twice in the table.
FileMap file_map(std::span<const EmbeddedFile> assets) {
  FileMap map;
  for (const auto& asset : assets) map.emplace(std::string(asset.path), asset.bytes);
  return map;
}

// The lengths mark where each part ends: path "ab" with content "c" and path "a" with content "bc"
// would otherwise both feed "abc" and share a suffix.
std::string content_suffix(const FileMap& entries) {
  hash::Sha256 digest;
  std::string length;
  for (const auto& [path, bytes] : entries) {
    length.clear();
    append_be64(length, path.size());
    digest.update(length);
    digest.update(path);
    length.clear();
    append_be64(length, bytes.size());
    digest.update(length);
    digest.update(bytes);
  }
  return digest.hex().substr(0, 16);
}

Result<stdfs::path> materialize_tree(const stdfs::path& base, std::string_view name, const FileMap& entries,
                                     std::string_view label) {
  TRYV(ensure_plain_cache_directory(base, label));
  const auto primary = base / std::string(name);

  // The entry is looked at before the copy is compared, so that a differing
  // primary folder is read once per call; a copy that another publisher
  // renames into place after this look is met by the rename below.
  int err = 0;
  stdfs::path destination;
  switch (presence(primary, err)) {
    case Presence::absent:
      destination = primary;
      break;
    case Presence::unknown:
      // Only ENOENT means the name is free. After another error, such as a denied lookup, nothing
      // is written.
      return fail(labelled("não foi possível inspecionar o cache local de ", label, os_cause(err)));
    case Presence::present: {
      if (tree_matches(primary, entries, label)) return primary;
      const auto alternative = base / (std::string(name) + "-" + content_suffix(entries));
      switch (presence(alternative, err)) {
        case Presence::present:
          if (tree_matches(alternative, entries, label)) return alternative;
          // The name comes from these very entries, so a folder here with other content is not a
          // good copy. No third name is tried.
          return fail(labelled("o cache local alternativo de ", label, " está inconsistente e foi preservado"));
        case Presence::absent:
          destination = alternative;
          break;
        case Presence::unknown:
          return fail(labelled("não foi possível inspecionar o cache alternativo de ", label, os_cause(err)));
      }
      break;
    }
  }

  // Staging sits in `base` so that the rename stays within one file system, and the UUID gives
  // each call a folder of its own.
  const auto staging = base / std::string(".").append(name).append(".staging-").append(hash::uuid_v4());
  if (mkdir(staging.c_str(), 0700) != 0) return fail(labelled("não foi possível preparar ", label, os_cause(errno)));
  if (auto written = write_tree(staging, entries, label); !written) {
    remove_quietly(staging);
    return std::unexpected(written.error());
  }
  if (std::rename(staging.c_str(), destination.c_str()) == 0) return destination;
  // Saved first, as the removal may overwrite errno before the message is built.
  int rename_err = errno;
  remove_quietly(staging);
  // Another publisher won the race; its copy serves when it is the same tree,
  // whichever of the two folders it went to.
  if (tree_matches(destination, entries, label)) return destination;
  return fail(labelled("não foi possível publicar o cache local de ", label, os_cause(rename_err)));
}

}  // namespace tarvo::embedded_tree
