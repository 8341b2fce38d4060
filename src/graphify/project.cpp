/*
 * Checks that the text a command was given names a real folder, and builds the paths of Graphify's
 * files by joining constants onto that folder, with no look at the disk for those.
 */
#include "graphify/project.h"

#include <system_error>

#include "graphify/constants.h"
#include "support/fs.h"
#include "support/project_folder.h"
#include "support/text.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

Result<stdfs::path> project_root(std::string_view text) {
  // Blank is no project; otherwise the text is the name as given.
  if (text::is_blank(text)) return fail(kNoProject);
  // Trimming stays off because blanks may belong to a folder's name: "/work/app " and "/work/app"
  // can be two different folders.
  return fs::project_folder(text, {.empty = kNoProject, .missing = kProjectMissing, .not_a_folder = kProjectNotFolder},
                            {.trim = false});
}

stdfs::path output_path(const stdfs::path& folder) { return folder / kOutputFolder; }
stdfs::path graph_path(const stdfs::path& folder) { return output_path(folder) / kGraphFile; }
stdfs::path record_path(const stdfs::path& folder) { return output_path(folder) / kIntegrationRecord; }

std::string path_text(const stdfs::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace tarvo::graphify
