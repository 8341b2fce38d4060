// The project key: a short, stable file-name key for a project folder's path.
//
// Names a project's checkpoint store and its permission policy file. The key
// does not canonicalise: callers pass the spelling they mean (the checkpoint
// store the path as received, the policy the canonical path). Spellings that
// differ only in letter case or trailing separators share a key.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// 16 lowercase hex digits: the first 8 bytes of SHA-256 over the path's text
// (invalid UTF-8 replaced), trailing "/" and "\" cut (kept after ":" or when
// the text is only separators), lower-cased with the full Unicode mapping.
std::string store_key(std::string_view path_bytes);

}  // namespace tarvo
