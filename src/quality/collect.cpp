// Collecting the EDN reports a tool left in its copy's .metrics folder.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "quality/executor.h"
#include "support/folder.h"
#include "quality/limits.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::quality::metrics_executor {

namespace {

// Shared by one whole collection, since the list and the counters are passed down through every
// folder.
constexpr size_t kMaxReports = 4096;
constexpr uint64_t kMaxBytes = 16ull << 20;

// Names a report relative to the root: /c/.metrics/a/b.edn under /c/.metrics becomes a/b.edn. Only
// the path text is used, so `file` must be built from `root`.
std::string report_name(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::string name = text::lossy_utf8(file.lexically_relative(root).native());
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

Status collect_file(const std::filesystem::path& root, const std::filesystem::path& file, const struct stat& st,
                    std::vector<CollectedReport>& reports, ReportCounters& counters) {
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Rejects by the listed size before reading. Testing `size` alone first also keeps the sum from
  // overflowing.
  if (size > kMaxBytes || reports.size() >= kMaxReports || counters.bytes + size > kMaxBytes) {
    return fail("Relatórios excederam o limite de 16 MiB ou 4096 arquivos.");
  }
  auto read = fs::read_bounded(file, kMaxBytes, fs::Links::refuse);
  if (!read) return fail(read.error().text());
  // The file may have grown since it was listed, so the bytes really read are counted. A truncated
  // read adds one, which takes a full 16 MiB read over the limit.
  counters.bytes += read->bytes.size() + (read->truncated ? 1 : 0);
  if (counters.bytes > kMaxBytes) return fail("Relatórios excederam 16 MiB.");
  reports.emplace_back(report_name(root, file), std::move(read->bytes));
  return {};
}

}  // namespace

// Walks depth first and appends as it goes, so after a failure `reports` may already hold some
// files.
Status collect_reports(const std::filesystem::path& root, const std::filesystem::path& folder,
                       std::vector<CollectedReport>& reports, ReportCounters& counters, int depth) {
  if (depth > kWalkMaxDepth) return fail("Relatórios excederam limite de profundidade.");
  struct stat st;
  // lstat does not follow a link, so a link in place of the folder fails the directory test below.
  // A folder that does not exist simply adds no reports.
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(os_error(errno));
  }
  if (!S_ISDIR(st.st_mode)) return fail("Diretório de relatórios inválido ou link simbólico.");
  auto listing = fs::Folder::open(folder, fs::Links::refuse);
  if (!listing) return fail(os_error(listing.error()));
  for (;;) {
    auto entry = listing->next();
    if (!entry) return fail(os_error(entry.error()));
    if (!*entry) return {};
    // Counts every entry, including folders and files that are not reports, across the whole walk.
    if (++counters.entries > kWalkMaxEntries) return fail("Relatórios excederam limite de entradas.");
    const auto path = folder / (*entry)->name;
    const auto status = listing->status(**entry);
    if (!status) return fail(os_error(status.error()));
    st = *status;
    if (S_ISDIR(st.st_mode)) {
      TRYV(collect_reports(root, path, reports, counters, depth + 1));
    } else if (S_ISLNK(st.st_mode)) {
      return fail("Relatório contém link simbólico; resultado recusado.");
    } else if (S_ISREG(st.st_mode) && path.extension() == ".edn") {
      TRYV(collect_file(root, path, st, reports, counters));
    }
  }
}

}  // namespace tarvo::quality::metrics_executor
