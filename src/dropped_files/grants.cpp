/*
 * Keeps the short-lived read grants for dropped paths: register_drop adds them, take uses them up.
 * Both clear expired grants first, under the table's mutex, so old grants neither fill the table
 * nor get taken.
 */
#include "dropped_files/grants.h"

#include <sys/stat.h>

#include "support/fs.h"

namespace tarvo::dropped_files {

DroppedFileGrants::DroppedFileGrants(const Clock& clock) : clock_(&clock), table_(std::make_shared<Table>()) {}

void DroppedFileGrants::drop_expired(Table& table, Instant now) {
  // A grant ends at the exact instant of its expiry; live_count's `>` draws the same line.
  std::erase_if(table.expiry, [now](const auto& grant) { return grant.second <= now; });
}

void DroppedFileGrants::register_drop(std::span<const std::string> paths) const {
  const auto now = clock_->steady_now();
  const auto expires = now + kLifetime;
  auto table = table_;
  std::lock_guard lock(table->mutex);
  drop_expired(*table, now);
  for (const auto& path : paths) {
    if (table->expiry.size() >= kMaxGrants) break;
    auto canonical = fs::canonicalize(path);
    if (!canonical) continue;
    struct stat st {};
    if (stat(canonical->c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    // Dropping a held path again restarts its 60 seconds; it does not add a second read.
    table->expiry.insert_or_assign(*canonical, expires);
  }
}

bool DroppedFileGrants::take(const std::filesystem::path& canonical) const {
  const auto now = clock_->steady_now();
  auto table = table_;
  std::lock_guard lock(table->mutex);
  drop_expired(*table, now);
  return table->expiry.erase(canonical) > 0;
}

// Skips expired grants in the count but leaves them in the table.
size_t DroppedFileGrants::live_count() const {
  const auto now = clock_->steady_now();
  std::lock_guard lock(table_->mutex);
  size_t live = 0;
  for (const auto& [_, expires] : table_->expiry) live += expires > now ? 1 : 0;
  return live;
}

}  // namespace tarvo::dropped_files
