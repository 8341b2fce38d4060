// The checkpoint store's reading of "git status --porcelain=v2 -z". Built
// input (mode 1): records written the way git writes them from generated
// entries (rename and copy records followed by their source whatever their
// letters, paths holding spaces, newlines and record-like text) read back
// to exactly the paths the store must stage and the ignored ones, in order.
// Raw bytes (mode 0): an answer never holds more paths than records, and
// each of its paths stands in the bytes.
#include "checkpoints/store.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;
namespace cp = tarvo::checkpoints;

// git's letters in porcelain v2: "." for unchanged.
constexpr char kLetters[] = {'.', 'M', 'T', 'A', 'D', 'R', 'C', 'U'};

// A path git could print: not empty, no NUL, any other byte.
std::string path_text(tarvo::fuzz::Input& in) {
  std::string p(in.text(40));
  std::erase(p, '\0');
  return p.empty() ? "f" : p;
}

std::string object_id(tarvo::fuzz::Input& in) { return std::string(40, "0123456789abcdef"[in.below(16)]); }

void check_built(tarvo::fuzz::Input& in) {
  std::string out;
  std::vector<std::string> untracked, tracked, ignored;
  for (size_t n = in.below(8); n > 0; --n) {
    const char x = kLetters[in.below(std::size(kLetters))];
    const char y = kLetters[in.below(std::size(kLetters))];
    const std::string path = path_text(in);
    std::string record;
    // Each field read in its own statement: the input's bytes are taken in
    // this order.
    switch (in.below(6)) {
      case 0:
        record = "# branch.oid (initial)";
        break;
      case 1:
        record = "? " + path;
        untracked.push_back(path);
        break;
      case 2:
        record = "! " + path;
        ignored.push_back(path);
        break;
      case 3: {
        const std::string head = object_id(in);
        const std::string index = object_id(in);
        record = std::string("1 ") + x + y + " N... 100644 100644 100644 " + head + " " + index + " " + path;
        if (y != '.') tracked.push_back(path);
        break;
      }
      case 4: {
        const std::string head = object_id(in);
        const std::string index = object_id(in);
        const std::string from = path_text(in);
        const char kind = in.flag() ? 'R' : 'C';
        const size_t score = in.below(101);
        record = std::string("2 ") + x + y + " N... 100644 100644 100644 " + head + " " + index + " " + kind +
                 std::to_string(score) + " " + path;
        record.push_back('\0');
        record += from;
        tracked.push_back(path);
        tracked.push_back(from);
        break;
      }
      default: {
        const std::string first = object_id(in);
        const std::string ours = object_id(in);
        const std::string theirs = object_id(in);
        record = std::string("u ") + x + y + " N... 100644 100644 100644 100644 " + first + " " + ours + " " + theirs +
                 " " + path;
        tracked.push_back(path);
        break;
      }
    }
    out += record;
    out.push_back('\0');
  }
  std::vector<std::string> changed = untracked;
  changed.insert(changed.end(), tracked.begin(), tracked.end());

  const auto read = cp::parse_work_tree_status(out);
  FUZZ_CHECK(read.has_value(), "refused " << shown(out));
  FUZZ_CHECK(read->changed == changed, "changed paths of " << shown(out));
  FUZZ_CHECK(read->ignored == ignored, "ignored paths of " << shown(out));
}

void check_raw(std::string_view bytes) {
  const auto read = cp::parse_work_tree_status(bytes);
  if (!read) return;
  size_t records = 0;
  for (const auto& piece : tarvo::text::split_nul(bytes)) records += piece.empty() ? 0 : 1;
  FUZZ_CHECK(read->changed.size() + read->ignored.size() <= records, "more paths than records in " << shown(bytes));
  for (const auto* paths : {&read->changed, &read->ignored}) {
    for (const auto& path : *paths) {
      FUZZ_CHECK(bytes.find(path) != std::string_view::npos, "a path " << shown(path) << " not in " << shown(bytes));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tarvo::fuzz::built_or_raw(data, size, check_built, check_raw);
}
