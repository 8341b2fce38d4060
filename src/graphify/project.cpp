#include "graphify/project.h"

#include <system_error>

#include "graphify/constants.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

Result<stdfs::path> project_root(std::string_view text) {
  if (text::trim(text).empty()) return fail(std::string(kNoProject));
  // A NUL would cut the name short and canonicalise another folder.
  if (fs::has_nul(text)) return fail(std::string(kProjectMissing));
  auto folder = fs::canonicalize(stdfs::path(std::string(text)));
  if (!folder) return fail(std::string(kProjectMissing));
  std::error_code ec;
  if (!stdfs::is_directory(*folder, ec)) return fail(std::string(kProjectNotFolder));
  return *folder;
}

stdfs::path output_path(const stdfs::path& folder) { return folder / kOutputFolder; }
stdfs::path graph_path(const stdfs::path& folder) { return output_path(folder) / kGraphFile; }
stdfs::path record_path(const stdfs::path& folder) { return output_path(folder) / kIntegrationRecord; }

std::string path_text(const stdfs::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace tarvo::graphify
