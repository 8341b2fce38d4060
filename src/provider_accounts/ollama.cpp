/*
 * Runs the `ollama` command and reads its plain-text answers: the version, the model list, the end
 * of a download. Both blocking entry points probe for the version first and go on only with the
 * command that probe found. The parsers start no process and share one line splitter, whose views
 * point into the caller's text, so that text has to outlive them. Nothing is kept between calls.
 */
#include "provider_accounts/ollama.h"

#include "provider_accounts/bounded.h"
#include "provider_accounts/controls.h"
#include "support/text.h"

namespace tarvo::provider_accounts {

namespace {

constexpr std::string_view kVersionIs = "version is";

// Lines at line feeds, one carriage return before each dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Empty text gives one empty line, and a final line feed an empty last one ("a\r\nb\n" becomes
  // "a", "b", ""), so callers must expect blank entries.
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// `pieces` must not be empty. The second column is passed over: "qwen3:8b  ab12  5.2 GB  2 days
// ago" gives size "5.2 GB" and modified "2 days ago".
OllamaModel model_row(const std::vector<std::string>& pieces) {
  return {.name = pieces[0],
          .size = pieces.size() >= 3 ? std::optional<std::string>(pieces[2]) : std::nullopt,
          .modified = pieces.size() >= 4 ? std::optional<std::string>(pieces[3]) : std::nullopt};
}

std::vector<std::string> columns(std::string_view line) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at <= line.size()) {
    size_t end = line.find("  ", at);
    if (end == std::string_view::npos) end = line.size();
    std::string piece = text::trim(line.substr(at, end - at));
    // Wider gaps leave empty or space-led pieces, which trimming and dropping reduce to one gap. A
    // blank cell vanishes too, so later cells move one place left.
    if (!piece.empty()) pieces.push_back(std::move(piece));
    at = end + 2;
  }
  return pieces;
}

constexpr size_t kPullKeptBytes = 1 << 20;

// A stream whose start was dropped begins inside a line: that piece goes,
// and the standard output's last line no longer runs into a standard error
// whose first line was cut.
std::string whole_lines(std::string_view kept, bool truncated) {
  if (!truncated) return std::string(kept);
  // With no line end in the kept bytes, all of them belong to the cut line and nothing remains.
  const size_t end = kept.find_first_of("\r\n");
  return end == std::string_view::npos ? std::string() : std::string(kept.substr(end + 1));
}

std::string pull_output(const process::RunOutput& run) {
  std::string text = whole_lines(run.out, run.out_truncated);
  if (run.err_truncated) text += '\n';
  return text + whole_lines(run.err, run.err_truncated);
}

}  // namespace

std::optional<std::string> version_of(std::string_view text, bool exited_zero) {
  for (std::string_view line : lines_of(text)) {
    const size_t first = line.find(kVersionIs);
    if (first == std::string_view::npos) continue;
    std::string_view rest = line.substr(first + kVersionIs.size());
    // A second "version is" on the same line ends the version, so what follows it is not taken in.
    rest = rest.substr(0, rest.find(kVersionIs));
    std::string version = text::trim(rest);
    if (!version.empty()) return version;
    break;
  }
  // Exit status zero without a version still means installed, version unknown: an empty string,
  // not nullopt.
  if (exited_zero) return std::string();
  return std::nullopt;
}

OllamaProbe probe_ollama() {
  constexpr int kVersionSeconds = 10;
  const std::string command = "ollama";
  auto run = run_limited({command, "--version"}, kVersionSeconds);
  if (!run) {
    // The time-out is known only by its wording, so the run and this text must be given the same
    // number of seconds.
    if (run.error() == exceeded_text(kVersionSeconds)) return {.found = std::nullopt, .unanswered = run.error()};
    return {};
  }
  const std::string text = text::lossy_utf8(run->out) + "\n" + text::lossy_utf8(run->err);
  auto version = version_of(text, run->status.success());
  if (!version) return {};
  return {.found = FoundOllama{command, std::move(*version)}, .unanswered = std::nullopt};
}

std::optional<FoundOllama> find_ollama() { return probe_ollama().found; }

std::string unanswered_text(std::string_view timed_out) {
  return "O Ollama não respondeu a tempo à consulta da versão (" + std::string(timed_out) + ").";
}

std::vector<OllamaModel> parse_ollama_list(std::string_view text) {
  std::vector<OllamaModel> models;
  bool header_seen = false;
  for (std::string_view line : lines_of(text)) {
    if (!header_seen) {
      const size_t start = line.find_first_not_of(" \t\v\f\r");
      // The header line itself is skipped as well; output without one gives no models, whatever
      // else it holds.
      header_seen = start != std::string_view::npos && line.substr(start).starts_with("NAME");
      continue;
    }
    const auto pieces = columns(line);
    if (!pieces.empty()) models.push_back(model_row(pieces));
  }
  return models;
}

bool valid_ollama_model(std::string_view name) {
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The first character must be a letter or digit, so a name cannot reach `ollama pull` as an
  // option. The empty check has to come before front().
  if (name.empty() || name.size() > 128 || !alnum(name.front())) return false;
  for (char c : name) {
    if (!alnum(c) && c != '.' && c != '_' && c != ':' && c != '/' && c != '-') return false;
  }
  return true;
}

std::string tail(std::string_view bytes) {
  std::string text = text::lossy_utf8(bytes);
  for (char& c : text) {
    // Done before the controls are dropped: a progress line redrawn with carriage returns would
    // otherwise run together into one long line.
    if (c == '\r') c = '\n';
  }
  const std::string kept = without_controls(text, /*keep_tab=*/false);
  std::vector<std::string> lines;
  for (std::string_view line : lines_of(kept)) {
    std::string trimmed = text::trim(line);
    if (!trimmed.empty()) lines.push_back(std::move(trimmed));
  }
  std::string out;
  // With 8 lines, i starts at 2 and the last six are joined.
  for (size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i) {
    if (!out.empty()) out += '\n';
    out += lines[i];
  }
  return out;
}

OllamaStatus get_ollama_status_blocking() {
  auto probe = probe_ollama();
  const auto& found = probe.found;
  if (!found) return {.installed = false, .running = false, .version = std::nullopt, .models = {}, .error = std::move(probe.unanswered)};
  OllamaStatus status{
      .installed = true, .running = false, .version = std::nullopt, .models = {}, .error = std::nullopt};
  // An empty version stays null here, while `installed` is still true.
  if (!found->version.empty()) status.version = found->version;
  auto run = run_limited({found->command, "list"}, 15);
  if (!run) {
    status.error = run.error();
  } else if (!run->status.success()) {
    status.error = std::string(kNotServing);
  } else {
    status.running = true;
    status.models = parse_ollama_list(text::lossy_utf8(run->out));
  }
  return status;
}

Result<OllamaPullResult> pull_ollama_model_blocking(const std::string& model) {
  auto probe = probe_ollama();
  const auto& found = probe.found;
  // A slow Ollama is not an absent one: the download says which.
  if (!found && probe.unanswered) return fail(unanswered_text(*probe.unanswered));
  if (!found) return fail(kNoOllama);
  // A download prints its progress for up to an hour: only how each stream
  // ended is kept, far more than the last lines `tail` takes.
  auto run = TRY(run_limited({found->command, "pull", model}, 3600, kPullKeptBytes));
  // A download that ran but exited non-zero is a result with `success` false and its last lines,
  // not an error.
  return OllamaPullResult{.model = model, .success = run.status.success(), .output = tail(pull_output(run))};
}

}  // namespace tarvo::provider_accounts
