// The update manifest on any JSON text, for either platform or none: an
// accepted manifest's notice holds the document's own version, digest (in
// lower case), size, flags and the running platform, and an installer
// address that passes the official rule and reads back to itself; the
// notice then goes through the cached record (written, read back) unchanged.
//
// Input: a platform byte, then the manifest's text.
#include "app_updater/cache.h"
#include "app_updater/manifest.h"
#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "support/json.h"
#include "support/url.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace up = tarvo::app_updater;

constexpr std::string_view kHost = "updates.tarvo.example";
constexpr std::string_view kKeys[] = {"macos-arm64", "windows-x64", "linux-x64"};

// The installer's member, else the document's.
const Json* member(const Json& doc, const char* inner, const char* outer) {
  if (doc.contains("installer") && doc["installer"].is_object() && doc["installer"].contains(inner)) {
    return &doc["installer"][inner];
  }
  return doc.contains(outer) ? &doc[outer] : nullptr;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::optional<bool> flag(const Json& doc, const char* key) {
  if (!doc.contains(key) || !doc[key].is_boolean()) return std::nullopt;
  return doc[key].get<bool>();
}

void check_notice(const Json& doc, std::string_view key, const up::UpdateNotice& notice) {
  const std::string seen = tarvo::json::dump_compact(up::kUpdateNotice.encode(notice));
  FUZZ_CHECK(doc.is_object() && Json(notice.version) == doc["version"] && up::version(notice.version),
             "version of " << doc.dump() << ": " << seen);
  const Json* digest = member(doc, "sha256", "sha256");
  FUZZ_CHECK(digest && notice.sha256 == lower(digest->get<std::string>()), "digest of " << doc.dump() << ": " << seen);
  const Json* bytes = member(doc, "bytes", "bytes");
  FUZZ_CHECK(bytes ? notice.bytes && *bytes == *notice.bytes : !notice.bytes, "size of " << doc.dump() << ": " << seen);
  FUZZ_CHECK(notice.platform == key, "platform " << seen);
  FUZZ_CHECK(notice.developer_id_signed == flag(doc, "developerIdSigned") && notice.notarized == flag(doc, "notarized"),
             "flags of " << doc.dump() << ": " << seen);
  const auto official = up::official_url(kHost, notice.installer_url);
  FUZZ_CHECK(official && tarvo::url::serialize(*official) == notice.installer_url, "installer address " << seen);
  if (notice.release_notes_url) {
    const auto notes = tarvo::url::parse(*notice.release_notes_url);
    FUZZ_CHECK(notes && notes->scheme == "https" && tarvo::url::serialize(*notes) == *notice.release_notes_url,
               "release notes address " << seen);
  }
}

// Through the cache: the record written and read back is the same.
void check_cached(const up::UpdateNotice& notice) {
  const auto folder = tarvo::fuzz::scratch_dir() / "updates";
  const up::Record record{"0b7f3b3e-3c9e-4c52-9a53-2f1e3f4a5b6c", notice, true};
  const auto written = up::write_record(folder, record);
  FUZZ_CHECK(written, "cannot write the record: " << written.error());
  const auto back = up::read_record(folder);
  FUZZ_CHECK(back && *back && tarvo::fuzz::identical(up::kRecord.encode(**back), up::kRecord.encode(record)),
             "record of " << tarvo::json::dump_compact(up::kRecord.encode(record)) << " reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const std::string_view key = kKeys[in.below(3)];
  const std::string_view text = in.rest();
  const auto doc = tarvo::json::parse_json(text);
  if (!doc) return 0;
  const auto notice = up::parse_manifest(*doc, key, kHost);
  if (!notice) {
    FUZZ_CHECK(notice.error() == up::kManifestMismatch || notice.error() == up::kNotOfficial,
               "refusal " << shown(notice.error()));
    return 0;
  }
  FUZZ_CHECK(key != "linux-x64", "a manifest for a platform without an installer");
  check_notice(*doc, key, *notice);
  check_cached(*notice);
  return 0;
}
