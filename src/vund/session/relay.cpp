/*
 * Carries an agent's output to the front end and retires the agent when that output ends or its
 * start takes too long. Each stdout line is parsed, used to update the session record or the ready
 * flag where it applies, then relayed as one or more frames; stderr lines are passed on as text.
 * The two readers and the watchdog share the agent's flags and the session map, and whoever takes
 * the record out of the map stops the agent and reports its last status.
 */
#include "vund/session/relay.h"

#include <algorithm>

#include "background/detached.h"
#include "support/text.h"
#include "vund/models.h"
#include "vund/session/fork.h"
#include "vund/session/status.h"

namespace tarvo::vund::session {

namespace {

constexpr size_t kInvalidLineShown = 240;

bool has_text(const Json& value, const char* key, std::string_view expected) {
  auto it = value.find(key);
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// Only a boolean true counts as success; a missing field or the text "true" does not.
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
  // Both fields are replaced on each call, so an answer without a usable file or id clears what an
  // earlier one had set.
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
  // Keys already in order need no new vector. The children are sorted in the same loop, so the
  // early return below concerns this level only.
  bool in_order = true;
  for (size_t i = 0; i < members.size(); ++i) {
    sort_keys(members[i].second);
    if (i > 0 && !(members[i - 1].first < members[i].first)) in_order = false;
  }
  if (in_order) return;
  // Sorts positions instead of members, because the map's keys are const and its pairs cannot be
  // swapped. For the keys "b", "a" the order becomes 1, 0.
  std::vector<size_t> order(members.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return members[a].first < members[b].first; });
  Json::object_t::Container sorted;
  sorted.reserve(members.size());
  // The const key has to be copied; the value, which may be a large tree, is moved.
  for (size_t i : order) sorted.emplace_back(members[i].first, std::move(members[i].second));
  members = std::move(sorted);
}

void relay_frames(const AgentContext& agent, Json value) {
  for (Json& frame : chunk_model_catalog_response(std::move(value))) {
    // Added after the catalog is split, so each object frame carries it, and before sorting, so it
    // lands in its place among the keys.
    if (frame.is_object()) frame["runtimeGeneration"] = agent.generation;
    sort_keys(frame);
    // A frame that cannot be delivered is reported, and the loop goes on with the next one.
    try {
      kFrameEvent.emit(agent.app, std::move(frame));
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
  // Also reached when the lock is poisoned or the record is missing, so the window still hears of
  // the end.
  emit_status(agent.app, status_of(agent, "exited", std::string(kExitedMessage)));
}

}  // namespace

std::optional<std::filesystem::path> session_file_from_state_frame(const Json& value) {
  if (!is_successful_response(value, "get_state")) return std::nullopt;
  auto data = value.find("data");
  if (data == value.end() || !data->is_object()) return std::nullopt;
  auto file = data->find("sessionFile");
  if (file == data->end() || !file->is_string()) return std::nullopt;
  return session_file_key(file->get_ref<const std::string&>());
}

// The callbacks hold their own copy of the context, since they run after the caller has returned.
background::LineReader stdout_reader(const AgentContext& agent) {
  return background::LineReader{
      .longest = kLongestAgentLine,
      .utf8 = process::Utf8::strict,
      .on_line =
          [agent](std::string line, bool overlong) {
            if (!agent.flags->alive()) return false;
            // An overlong line costs only itself: its first 240 characters are reported and the
            // agent keeps running.
            if (overlong) {
              emit_stderr(agent.app, agent.generation,
                          "frame RPC inválido: a linha excede o limite de 160 MiB: " +
                              text::take_chars(line, kInvalidLineShown));
              return true;
            }
            if (text::is_blank(line)) return true;
            auto value = json::parse_json(line);
            if (!value) {
              emit_stderr(agent.app, agent.generation,
                          "frame RPC inválido: " + value.error() + ": " + text::take_chars(line, kInvalidLineShown));
              return true;
            }
            // Asked again because parsing a large line takes time, during which the agent may have
            // been retired.
            if (!agent.flags->alive()) return false;
            // Recorded before the relay, so the session's file and id are up to date when the
            // front end receives the answer.
            if (is_successful_response(*value, "get_state")) record_state(agent, *value);
            if (value->is_object() && has_text(*value, "type", "ready")) {
              // The watchdog leaves the agent alone once it sees this flag. The "ready" frame
              // itself is still relayed below, after the status.
              agent.flags->set_ready();
              finish_lease(agent.startup, agent.lease_id);
              emit_status(agent.app, status_of(agent, "ready", std::nullopt));
            }
            relay_frames(agent, std::move(*value));
            return true;
          },
      // The pipe is closed by now.
      .on_end =
          [agent](std::optional<std::string> read_error) {
            // Reported before retirement, which clears `alive`; an agent retired by someone else
            // ends without this message.
            if (read_error && agent.flags->alive()) {
              emit_stderr(agent.app, agent.generation, "falha lendo stdout do Vund: " + *read_error);
            }
            retire_at_end_of_output(agent);
          },
  };
}

// Has no end handler: the end of stderr retires nothing, as that is left to stdout.
background::LineReader stderr_reader(const AgentContext& agent) {
  return background::LineReader{
      .longest = kLongestAgentLine,
      .utf8 = process::Utf8::strict,
      .on_line =
          [agent](std::string line, bool) {
            if (!agent.flags->alive()) return false;
            if (!text::is_blank(line)) emit_stderr(agent.app, agent.generation, std::move(line));
            return true;
          },
      // Text that is not UTF-8 ends this relay, not the agent: programs it
      // started write here too, and a closed pipe would fail its next line.
      .drain_after_error = true,
  };
}

void run_startup_watchdog(const AgentContext& agent, std::chrono::milliseconds timeout) {
  // The wait may end by time or by a change of state, so the flags decide what happened.
  agent.flags->wait_settled(timeout);
  if (!agent.flags->alive() || agent.flags->ready()) return;
  auto held = agent.sessions->lock();
  if (held.poisoned()) return;
  // The agent may have become ready or been retired while this thread waited for the lock; without
  // this second look a ready agent could be killed.
  if (!agent.flags->alive() || agent.flags->ready()) return;
  auto it = held->find(agent.generation);
  if (it == held->end()) return;
  std::unique_ptr<VundSession> session = std::move(it->second);
  held->erase(it);
  // Cleared before the stop, because killing the agent ends its output: the stdout reader then
  // finds the flag clear and does not add "exited" to the "error" sent below.
  agent.flags->clear_alive();
  (void)stop_locked(session);
  // The sessions lock is still held here, so the start-up lock is taken inside it; taking the two
  // in the opposite order elsewhere could deadlock.
  finish_lease(agent.startup, agent.lease_id);
  emit_status(agent.app, status_of(agent, "error", std::string(kWatchdogMessage)));
}

Status start_agent_threads(const AgentContext& agent, std::chrono::milliseconds startup_timeout) {
  {
    // Held until both readers are started, so the record and its child cannot be taken out of the
    // map in between.
    auto held = agent.sessions->lock();
    if (held.poisoned()) return fail(kSessionsUnavailable);
    auto it = held->find(agent.generation);
    // Retired already: its pipes went with it.
    if (it == held->end() || !it->second->child) return {};
    background::LongChild& child = *it->second->child;
    TRYV(child.read_stdout(stdout_reader(agent)));
    TRYV(child.read_stderr(stderr_reader(agent)));
  }
  // The watchdog gets its own copy of the context, as it outlives this call.
  return background::spawn_detached([agent, startup_timeout] { run_startup_watchdog(agent, startup_timeout); });
}

}  // namespace tarvo::vund::session
