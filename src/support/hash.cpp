/*
 * Turns byte strings into SHA-256 digests, hex and base64, and makes, normalises and compares
 * identifiers. The one-shot digest and the incremental class both end in the same hex writer, so
 * equal input gives equal text by either road. The two base64 decoders differ in how they treat
 * "="; each checks the alphabet and the length first, then hands the bare symbols to one shared
 * routine that relies on those checks. Bad text comes back as an error or an empty optional, while
 * a failed digest setup throws.
 */
#include "support/hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <uuid/uuid.h>

#include <stdexcept>

namespace tarvo::hash {

namespace {

// Frees the context before throwing: the constructor that calls this has not finished, so the
// destructor would never run. EVP_MD_CTX_free accepts null, which covers a failed allocation too.
EVP_MD_CTX* new_sha256_ctx() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    throw std::runtime_error("SHA-256 is not available");
  }
  return ctx;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes symbols already known to be in the alphabet; refuses non-zero
// bits left over after the last whole byte.
Result<std::string> decode_symbols(std::string_view body) {
  std::string out;
  out.reserve(body.size() / 4 * 3 + 2);
  // At most 12 bits are pending at once, so older bits may fall off the top of acc unharmed. "QQ"
  // gives 16 and 16, acc = 1040: the byte is 1040 >> 4 = 65 ("A") and the four bits left are zero.
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : body) {
    acc = (acc << 6) | static_cast<uint32_t>(base64_value(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Bits left over mean at least one symbol was read, so body.back() exists. "QR" leaves 1041 & 15
  // = 1 and is refused, which keeps two different texts from decoding to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(body.back())) + ", offset " +
                std::to_string(body.size() - 1) + ".");
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  const auto digest = sha256(bytes);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

Sha256::Sha256() : ctx_(new_sha256_ctx()) {}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

// Ends the current message and starts an empty one: an update after this call belongs to a new
// digest, and a second call without updates gives the digest of empty input.
std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
  EVP_DigestFinal_ex(ctx, digest, &len);
  // Ready for another round, so a second call does not read a finished context.
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes takes four symbols: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // Same checks and wording as the common strict decoders: a bad symbol
  // names its offset, a bad length, and non-zero trailing bits.
  size_t pad = 0;
  // Counts at most two "=", looking at the last two places separately. A misplaced one stays in
  // the body and fails the symbol check: "AB=C" counts one, leaves "AB=" and is refused at offset
  // 2.
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  const size_t body = text.size() - pad;
  for (size_t i = 0; i < body; ++i) {
    if (base64_value(static_cast<unsigned char>(text[i])) < 0) {
      return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
                  std::to_string(i) + ".");
    }
  }
  if (text.size() % 4 == 1) return fail("Invalid input length.");
  if (text.size() % 4 != 0) return fail("Invalid padding");
  return decode_symbols(text.substr(0, body));
}

Result<std::string> base64_decode_unpadded(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (base64_value(static_cast<unsigned char>(text[i])) < 0) {
      return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
                  std::to_string(i) + ".");
    }
  }
  // Six bits cannot fill a byte, so one symbol beyond a multiple of four is refused; two or three
  // left over carry one or two bytes.
  if (text.size() % 4 == 1) return fail("Invalid input length.");
  return decode_symbols(text);
}

std::string uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

std::optional<std::string> parse_uuid(std::string_view text) {
  // Only the wrapper is removed here. What remains must still pass the 36-character check below,
  // so braces or the URN prefix around a form without hyphens are refused.
  if (text.size() == 45 && text.starts_with("urn:uuid:")) text.remove_prefix(9);
  else if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string hex;
  if (text.size() == 36) {
    for (size_t i = 0; i < 36; ++i) {
      const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash_place != (text[i] == '-')) return std::nullopt;
      if (!dash_place) hex.push_back(text[i]);
    }
  } else if (text.size() == 32) {
    hex = std::string(text);
  } else {
    return std::nullopt;
  }
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 32; ++i) {
    const int v = hex_value(hex[i]);
    if (v < 0) return std::nullopt;
    // Positions count hex digits, not characters of the text: hyphens at 8, 13, 18 and 23 of the
    // input come before digits 8, 12, 16 and 20. The version digit is not checked.
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back("0123456789abcdef"[v]);
  }
  return out;
}

bool same_secret(std::string_view given, std::string_view secret) {
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

}  // namespace tarvo::hash
