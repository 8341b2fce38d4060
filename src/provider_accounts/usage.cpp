/*
 * Answers usage queries from a shared cached snapshot, running the agent's `usage` command when
 * that snapshot is too old or a refresh is forced. Refreshes go one at a time under the refresh
 * lock; the cache lock is held just long enough to copy a snapshot in or out, never during the
 * run. When a refresh fails, the earlier snapshot is returned marked stale, with the error beside
 * it.
 */
#include "provider_accounts/usage.h"

#include "provider_accounts/bounded.h"
#include "provider_accounts/limits.h"
#include "provider_accounts/usage_document.h"
#include "support/process.h"
#include "support/text.h"
#include "vund/binary.h"

namespace tarvo::provider_accounts {

namespace {

// A negative age (the clock was set back) counts as fresh.
bool fresh(const VendorUsageSnapshot& snapshot, int64_t now) { return now - snapshot.fetched_locally_at < kFreshForMs; }

Result<process::RunOutput> run_usage(const std::string& binary) {
  process::RunOptions run;
  run.spawn.argv = {binary, "usage", "--json", "--redact"};
  run.spawn.new_process_group = true;
  // What the child left running in its group ends with it, whatever its end.
  run.end_group = true;
  run.poll_interval = std::chrono::milliseconds(50);
  run.stdout_cap = run.stderr_cap = kWholeOutputCap;
  // A document cut at the cap could not be parsed, so the run is ended there and refused below as
  // too large.
  run.past_cap = process::PastCap::kill;
  // Both pipes are read while it runs, so a document larger than a pipe
  // completes; the drain after its end is bounded, so a descendant keeping
  // a pipe open cannot hold the refresh.
  auto out = process::run_bounded(run, process::deadline_in(limit_of(10)));
  if (!out) return fail("não foi possível consultar o uso do Vund: " + out.error());
  if (out->timed_out) return fail("a consulta de uso do Vund excedeu 10 segundos");
  if (out->out_truncated || out->err_truncated) return fail("a saída da consulta de uso do Vund passou de 16 MB");
  if (const auto& error = out->read_error()) return fail("não foi possível ler o uso do Vund: " + *error);
  return out;
}

}  // namespace

Result<VendorUsageSnapshot> fetch_usage(const std::optional<std::string>& binary, const Clock& clock) {
  const auto resolved = TRY(vund::resolve_binary(binary));
  const auto out = TRY(run_usage(resolved.binary));
  if (!out.status.success()) {
    // The child's own error text is preferred; the exit code is reported just when standard error
    // is blank.
    std::string message = text::trim(text::lossy_utf8(out.err));
    if (!message.empty()) return fail(std::move(message));
    return fail("Vund usage encerrou com o código " + process::exit_code_text(out.status.code));
  }
  auto usage = read_usage_document(out.out);
  if (!usage) return fail("o Vund devolveu uso em formato inválido: " + usage.error());
  const int64_t generated = clock.now_ms();
  return normalize_usage(*usage, generated, clock.now_ms());
}

Result<VendorUsageSnapshot> get_vendor_usage_blocking(const UsageState& state, const std::optional<std::string>& binary,
                                                      bool force) {
  const Clock& clock = *state.clock;
  // Read before waiting for the refresh lock, so a forced call can tell whether another caller's
  // refresh began to count after it asked.
  const int64_t start = clock.now_ms();
  std::optional<VendorUsageSnapshot> first;
  {
    auto cached = state.cache->lock();
    if (cached.poisoned()) return fail(kCacheUnavailable);
    first = *cached;
  }
  if (!force && first && fresh(*first, clock.now_ms())) return *first;

  auto refreshing = state.refresh_lock->lock();
  if (refreshing.poisoned()) return fail(kRefreshUnavailable);
  {
    // Looked at again, since another caller may have refreshed during the wait. A forced call that
    // started at 1,000 takes a snapshot fetched at 1,400 but not one from 900.
    auto cached = state.cache->lock();
    if (cached.poisoned()) return fail(kCacheUnavailable);
    if (const auto& second = *cached) {
      const bool taken = force ? second->fetched_locally_at >= start : fresh(*second, clock.now_ms());
      if (taken) return *second;
    }
  }
  auto fetched = fetch_usage(binary, clock);
  if (fetched) {
    auto cached = state.cache->lock();
    if (cached.poisoned()) return fail(kCacheUnavailable);
    *cached = *fetched;
    return fetched;
  }
  if (!first) return fetched;
  // Only this returned copy is marked; the cache keeps its snapshot unmarked.
  VendorUsageSnapshot stale = std::move(*first);
  stale.stale = true;
  stale.error = fetched.error();
  return stale;
}

}  // namespace tarvo::provider_accounts
