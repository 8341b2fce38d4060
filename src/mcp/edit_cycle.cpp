#include "mcp/edit_cycle.h"

#include "mcp/document.h"
#include "support/json_equal.h"

namespace tarvo::mcp {

Status with_locked_config(const std::filesystem::path& path, const DocumentChange& change, LockRetry retry) {
  const ConfigLock lock = TRY(acquire_config_lock(path, retry));
  const Json as_read = TRY(read_config(path));
  Json changed = as_read;
  TRYV(change(changed));
  if (json::same_value(changed, as_read)) return {};  // a missing file stays missing
  return write_config(path, changed);
}

}  // namespace tarvo::mcp
