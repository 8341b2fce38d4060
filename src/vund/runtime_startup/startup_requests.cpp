/*
 * Keeps the books on starts in progress: begin hands out a numbered lease, and a lease holds only
 * while its number is in `active` and the registry is not closed. Finishing, cancelling, revoking
 * and closing all work by removing entries from `active`, so a start learns of them when it next
 * asks is_current.
 */
#include "vund/runtime_startup/startup_requests.h"

#include <algorithm>
#include <limits>


namespace tarvo::vund::runtime_startup {

Result<std::string> normalize_request_id(std::string_view text) {
  // The 8-4-4-4-12 layout is the only accepted spelling.
  if (text.size() != 36) return fail(kInvalidRequestId);
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return fail(kInvalidRequestId);
    } else if (c >= 'A' && c <= 'F') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return fail(kInvalidRequestId);
    }
  }
  return out;
}

Result<StartupLease> RuntimeStartupRequests::begin(const std::optional<std::string>& request_id) {
  if (closed) return fail(kShuttingDown);
  std::optional<std::string> normalized;
  if (request_id) normalized = TRY(normalize_request_id(*request_id));
  // An id stays refused until 256 newer cancellations have pushed it out of the list.
  if (normalized && std::find(cancelled.begin(), cancelled.end(), *normalized) != cancelled.end()) {
    return fail(kStartupCancelled);
  }
  // Refusing at the maximum keeps the counter from wrapping, so no number is handed out twice.
  if (last_lease_id == std::numeric_limits<uint64_t>::max()) return fail(kLeaseLimit);
  ++last_lease_id;
  StartupLease lease{std::move(normalized), last_lease_id};
  active.emplace(lease.id, lease);
  return lease;
}

bool RuntimeStartupRequests::is_current(uint64_t lease_id) const { return !closed && active.contains(lease_id); }

void RuntimeStartupRequests::cancel(const std::string& normalized) {
  if (std::find(cancelled.begin(), cancelled.end(), normalized) == cancelled.end()) {
    cancelled.push_back(normalized);
    if (cancelled.size() > kMaxCancelled) cancelled.pop_front();
  }
  // Several leases may share one id, and all go; a lease without an id never matches.
  std::erase_if(active, [&](const auto& entry) { return entry.second.request_id == normalized; });
}

// A lease that is already gone is no error.
void RuntimeStartupRequests::finish(uint64_t lease_id) { active.erase(lease_id); }

void RuntimeStartupRequests::revoke_all() { active.clear(); }

void RuntimeStartupRequests::close() {
  closed = true;
  active.clear();
}

}  // namespace tarvo::vund::runtime_startup
