/*
 * Decides whether a step's validator lines would be accepted and words the first reason when not.
 * step_validators_problem checks the shape of the JSON list, commands_problem splits its texts
 * into lines, and line_problem cuts a line into words and judges the tool and its arguments. The
 * order matters, since the later functions take text items and trimmed, non-blank lines for
 * granted. Nothing is run, and no state is kept between calls.
 */
#include "pipelines/step_validators.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "pipelines/white_space.h"
#include "support/text.h"

namespace tarvo::pipelines {

namespace {

// Applied twice, to the items of the list and to the lines they hold, because one item may contain
// several lines.
constexpr size_t kMaxCommands = 5;
constexpr size_t kMaxLineChars = 280;
constexpr std::string_view kAllowed[] = {"npm", "pnpm", "yarn",   "bun", "node",  "cargo",
                                         "go",  "pytest", "vitest", "tsc", "dotnet"};
constexpr std::string_view kInlineFlags[] = {"-e", "--eval", "-p", "--print", "-pe"};
constexpr std::string_view kNoCommands = "Nenhum comando de validação foi configurado.";
constexpr std::string_view kTooMany = "Configure no máximo 5 comandos de validação.";
constexpr std::string_view kInline =
    "O verificador não aceita execução inline; use um script de teste versionado no projeto.";

std::string metacharacters(size_t line) {
  return "Comando " + std::to_string(line) +
         " contém metacaracteres, aspas ou argumentos não permitidos. Use um comando simples por linha, sem pipes, "
         "encadeamento ou redirecionamento.";
}

// A tool name takes letters, digits and "._-"; later words path, option
// and version characters as well.
bool word_char(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(first ? "._-" : "._/:=@+-").find(c) != std::string_view::npos;
}

// The words of a trimmed line when it is a tool name and words separated by
// white space, nothing a shell, a quote or a glob would read specially.
std::optional<std::vector<std::string>> words_of(std::string_view line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    if (!words.empty()) {
      const size_t next = skip_space(line, at, Spaces::kScript);
      // Every word after the first needs white space before it. "npm&&x" ends here after "npm",
      // since "&" is neither a word character nor white space.
      if (next == at) return std::nullopt;
      at = next;
    }
    const size_t start = at;
    while (at < line.size() && word_char(line[at], words.empty())) ++at;
    // Reached when white space is followed by a refused character, as in "npm | x", and also on
    // trailing white space, which is why the line must come trimmed.
    if (at == start) return std::nullopt;
    // Once a word is stored, word_char takes the wider set, so "/" may stand in an argument but
    // not in the tool name.
    words.emplace_back(line.substr(start, at - start));
  }
  if (words.empty()) return std::nullopt;
  return words;
}

bool runs_inline_code(std::string_view arg) {
  const std::string lower = text::to_lower(arg);
  return std::find(std::begin(kInlineFlags), std::end(kInlineFlags), lower) != std::end(kInlineFlags) ||
         lower.starts_with("--eval=") || lower.starts_with("--print=");
}

std::optional<std::string> line_problem(std::string_view line, size_t number) {
  const auto words = words_of(line);
  // Such a line holds no character outside the basic plane: its characters
  // are the agent's UTF-16 units.
  const auto chars = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
  // A line that is too long gets the same message as one with refused characters. Past this point
  // `words` holds at least the tool name.
  if (!words || static_cast<size_t>(chars) > kMaxLineChars) return metacharacters(number);
  const std::string& raw = words->front();
  std::string command = text::to_lower(raw);
  // Lower case comes first, so "NPM.CMD" turns into "npm.cmd" and then "npm"; both endings are
  // four bytes. `raw` keeps the given spelling for the message.
  if (command.ends_with(".cmd") || command.ends_with(".exe")) command.resize(command.size() - 4);
  if (std::find(std::begin(kAllowed), std::end(kAllowed), command) == std::end(kAllowed)) {
    return "Executável não permitido no verificador: " + raw +
           ". Permitidos: npm, pnpm, yarn, bun, node, cargo, go, pytest, vitest, tsc, dotnet.";
  }
  if ((command == "node" || command == "bun") && std::any_of(words->begin() + 1, words->end(), runs_inline_code)) {
    return std::string(kInline);
  }
  return std::nullopt;
}

// The agent reads the lines joined by line feeds, trimmed, blank lines and
// "#" comments left out.
std::optional<std::string> commands_problem(const Json& validators) {
  std::vector<std::string> lines;
  for (const auto& item : validators) {
    std::string_view text = item.get_ref<const std::string&>();
    while (true) {
      // For "npm test", a feed, "# note" and a feed, the pieces are "npm test", "# note" and an
      // empty one, so one line is kept. With no feed left, substr takes the rest.
      const size_t feed = text.find('\n');
      std::string line = trim_space(text.substr(0, feed), Spaces::kScript);
      if (!line.empty() && line.front() != '#') lines.push_back(std::move(line));
      if (feed == std::string_view::npos) break;
      text.remove_prefix(feed + 1);
    }
  }
  if (lines.empty()) return std::string(kNoCommands);
  if (lines.size() > kMaxCommands) return std::string(kTooMany);
  // Ends at the first bad line. Numbers start at 1 and count only the lines kept, so blank lines
  // and comments shift them.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto why = line_problem(lines[i], i + 1)) return why;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> step_validators_problem(const Json& validators) {
  if (!validators.is_array()) return " precisa ser uma lista de comandos";
  if (validators.size() > kMaxCommands) return " aceita no máximo 5 comandos";
  // commands_problem reads each item as a string reference, so this test has to come before it.
  if (!std::all_of(validators.begin(), validators.end(), [](const Json& item) { return item.is_string(); })) {
    return " aceita apenas comandos em texto";
  }
  // An empty list is accepted, while a list holding only blank or comment lines is refused below
  // for having no command.
  if (validators.empty()) return std::nullopt;
  if (auto why = commands_problem(validators)) return " inválidos: " + *why;
  return std::nullopt;
}

}  // namespace tarvo::pipelines
