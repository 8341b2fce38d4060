#include "vund/session/relay.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "support/os_error.h"
#include "support/text.h"
#include "vund/models.h"
#include "vund/session/fork.h"
#include "vund/session/status.h"

namespace tarvo::vund::session {

namespace {

constexpr size_t kReadChunk = 8192;
constexpr size_t kInvalidLineShown = 240;
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_blank(const std::string& line) {
  for (char c : line) {
    if (is_ascii_space(c)) continue;
    if (static_cast<unsigned char>(c) < 0x80) return false;
    return text::trim(line).empty();  // Unicode white space beyond ASCII
  }
  return true;
}

bool has_text(const Json& value, const char* key, std::string_view expected) {
  auto it = value.find(key);
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

bool is_successful_response(const Json& value, std::string_view command) {
  if (!value.is_object() || !has_text(value, "type", "response") || !has_text(value, "command", command)) return false;
  auto success = value.find("success");
  return success != value.end() && success->is_boolean() && success->get<bool>();
}

void finish_lease(const SharedStartup& startup, uint64_t lease_id) {
  auto held = startup->lock();
  if (!held.poisoned()) held->finish(lease_id);
}

VundStatus status_of(const AgentContext& agent, std::string status, std::optional<std::string> message) {
  return VundStatus{std::move(status), std::move(message), agent.cwd, agent.rtk_version, agent.generation};
}

void record_state(const AgentContext& agent, const Json& value) {
  auto held = agent.sessions->lock();
  if (held.poisoned()) return;
  auto it = held->find(agent.generation);
  if (it == held->end()) return;
  VundSession& session = *it->second;
  session.session_file = session_file_from_state_frame(value);
  session.session_id.reset();
  auto data = value.find("data");
  if (data != value.end() && data->is_object()) {
    auto id = data->find("sessionId");
    if (id != data->end() && id->is_string()) session.session_id = id->get<std::string>();
  }
}

// Puts the members of every object in byte order of their keys, moving the
// values rather than copying the tree.
void sort_keys(Json& value) {
  if (value.is_array()) {
    for (auto& item : value) sort_keys(item);
    return;
  }
  if (!value.is_object()) return;
  // The vector under the map: indexed access, and moves without the map's
  // own key look-ups.
  Json::object_t::Container& members = value.get_ref<Json::object_t&>();
  bool in_order = true;
  for (size_t i = 0; i < members.size(); ++i) {
    sort_keys(members[i].second);
    if (i > 0 && !(members[i - 1].first < members[i].first)) in_order = false;
  }
  if (in_order) return;
  std::vector<size_t> order(members.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return members[a].first < members[b].first; });
  Json::object_t::Container sorted;
  sorted.reserve(members.size());
  for (size_t i : order) sorted.emplace_back(members[i].first, std::move(members[i].second));
  members = std::move(sorted);
}

void relay_frames(const AgentContext& agent, Json value) {
  for (Json& frame : chunk_model_catalog_response(std::move(value))) {
    if (frame.is_object()) frame["runtimeGeneration"] = agent.generation;
    sort_keys(frame);
    try {
      agent.app.emit(kFrameEvent, frame);
    } catch (const std::exception& e) {
      emit_stderr(agent.app, agent.generation,
                  std::string("não foi possível entregar um frame RPC à interface: ") + e.what());
    }
  }
}

// End of an agent's output: unless someone else retired it, take it out,
// kill and reap it, end its lease and say it exited.
void retire_at_end_of_output(const AgentContext& agent) {
  if (!agent.flags->alive()) return;
  std::unique_ptr<VundSession> session;
  {
    auto held = agent.sessions->lock();
    if (!held.poisoned()) {
      // Every retiring party clears `alive` while it holds this lock; seen
      // clear here, the agent was retired meanwhile and has had its status.
      if (!agent.flags->alive()) return;
      auto it = held->find(agent.generation);
      if (it != held->end()) {
        session = std::move(it->second);
        held->erase(it);
      }
    }
  }
  if (session) {
    agent.flags->clear_alive();
    (void)stop_locked(session);
    finish_lease(agent.startup, agent.lease_id);
  }
  emit_status(agent.app, status_of(agent, "exited", std::string(kExitedMessage)));
}

}  // namespace

Status PipeLines::fill() {
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    scan_ -= std::min(scan_, pos_);
    pos_ = 0;
  }
  const size_t old = buf_.size();
  buf_.resize(old + kReadChunk);
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.data() + old, kReadChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      buf_.resize(old);
      return fail(os_error(errno));
    }
    buf_.resize(old + static_cast<size_t>(n));
    if (n == 0) eof_ = true;
    return {};
  }
}

Result<std::optional<std::string>> PipeLines::next() {
  overlong_ = false;
  for (;;) {
    // scan_ marks how far the pending line is known to hold no line feed,
    // so a very long line is searched once, not once per read.
    const size_t newline = buf_.find('\n', std::max(pos_, scan_));
    if (discarding_) {
      if (newline != std::string::npos) {
        pos_ = scan_ = newline + 1;
        discarding_ = false;
        continue;
      }
      pos_ = scan_ = buf_.size();
      if (eof_) return std::optional<std::string>();
      TRYV(fill());
      continue;
    }
    const size_t end = newline == std::string::npos ? buf_.size() : newline;
    if (end - pos_ > longest_) {
      std::string head = text::lossy_utf8(std::string_view(buf_).substr(pos_, kInvalidLineShown));
      pos_ = scan_ = pos_ + longest_;
      discarding_ = true;
      overlong_ = true;
      return std::optional<std::string>(std::move(head));
    }
    if (newline != std::string::npos || (eof_ && pos_ < buf_.size())) {
      std::string line = buf_.substr(pos_, end - pos_);
      pos_ = newline == std::string::npos ? buf_.size() : newline + 1;
      scan_ = pos_;
      if (newline != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
      if (!text::is_valid_utf8(line)) return fail(std::string(kNotUtf8));
      return std::optional<std::string>(std::move(line));
    }
    if (eof_) return std::optional<std::string>();
    scan_ = buf_.size();
    TRYV(fill());
  }
}

std::optional<std::filesystem::path> session_file_from_state_frame(const Json& value) {
  if (!is_successful_response(value, "get_state")) return std::nullopt;
  auto data = value.find("data");
  if (data == value.end() || !data->is_object()) return std::nullopt;
  auto file = data->find("sessionFile");
  if (file == data->end() || !file->is_string()) return std::nullopt;
  return session_file_key(file->get_ref<const std::string&>());
}

void run_stdout_reader(const AgentContext& agent, Fd out) {
  PipeLines lines(out.get());
  for (;;) {
    auto item = lines.next();
    if (item && !*item) break;
    if (!agent.flags->alive()) break;
    if (!item) {
      emit_stderr(agent.app, agent.generation, "falha lendo stdout do Vund: " + item.error());
      break;
    }
    const std::string& line = **item;
    if (lines.overlong()) {
      emit_stderr(agent.app, agent.generation,
                  "frame RPC inválido: a linha excede o limite de 160 MiB: " + text::take_chars(line, kInvalidLineShown));
      continue;
    }
    if (is_blank(line)) continue;
    auto value = json::parse_json(line);
    if (!value) {
      emit_stderr(agent.app, agent.generation,
                  "frame RPC inválido: " + value.error() + ": " + text::take_chars(line, kInvalidLineShown));
      continue;
    }
    if (!agent.flags->alive()) break;
    if (is_successful_response(*value, "get_state")) record_state(agent, *value);
    if (value->is_object() && has_text(*value, "type", "ready")) {
      agent.flags->set_ready();
      finish_lease(agent.startup, agent.lease_id);
      emit_status(agent.app, status_of(agent, "ready", std::nullopt));
    }
    relay_frames(agent, std::move(*value));
  }
  out.reset();
  retire_at_end_of_output(agent);
}

void run_stderr_reader(const AgentContext& agent, Fd err) {
  PipeLines lines(err.get());
  for (;;) {
    auto item = lines.next();
    if (!item || !*item || !agent.flags->alive()) break;
    if (is_blank(**item)) continue;
    emit_stderr(agent.app, agent.generation, std::move(**item));
  }
}

void run_startup_watchdog(const AgentContext& agent, std::chrono::milliseconds timeout) {
  agent.flags->wait_settled(timeout);
  if (!agent.flags->alive() || agent.flags->ready()) return;
  auto held = agent.sessions->lock();
  if (held.poisoned()) return;
  if (!agent.flags->alive() || agent.flags->ready()) return;
  auto it = held->find(agent.generation);
  if (it == held->end()) return;
  std::unique_ptr<VundSession> session = std::move(it->second);
  held->erase(it);
  agent.flags->clear_alive();
  (void)stop_locked(session);
  finish_lease(agent.startup, agent.lease_id);
  emit_status(agent.app, status_of(agent, "error", std::string(kWatchdogMessage)));
}

void start_agent_threads(const AgentContext& agent, Fd out, Fd err, std::chrono::milliseconds startup_timeout) {
  // A thread that cannot be created leaves the agent registered without it;
  // stop and the other threads still retire it.
  try {
    std::thread([agent, out = std::move(out)]() mutable { run_stdout_reader(agent, std::move(out)); }).detach();
  } catch (const std::system_error&) {
  }
  try {
    std::thread([agent, err = std::move(err)]() mutable { run_stderr_reader(agent, std::move(err)); }).detach();
  } catch (const std::system_error&) {
  }
  try {
    std::thread([agent, startup_timeout] { run_startup_watchdog(agent, startup_timeout); }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace tarvo::vund::session
