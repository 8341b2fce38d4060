// One short line without credentials out of any failure text of a batch
// (the host's standard error, a runner failure), for the receipt and the
// window.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarvo::builder {

inline constexpr std::string_view kSecretMarker = "[segredo oculto]";
// The vendor key prefixes, in the order the host's worker-reply masking
// (resources/node/parallel-host/workerReply.mjs) lists them; keep the two
// lists equal.
inline constexpr std::array<std::string_view, 4> kVendorKeyPrefixes = {"sk-", "xai-", "csk-", "pk-"};
inline constexpr size_t kSafeErrorChars = 800;

// Line breaks become spaces; the token after every "Bearer" (any letter
// case) and white space, every value a credential's name gives (a
// password, token, secret or key, support/credential_words.h; the name is
// kept, and a quoted value goes whole with its quotes kept), the password
// of an address, the credential after an "Authorization:" header's scheme,
// and every run that starts at a vendor key prefix (up to the next white
// space), become "[segredo oculto]"; at most 800 characters are kept, and
// masking twice changes nothing.
std::string safe_error(std::string_view text);

}  // namespace tarvo::builder
