// The app's answers to the user's-filter rule for the JavaScript driver
// fuzz/js/shell_words.test.mjs, which holds the code-map engine's copy of
// the rule to them:
//
//   shell_words_answers [TOP] < commands
//
// reads commands ended by NUL from the standard input and writes, for each,
// `1` where runs_project_program says the command may run a program of the
// project whose work tree is TOP (none given: outside any project), else `0`.
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "support/git.h"

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> top;
  if (argc > 1) top = argv[1];
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::string answers;
  for (size_t start = 0; start < input.size();) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    answers.push_back(tarvo::git::runs_project_program(std::string_view(input).substr(start, end - start), top) ? '1'
                                                                                                                : '0');
    start = end + 1;
  }
  std::cout << answers << std::flush;
  return std::cout ? 0 : 1;
}
