// The update manifest, the official-URL rule and the version rule.
//
// The maker publishes one small JSON document per platform on the official
// update host; a valid one becomes an UpdateNotice. Every update address
// (the installer, each redirect hop, an address read back from the cache)
// must pass official_url(): https, the official host, no port, no user,
// under /downloads/, no fragment.
//
//   auto notice = TRY(parse_manifest(document, "macos-arm64", host));
//   if (newer(kAppVersion, notice.version)) ...
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"
#include "support/url.h"

namespace tarvo::app_updater {

inline constexpr std::string_view kInvalidUrl = "URL de atualização inválida.";
inline constexpr std::string_view kNotOfficial = "O download deve permanecer no servidor HTTPS oficial do Tarvo.";
inline constexpr std::string_view kManifestMismatch =
    "O manifesto oficial está incompleto ou não corresponde a esta plataforma.";
inline constexpr std::string_view kManifestTooLarge = "Manifesto de atualização excede o limite.";
inline constexpr std::string_view kManifestInvalid = "Manifesto de atualização inválido.";
inline constexpr std::string_view kRedirectRefused = "Redirecionamento de atualização não autorizado";

// The largest installer a manifest may announce, and the largest download.
inline constexpr uint64_t kMaxInstallerBytes = 1024ull * 1024 * 1024;

// What hangs off a platform key.
struct Platform {
  std::string_view key;
  std::string_view document;  // the manifest's path on the official host
  bool architecture_required;
  std::string_view architectures[2];  // accepted `architecture` values
  std::string_view installer_suffix;  // the installer path's required ending
  std::string_view extension;         // of the cached installer
};

// The platform of a key, or null for a key we have no installer for.
const Platform* platform(std::string_view key);

// "https://<host><document>".
std::string manifest_url(std::string_view host, const Platform& platform);

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// The version value of a text: an optional leading "v", then three
// dot-separated decimal parts without leading zeros that fit in 64 bits.
std::optional<Version> version(std::string_view text);

// True when both texts have version values and the candidate's is greater.
bool newer(std::string_view current, std::string_view candidate);

// Parses `text` as an absolute URL and checks it against the official-URL
// rule for `host`.
Result<url::Url> official_url(std::string_view host, std::string_view text);
Status check_official(std::string_view host, const url::Url& address);

struct UpdateNotice {
  std::string version;        // as published
  std::string installer_url;  // resolved, normalised
  std::string sha256;         // lower case
  std::optional<uint64_t> bytes;
  std::string platform;  // the running build's key
  std::optional<std::string> release_notes_url;
  std::optional<bool> developer_id_signed;
  std::optional<bool> notarized;

  // The reader of a stored notice: the four required texts, the optional
  // values missing or null, other keys ignored. The error is a detail.
  static Result<UpdateNotice> from_json(const Json& value);
};

// The eight keys in order, absent values as null.
inline constexpr auto kUpdateNotice = record<UpdateNotice>(
    "UpdateNotice", field("version", &UpdateNotice::version), field("installerUrl", &UpdateNotice::installer_url),
    field("sha256", &UpdateNotice::sha256), field("bytes", &UpdateNotice::bytes),
    field("platform", &UpdateNotice::platform), field("releaseNotesUrl", &UpdateNotice::release_notes_url),
    field("developerIdSigned", &UpdateNotice::developer_id_signed), field("notarized", &UpdateNotice::notarized));

// Validates a manifest document for `platform_key` and builds its notice.
Result<UpdateNotice> parse_manifest(const Json& document, std::string_view platform_key, std::string_view host);

// True for exactly 64 ASCII hexadecimal digits of either case.
bool is_sha256_hex(std::string_view text);

}  // namespace tarvo::app_updater
