// The shell-word reader of the user's-filter rule. Built commands (mode 1):
// simple commands of words of any bytes but NUL, each word single-quoted
// (a quote written '\''), joined by `;`, `&&`, `|` or a line feed, some
// with a redirection before or after their words; simple_commands reads
// back exactly those words, the redirections left out. And `/usr/bin/cat`
// with quoted arguments that hold nothing the shell expands inside double
// quotes gets the same answer from runs_project_program whichever quotes
// each argument wears. Raw bytes (mode 0): no empty word where nothing is
// quoted, and where nothing is quoted, escaped or expanded every word is a
// piece of the text.
#include "fuzz_support.h"
#include "support/git.h"

namespace {

using tarvo::fuzz::shown;
using Commands = std::vector<std::vector<std::string>>;

std::string single_quoted(std::string_view word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A word of any bytes but NUL, empty at times (`''` is a word too).
std::string any_word(tarvo::fuzz::Input& in) {
  std::string word(in.text(12));
  std::erase(word, '\0');
  return word;
}

// The simple commands that hold words, the empty ones (`a && b` leaves one
// between its two `&`) left out.
Commands with_words(Commands commands) {
  std::erase_if(commands, [](const auto& words) { return words.empty(); });
  return commands;
}

void check_round_trip(tarvo::fuzz::Input& in) {
  static constexpr std::string_view kJoins[] = {"; ", " && ", " | ", "\n"};
  static constexpr std::string_view kRedirections[] = {"2>/dev/null", "<file", ">out", "2>&1", ">>log", "1> out"};
  Commands built;
  std::string line;
  for (size_t n = 1 + in.below(4); n > 0; --n) {
    if (!built.empty()) line += kJoins[in.below(std::size(kJoins))];
    std::vector<std::string> words;
    for (size_t w = 1 + in.below(4); w > 0; --w) words.push_back(any_word(in));
    const size_t redirection = in.below(3);  // none, before or after
    const std::string_view where = kRedirections[in.below(std::size(kRedirections))];
    if (redirection == 1) line += std::string(where) + " ";
    for (size_t w = 0; w < words.size(); ++w) line += (w ? " " : "") + single_quoted(words[w]);
    if (redirection == 2) line += " " + std::string(where);
    built.push_back(std::move(words));
  }
  const Commands read = with_words(tarvo::git::simple_commands(line));
  FUZZ_CHECK(read == built, read.size() << " commands of " << built.size() << " read from " << shown(line));
}

// Arguments that mean the same in single and double quotes: nothing the
// shell expands or escapes inside double quotes, no quote.
void check_quoting_style(tarvo::fuzz::Input& in) {
  std::vector<std::string> words;
  for (size_t n = in.below(4); n > 0; --n) {
    std::string word = any_word(in);
    std::erase_if(word, [](char c) { return std::string_view("'\"\\$`%!").find(c) != std::string_view::npos; });
    words.push_back(word);
  }
  std::string single = "/usr/bin/cat", mixed = single;
  for (const auto& word : words) {
    single += " '" + word + "'";
    mixed += in.flag() ? " \"" + word + "\"" : " '" + word + "'";
  }
  const auto& top = tarvo::fuzz::scratch_dir();
  FUZZ_CHECK(tarvo::git::runs_project_program(single, top) == tarvo::git::runs_project_program(mixed, top),
             "answers differ for " << shown(single) << " and " << shown(mixed));
  FUZZ_CHECK(tarvo::git::runs_project_program(single, std::nullopt) ==
                 tarvo::git::runs_project_program(mixed, std::nullopt),
             "answers outside a project differ for " << shown(single) << " and " << shown(mixed));
}

void check_raw(std::string_view bytes) {
  // Only quotes make an empty word.
  const bool quoted = bytes.find_first_of("'\"") != std::string_view::npos;
  // Without quoting or expansion every word is a piece of the text.
  const bool plain = bytes.find_first_of("'\"\\$`") == std::string_view::npos;
  for (const auto& words : tarvo::git::simple_commands(bytes)) {
    for (const auto& word : words) {
      FUZZ_CHECK(quoted || !word.empty(), "an empty word in " << shown(bytes));
      FUZZ_CHECK(!plain || bytes.find(word) != std::string_view::npos, shown(word) << " is not in " << shown(bytes));
    }
  }
  (void)tarvo::git::runs_project_program(bytes, std::nullopt);
  (void)tarvo::git::runs_project_program(bytes, tarvo::fuzz::scratch_dir());
}

void check_built(tarvo::fuzz::Input& in) {
  if (in.flag()) {
    check_quoting_style(in);
  } else {
    check_round_trip(in);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tarvo::fuzz::built_or_raw(data, size, check_built, check_raw);
}
