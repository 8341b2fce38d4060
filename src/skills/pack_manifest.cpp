/*
 * Finds, reads and validates a pack's manifest. The reader inspects the directory entry, reads the
 * bytes within the limit and hands them to the parser, which decodes them strictly and then
 * applies the rules one after another, stopping at the first that fails. Texts are checked in
 * trimmed form where blankness matters but kept as written. The label and size checks are also
 * open to other callers.
 */
#include "skills/pack_manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "registry/record.h"
#include "skills/text_rules.h"
#include "support/control_chars.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/json.h"
#include "support/os_error.h"
#include "support/plain_path.h"
#include "support/text.h"

namespace tarvo::skills {

namespace {

constexpr uint32_t kManifestSchemaVersion = 1;
constexpr size_t kMaxNameBytes = 120;
constexpr size_t kMaxVersionBytes = 80;
constexpr size_t kMaxDescriptionBytes = 1000;
constexpr size_t kMaxSourceRevisionBytes = 160;
constexpr size_t kMaxLabelBytes = 256;

using M = SkillPackManifest;

// Keys wrapped in defaulted may be left out of the file; the struct's empty values then stand.
constexpr auto kManifest = record<M>(
    "SkillPackManifest", field("schema", &M::schema), field("id", &M::id), field("name", &M::name),
    field("version", &M::version), defaulted("description", &M::description),
    field("sourceRevision", &M::source_revision), field("skillFolders", &M::skill_folders),
    defaulted("dependencies", &M::dependencies), defaulted("executables", &M::executables),
    defaulted("capabilities", &M::capabilities));

bool valid_id(std::string_view id) { return plain_name(id, NameRule::pack_id).has_value(); }

// Not blank, at most `limit` bytes as written, no control character.
bool valid_required_text(std::string_view text, size_t limit) {
  return text.size() <= limit && !text::has_control(text) && !text::trim(text).empty();
}

// Unlike name and version, the description may be empty or blank, so only its length and control
// characters are checked.
bool valid_identity(const SkillPackManifest& m) {
  return valid_id(m.id) && valid_required_text(m.name, kMaxNameBytes) &&
         valid_required_text(m.version, kMaxVersionBytes) && m.description.size() <= kMaxDescriptionBytes &&
         !text::has_control(m.description);
}

std::string missing_skill_text(std::string_view folder) {
  return "o manifesto declara a skill “" + std::string(folder) + "”, mas SKILL.md não foi encontrado";
}

// Keeps two sets with different rules: found compares names exactly, seen compares them in lower
// case. Review and review together are refused as duplicates even when the source holds both,
// since on a case-insensitive file system they would be one folder.
Status validate_folders(std::span<const std::string> folders, std::span<const SkillEntry> entries) {
  if (folders.empty() || folders.size() > kMaxPackSkillFolders) return fail(kManifestFolderCount);
  std::unordered_set<std::string> found;
  for (const SkillEntry& entry : entries) found.insert(entry.folder_name);
  std::unordered_set<std::string> seen;
  for (const std::string& folder : folders) {
    // Folder names are ASCII, so lowering ASCII letters is their whole
    // lower-case form.
    if (!safe_skill_folder_name(folder) || !seen.insert(ascii_lower(folder)).second) {
      return fail(kManifestBadFolder);
    }
    // Exact comparison: declaring Review when the source has only review is reported as missing.
    if (!found.contains(folder)) return fail(missing_skill_text(folder));
  }
  return {};
}

Result<SkillPackManifest> decode_manifest(std::string_view bytes) {
  const std::string prefix(kManifestInvalid);
  const Json value = TRY_CONTEXT(json::parse_json_strict(bytes), prefix);
  // Tested ahead of the decoder so that valid JSON of the wrong kind, such as a list, gets a
  // message naming what was found.
  if (!value.is_object()) {
    return fail(prefix + "invalid type: " + json::describe_unexpected(value) + ", expected struct SkillPackManifest");
  }
  return TRY_CONTEXT(kManifest.decode(value), prefix);
}

}  // namespace

Result<ParsedSkillPackManifest> parse_skill_pack_manifest(std::string_view bytes,
                                                          std::span<const SkillEntry> entries) {
  SkillPackManifest m = TRY(decode_manifest(bytes));
  if (m.schema != kManifestSchemaVersion) return fail(kManifestSchema);
  if (!valid_identity(m)) return fail(kManifestIdentity);
  // An absent revision is fine, but one that is present must not be blank.
  if (m.source_revision && !valid_required_text(*m.source_revision, kMaxSourceRevisionBytes)) {
    return fail(kManifestSourceRevision);
  }
  TRYV(validate_folders(m.skill_folders, entries));
  TRYV(validate_pack_labels("dependencies", m.dependencies));
  TRYV(validate_pack_labels("executables", m.executables));
  TRYV(validate_pack_labels("capabilities", m.capabilities));
  // The hash covers the bytes as received, not the decoded fields, so even a change of spacing
  // gives another hash and, through it, another pack lock.
  return ParsedSkillPackManifest{std::move(m), hash::sha256_hex(bytes)};
}

Result<std::optional<ParsedSkillPackManifest>> read_skill_pack_manifest(const std::filesystem::path& source_folder,
                                                                        std::span<const SkillEntry> entries) {
  const std::filesystem::path file = source_folder / kPackManifestFile;
  struct stat st;
  // Looks at the entry itself, not at a link's target. A dangling link is therefore found here and
  // refused below as no plain file, instead of passing for a folder without a manifest.
  if (::lstat(file.c_str(), &st) != 0) {
    // Only a missing entry means no pack; a failure such as denied permission must be reported, or
    // a pack would be treated as loose skills.
    if (errno == ENOENT) return std::nullopt;
    return fail(std::string(kManifestUninspectable) + os_error(errno));
  }
  if (!S_ISREG(st.st_mode)) return fail(kManifestNotPlainFile);
  if (static_cast<uint64_t>(st.st_size) > kMaxPackManifestBytes) return fail(kManifestTooLarge);
  // Opened once, not followed and never waited on: whatever was swapped in
  // since the check meets the same rules.
  auto read = fs::read_bounded(file, kMaxPackManifestBytes, fs::Links::refuse);
  if (!read) {
    const fs::ReadError& e = read.error();
    // ELOOP is what open gives for a link it was told not to follow. An entry replaced after the
    // lstat thus gets the same message as one that was wrong from the start.
    if ((e.step == fs::ReadStep::open && e.err == ELOOP) || e.step == fs::ReadStep::not_regular) {
      return fail(kManifestNotPlainFile);
    }
    return fail(std::string(kManifestUnreadable) + e.text());
  }
  // The size seen by lstat may be out of date by now; this catches a file that grew before or
  // during the read.
  if (read->truncated) return fail(kManifestTooLarge);
  return std::optional<ParsedSkillPackManifest>(TRY(parse_skill_pack_manifest(read->bytes, entries)));
}

Status validate_pack_labels(std::string_view list_key, std::span<const std::string> labels) {
  if (labels.size() > kMaxPackLabels) return fail("o manifesto de skills excede 128 itens em " + std::string(list_key));
  std::unordered_set<std::string> seen;
  for (const std::string& label : labels) {
    // The trimmed copy serves the checks alone. Python3 and python3 with spaces around it count as
    // duplicates, though the manifest keeps both texts untouched.
    const std::string trimmed = text::trim(label);
    if (trimmed.empty() || trimmed.size() > kMaxLabelBytes || text::has_control(trimmed) ||
        !seen.insert(text::to_lower(trimmed)).second) {
      return fail("o manifesto de skills contém um item inválido ou duplicado em " + std::string(list_key));
    }
  }
  return {};
}

Status validate_skill_pack_size(uint64_t total) {
  // The limit itself is allowed: 104857600 bytes pass, one more fails.
  if (total > kMaxPackBytes) return fail(kPackTooLarge);
  return {};
}

}  // namespace tarvo::skills
