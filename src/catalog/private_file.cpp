#include "catalog/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/rename_no_replace.h"

namespace tarvo::catalog {

namespace {

// An empty 0600 file put in place under a name of its own, closed before it
// takes the catalog's name: nobody can hold a lock on it yet. False when
// the name was taken meanwhile.
Result<bool> create_private(const std::filesystem::path& file) {
  const std::filesystem::path temporary = fs::temp_sibling(file);
  Fd created(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!created) return fail(os_error(errno));
  created.reset();
  const int err = fs::rename_no_replace(temporary, file);
  if (err != 0) ::unlink(temporary.c_str());
  if (err == EEXIST) return false;
  if (err != 0) return fail(os_error(err));
  return true;
}

}  // namespace

Status keep_private(const std::filesystem::path& file) {
  // O_PATH: its close drops no lock.
  Fd at(::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!at && errno == ENOENT) {
    if (TRY(create_private(file))) return {};
    at = Fd(::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));  // made by another meanwhile
  }
  if (!at) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(at.get(), &st) != 0) return fail(os_error(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  // The very file looked at, through its descriptor (an O_PATH one takes no
  // fchmod).
  const std::string self = "/proc/self/fd/" + std::to_string(at.get());
  if (::chmod(self.c_str(), st.st_mode & 07700) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace tarvo::catalog
