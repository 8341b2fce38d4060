// The git panel's branch readers. Built (mode 1): branch names as git
// allows them (white space such as a no-break space or an ideographic
// space included, which git keeps), written one per line as
// `for-each-ref --format=%(refname:short)` writes them, read back to
// exactly those names in order; the first name written as
// `symbolic-ref --short HEAD` writes it is read back unchanged. Raw bytes
// (mode 0): the list is the input's non-empty lines, byte for byte.
#include "fuzz_support.h"
#include "git_panel/readers.h"

namespace {

namespace panel = tarvo::git_panel;
using tarvo::fuzz::shown;

// Pieces of a name's components: no '.', '/', control character, space or
// any of ~^:?*[\ that git refuses.
constexpr std::string_view kPieces[] = {"a", "Z", "0", "-", "_", "+", "=", "#", "\xc3\xa9",
                                        "\xc2\xa0", "\xe2\x80\x83", "\xe3\x80\x80", "\xe2\x80\xa8", "@"};

std::string branch_name(tarvo::fuzz::Input& in) {
  std::string name;
  for (size_t components = 1 + in.below(3); components > 0; --components) {
    if (!name.empty()) name += '/';
    for (size_t n = 1 + in.below(6); n > 0; --n) name += kPieces[in.below(std::size(kPieces))];
  }
  // A name cannot start with '-'.
  if (name.starts_with('-')) name.insert(0, "b");
  return name;
}

void check_built(tarvo::fuzz::Input& in) {
  std::vector<std::string> names;
  std::string out;
  for (size_t n = in.below(8); n > 0; --n) {
    names.push_back(branch_name(in));
    out += names.back() + "\n";
  }
  const auto list = panel::read_branch_list(out);
  FUZZ_CHECK(list == names, list.size() << " names of " << names.size() << " in " << shown(out));
  if (!names.empty()) {
    const std::string current = panel::read_current_branch(names.front() + "\n");
    FUZZ_CHECK(current == names.front(), "current " << shown(current) << " vs " << shown(names.front()));
  }
}

void check_raw(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c != '\n') {
      line.push_back(c);
    } else if (!line.empty()) {
      lines.push_back(std::exchange(line, {}));
    }
  }
  if (!line.empty()) lines.push_back(line);
  FUZZ_CHECK(panel::read_branch_list(bytes) == lines, "lines of " << shown(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tarvo::fuzz::built_or_raw(data, size, check_built, check_raw);
}
