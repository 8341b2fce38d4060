#include "code_graph/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "code_graph/index.h"
#include "code_graph/reader.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::code_graph {

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kFolderLabel = "graphify-out";
constexpr const char* kFileLabel = "graphify-out/graph.json";

std::atomic<uint64_t> parses{0};

struct FileCheck {
  uint64_t size = 0;
  FileTime modified;
};

// The entry `name` of the folder open as `dir`, not followed, with the
// texts of a missing entry, an unreadable one and a link.
Result<struct stat> entry_of(int dir, const char* name, const std::string& label) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return fail(kNoIndex);
    return fail("Não consegui inspecionar " + label + ": " + os_error(errno));
  }
  if (S_ISLNK(st.st_mode)) return fail(label + " é um link simbólico ou junction; o Tarvo não lê o destino.");
  return st;
}

Result<FileCheck> regular_file(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return fail(std::string(kFileLabel) + " precisa ser um arquivo regular.");
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > kMaxGraphBytes) return fail(kTooLarge);
  return FileCheck{size, {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}};
}

struct OpenedGraph {
  Fd fd;
  FileCheck check;
};

// The file is opened beneath the project's folder one name at a time,
// following no link, and checked again through its handle: a folder or
// file swapped for a link or a FIFO after a check never leads the read
// elsewhere nor blocks it.
Result<OpenedGraph> open_graph(const stdfs::path& project) {
  auto root = fs::open_canonical_folder(project);
  if (!root) return fail(std::string("Não consegui inspecionar ") + kFolderLabel + ": " + os_error(root.error()));
  const auto folder_entry = TRY(entry_of(root->get(), kFolderLabel, kFolderLabel));
  if (!S_ISDIR(folder_entry.st_mode)) return fail(std::string(kFolderLabel) + " precisa ser uma pasta.");
  auto folder = fs::open_folder_beneath(root->get(), kFolderLabel);
  if (!folder) return fail(std::string("Não consegui inspecionar ") + kFolderLabel + ": " + os_error(folder.error()));
  TRYV(regular_file(TRY(entry_of(folder->get(), "graph.json", kFileLabel))));
  Fd fd(::openat(folder->get(), "graph.json", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return fail(kUnreadable + os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(kUnreadable + os_error(errno));
  const FileCheck check = TRY(regular_file(st));
  return OpenedGraph{std::move(fd), check};
}

std::optional<LoadedGraph> cached(const stdfs::path& project, const FileCheck& check, bool& poisoned) {
  auto cache = graph_cache().lock();
  if (cache.poisoned()) {
    poisoned = true;
    return std::nullopt;
  }
  for (auto it = cache->begin(); it != cache->end(); ++it) {
    if (it->path != project) continue;
    if (it->size != check.size || it->modified != check.modified) {
      cache->erase(it);
      return std::nullopt;
    }
    CacheEntry hit = std::move(*it);
    cache->erase(it);
    cache->push_back(std::move(hit));
    return LoadedGraph{cache->back().graph, cache->back().modified};
  }
  return std::nullopt;
}

Result<std::shared_ptr<const IndexedGraph>> parse_file(const Fd& fd) {
  ++parses;
  // The size was checked at the open; a file that grows past the limit while it is read is refused there.
  const ByteSource source = at_most([&fd](char* buffer, size_t size) { return ::read(fd.get(), buffer, size); }, kMaxGraphBytes);
  auto graph = read_indexed_graph(source);
  if (!graph) {
    if (graph.error().fault == ReadFault::unrecognised) return fail(kUnrecognised);
    if (graph.error().err == EFBIG) return fail(kTooLarge);
    return fail(kUnreadable + graph.error().text);
  }
  return std::make_shared<const IndexedGraph>(std::move(*graph));
}

}  // namespace

GraphCache& graph_cache() {
  static GraphCache cache;
  return cache;
}

uint64_t graph_parse_count() { return parses.load(); }

Result<LoadedGraph> load_graph(const stdfs::path& project) {
  const OpenedGraph opened = TRY(open_graph(project));
  const FileCheck& check = opened.check;
  bool poisoned = false;
  if (auto hit = cached(project, check, poisoned)) return *hit;
  if (poisoned) return fail(kCacheUnavailable);
  auto graph = TRY(parse_file(opened.fd));
  auto cache = graph_cache().lock();
  if (cache.poisoned()) return fail(kCacheUnavailable);
  std::erase_if(*cache, [&](const CacheEntry& entry) { return entry.path == project; });
  cache->push_back({project, check.modified, graph, check.size});
  while (cache->size() > kCachedGraphs) cache->erase(cache->begin());
  return LoadedGraph{std::move(graph), check.modified};
}

}  // namespace tarvo::code_graph
