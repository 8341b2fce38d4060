// The agent's release record on any text: an accepted release holds the
// text's own tag and assets (names, digests; a digest missing or null reads
// as none), and written again it decodes to the same; a "sha256:" digest
// and a release version read back from their own writing.
#include <cstdio>

#include "fuzz_support.h"
#include "support/json.h"
#include "vund_installer/release.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace vi = tarvo::vund_installer;

// Writes an absent digest as an explicit null, so two releases can be compared as JSON and the
// text can be fed back to decode_release.
Json written(const vi::Release& release) {
  Json assets = Json::array();
  for (const auto& asset : release.assets) {
    assets.push_back({{"name", asset.name}, {"digest", asset.digest ? Json(*asset.digest) : Json()}});
  }
  return {{"tag_name", release.tag_name}, {"assets", assets}};
}

// Text the parser refuses is no failure here; only accepted digests must survive being written
// again.
void check_digest(const std::string& text) {
  const auto bytes = vi::parse_sha256_digest(text);
  if (!bytes) return;
  std::string hex;
  for (const uint8_t b : *bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  // The prefix "sha256:" is seven characters. The given digits are lowered before comparing
  // because the bytes are written in lower case, so "AB" in the input has to match "ab".
  std::string given = text.substr(7);
  for (char& c : given) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  FUZZ_CHECK(hex == given && vi::parse_sha256_digest("sha256:" + hex) == bytes, "digest " << shown(text));
}

void check_version(const std::string& tag) {
  const auto version = vi::validated_release_version(tag);
  if (!version) return;
  // The version must be the tag without its "v": from "v1.2.3" only "1.2.3" would pass. The next
  // check adds the program name and a line end, as a printed version would have.
  FUZZ_CHECK("v" + *version == tag, "version " << shown(*version) << " of " << shown(tag));
  FUZZ_CHECK(vi::version_matches_release("vund " + *version + "\n", tag) && vi::version_matches_release(tag, tag),
             "the binary's own version does not match " << shown(tag));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto release = vi::decode_release(text);
  if (!release) return 0;
  // Parses the text a second time without the release decoder, to have independent values to
  // compare with.
  const auto doc = tarvo::json::parse_json(text);
  FUZZ_CHECK(doc && doc->is_object() && (*doc)["assets"].is_array(), "accepted " << shown(text));
  const Json& assets = (*doc)["assets"];
  bool same = Json(release->tag_name) == (*doc)["tag_name"] && release->assets.size() == assets.size();
  // The sizes are compared first and a mismatch skips the loop, so both sides can be indexed by
  // the same i.
  for (size_t i = 0; same && i < assets.size(); ++i) {
    const Json digest = assets[i].contains("digest") ? assets[i]["digest"] : Json();
    same = Json(release->assets[i].name) == assets[i]["name"] &&
           (digest.is_null() ? !release->assets[i].digest : release->assets[i].digest == digest.get<std::string>());
  }
  FUZZ_CHECK(same, "read " << shown(text) << " as " << written(*release).dump());

  const std::string again_text = tarvo::json::dump_compact(written(*release));
  const auto again = vi::decode_release(again_text);
  FUZZ_CHECK(again && written(*again) == written(*release), "written as " << shown(again_text) << ", reads otherwise");
  check_version(release->tag_name);
  for (const auto& asset : release->assets) {
    if (asset.digest) check_digest(*asset.digest);
  }
  return 0;
}
