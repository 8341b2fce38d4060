/*
 * Ties the provider commands to their handlers through one table, whose rows pair a handler with
 * the descriptors of its arguments and result. The handlers are thin: they check or default an
 * argument and pass the call on to the login state, the usage state or a blocking helper. Logins
 * span several calls: start answers an id, and the input, status and cancel handlers find the same
 * job by it in ProviderLoginState.
 */
#include "provider_accounts/commands.h"

#include "provider_accounts/accounts.h"
#include "provider_accounts/login.h"
#include "provider_accounts/ollama.h"
#include "provider_accounts/usage.h"
#include "support/text.h"
#include "vund/binary.h"

namespace tarvo::provider_accounts {

namespace {

struct BinaryArgs {
  std::optional<std::string> binary;
};
constexpr auto kBinaryArgs = arguments<BinaryArgs>(field("binary", &BinaryArgs::binary));

struct StartArgs {
  std::optional<std::string> binary;
  std::string provider;
};
constexpr auto kStartArgs =
    arguments<StartArgs>(field("binary", &StartArgs::binary), field("provider", &StartArgs::provider));

struct IdArgs {
  std::string id;
};
constexpr auto kIdArgs = arguments<IdArgs>(field("id", &IdArgs::id));

struct InputArgs {
  std::string id;
  std::string value;
};
constexpr auto kInputArgs = arguments<InputArgs>(field("id", &InputArgs::id), field("value", &InputArgs::value));

struct UsageArgs {
  std::optional<std::string> binary;
  std::optional<bool> force;
};
constexpr auto kUsageArgs =
    arguments<UsageArgs>(field("binary", &UsageArgs::binary), field("force", &UsageArgs::force));

struct ModelArgs {
  std::string model;
};
constexpr auto kModelArgs = arguments<ModelArgs>(field("model", &ModelArgs::model));

Result<LoginStatus> start_provider_login(Call& call, const StartArgs& args) {
  // Checked before the agent is probed, because the name becomes an argument of the login child:
  // "my-org.1" passes, while "-x" and "MyOrg" are refused.
  if (!valid_provider(args.provider)) return fail(kBadProvider);
  const auto probe = vund::probe_vund_blocking(args.binary);
  if (!probe.binary) return fail(kNoAgent);
  auto& logins = call.state<ProviderLoginState>();
  auto first = TRY(logins.start(*probe.binary, args.provider));
  // Listed only after the reload cancelled every login: the page that
  // asked is gone, and nobody would ever answer or cancel it.
  if (call.app().page_gone()) {
    (void)logins.cancel(first.id);
    // The same text a status call gives for an id that is no longer listed.
    return fail(kEnded);
  }
  return first;
}

Result<LoginStatus> provider_login_input(Call& call, const InputArgs& args) {
  // input ends by asking for the status again, so the reply carries the transcript as it stands
  // just after the answer was written.
  return call.state<ProviderLoginState>().input(args.id, args.value);
}

Result<LoginStatus> provider_login_status(Call& call, const IdArgs& a) {
  return call.state<ProviderLoginState>().status(a.id);
}

Status cancel_provider_login(Call& call, const IdArgs& a) {
  // An id that is not listed is no error, so a repeated cancel succeeds; cancel fails only on a
  // poisoned registry, and by then the child has been ended.
  TRYV(call.state<ProviderLoginState>().cancel(a.id));
  return {};
}

Result<VendorUsageSnapshot> get_vendor_usage(Call& call, const UsageArgs& args) {
  // An absent `force` counts as false.
  return get_vendor_usage_blocking(call.state<UsageState>(), args.binary, args.force.value_or(false));
}

Result<ProviderAccounts> get_provider_accounts(Call&, const BinaryArgs& a) {
  return get_provider_accounts_blocking(a.binary);
}

Result<OllamaStatus> get_ollama_status(Call&) { return get_ollama_status_blocking(); }

// The name is checked before the download lock is asked for, so a wrong
// name never waits behind a download.
Result<OllamaPullResult> pull_ollama_model(Call& call, const ModelArgs& a) {
  // The trimmed name is the one both checked and pulled, so spaces around a pasted name do not get
  // it refused.
  const std::string model = text::trim(a.model);
  if (!valid_ollama_model(model)) return fail(kBadModel);
  return call.executor().run([model] { return pull_ollama_model_blocking(model); });
}

// The rows stand in name order. cancel_provider_login has no result descriptor because its Status
// carries no value, and get_ollama_status has no argument descriptor because it takes none. The
// login rows name the same state, which is what lets their handlers share jobs.
const Command kCommands[] = {
    {.name = "cancel_provider_login",
     .wire = wire<cancel_provider_login, kIdArgs>,
     .state = StateId::provider_login},
    {.name = "get_ollama_status", .wire = wire<get_ollama_status, kOllamaStatus>},
    {.name = "get_provider_accounts", .wire = wire<get_provider_accounts, kBinaryArgs, kProviderAccounts>},
    {.name = "get_vendor_usage",
     .wire = wire<get_vendor_usage, kUsageArgs, kVendorUsageSnapshot>,
     .exec = ExecClass::own_task,
     .state = StateId::usage,
     .join_failure_prefix = kUsageJoinFailure},
    {.name = "provider_login_input",
     .wire = wire<provider_login_input, kInputArgs, kLoginStatus>,
     .state = StateId::provider_login},
    {.name = "provider_login_status",
     .wire = wire<provider_login_status, kIdArgs, kLoginStatus>,
     .state = StateId::provider_login},
    {.name = "pull_ollama_model",
     .wire = wire<pull_ollama_model, kModelArgs, kOllamaPullResult>,
     .exec = ExecClass::serial,
     .lock = &OLLAMA_PULLS,
     .staged = true},
    {.name = "start_provider_login",
     .wire = wire<start_provider_login, kStartArgs, kLoginStatus>,
     .state = StateId::provider_login},
};

}  // namespace

// The span points at a table with static storage, so it stays valid after the call.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::provider_accounts
