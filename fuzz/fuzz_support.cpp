/*
 * Gives fuzz targets a throwaway folder and three reference answers about text to compare a reader
 * under test with. The first call for the folder creates it, points the process environment into
 * it and keeps its path for later calls. The text functions hold no state: two rest on ICU and the
 * last is a single pass over the characters.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tarvo::fuzz {

namespace {

namespace stdfs = std::filesystem;

// In memory where the system has a shared-memory folder: the targets that
// write files (and the product code they drive, which syncs what it writes)
// then run at the speed of their readers, not of the disk's flushes.
std::string scratch_parent() {
  if (::access("/dev/shm", W_OK | X_OK) == 0 && stdfs::is_directory("/dev/shm")) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the pattern would begin at the file system root.
  return tmp && *tmp ? tmp : "/tmp";
}

stdfs::path make_scratch() {
  std::string pattern = scratch_parent() + "/tarvo-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::cerr << "cannot make a scratch folder under " << pattern << std::endl;
    std::abort();
  }
  // mkdtemp has replaced the X's in place, so pattern now names the real folder.
  const stdfs::path root(pattern);
  for (const char* sub : {"home", "config", "data", "cache", "state", "runtime", "tmp", "studio"}) {
    stdfs::create_directories(root / sub);
  }
  ::chmod((root / "runtime").c_str(), 0700);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  setenv("VUND_STUDIO_DATA_DIR", (root / "studio").c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    stdfs::remove_all(scratch_dir(), ec);
  });
  return root;
}

}  // namespace

// The environment changes during the first call, so a target must make it before running code that
// reads HOME, TMPDIR or the XDG variables.
const std::filesystem::path& scratch_dir() {
  static const stdfs::path dir = make_scratch();
  return dir;
}

std::string icu_lossy_utf8(std::string_view bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(out);
  return out;
}

std::string icu_trim(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t start = 0, end = length;
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    // Invalid UTF-8 gives a negative c and ends the trim, so those bytes stay.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    start = next;
  }
  // Stops at start, so text of white space alone becomes empty. For the bytes C2 A0 61 20, start
  // is 2 and end drops from 4 to 3, leaving "a".
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = previous;
  }
  return std::string(utf8.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

int json_nesting(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // An escaped quote must not close the string, or brackets after it would count.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // For [{"a":"]"}] the depth reaches 2.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace tarvo::fuzz
