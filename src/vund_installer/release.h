// The release record of the agent's release host and the rules that tie a
// downloaded binary to it: the strict "vN.N.N" tag, the "sha256:<hex>"
// digest and the version the binary prints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::vund_installer {

struct ReleaseAsset {
  std::string name;
  std::optional<std::string> digest;
};

struct Release {
  std::string tag_name;
  std::vector<ReleaseAsset> assets;
};

// Decodes the release JSON (duplicate keys refused, unknown keys ignored);
// the error is the decoder's text.
Result<Release> decode_release(std::string_view body);

// "sha256:" and exactly 64 hexadecimal digits (either case), as 32 bytes.
std::optional<std::array<uint8_t, 32>> parse_sha256_digest(std::string_view text);

// The version of a "v<major>.<minor>.<patch>" tag (digits only, leading
// zeros allowed), or nothing.
std::optional<std::string> validated_release_version(std::string_view tag);

// True when one white-space separated piece of the binary's version output,
// normalised, names the tag's version.
bool version_matches_release(std::string_view output, std::string_view tag);

}  // namespace tarvo::vund_installer
