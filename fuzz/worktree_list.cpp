// The inventory's reader of `git worktree list --porcelain -z`. Built
// (mode 1): worktrees generated as git keeps them (a path, HEAD, a branch
// or detached, bare, locked or prunable with or without a reason that may
// read like an attribute), serialised as git writes them (each attribute
// NUL-ended, each record ended by one more NUL), read back to exactly the
// generated folders in order. Raw bytes (mode 0): every folder is the rest
// of a piece that starts with "worktree ", one per such piece, in order.
#include "catalog/inventory/grouping.h"
#include "fuzz_support.h"

namespace {

namespace inventory = tarvo::catalog::inventory;
using tarvo::fuzz::shown;

// A path or a reason git could write: no NUL (git refuses paths with a
// line feed only without -z, so one may appear here).
std::string text_of(tarvo::fuzz::Input& in, size_t max) {
  std::string text(in.text(max));
  std::erase(text, '\0');
  return text;
}

void check_built(tarvo::fuzz::Input& in) {
  std::vector<std::string> folders;
  std::string out;
  auto put = [&](const std::string& attribute) {
    out += attribute;
    out.push_back('\0');
  };
  for (size_t n = in.below(5); n > 0; --n) {
    folders.push_back("/" + text_of(in, 40));
    put("worktree " + folders.back());
    const uint8_t kind = in.byte();
    if (kind % 4 == 0 && folders.size() == 1) {
      put("bare");
    } else {
      put("HEAD " + std::string(40, "0123456789abcdef"[kind & 15]));
      put(kind % 4 == 1 ? std::string("detached") : "branch refs/heads/" + text_of(in, 20));
    }
    const uint8_t marks = in.byte();
    if (marks & 1) put((marks & 2) ? "locked " + text_of(in, 40) : std::string("locked"));
    if (marks & 4) put("prunable " + text_of(in, 40));
    out.push_back('\0');
  }
  const auto read = inventory::worktree_folders(out);
  FUZZ_CHECK(read == folders, read.size() << " folders of " << folders.size() << " in " << shown(out));
}

void check_raw(std::string_view bytes) {
  std::vector<std::string> expected;
  size_t start = 0;
  while (true) {
    const size_t end = bytes.find('\0', start);
    const std::string_view piece = bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.substr(0, 9) == "worktree ") expected.emplace_back(piece.substr(9));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const auto read = inventory::worktree_folders(bytes);
  FUZZ_CHECK(read == expected, read.size() << " folders of " << expected.size() << " in " << shown(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tarvo::fuzz::built_or_raw(data, size, check_built, check_raw);
}
