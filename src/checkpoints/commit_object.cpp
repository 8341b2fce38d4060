#include "checkpoints/commit_object.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>

#include "support/fs.h"
#include "support/hash.h"
#include "support/text.h"

namespace tarvo::checkpoints {

namespace {

namespace stdfs = std::filesystem;

// A SHA-1 object id in hexadecimal: the only kind written here.
constexpr size_t kSha1HexDigits = 40;

// Whether git's check of a commit's text finds it UTF-8: where it does
// not, git rewrites the bytes it refuses as if they were Latin-1.
bool git_accepts_utf8(std::string_view text) {
  static constexpr uint32_t kMaxCodePoint[] = {0x7f, 0x7ff, 0xffff, 0x10ffff};
  for (size_t at = 0; at < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) continue;
    size_t more = 0;
    while (lead & 0x40) {
      lead = static_cast<unsigned char>(lead << 1);
      ++more;
    }
    if (more < 1 || more > 3 || text.size() - at < more) return false;
    uint32_t code = static_cast<uint32_t>(lead & 0x7f) >> more;
    const uint32_t low = kMaxCodePoint[more - 1] + 1;
    const uint32_t high = kMaxCodePoint[more];
    for (size_t i = 0; i < more; ++i, ++at) {
      const unsigned char next = static_cast<unsigned char>(text[at]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    if (code < low || code > high) return false;
    // Surrogates and the non-characters git refuses too.
    if ((code & 0x1ff800) == 0xd800 || (code & 0xfffe) == 0xfffe || (code >= 0xfdd0 && code <= 0xfdef)) return false;
  }
  return true;
}

std::string sha1_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr) != 1) return {};
  return hash::to_hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// zlib at git's own level for loose objects (the fastest).
std::optional<std::string> deflated(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_BEST_SPEED) != Z_OK) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

bool is_sha1_hex(std::string_view id) {
  return id.size() == kSha1HexDigits &&
         id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The same commit through git, for what is not written here.
Result<std::string> commit_through_git(const Store& store, const std::string& tree,
                                       const std::optional<std::string>& parent, const std::string& message) {
  std::vector<std::string> args = {"commit-tree", tree};
  if (parent) args.insert(args.end(), {"-p", *parent});
  args.insert(args.end(), {"-m", message});
  return text::trim(TRY(run_git(store.repo, args)));
}

}  // namespace

CommitStamp commit_stamp_now() {
  const time_t now = ::time(nullptr);
  // Read afresh, as a git started now would read it: localtime_r alone
  // keeps the zone it first read.
  ::tzset();
  struct tm local {};
  ::localtime_r(&now, &local);
  // git divides the offset in seconds, truncating as C does.
  return CommitStamp{static_cast<int64_t>(now), static_cast<int>(local.tm_gmtoff / 60)};
}

std::string commit_text(std::string_view tree, const std::optional<std::string>& parent, CommitStamp stamp,
                        std::string_view message) {
  const int offset = stamp.offset_minutes < 0 ? -stamp.offset_minutes : stamp.offset_minutes;
  char when[48];
  std::snprintf(when, sizeof when, "%lld %c%02d%02d", static_cast<long long>(stamp.seconds),
                stamp.offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  const std::string person = std::string(kIdentityName) + " <" + std::string(kIdentityEmail) + "> " + when + "\n";
  std::string text = "tree " + std::string(tree) + "\n";
  if (parent) text += "parent " + *parent + "\n";
  text += "author " + person;
  text += "committer " + person;
  text += "\n";
  text += message;
  if (!message.empty() && !message.ends_with('\n')) text += '\n';
  return text;
}

bool message_kept_as_given(std::string_view message) {
  return message.find('\0') == std::string_view::npos && git_accepts_utf8(message);
}

Result<std::string> write_commit(const Store& store, const std::string& tree, const std::optional<std::string>& parent,
                                 const std::string& message, CommitStamp stamp) {
  if (!is_sha1_hex(tree) || (parent && !is_sha1_hex(*parent)) || !message_kept_as_given(message)) {
    return commit_through_git(store, tree, parent, message);
  }
  const std::string body = commit_text(tree, parent, stamp, message);
  std::string object = "commit " + std::to_string(body.size());
  object += '\0';
  object += body;
  const std::string id = sha1_hex(object);
  if (id.size() != kSha1HexDigits) return commit_through_git(store, tree, parent, message);

  const stdfs::path folder = store.repo.git_dir / "objects" / id.substr(0, 2);
  const stdfs::path file = folder / id.substr(2);
  // As git does: an object already there is the same bytes under its name.
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0) return id;
  const auto packed = deflated(object);
  if (!packed) return commit_through_git(store, tree, parent, message);
  // A temporary named as git names its own, which git's clean-up removes
  // should a cut leave it behind.
  const fs::WriteOptions options{.fsync = !store.barrier,
                                 .create_mode = 0444,
                                 .create_parents = true,
                                 .temporary = folder / ("tmp_obj_" + hash::uuid_v4())};
  TRYV(fs::as_status(fs::write_atomic(file, *packed, options)));
  return id;
}

}  // namespace tarvo::checkpoints
