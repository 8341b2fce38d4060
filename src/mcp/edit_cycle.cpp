#include "mcp/edit_cycle.h"

#include "mcp/document.h"
#include "support/json_equal.h"

namespace tarvo::mcp {

Status with_locked_config(const ConfigTarget& target, const DocumentChange& change, LockRetry retry) {
  const DocumentFile document = TRY(open_document(target, kPrepareFailed));
  const ConfigLock lock = TRY(acquire_config_lock_at(document.folder.get(), document.name, retry));
  const DocumentFile file = TRY(write_destination(document, target));
  DocumentStamp stamp;
  const Json as_read = TRY(read_config_at(file, &stamp));
  Json changed = as_read;
  TRYV(change(changed));
  if (json::same_value(changed, as_read)) return {};  // a missing file stays missing
  return write_config_at(file, changed, &stamp);
}

Status with_locked_config(const std::filesystem::path& path, const DocumentChange& change, LockRetry retry) {
  return with_locked_config(ConfigTarget{path}, change, retry);
}

}  // namespace tarvo::mcp
