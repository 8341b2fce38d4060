// The bounded copy of a project into a tool's workspace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "quality/executor.h"
#include "quality/limits.h"
#include "support/fd.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::quality::metrics_executor {

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr std::string_view kCopyTimeout = "Tempo limite ao copiar o projeto.";

// The start time sits in the shared counters, so the limit spans the whole copy, not one file or
// folder.
bool out_of_time(const CopyCounters& counters) {
  return std::chrono::steady_clock::now() - counters.start >= limit_of(kCopySeconds);
}

// Tested for direct entries of the top folder alone; a .git deeper in the project is copied like
// any other folder.
bool skipped_at_top(std::string_view name) {
  return name == ".git" || name == ".metrics" || name == kProofName;
}

}  // namespace

// The size in st can refuse a file before it is opened; the loop then counts the bytes really
// read. A failure partway leaves the partial file at destination.
Status copy_file(int dir_fd, const char* name, const std::filesystem::path& destination, const struct stat& st,
                 CopyCounters& counters) {
  const uint64_t file_limit = copy_file_limit();
  const uint64_t total_limit = copy_total_limit();
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // counters.bytes holds what was read so far. With a total limit of 100 and 90 copied, a file of
  // 10 passes and one of 11 is refused.
  if (size > file_limit || counters.bytes + size > total_limit) {
    return fail("Cópia excede limite de 50.000 arquivos, 1 GiB total ou 64 MiB por arquivo.");
  }
  // O_NOFOLLOW fails if the name has become a link since st was taken; O_NONBLOCK keeps the open
  // from waiting for a writer if it has become a FIFO.
  const Fd in(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!in) return fail(os_error(errno));
  // Made private and given the source's bits once whole: a file the user
  // keeps from others is never readable by them meanwhile.
  const Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out) return fail(os_error(errno));
  auto block = std::make_unique<char[]>(kBlock);
  uint64_t copied = 0;
  for (;;) {
    if (out_of_time(counters)) return fail(kCopyTimeout);
    ssize_t n;
    do {
      n = ::read(in.get(), block.get(), kBlock);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(os_error(errno));
    // The end comes from the read, not from st_size, so a file that has shrunk is copied as it is
    // now.
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    counters.bytes += static_cast<uint64_t>(n);
    // The file may have grown since its size was taken.
    if (copied > file_limit || counters.bytes > total_limit) return fail("Cópia excedeu o limite de tamanho.");
    TRYV(fs::write_all(out.get(), std::string_view(block.get(), static_cast<size_t>(n))));
  }
  // The mask drops the file type bits. Unlike the mode given to open, this one is not narrowed by
  // the umask.
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail(os_error(errno));
  return {};
}

namespace {

// Every entry is opened one step below the folder held open, never by its
// path: a folder on the way swapped for a link cannot lead the copy out of
// the project.
Status copy_folder(fs::Folder& folder, const std::filesystem::path& source, const std::filesystem::path& destination,
                   CopyCounters& counters, bool top_level, int depth);

// Chooses by type: a folder recurses, a regular file is copied, a link is counted but not
// recreated, and FIFOs, sockets and devices are passed over without an error.
Status copy_entry(const fs::Folder& folder, const fs::FolderEntry& entry, const std::filesystem::path& source,
                  const std::filesystem::path& destination, CopyCounters& counters, int depth) {
  const std::string& name = entry.name;
  const auto status = folder.status(entry);
  if (!status) return fail(os_error(status.error()));
  const struct stat& st = *status;
  if (counters.before_open) counters.before_open(source / name);
  if (S_ISDIR(st.st_mode)) {
    // Each level keeps its descriptor open while its children are copied, so this limit bounds the
    // open descriptors as well as the recursion.
    if (depth + 1 > kWalkMaxDepth) return fail("Projeto excede limite de profundidade de diretórios.");
    auto inner = fs::Folder::open_at(folder.fd(), name.c_str(), fs::Links::refuse);
    if (!inner) return fail("Não foi possível ler projeto: " + os_error(inner.error()));
    return copy_folder(*inner, source / name, destination / name, counters, false, depth + 1);
  }
  if (S_ISREG(st.st_mode)) return copy_file(folder.fd(), name.c_str(), destination / name, st, counters);
  if (S_ISLNK(st.st_mode)) ++counters.links;
  return {};
}

Status copy_folder(fs::Folder& folder, const std::filesystem::path& source, const std::filesystem::path& destination,
                   CopyCounters& counters, bool top_level, int depth) {
  // A tree of empty folders never reaches the clock test in copy_file, so each folder tests it
  // too.
  if (out_of_time(counters)) return fail(kCopyTimeout);
  TRYV_CONTEXT(fs::make_dirs(destination, fs::Durability::scratch), "Não foi possível criar cópia: ");
  for (;;) {
    auto entry = folder.next();
    if (!entry) return fail(os_error(entry.error()));
    if (!*entry) return {};
    if (top_level && skipped_at_top((*entry)->name)) continue;
    // Folders, links and special files count too, over the whole tree. Exactly kWalkMaxEntries
    // entries pass; the names skipped above are not counted.
    if (++counters.entries > kWalkMaxEntries) return fail("Cópia excede limite de 50.000 entradas.");
    TRYV(copy_entry(folder, **entry, source, destination, counters, depth));
  }
}

}  // namespace

// Opens the starting folder by its path; copy_folder reaches the source entries below it through
// descriptors. Calls that share counters share the limits.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                 CopyCounters& counters, bool top_level, int depth) {
  if (depth > kWalkMaxDepth) return fail("Projeto excede limite de profundidade de diretórios.");
  auto folder = fs::Folder::open(source);
  if (!folder) return fail("Não foi possível ler projeto: " + os_error(folder.error()));
  return copy_folder(*folder, source, destination, counters, top_level, depth);
}

}  // namespace tarvo::quality::metrics_executor
