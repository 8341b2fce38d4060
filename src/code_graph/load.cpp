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

// lstat with the texts of a missing entry, an unreadable one and a link.
Result<struct stat> entry_of(const stdfs::path& path, const std::string& label) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return fail(kNoIndex);
    return fail("Não consegui inspecionar " + label + ": " + os_error(errno));
  }
  if (S_ISLNK(st.st_mode)) return fail(label + " é um link simbólico ou junction; o Tarvo não lê o destino.");
  return st;
}

Result<FileCheck> check_files(const stdfs::path& project) {
  const auto folder = TRY(entry_of(project / kFolderLabel, kFolderLabel));
  if (!S_ISDIR(folder.st_mode)) return fail(std::string(kFolderLabel) + " precisa ser uma pasta.");
  const auto file = TRY(entry_of(project / kFileLabel, kFileLabel));
  if (!S_ISREG(file.st_mode)) return fail(std::string(kFileLabel) + " precisa ser um arquivo regular.");
  const auto size = static_cast<uint64_t>(file.st_size);
  if (size > kMaxGraphBytes) return fail(kTooLarge);
  return FileCheck{size, {file.st_mtim.tv_sec, file.st_mtim.tv_nsec}};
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

Result<std::shared_ptr<const IndexedGraph>> parse_file(const stdfs::path& file) {
  // No link is followed even when one is swapped in after the check, and a
  // FIFO swapped in does not block the open.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return fail(kUnreadable + os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxGraphBytes) return fail(kTooLarge);
  ++parses;
  const ByteSource source = [&fd](char* buffer, size_t size) { return ::read(fd.get(), buffer, size); };
  auto graph = read_indexed_graph(source);
  if (!graph) {
    if (graph.error().fault == ReadFault::unrecognised) return fail(kUnrecognised);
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
  const FileCheck check = TRY(check_files(project));
  bool poisoned = false;
  if (auto hit = cached(project, check, poisoned)) return *hit;
  if (poisoned) return fail(kCacheUnavailable);
  auto graph = TRY(parse_file(project / kFileLabel));
  auto cache = graph_cache().lock();
  if (cache.poisoned()) return fail(kCacheUnavailable);
  std::erase_if(*cache, [&](const CacheEntry& entry) { return entry.path == project; });
  cache->push_back({project, check.modified, graph, check.size});
  while (cache->size() > kCachedGraphs) cache->erase(cache->begin());
  return LoadedGraph{std::move(graph), check.modified};
}

}  // namespace tarvo::code_graph
