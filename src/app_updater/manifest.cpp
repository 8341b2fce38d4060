/*
 * Turns a release manifest into an UpdateNotice and holds the version and address rules used by
 * the rest of the updater. parse_manifest looks up the platform's row, checks version, schema and
 * architecture, resolves the installer address against the manifest's own, and then checks digest
 * and size before filling the notice. Its required fields fail the whole manifest, while unusable
 * optional ones are dropped. UpdateNotice::from_json reads a notice already in its own JSON form,
 * and newer compares two version texts for both downloads and waiting records.
 */
#include "app_updater/manifest.h"

#include <algorithm>
#include <charconv>

namespace tarvo::app_updater {

namespace {

// Each row pairs a platform key with its manifest path, whether the manifest must state an
// architecture, the two accepted spellings and the installer's file ending. The macOS row repeats
// its one spelling to fill the pair.
constexpr Platform kPlatforms[] = {
    {"macos-arm64", "/downloads/macos-latest.json", true, {"arm64", "arm64"}, "-arm64.dmg", "dmg"},
    {"windows-x64", "/downloads/latest.json", false, {"x86_64", "x64"}, "-Windows-x64.exe", "exe"},
};

constexpr std::string_view kDownloads = "/downloads/";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Lowers A to F and nothing else, which is enough for a digest that has passed is_sha256_hex.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<uint64_t> version_part(std::string_view part) {
  // A leading zero is refused, so each number has one spelling: "0" and "10" pass, "01" does not.
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::nullopt;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Digits alone can still overflow 64 bits; from_chars reports that, and the part is refused
  // rather than wrapped.
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// The member of `installer` (when it is an object that has it), else the
// top-level member; null when neither exists.
const Json* member_with_override(const Json& document, const Json* installer, const char* inner, const char* outer) {
  // A member that is present but null still hides the top-level one, and then fails the caller's
  // type check.
  if (installer) {
    if (auto it = installer->find(inner); it != installer->end()) return &*it;
  }
  if (auto it = document.find(outer); it != document.end()) return &*it;
  return nullptr;
}

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool architecture_fits(const Platform& platform, const Json* architecture) {
  // A missing architecture is accepted only for a platform that does not require one; a present
  // one must match in any case.
  if (!architecture) return !platform.architecture_required;
  if (!architecture->is_string()) return false;
  const auto& text = architecture->get_ref<const std::string&>();
  return text == platform.architectures[0] || text == platform.architectures[1];
}

std::optional<uint64_t> unsigned_value(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // The JSON library keeps signed and unsigned integers apart, so a non-negative value stored as
  // signed is accepted too. Negative numbers and fractions give none.
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

}  // namespace

const Platform* platform(std::string_view key) {
  for (const auto& p : kPlatforms) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

std::string manifest_url(std::string_view host, const Platform& platform) {
  return "https://" + std::string(host) + std::string(platform.document);
}

std::optional<Version> version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  std::optional<uint64_t> parts[3];
  for (int i = 0; i < 3; ++i) {
    const size_t dot = text.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;  // exactly three parts
    parts[i] = version_part(text.substr(0, dot));
    if (!parts[i]) return std::nullopt;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return Version{*parts[0], *parts[1], *parts[2]};
}

bool newer(std::string_view current, std::string_view candidate) {
  const auto now = version(current);
  const auto next = version(candidate);
  // A text that is no version makes the answer false on either side, so a record with an
  // unreadable version is treated as no longer newer. Parts compare as numbers, which puts 0.10.0
  // above 0.9.43.
  return now && next && *next > *now;
}

Status check_official(std::string_view host, const url::Url& address) {
  // Applied to manifest addresses and to each redirect alike. The host must match exactly, and a
  // port, user name, password or fragment is refused even on the right host.
  const bool official = address.scheme == "https" && address.host == host && !address.port &&
                        address.username.empty() && address.password.empty() && !address.opaque_path &&
                        address.path.starts_with(kDownloads) && !address.fragment;
  if (!official) return fail(kNotOfficial);
  return {};
}

Result<url::Url> official_url(std::string_view host, std::string_view text) {
  auto address = url::parse(text);
  if (!address) return fail(kInvalidUrl);
  TRYV(check_official(host, *address));
  return std::move(*address);
}

bool is_sha256_hex(std::string_view text) { return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex); }

// Checks JSON types, not values: version syntax, digest form and address are left to
// parse_manifest and the functions it uses.
Result<UpdateNotice> UpdateNotice::from_json(const Json& value) {
  if (!value.is_object()) return fail("expected struct UpdateNotice");
  auto text = [&value](const char* key) -> Result<std::string> {
    const Json* found = member(value, key);
    if (!found) return fail("missing field `" + std::string(key) + "`");
    if (!found->is_string()) return fail("invalid type for `" + std::string(key) + "`");
    return found->get<std::string>();
  };
  auto optional = [&value](const char* key, auto check) -> Result<const Json*> {
    const Json* found = member(value, key);
    // Missing and null mean the same here, so an optional field may be written either way.
    if (!found || found->is_null()) return nullptr;
    if (!check(*found)) return fail("invalid type for `" + std::string(key) + "`");
    return found;
  };
  UpdateNotice notice;
  notice.version = TRY(text("version"));
  notice.installer_url = TRY(text("installerUrl"));
  notice.sha256 = TRY(text("sha256"));
  if (const Json* bytes = TRY(optional("bytes", [](const Json& v) { return unsigned_value(v).has_value(); }))) {
    notice.bytes = unsigned_value(*bytes);
  }
  notice.platform = TRY(text("platform"));
  if (const Json* notes = TRY(optional("releaseNotesUrl", [](const Json& v) { return v.is_string(); }))) {
    notice.release_notes_url = notes->get<std::string>();
  }
  if (const Json* flag = TRY(optional("developerIdSigned", [](const Json& v) { return v.is_boolean(); }))) {
    notice.developer_id_signed = flag->get<bool>();
  }
  if (const Json* flag = TRY(optional("notarized", [](const Json& v) { return v.is_boolean(); }))) {
    notice.notarized = flag->get<bool>();
  }
  return notice;
}

Result<UpdateNotice> parse_manifest(const Json& document, std::string_view platform_key, std::string_view host) {
  const auto mismatch = [] { return fail(kManifestMismatch); };
  const Platform* target = platform(platform_key);
  if (!target || !document.is_object()) return mismatch();

  const Json* published = member(document, "version");
  if (!published || !published->is_string() || !version(published->get_ref<const std::string&>())) return mismatch();
  if (const Json* schema = member(document, "schemaVersion")) {
    // The schema version may be absent, but when present it must be the integer 1; null, "1" and
    // 1.0 are refused.
    if (!schema->is_number_integer() || unsigned_value(*schema) != 1u) return mismatch();
  }
  if (!architecture_fits(*target, member(document, "architecture"))) return mismatch();

  const Json* installer = member(document, "installer");
  // An installer member that is not an object is ignored, and the top-level members are used
  // instead.
  if (installer && !installer->is_object()) installer = nullptr;
  const Json* address = member_with_override(document, installer, "url", "installerUrl");
  if (!address || !address->is_string()) return mismatch();
  const auto base = url::parse(manifest_url(host, *target));
  if (!base) return mismatch();
  // A relative address is resolved against the manifest's: "app-arm64.dmg" becomes
  // /downloads/app-arm64.dmg on the same host. The checks follow the resolution, so they see the
  // address that will be requested.
  const auto resolved = url::resolve(*base, address->get_ref<const std::string&>());
  if (!resolved) return mismatch();
  TRYV(check_official(host, *resolved));
  if (!resolved->path.ends_with(target->installer_suffix)) return mismatch();

  const Json* digest = member_with_override(document, installer, "sha256", "sha256");
  if (!digest || !digest->is_string() || !is_sha256_hex(digest->get_ref<const std::string&>())) return mismatch();

  std::optional<uint64_t> bytes;
  if (const Json* size = member_with_override(document, installer, "bytes", "bytes")) {
    // The size may be left out, but a present one must be an integer from 1 to the cap; 0, null or
    // a fraction fails the manifest instead of counting as unknown.
    bytes = size->is_number_integer() ? unsigned_value(*size) : std::nullopt;
    if (!bytes || *bytes < 1 || *bytes > kMaxInstallerBytes) return mismatch();
  }

  UpdateNotice notice;
  notice.version = published->get<std::string>();
  notice.installer_url = url::serialize(*resolved);
  // Stored in lower case, so a digest published in either case ends up in one form.
  notice.sha256 = ascii_lower(digest->get<std::string>());
  notice.bytes = bytes;
  notice.platform = std::string(platform_key);
  if (const Json* notes = member(document, "releaseNotesUrl"); notes && notes->is_string()) {
    // The notes link needs https but not the official host; a link that does not qualify is left
    // out without failing the manifest.
    if (auto link = url::resolve(*base, notes->get_ref<const std::string&>()); link && link->scheme == "https") {
      notice.release_notes_url = url::serialize(*link);
    }
  }
  // Each key is paired with the field it fills; a missing or non-boolean flag leaves that field at
  // its default.
  for (auto [key, field] :
       {std::pair{"developerIdSigned", &notice.developer_id_signed}, {"notarized", &notice.notarized}}) {
    if (const Json* flag = member(document, key); flag && flag->is_boolean()) *field = flag->get<bool>();
  }
  return notice;
}

}  // namespace tarvo::app_updater
