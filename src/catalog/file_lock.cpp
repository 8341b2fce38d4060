/*
 * Takes a shared or exclusive flock on a file beside the catalog and turns failures into user
 * messages. The shared path records its descriptor per thread, and own_catalog reads that record
 * to choose between upgrading and opening anew. Nested uses must end in reverse order, on the
 * thread that took them.
 */
#include "catalog/file_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <utility>

#include "support/kernel_lock.h"
#include "support/os_error.h"

namespace tarvo::catalog {

namespace {

constexpr std::string_view kLockFailed = "não foi possível bloquear o catálogo local: ";

// The descriptor of the shared use the runner holds on this thread.
thread_local int current_use = -1;

Result<Fd> open_lock_file(const CatalogState& state) {
  const std::string name = state.database_path.native() + ".lock";
  Fd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd) return fail(std::string(kLockFailed) + os_error(errno));
  return fd;
}

Status answer(int err) {
  if (err == EWOULDBLOCK) return fail(kCatalogInUse);
  if (err != 0) return fail(std::string(kLockFailed) + os_error(err));
  return {};
}

}  // namespace

CatalogUse::CatalogUse(Fd fd, bool current) : fd_(std::move(fd)), current_(current) {
  if (!current_) return;
  // If 7 is current and this use holds 9, outer_ keeps 7 for the destructor to put back.
  outer_ = std::exchange(current_use, fd_.get());
}

// Clearing other.current_ stops the moved-from object's destructor from resetting current_use
// while the new object still holds the lock.
CatalogUse::CatalogUse(CatalogUse&& other) noexcept
    : fd_(std::move(other.fd_)), current_(std::exchange(other.current_, false)), outer_(other.outer_) {}

CatalogUse::~CatalogUse() {
  if (current_) current_use = outer_;
}

Result<CatalogUse> CatalogUse::share(const CatalogState& state) {
  Fd fd = TRY(open_lock_file(state));
  TRYV(answer(fs::lock_shared_until(fd.get(), fs::lock_deadline(kCatalogUseWait))));
  return CatalogUse(std::move(fd), true);
}

Result<CatalogUse> own_catalog(const CatalogState& state) {
  // Made exclusive on the same descriptor: a second one of this process
  // would wait for this thread's own shared lock.
  if (current_use >= 0) {
    TRYV(answer(fs::lock_exclusive_until(current_use, fs::lock_deadline(kCatalogUseWait))));
    // Destroying this result releases nothing: the lock stays exclusive until the shared use
    // closes its descriptor.
    return CatalogUse(Fd(), false);
  }
  Fd fd = TRY(open_lock_file(state));
  TRYV(answer(fs::lock_exclusive_until(fd.get(), fs::lock_deadline(kCatalogUseWait))));
  return CatalogUse(std::move(fd), false);
}

}  // namespace tarvo::catalog
