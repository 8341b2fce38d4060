// The files a skill or a skill pack brings with it.
//
// Mode 0: the front matter of SKILL.md against a line reader written apart
// (last line of a key wins, quotes stripped, the name never blank, the
// description cut to 500 bytes between characters); bytes that are not
// UTF-8 are refused with the decoder's reason. Mode 1: the pack manifest
// against the source's folder names (taken from the input): an accepted
// manifest keeps every rule (checked here with ICU's idea of a control
// character), carries the hash of its exact bytes and reads back the same
// when written again; a refusal is one of the fixed texts. Mode 2: the
// provenance record, which reads back the same once written. Mode 3: the
// pack details, likewise. Mode 4: the folder name and fingerprint rules.
#include <algorithm>
#include <set>
#include <unordered_set>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "fuzz_support.h"
#include "skills/metadata.h"
#include "skills/pack_details.h"
#include "skills/pack_manifest.h"
#include "skills/provenance.h"
#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "support/hash.h"
#include "support/json.h"
#include "support/text.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace sk = tarvo::skills;

// Folds A to Z and leaves other bytes as they are, so "AbC" becomes "abc" and the bytes of "É"
// stay. check_manifest uses it to find folder names that differ by case alone; check_rules holds
// sk::ascii_lower to it.
std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Takes 1 to 100 bytes of ASCII letters, digits, dot, underscore and hyphen. "." and ".." pass the
// character test, so they are refused by name; "..." is accepted. The manifest id goes through
// here too, with its tighter limit of 80 added by the caller.
bool folder_name_oracle(std::string_view name) {
  if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// Any character of the Unicode category Cc, by ICU.
bool has_control(std::string_view text) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    // U8_NEXT moves i past one sequence and makes c negative for ill-formed bytes, which the test
    // below skips. Decoding matters because Cc also holds U+0080 to U+009F: U+0085 is the two
    // bytes C2 85, which a search for bytes under 0x20 would miss.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    if (c >= 0 && u_charType(c) == U_CONTROL_CHAR) return true;
  }
  return false;
}

// ---- mode 0 -------------------------------------------------------------

std::string unquoted(std::string_view rest) {
  // The trim comes first so that the quotes stand at the ends. Quotes of either kind are then
  // stripped as a run, paired or not, and blanks inside them stay: `" a "` gives a, with a space
  // on each side.
  const std::string trimmed = tarvo::text::trim(rest);
  const size_t first = trimmed.find_first_not_of("\"'");
  if (first == std::string::npos) return "";
  const size_t last = trimmed.find_last_not_of("\"'");
  return trimmed.substr(first, last - first + 1);
}

// The description is returned whole, in both meta and uncut, because check_front_matter tests the
// cut by itself instead of copying its arithmetic here.
sk::SkillMetadata front_matter_oracle(std::string_view text, std::string_view folder, std::string& uncut) {
  sk::SkillMetadata meta{std::string(folder), ""};
  std::vector<std::string_view> lines;
  if (text.size() >= 3 && text.substr(0, 3) == "---") {
    std::string_view rest = text.substr(3);
    // The first entry is what follows the opening fence on its own line, so "---name: x" counts as
    // a name line once the block is closed.
    for (size_t at = 0;;) {
      const size_t lf = rest.find('\n', at);
      lines.push_back(rest.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at));
      if (lf == std::string_view::npos) break;
      at = lf + 1;
    }
    // The block ends before the first later line that starts with the fence.
    size_t close = 1;
    while (close < lines.size() && lines[close].substr(0, 3) != "---") ++close;
    // Without a closing fence no line counts: the name stays the folder's and the description
    // stays empty.
    lines.resize(close < lines.size() ? close : 0);
  }
  for (std::string_view line : lines) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The key must start the line, in lower case. A later match overwrites an earlier one even
    // when it is empty, so "name: a" followed by "name:" ends with the folder's name.
    if (line.substr(0, 5) == "name:") meta.name = unquoted(line.substr(5));
    if (line.substr(0, 12) == "description:") meta.description = unquoted(line.substr(12));
  }
  // Tested after a trim because unquoting can leave blanks: `name: " "` yields one space, which
  // must not become the name.
  if (tarvo::text::trim(meta.name).empty()) meta.name = std::string(folder);
  uncut = meta.description;
  return meta;
}

void check_front_matter(tarvo::fuzz::Input& in) {
  const std::string folder(in.text(40));
  const std::string_view bytes = in.rest();
  const auto meta = sk::parse_skill_metadata_bytes(bytes, folder);
  // This decides which result is right: a reason here demands a refusal ending in that same
  // reason, and no reason demands success.
  const auto why = tarvo::text::utf8_error(bytes);
  if (why) {
    FUZZ_CHECK(!meta && meta.error() == std::string(sk::kSkillFileNotUtf8) + *why, "bytes " << shown(bytes));
    return;
  }
  FUZZ_CHECK(meta.has_value(), "UTF-8 refused: " << shown(bytes));
  std::string uncut;
  const auto expected = front_matter_oracle(bytes, folder, uncut);
  FUZZ_CHECK(meta->name == expected.name, "name of " << shown(bytes) << ": " << shown(meta->name) << ", expected "
                                                     << shown(expected.name));
  const std::string& d = meta->description;
  FUZZ_CHECK(uncut.starts_with(d) && d.size() <= sk::kMaxDescriptionBytes && tarvo::text::is_valid_utf8(d),
             "description " << shown(d) << " of " << shown(uncut));
  // As d is a prefix of uncut, equal sizes mean that nothing was cut.
  if (d.size() < uncut.size()) {
    // The cut keeps every whole character that fits.
    const size_t next = tarvo::text::take_chars(uncut.substr(d.size()), 1).size();
    // With a limit of 500, stopping at 499 is right if the next character takes two bytes (501 is
    // over), but wrong if it takes one (500 still fits).
    FUZZ_CHECK(d.size() + next > sk::kMaxDescriptionBytes, "description cut short: " << shown(d));
  }
}

// ---- mode 1 -------------------------------------------------------------

Json manifest_json(const sk::SkillPackManifest& m) {
  // Writes the manifest under its JSON keys for the round trip in check_manifest. A field left out
  // here would be lost on the way, and sourceRevision is written only when set, so that absent
  // reads back as absent.
  Json out = Json::object();
  out["schema"] = m.schema;
  out["id"] = m.id;
  out["name"] = m.name;
  out["version"] = m.version;
  out["description"] = m.description;
  if (m.source_revision) out["sourceRevision"] = *m.source_revision;
  out["skillFolders"] = m.skill_folders;
  out["dependencies"] = m.dependencies;
  out["executables"] = m.executables;
  out["capabilities"] = m.capabilities;
  return out;
}

// The limit counts bytes of the text as given, before any trim; blank text fails.
bool good_text(std::string_view t, size_t limit) {
  return t.size() <= limit && !has_control(t) && !tarvo::text::trim(t).empty();
}

void check_labels(std::string_view key, const std::vector<std::string>& labels) {
  FUZZ_CHECK(labels.size() <= 128, key << " has " << labels.size());
  std::set<std::string> seen;
  for (const auto& label : labels) {
    // Limits and duplicates are judged on the trimmed label, so "Git" and " git " clash.
    const std::string t = tarvo::text::trim(label);
    FUZZ_CHECK(good_text(t, 256) && seen.insert(tarvo::text::to_lower(t)).second, key << " takes " << shown(label));
  }
}

void check_manifest(tarvo::fuzz::Input& in) {
  std::vector<sk::SkillEntry> entries;
  // These names may repeat or break the naming rule, so being listed here does not by itself make
  // a folder acceptable in the loop below.
  for (size_t n = in.below(5); n > 0; --n) entries.push_back({std::string(in.text(16)), "/nowhere"});
  const std::string_view bytes = in.rest();
  const auto parsed = sk::parse_skill_pack_manifest(bytes, entries);
  if (!parsed) {
    const std::string& e = parsed.error();
    static const std::set<std::string_view> fixed = {sk::kManifestSchema, sk::kManifestIdentity,
                                                     sk::kManifestSourceRevision, sk::kManifestFolderCount,
                                                     sk::kManifestBadFolder};
    // The fixed texts must match whole. The others carry a variable part, such as a folder or a
    // key, and are known by their start or by both ends.
    const bool known = fixed.contains(e) || e.starts_with(sk::kManifestInvalid) ||
                       (e.starts_with("o manifesto declara a skill “") && e.ends_with("”, mas SKILL.md não foi encontrado")) ||
                       e.starts_with("o manifesto de skills excede 128 itens em ") ||
                       e.starts_with("o manifesto de skills contém um item inválido ou duplicado em ");
    FUZZ_CHECK(known, "refusal " << shown(e));
    return;
  }
  const auto& m = parsed->manifest;
  // One direction only: what the manifest parser accepts, the strict JSON parser must accept too.
  // A refusal says nothing about the JSON.
  FUZZ_CHECK(tarvo::json::parse_json_strict(bytes).has_value(), "manifest from loose JSON " << shown(bytes));
  // Taken over the bytes as they came, so a change of white space alone changes the hash.
  FUZZ_CHECK(parsed->sha256 == tarvo::hash::sha256_hex(bytes), "hash of " << shown(bytes));
  FUZZ_CHECK(m.schema == 1, "schema " << m.schema);
  FUZZ_CHECK(m.id.size() <= 80 && folder_name_oracle(m.id), "id " << shown(m.id));
  FUZZ_CHECK(good_text(m.name, 120) && good_text(m.version, 80), "name or version of " << shown(bytes));
  // The description may be empty or blank, unlike the name and version, hence no good_text here.
  FUZZ_CHECK(m.description.size() <= 1000 && !has_control(m.description), "description of " << shown(bytes));
  FUZZ_CHECK(!m.source_revision || good_text(*m.source_revision, 160), "source revision of " << shown(bytes));
  FUZZ_CHECK(!m.skill_folders.empty() && m.skill_folders.size() <= 200, "folder count of " << shown(bytes));
  std::unordered_set<std::string> seen;
  for (const auto& folder : m.skill_folders) {
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.folder_name == folder; });
    // The match with the entries is exact, but duplicates are compared in lower case: "Lint" and
    // "lint" may both be listed, yet a manifest naming both must not be accepted.
    FUZZ_CHECK(folder_name_oracle(folder) && listed && seen.insert(ascii_lowered(folder)).second,
               "folder " << shown(folder));
  }
  check_labels("dependencies", m.dependencies);
  check_labels("executables", m.executables);
  check_labels("capabilities", m.capabilities);

  const std::string again = tarvo::json::dump_pretty(manifest_json(m));
  const auto back = sk::parse_skill_pack_manifest(again, entries);
  // Only the manifests are compared: the hash belongs to the text, and the rewritten text may be
  // laid out differently.
  FUZZ_CHECK(back && back->manifest == m, "manifest " << shown(bytes) << " written as " << shown(again));
}

// ---- modes 2 and 3 --------------------------------------------------------

void check_provenance(std::string_view bytes) {
  const auto record = sk::parse_skill_import_provenance(bytes);
  if (!record) return;
  FUZZ_CHECK(tarvo::json::parse_json_strict(bytes).has_value(), "record from loose JSON " << shown(bytes));
  FUZZ_CHECK(sk::is_sha256_hex(record->sha256), "sha256 " << shown(record->sha256));
  // Schema 2 must carry a well-formed tree hash; schema 1 passes with or without one. The optional
  // is tested before it is read.
  FUZZ_CHECK(record->schema == 1 || (record->schema == 2 && record->installed_tree_sha256 &&
                                     sk::is_sha256_hex(*record->installed_tree_sha256)),
             "record " << shown(bytes));
  const std::string written = tarvo::json::dump_pretty(sk::kSkillImportProvenance.encode(*record));
  const auto back = sk::parse_skill_import_provenance(written);
  FUZZ_CHECK(back && *back == *record, "record " << shown(bytes) << " written as " << shown(written));
}

void check_pack_details(std::string_view bytes) {
  // Bytes that are not JSON end the run here, since the details parser takes a parsed value and
  // not text.
  const auto value = tarvo::json::parse_json(bytes);
  if (!value) return;
  const auto details = sk::parse_skill_pack_details(*value);
  if (!details) {
    FUZZ_CHECK(!details.error().empty(), "an empty refusal of " << shown(bytes));
    return;
  }
  // The encoded value goes straight back to the parser, without the trip through text that
  // check_provenance makes.
  const Json written = sk::kSkillPackDetails.encode(*details);
  const auto back = sk::parse_skill_pack_details(written);
  FUZZ_CHECK(back && *back == *details, "details " << shown(bytes) << " written as " << written.dump());
}

// ---- mode 4 -------------------------------------------------------------

void check_rules(std::string_view text) {
  // Equality catches both errors, a bad name taken and a good one refused.
  FUZZ_CHECK(sk::safe_skill_folder_name(text) == folder_name_oracle(text), "folder name " << shown(text));
  FUZZ_CHECK(sk::ascii_lower(text) == ascii_lowered(text), "lower case of " << shown(text));
  // Exactly 64 hex digits, in either case or mixed.
  const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                   });
  FUZZ_CHECK(sk::is_sha256_hex(text) == hex, "fingerprint " << shown(text));
  // The input may be any bytes, so this also covers names that are not UTF-8, where ICU's repaired
  // text is the expected one.
  FUZZ_CHECK(sk::path_text(std::string(text)) == tarvo::fuzz::icu_lossy_utf8(text), "path text of " << shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  // The mode is drawn first and the remaining input belongs to it. Modes 0 and 1 take the reader
  // itself because they draw a folder name or entries before the rest.
  switch (in.below(5)) {
    case 0: check_front_matter(in); break;
    case 1: check_manifest(in); break;
    case 2: check_provenance(in.rest()); break;
    case 3: check_pack_details(in.rest()); break;
    default: check_rules(in.rest()); break;
  }
  return 0;
}
