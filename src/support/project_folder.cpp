/*
 * Checks the text first, then the file system, and stops at the first failure, which is answered
 * in the caller's words.
 */
#include "support/project_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::fs {

Result<std::filesystem::path> project_folder(std::string_view text, const FolderTexts& texts, FolderRule rule) {
  const auto missing = [&](std::string_view why) {
    return fail(std::string(texts.missing) + (texts.missing_says_why ? std::string(why) : std::string()));
  };
  // Measured before trimming, so surrounding white space counts towards the limit.
  if (too_long_for_a_path(text)) return missing(os_error(ENAMETOOLONG));
  const std::string given = rule.trim ? text::trim(text) : std::string(text);
  if (given.empty()) return fail(std::string(texts.empty));
  if (has_nul(given)) return missing(kNulInPath);
  const std::filesystem::path path(given);
  if (rule.absolute && !path.is_absolute()) return fail(std::string(texts.missing));
  struct stat st;
  // stat follows links: a link to a folder passes, a dangling one is missing with ENOENT's words.
  if (::stat(path.c_str(), &st) != 0) return missing(os_error(errno));
  if (!S_ISDIR(st.st_mode)) return fail(std::string(texts.not_a_folder));
  if (!rule.canonical) return path;
  auto canonical = canonicalize(path);
  if (!canonical) {
    // The folder can vanish after stat; with this prefix the error text follows even when
    // missing_says_why is false.
    if (texts.unresolved) return fail(std::string(*texts.unresolved) + canonical.error());
    return missing(canonical.error());
  }
  return std::move(*canonical);
}

}  // namespace tarvo::fs
