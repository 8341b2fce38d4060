#include "skills/provenance.h"

#include <sys/stat.h>

#include "registry/decode.h"
#include "skills/source_documents.h"
#include "skills/text_rules.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

constexpr auto kRequired = Presence::required;
constexpr auto kOptional = Presence::optional;

constexpr FieldSpec kRecordFields[] = {
    {"schema", FieldKind::u32, kRequired},
    {"sha256", FieldKind::text, kRequired},
    {"sourceName", FieldKind::text, kRequired},
    {"importedAtUnix", FieldKind::u64, kRequired},
    {"licenseFiles", FieldKind::text_list, kRequired},
    {"pack", FieldKind::json_value, kOptional},
    {"installedTreeSha256", FieldKind::text, kOptional},
};

bool acceptable(const SkillImportProvenance& r) {
  switch (r.schema) {
    case 1: return is_sha256_hex(r.sha256);
    case 2: return is_sha256_hex(r.sha256) && r.installed_tree_sha256 && is_sha256_hex(*r.installed_tree_sha256);
    default: return false;
  }
}

}  // namespace

Json provenance_json(const SkillImportProvenance& r) {
  Json out = Json::object();
  out["schema"] = r.schema;
  out["sha256"] = r.sha256;
  out["sourceName"] = r.source_name;
  out["importedAtUnix"] = r.imported_at_unix;
  out["licenseFiles"] = r.license_files;
  out["pack"] = r.pack ? pack_details_json(*r.pack) : Json(nullptr);
  out["installedTreeSha256"] = json::or_null(r.installed_tree_sha256);
  return out;
}

std::optional<SkillImportProvenance> parse_skill_import_provenance(std::string_view bytes) {
  auto value = json::parse_json_strict(bytes);
  if (!value || !value->is_object()) return std::nullopt;
  auto fields = decode_record(*value, "SkillImportProvenance", kRecordFields);
  if (!fields) return std::nullopt;
  SkillImportProvenance record;
  record.schema = static_cast<uint32_t>(fields->u64("schema"));
  record.sha256 = fields->text("sha256");
  record.source_name = fields->text("sourceName");
  record.imported_at_unix = fields->u64("importedAtUnix");
  record.license_files = fields->text_list("licenseFiles");
  if (const Json& pack = fields->json("pack"); !pack.is_null()) {
    auto details = parse_skill_pack_details(pack);
    if (!details) return std::nullopt;
    record.pack = std::move(*details);
  }
  record.installed_tree_sha256 = fields->opt_text("installedTreeSha256");
  if (!acceptable(record)) return std::nullopt;
  return record;
}

std::optional<SkillImportProvenance> read_skill_import_provenance(const stdfs::path& skill_folder) {
  auto read = fs::read_bounded(skill_folder / kProvenanceFile, kMaxProvenanceBytes, fs::Links::refuse);
  if (!read || read->truncated) return std::nullopt;
  return parse_skill_import_provenance(read->bytes);
}

Status write_skill_import_provenance(const stdfs::path& skill_folder, const SkillImportProvenance& record) {
  const stdfs::path target = skill_folder / kProvenanceFile;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) return fail(std::string(kProvenanceExists));
  std::string bytes;
  try {
    bytes = json::dump_pretty(provenance_json(record));
  } catch (const std::exception& e) {
    return fail(std::string(kProvenanceUnprepared) + e.what());
  }
  // Whatever an earlier run or someone else left under the temporary name
  // (a link, a FIFO) is removed rather than written through or waited on.
  auto written = fs::write_atomic(target, bytes, {.temporary = skill_folder / kProvenanceTempFile});
  if (!written) {
    const bool renaming = written.error().step == fs::WriteStep::replace;
    return fail(std::string(renaming ? kProvenanceUnfinished : kProvenanceUnwritten) + written.error().text());
  }
  return {};
}

std::string skill_import_source_name(const stdfs::path& source_folder) {
  const stdfs::path named = skill_source_repository_root(source_folder, source_folder).value_or(source_folder);
  const std::string name = named.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) return std::string(kLocalFolderSourceName);
  return name;
}

}  // namespace tarvo::skills
