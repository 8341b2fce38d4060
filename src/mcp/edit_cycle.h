// The one way a managed MCP document is changed: take its lock, read
// it (a missing file reads as the new document), apply the change to a copy,
// write only when the result differs from what was read (number kinds
// count), and release the lock whatever happened. A change that fails
// writes nothing and its text is the answer. The document's folder is held
// open from the lock to the write (mcp/place.h). A document that another
// program changed, created or removed after the read is left as it made it
// and the edit answers kChangedMeanwhile (mcp/document.h).
//
//   TRYV(mcp::with_locked_config(path, [&](Json& doc) -> Status {
//     doc["mcpServers"][name] = entry;
//     return {};
//   }));
#pragma once

#include <filesystem>
#include <functional>

#include "mcp/config_lock.h"
#include "mcp/scope.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp {

using DocumentChange = std::function<Status(Json& document)>;

Status with_locked_config(const ConfigTarget& target, const DocumentChange& change, LockRetry retry = {});
// A document outside any project (the user scope's).
Status with_locked_config(const std::filesystem::path& path, const DocumentChange& change, LockRetry retry = {});

}  // namespace tarvo::mcp
