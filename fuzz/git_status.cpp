// parse_status on git's porcelain output. Raw bytes (mode 0): it accepts
// anything, every record that is not a header gives one entry, and the
// JSON form keeps the sorted keys. Built output (mode 1): a branch header
// and entries with the status pairs git writes, serialised the way git
// writes them (a rename or copy on either side followed by its source),
// read back to exactly the entries generated.
#include "fuzz_support.h"
#include "git_panel/status.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;
namespace git = tarvo::git_panel;

// The status pairs git writes: a staged side and a work-tree side (a
// rename there comes from `git add -N`), the unmerged pairs, untracked and
// ignored. Git never writes two spaces.
std::vector<std::string> git_pairs() {
  std::vector<std::string> pairs;
  for (char x : std::string_view(" MTADRC")) {
    for (char y : std::string_view(" MTDRA")) {
      if (x != ' ' || y != ' ') pairs.push_back({x, y});
    }
  }
  for (const char* unmerged : {"DD", "AU", "UD", "UA", "DU", "AA", "UU", "??", "!!"}) pairs.emplace_back(unmerged);
  return pairs;
}

bool names_source(char c) { return c == 'R' || c == 'C'; }

// A path git could print: not empty, no NUL (valid UTF-8 as the caller
// makes it).
std::string path_text(tarvo::fuzz::Input& in) {
  std::string p = tarvo::text::lossy_utf8(in.text(40));
  std::erase(p, '\0');
  return p.empty() ? "f" : p;
}

struct Built {
  char x, y;
  std::string path;
  std::optional<std::string> from;
};

void check_raw(std::string_view bytes) {
  const git::GitStatus status = git::parse_status(bytes);
  size_t records = 0, headers = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (end > start) {
      ++records;
      if (bytes.substr(start, end - start).starts_with("## ")) ++headers;
    }
    start = end + 1;
  }
  FUZZ_CHECK(status.files.size() <= records - headers, "more entries than file records");
  const tarvo::Json json = git::kGitStatusAnswer.encode({.status = status, .is_repository = true, .root = {}});
  FUZZ_CHECK(json.size() == 7 && json.begin().key() == "ahead", "status keys");
  FUZZ_CHECK(json["files"].size() == status.files.size(), "file count in JSON");
}

void check_built(tarvo::fuzz::Input& in) {
  std::string out;
  std::optional<std::string> branch, upstream;
  int32_t ahead = 0, behind = 0;
  if (in.flag()) {
    // A branch name of git's: no spaces, no "..." and no "[".
    branch = "b" + std::to_string(in.byte());
    out = "## ";
    const uint8_t form = in.byte();
    if (form % 4 == 1) out += "No commits yet on ";
    if (form % 4 == 2) branch = "HEAD (no branch)";
    out += *branch;
    if (form % 4 == 3) {
      upstream = "origin/" + *branch;
      out += "..." + *upstream + " [gone]";
    } else if (form % 4 == 0 && in.flag()) {
      upstream = "origin/" + *branch;
      out += "..." + *upstream;
      ahead = in.byte();
      behind = in.flag() ? in.byte() : 0;
      if (ahead || behind) {
        out += " [";
        if (ahead) out += "ahead " + std::to_string(ahead);
        if (ahead && behind) out += ", ";
        if (behind) out += "behind " + std::to_string(behind);
        out += "]";
      }
    }
    out.push_back('\0');
  }
  std::vector<Built> built;
  for (size_t n = in.below(6); n > 0; --n) {
    static const std::vector<std::string> pairs = git_pairs();
    const std::string& pair = pairs[in.below(pairs.size())];
    Built b{pair[0], pair[1], path_text(in), {}};
    // git follows a rename or copy on either side with its source.
    if (names_source(b.x) || names_source(b.y)) b.from = path_text(in);
    out += std::string{b.x, b.y, ' '} + b.path;
    out.push_back('\0');
    if (b.from) {
      out += *b.from;
      out.push_back('\0');
    }
    built.push_back(std::move(b));
  }

  const git::GitStatus status = git::parse_status(out);
  FUZZ_CHECK(status.branch == branch, "branch of " << shown(out));
  FUZZ_CHECK(status.upstream == upstream, "upstream of " << shown(out));
  FUZZ_CHECK(status.ahead == ahead && status.behind == behind, "tracking counts of " << shown(out));
  FUZZ_CHECK(status.files.size() == built.size(), status.files.size() << " entries of " << built.size());
  for (size_t i = 0; i < built.size(); ++i) {
    const auto& e = status.files[i];
    FUZZ_CHECK(e.path == built[i].path, "path " << shown(e.path) << " vs " << shown(built[i].path));
    FUZZ_CHECK(e.from == built[i].from, "source of " << shown(built[i].path));
    FUZZ_CHECK(e.index == git::status_readings(static_cast<char32_t>(built[i].x)).first, "index reading");
    FUZZ_CHECK(e.worktree == git::status_readings(static_cast<char32_t>(built[i].y)).second, "worktree reading");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tarvo::fuzz::built_or_raw(data, size, check_built, check_raw);
}
