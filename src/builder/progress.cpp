/*
 * Filters the host's output lines down to one batch's events, stamps them, and keeps them as one
 * JSON document per line in a log that can be read back. Writing and reading share one identity
 * test on goal id and request time, so a line from another batch is dropped at either end. Nothing
 * is held between calls: the caller supplies the sequence number.
 */
#include "builder/progress.h"

#include <cerrno>
#include <deque>
#include <limits>

#include "support/append.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/process.h"

namespace tarvo::builder {

namespace {

// The type checks come before the typed reads, so a missing or mistyped field means "not ours"
// instead of an exception. A negative or fractional `requestedAt` never matches.
bool belongs(const Json& event, std::string_view goal_id, uint64_t requested_at) {
  if (!event.is_object()) return false;
  auto goal = event.find("goalId");
  auto at = event.find("requestedAt");
  return goal != event.end() && goal->is_string() && goal->get_ref<const std::string&>() == goal_id &&
         at != event.end() && at->is_number_unsigned() && at->get<uint64_t>() == requested_at;
}

}  // namespace

bool is_progress_line(std::string_view line) { return line.starts_with(kEventPrefix); }

std::optional<Json> accept_progress_line(std::string_view line, std::string_view goal_id, uint64_t requested_at) {
  if (!is_progress_line(line)) return std::nullopt;
  auto event = json::parse_json(line.substr(kEventPrefix.size()));
  if (!event || !belongs(*event, goal_id, requested_at)) return std::nullopt;
  return std::move(*event);
}

// Needs an object, which accept_progress_line guarantees. Values the host sent under these two
// keys are overwritten; goal "g", time 17 and sequence 3 give "g:17:3".
Json stamp_event(Json event, std::string_view goal_id, uint64_t requested_at, uint64_t sequence) {
  event["sequence"] = sequence;
  event["eventId"] = std::string(goal_id) + ":" + std::to_string(requested_at) + ":" + std::to_string(sequence);
  return json::sorted(event);
}

void append_progress_log(const std::filesystem::path& log, const Json& event) {
  std::string line;
  try {
    // The line is built whole before the file is touched, so an event that cannot be serialized
    // leaves no partial line.
    line = json::dump_compact(event) + "\n";
  } catch (const std::exception&) {
    return;
  }
  (void)fs::append_to_file(log, line, 0600);
}

Result<Json> read_progress_log(const std::filesystem::path& log, std::string_view goal_id, uint64_t requested_at) {
  // The appender never writes through a link, so one at the name holds no
  // history of this batch: it is refused, not followed, and one that leads
  // nowhere does not read as a log not begun.
  auto read = fs::read_bounded(log, kProgressLogLimit, fs::Links::refuse);
  if (!read) {
    const auto& error = read.error();
    if (error.step == fs::ReadStep::open && error.err == ENOENT) return Json::array();
    if (error.step == fs::ReadStep::open) {
      return fail("não foi possível abrir o histórico do Builder: " + os_error(error.err));
    }
    if (error.step == fs::ReadStep::read) {
      return fail("não foi possível ler o histórico do Builder: " + os_error(error.err));
    }
    return fail("não foi possível consultar o histórico do Builder: " + os_error(error.err));
  }
  // A cut-off read would lack the end of the log, where the newest events are, so it is refused
  // whole.
  if (read->truncated || read->size > kProgressLogLimit) {
    return fail("O histórico do Builder ultrapassou o limite de leitura segura.");
  }
  std::deque<Json> kept;
  std::string_view rest = read->bytes;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    // Without a newline `nl` is npos and the line is all that remains, so an unterminated last
    // line is still tried.
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto event = json::parse_json(line);
    // Blank, torn or foreign lines are skipped and do not count toward the limit.
    if (!event || !belongs(*event, goal_id, requested_at)) continue;
    kept.push_back(std::move(*event));
    // The 401st match pushes out the first.
    if (kept.size() > kProgressEventsKept) kept.pop_front();
  }
  Json out = Json::array();
  for (auto& event : kept) out.push_back(std::move(event));
  return out;
}

}  // namespace tarvo::builder
