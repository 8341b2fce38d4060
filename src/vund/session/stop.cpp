#include "vund/session/stop.h"

#include "vund/session/fork.h"
#include "vund/session/status.h"

namespace tarvo::vund::session {

Status stop_vund_session_blocking(const AppHandle& app, VundProcessInner& inner, uint64_t generation) {
  // The sessions lock is held until after the event, so nothing else can
  // act on this generation in between. A poisoned map still holds the
  // agent: it is stopped all the same, as by the stop of every agent.
  auto held = inner.sessions->lock();
  const Status unavailable = held.poisoned() ? fail(kSessionsUnavailable) : Status{};
  auto it = held->find(generation);
  if (it == held->end()) return unavailable;
  std::unique_ptr<VundSession> session = std::move(it->second);
  held->erase(it);
  session->flags->clear_alive();
  {
    auto startup = inner.startup->lock();
    if (startup.poisoned()) {
      startup.unlock();
      session.reset();
      if (!unavailable) return unavailable;
      return fail(kStartupUnavailable);
    }
    startup->finish(session->lease_id);
  }
  TRYV(stop_locked(session));
  emit_status(app, VundStatus{"superseded", std::string(kStoppedMessage), std::nullopt, std::nullopt, generation});
  return unavailable;
}

Status stop_every_vund_session_blocking(const AppHandle& app, VundProcessInner& inner) {
  // Held until every event is out, as for one generation. A poisoned map
  // still holds its agents: they are stopped all the same, since a record
  // merely let go of leaves its agent running.
  auto held = inner.sessions->lock();
  const bool poisoned = held.poisoned();
  SessionMap taken = std::move(*held);
  held->clear();
  bool revoked = false;
  {
    auto startup = inner.startup->lock();
    if (!startup.poisoned()) {
      startup->revoke_all();
      revoked = true;
    }
  }
  // Stopped even when the leases could not be revoked: a record merely let
  // go would leave its agent running.
  for (auto& [generation, session] : taken) {
    session->flags->clear_alive();
    (void)stop_locked(session);
    emit_status(app, VundStatus{"superseded", std::string(kStoppedMessage), std::nullopt, std::nullopt, generation});
  }
  if (poisoned) return fail(kSessionsUnavailable);
  if (!revoked) return fail(kStartupUnavailable);
  return {};
}

Result<std::optional<uint64_t>> find_vund_session_runtime_blocking(VundProcessInner& inner,
                                                                   const std::string& session_file) {
  auto key = session_file_key(session_file);
  if (!key) return std::optional<uint64_t>();
  auto held = inner.sessions->lock();
  if (held.poisoned()) return fail(kSessionsUnavailable);
  std::optional<uint64_t> newest;
  for (const auto& [generation, session] : *held) {
    if (!session->flags->alive() || !session->flags->ready()) continue;
    if (!session->session_file || *session->session_file != *key) continue;
    if (!newest || generation > *newest) newest = generation;
  }
  return newest;
}

Status cancel_startup_requests(VundProcessInner& inner, const std::string& normalized_id) {
  auto held = inner.startup->lock();
  if (held.poisoned()) return fail(kStartupUnavailable);
  held->cancel(normalized_id);
  return {};
}

Status cancel_registered_startup(const AppHandle& app, VundProcessInner& inner, const std::string& normalized_id) {
  // A poisoned map still holds the agent: it is stopped all the same.
  auto held = inner.sessions->lock();
  const Status unavailable = held.poisoned() ? fail(kSessionsUnavailable) : Status{};
  for (auto it = held->begin(); it != held->end(); ++it) {
    VundSession& session = *it->second;
    if (session.request_id != normalized_id || session.flags->ready()) continue;
    const uint64_t generation = it->first;
    std::unique_ptr<VundSession> taken = std::move(it->second);
    held->erase(it);
    taken->flags->clear_alive();
    TRYV(stop_locked(taken));
    emit_status(app, VundStatus{"superseded", std::string(kStartupCancelledMessage), std::nullopt, std::nullopt,
                                generation});
    return unavailable;
  }
  return unavailable;
}

}  // namespace tarvo::vund::session
