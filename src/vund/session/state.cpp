#include "vund/session/state.h"

#include <signal.h>

#include <cstring>

#include "support/test_hooks.h"

namespace tarvo::vund::session {

namespace stdfs = std::filesystem;

namespace {

std::chrono::milliseconds startup_timeout_from_env() {
  const auto ms = test_hooks::number(test_hooks::Hook::vund_startup_timeout_ms);
  if (!ms || *ms < 0) return kStartupTimeout;
  return std::chrono::milliseconds(*ms);
}

}  // namespace

void SessionFlags::clear_alive() {
  {
    std::lock_guard lock(mutex_);
    alive_.store(false);
  }
  changed_.notify_all();
}

void SessionFlags::set_ready() {
  {
    std::lock_guard lock(mutex_);
    ready_.store(true);
  }
  changed_.notify_all();
}

void SessionFlags::wait_settled(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return !alive_.load() || ready_.load(); });
}

VundSession::~VundSession() {
  if (history) {
    history->close();
    history.reset();
  }
  if (fork_file) {
    std::error_code ec;
    stdfs::remove(*fork_file, ec);
  }
  // Letting go of a record never signals its agent (only stop_locked does):
  // one still running is left to end by itself, and a waiter of its own
  // reaps it then. Without a thread to wait with, it is stopped instead;
  // the record is gone, so there is no one left to tell.
  if (child) (void)child->let_go();
}

VundProcessInner::VundProcessInner()
    : sessions(std::make_shared<Guarded<SessionMap>>()),
      startup(std::make_shared<Guarded<runtime_startup::RuntimeStartupRequests>>()),
      startup_timeout(startup_timeout_from_env()) {}

VundProcessInner::~VundProcessInner() { stop_all_sessions(*sessions); }

VundProcessState::VundProcessState() : inner(std::make_shared<VundProcessInner>()) {
  // A frame written to an agent that has gone must fail with EPIPE, never
  // end the application.
  process::ignore_sigpipe();
}

VundProcessState::~VundProcessState() {
  {
    auto startup = inner->startup->lock();  // poisoned or not
    startup->close();
  }
  stop_all_sessions(*inner->sessions);
}

Status stop_locked(std::unique_ptr<VundSession>& slot) {
  std::unique_ptr<VundSession> session = std::move(slot);
  if (!session) return {};
  if (session->child) session->child->stop();
  session.reset();
  return {};
}

void stop_all_sessions(Guarded<SessionMap>& sessions) {
  // Poisoned or not: a record let go of would leave its agent running.
  auto held = sessions.lock();
  SessionMap taken = std::move(*held);
  held->clear();
  for (auto& [generation, session] : taken) {
    if (session->flags) session->flags->clear_alive();
    (void)stop_locked(session);
  }
}

}  // namespace tarvo::vund::session
