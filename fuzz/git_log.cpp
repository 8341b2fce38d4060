// The git panel's log reader on `git log -z` output. Built (mode 1):
// commits generated as git keeps them, serialised the way the log run's
// format writes them (every field ends with a NUL), read back to exactly
// the generated commits, in order, the subject without the white space at
// its end. Raw bytes (mode 0): every entry starts with a full object name,
// carries the input's own fields, and there are no more entries than
// five-field records.
#include "fuzz_support.h"
#include "git_panel/readers.h"

namespace {

namespace panel = tarvo::git_panel;
using tarvo::fuzz::shown;

constexpr char kHex[] = "0123456789abcdef";

// A text a commit can hold: valid UTF-8 (the runner decodes git's output
// so) without NUL.
std::string commit_text(tarvo::fuzz::Input& in, size_t max) {
  std::string text = tarvo::fuzz::icu_lossy_utf8(in.text(max));
  std::erase(text, '\0');
  return text;
}

// What %s writes: the lines joined by spaces, each without the ASCII white
// space at its end.
std::string subject_as_git_writes(std::string text) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!line.empty() && std::string_view(" \t\r\v\f").find(line.back()) != std::string_view::npos) line.pop_back();
    if (!out.empty() && !line.empty()) out += ' ';
    out += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The subject as the reader answers it: Unicode white space at its end
// dropped, through ICU.
std::string without_trailing_white_space(const std::string& subject) {
  const std::string core = tarvo::fuzz::icu_trim(subject);
  if (core.empty()) return core;
  return subject.substr(0, subject.find(core) + core.size());
}

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

void check_built(tarvo::fuzz::Input& in) {
  panel::GitLog expected;
  std::string out;
  for (size_t n = in.below(5); n > 0; --n) {
    const std::string_view seed = in.text(64);
    const size_t length = in.flag() ? 64 : 40;  // SHA-256 or SHA-1
    std::string sha;
    for (size_t k = 0; k < length; ++k) sha.push_back(kHex[(k < seed.size() ? seed[k] : k) & 15]);
    const std::string short_sha = sha.substr(0, 4 + in.below(37));
    const std::string author = commit_text(in, 40);
    std::string date = std::to_string(1970 + in.byte()) + "-" + two(1 + in.below(12)) + "-" + two(1 + in.below(28)) +
                       "T" + two(in.below(24)) + ":" + two(in.below(60)) + ":" + two(in.below(60));
    date += (in.flag() ? "-" : "+") + two(in.below(15)) + ":" + two(15 * in.below(4));
    const std::string subject = subject_as_git_writes(commit_text(in, 60));
    for (const auto& field : {sha, short_sha, author, date, subject}) {
      out += field;
      out.push_back('\0');
    }
    expected.push_back({.author = author,
                        .date = date,
                        .sha = sha,
                        .short_sha = short_sha,
                        .subject = without_trailing_white_space(subject)});
  }
  const panel::GitLog log = panel::read_log(out);
  FUZZ_CHECK(log.size() == expected.size(), log.size() << " entries of " << expected.size() << " in " << shown(out));
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& got = log[i];
    const auto& want = expected[i];
    FUZZ_CHECK(got.sha == want.sha && got.short_sha == want.short_sha, "hashes of entry " << i << " in " << shown(out));
    FUZZ_CHECK(got.author == want.author, "author " << shown(got.author.value_or("<null>")) << " vs " << shown(*want.author));
    FUZZ_CHECK(got.date == want.date, "date of entry " << i);
    FUZZ_CHECK(got.subject == want.subject,
               "subject " << shown(got.subject.value_or("<null>")) << " vs " << shown(*want.subject));
  }
}

bool is_object_name(const std::optional<std::string>& text) {
  if (!text || (text->size() != 40 && text->size() != 64)) return false;
  return text->find_first_not_of(kHex) == std::string::npos;
}

void check_raw(std::string_view bytes) {
  std::vector<std::string> fields;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    fields.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  const panel::GitLog log = panel::read_log(bytes);
  FUZZ_CHECK(log.size() <= (fields.size() + 4) / 5, log.size() << " entries from " << fields.size() << " fields");
  for (size_t i = 0; i < log.size(); ++i) {
    const auto& entry = log[i];
    FUZZ_CHECK(is_object_name(entry.sha) && entry.sha == fields[5 * i], "hash of entry " << i);
    auto field = [&](size_t k) { return 5 * i + k < fields.size() ? std::optional(fields[5 * i + k]) : std::nullopt; };
    FUZZ_CHECK(entry.short_sha == field(1) && entry.author == field(2) && entry.date == field(3),
               "fields of entry " << i);
    FUZZ_CHECK(entry.subject.has_value() == field(4).has_value(), "subject of entry " << i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tarvo::fuzz::built_or_raw(data, size, check_built, check_raw);
}
