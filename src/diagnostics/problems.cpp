/*
 * Turns the printed output of tsc and cargo into problem records. Each parser cuts the output into
 * lines and tries a strict match on each one, where a single missing separator, bad number or
 * unknown severity rejects the line. Matching works on views into the caller's text, and only what
 * goes into a record is copied. File names from both tools pass through to_project_path, so they
 * come out in the same form.
 */
#include "diagnostics/problems.h"

#include <charconv>

#include "support/text.h"

namespace tarvo::diagnostics {

namespace stdfs = std::filesystem;

namespace {

// Lines at line feeds, one trailing carriage return dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // A final line feed adds no empty line, while blank lines in between are kept: "a\r\n\nb\n"
  // gives "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Digits only (no sign), no overflow.
std::optional<uint32_t> parse_u32(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be consumed: "12x" stops at the x and is refused, and 4294967296 is
  // refused as out of range.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_severity(std::string_view s) { return s == "error" || s == "warning"; }

// Components without the empty piece of a trailing separator and without ".".
std::vector<stdfs::path> parts(const stdfs::path& p) {
  std::vector<stdfs::path> out;
  for (const auto& c : p) {
    // Iterating a path that ends in a separator yields an empty last piece. Without this skip, a
    // root written "/p/" would not match the start of "/p/a.ts".
    if (c.empty() || c == ".") continue;
    out.push_back(c);
  }
  return out;
}

std::optional<ProjectDiagnostic> parse_tsc_line(std::string_view line, const stdfs::path& root) {
  const size_t close = line.find("): ");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view head = line.substr(0, close);
  const size_t open = head.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view position = head.substr(open + 1);
  const size_t comma = position.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto line_no = parse_u32(position.substr(0, comma));
  const auto column = parse_u32(position.substr(comma + 1));
  if (!line_no || !column) return std::nullopt;

  const std::string_view rest = line.substr(close + 3);
  const size_t space = rest.find(' ');
  if (space == std::string_view::npos || !is_severity(rest.substr(0, space))) return std::nullopt;
  const std::string_view after = rest.substr(space + 1);
  // Only the first ": " separates the code from the message, so later ones remain part of the
  // message.
  const size_t colon = after.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view code = after.substr(0, colon);
  if (code.size() < 2 || !code.starts_with("TS")) return std::nullopt;

  // The root is passed twice because tsc is started there, so its relative names begin at the
  // root.
  return ProjectDiagnostic{to_project_path(head.substr(0, open), root, root),
                           *line_no,
                           *column,
                           std::string(rest.substr(0, space)),
                           std::string(code),
                           std::string(after.substr(colon + 2)),
                           "tsc"};
}

std::optional<ProjectDiagnostic> parse_cargo_line(std::string_view line, const stdfs::path& folder,
                                                  const stdfs::path& root) {
  // The first three colons bound the file, line and column: "src/main.rs:4:9: error[E0425]: text"
  // gives "src/main.rs", 4 and 9. Lines without two numbers in those places, such as cargo's
  // closing summary, fall out here.
  const size_t c1 = line.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  const size_t c2 = line.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  const size_t c3 = line.find(':', c2 + 1);
  if (c3 == std::string_view::npos) return std::nullopt;
  const auto line_no = parse_u32(line.substr(c1 + 1, c2 - c1 - 1));
  const auto column = parse_u32(line.substr(c2 + 1, c3 - c2 - 1));
  if (!line_no || !column) return std::nullopt;

  std::string_view remainder = line.substr(c3 + 1);
  // For a blank remainder the search returns npos; taking the minimum removes just what is there,
  // since removing more than the view holds is undefined.
  remainder.remove_prefix(std::min(remainder.size(), remainder.find_first_not_of(" \t\r\n\f\v")));
  const size_t sep = remainder.find(": ");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view head = remainder.substr(0, sep);
  std::string_view severity = head;
  std::optional<std::string> code;
  // "error[E0425]" splits into the severity "error" and the code "E0425"; a bare "warning" leaves
  // the code absent.
  if (const size_t bracket = head.find('['); bracket != std::string_view::npos) {
    severity = head.substr(0, bracket);
    std::string_view inner = head.substr(bracket + 1);
    while (inner.ends_with(']')) inner.remove_suffix(1);
    code = std::string(inner);
  }
  // Checked after the bracket is cut off, since the severity must match exactly. Lines of other
  // kinds, such as notes, are dropped.
  if (!is_severity(severity)) return std::nullopt;
  return ProjectDiagnostic{to_project_path(line.substr(0, c1), folder, root),
                           *line_no,
                           *column,
                           std::string(severity),
                           std::move(code),
                           std::string(remainder.substr(sep + 2)),
                           "cargo"};
}

}  // namespace

// Works on the names alone, without looking at the disk, so symbolic links are not resolved. With
// the root "/p" and the checker folder "/p/src-deskrun", "../lib/a.rs" first becomes
// "/p/src-deskrun/../lib/a.rs"; removing the root leaves "src-deskrun/../lib/a.rs", and the ".."
// then cancels "src-deskrun", giving "lib/a.rs".
std::string to_project_path(std::string_view file, const stdfs::path& checker_folder, const stdfs::path& project_root) {
  const stdfs::path given{std::string(file)};
  const stdfs::path full = given.is_absolute() ? given : checker_folder / given;
  auto names = parts(full);
  const auto root = parts(project_root);
  // Whole components are compared, so "/p" is not taken as the start of "/p2/a.rs". The size test
  // must come first, because std::equal reads as many names as the root has.
  if (root.size() <= names.size() && std::equal(root.begin(), root.end(), names.begin())) {
    names.erase(names.begin(), names.begin() + static_cast<ptrdiff_t>(root.size()));
  }
  std::vector<std::string> kept;
  for (const auto& name : names) {
    // The leading "/" is still present only when the root was not removed, that is, for a file
    // outside the project.
    if (name == "/") continue;
    if (name == "..") {
      // With nothing kept yet, ".." has no name to drop and is skipped.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(text::lossy_utf8(name.native()));
  }
  std::string out;
  for (const auto& name : kept) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

std::vector<ProjectDiagnostic> parse_tsc_output(std::string_view output, const stdfs::path& project_root) {
  std::vector<ProjectDiagnostic> problems;
  for (const auto line : split_lines(output)) {
    if (auto problem = parse_tsc_line(line, project_root)) {
      problems.push_back(std::move(*problem));
      continue;
    }
    // Reached only when the line is not a problem itself. Indented text before the first problem
    // has nothing to join and is ignored; otherwise it goes on a new line of the latest message,
    // without its indentation.
    if (line.size() >= 2 && line.starts_with("  ") && !problems.empty()) {
      const std::string trimmed = text::trim(line);
      if (!trimmed.empty()) problems.back().message += "\n" + trimmed;
    }
  }
  return problems;
}

std::vector<ProjectDiagnostic> parse_cargo_short_output(std::string_view output, const stdfs::path& checker_folder,
                                                        const stdfs::path& project_root) {
  std::vector<ProjectDiagnostic> problems;
  for (const auto line : split_lines(output)) {
    // Each problem stands on one line in this format, so no state is carried from one line to the
    // next.
    if (auto problem = parse_cargo_line(line, checker_folder, project_root)) problems.push_back(std::move(*problem));
  }
  return problems;
}

}  // namespace tarvo::diagnostics
