/*
 * Reads a skill's name and description in three layers. The path version picks the enabled or the
 * disabled file and reads it within the size limit, the bytes version checks for UTF-8, and the
 * text version walks the front matter line by line. The first two can fail; the last falls back to
 * the folder name and an empty description.
 */
#include "skills/metadata.h"

#include <sys/stat.h>

#include <cerrno>

#include "skills/skill_files.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::skills {

namespace {

constexpr std::string_view kFence = "---";
constexpr std::string_view kNameKey = "name:";
constexpr std::string_view kDescriptionKey = "description:";

bool is_quote(char c) { return c == '"' || c == '\''; }

// The rest of a key's line, trimmed, then every quote at either end removed.
std::string key_value(std::string_view line, size_t key_size) {
  const std::string trimmed = text::trim(line.substr(key_size));
  // A view into the local string, so the result is copied out on return. Quotes inside the value
  // stay: "'Code' Review" comes out as Code' Review.
  std::string_view value = trimmed;
  while (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
  return std::string(value);
}

// The longest prefix of at most `limit` bytes that ends between characters.
std::string cut_on_boundary(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  // The byte at end is the first one dropped, and 10xxxxxx marks the inside of a UTF-8 character.
  // With limit 500 and a two-byte character at 499 and 500, end steps back to 499 and the
  // character goes whole.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

SkillMetadata parse_skill_front_matter(std::string_view text, std::string_view folder_name) {
  SkillMetadata meta{std::string(folder_name), {}};
  if (text.size() > 2 && text.starts_with(kFence)) {
    const std::string_view after = text.substr(kFence.size());
    // Without a closing fence the block is ignored altogether, even if it holds a name line.
    const size_t close = after.find("\n---");
    if (close != std::string_view::npos) {
      std::string_view block = after.substr(0, close);
      while (true) {
        const size_t lf = block.find('\n');
        std::string_view line = block.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(kNameKey)) {
          meta.name = key_value(line, kNameKey.size());
        } else if (line.starts_with(kDescriptionKey)) {
          meta.description = key_value(line, kDescriptionKey.size());
        }
        // Tested after the line was handled, so the last line, which has no line feed, still
        // counts.
        if (lf == std::string_view::npos) break;
        block.remove_prefix(lf + 1);
      }
    }
  }
  // Quotes are stripped after trimming, so a quoted space gets this far and must be caught here.
  if (text::trim(meta.name).empty()) meta.name = std::string(folder_name);
  meta.description = cut_on_boundary(std::move(meta.description), kMaxDescriptionBytes);
  return meta;
}

Result<SkillMetadata> parse_skill_metadata_bytes(std::string_view bytes, std::string_view folder_name) {
  if (auto error = text::utf8_error(bytes)) return fail(std::string(kSkillFileNotUtf8) + *error);
  return parse_skill_front_matter(bytes, folder_name);
}

Result<SkillMetadata> parse_skill_metadata(std::string_view folder_name, const std::filesystem::path& folder) {
  const std::filesystem::path enabled = folder / kSkillFile;
  const bool plain = fs::is_file(enabled);
  const std::filesystem::path file = plain ? enabled : folder / kDisabledSkillFile;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return fail(std::string(kSkillFileUnreadable) + os_error(errno));
  if (static_cast<uint64_t>(st.st_size) > kMaxSkillFileBytes) return fail(kSkillFileTooLarge);
  // The enabled file was chosen as a file of its own, so a link swapped in
  // since is refused; the disabled file is taken wherever it leads.
  auto read = fs::read_bounded(file, kMaxSkillFileBytes, plain ? fs::Links::refuse : fs::Links::follow);
  if (!read) return fail(std::string(kSkillFileNotUtf8) + read.error().text());
  if (read->truncated) return fail(kSkillFileTooLarge);
  return parse_skill_metadata_bytes(read->bytes, folder_name);
}

}  // namespace tarvo::skills
