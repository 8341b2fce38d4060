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

Result<Json> start_provider_login(Call& call) {
  const auto& args = call.args<StartArgs>();
  if (!valid_provider(args.provider)) return fail(kBadProvider);
  const auto probe = vund::probe_vund_blocking(args.binary);
  if (!probe.binary) return fail(kNoAgent);
  return TRY(call.state<ProviderLoginState>().start(*probe.binary, args.provider)).to_json();
}

Result<Json> provider_login_input(Call& call) {
  const auto& args = call.args<InputArgs>();
  return TRY(call.state<ProviderLoginState>().input(args.id, args.value)).to_json();
}

Result<Json> provider_login_status(Call& call) {
  return TRY(call.state<ProviderLoginState>().status(call.args<IdArgs>().id)).to_json();
}

Result<Json> cancel_provider_login(Call& call) {
  TRYV(call.state<ProviderLoginState>().cancel(call.args<IdArgs>().id));
  return Json(nullptr);
}

Result<Json> get_vendor_usage(Call& call) {
  const auto& args = call.args<UsageArgs>();
  return get_vendor_usage_blocking(call.state<UsageState>(), args.binary, args.force.value_or(false));
}

Result<Json> get_provider_accounts(Call& call) {
  return get_provider_accounts_blocking(call.args<BinaryArgs>().binary);
}

Result<Json> get_ollama_status(Call&) { return get_ollama_status_blocking(); }

// The name is checked before the download lock is asked for, so a wrong
// name never waits behind a download.
Result<Json> pull_ollama_model(Call& call) {
  const std::string model = text::trim(call.args<ModelArgs>().model);
  if (!valid_ollama_model(model)) return fail(kBadModel);
  return call.executor().run([model] { return pull_ollama_model_blocking(model); });
}

const Command kCommands[] = {
    {.name = "cancel_provider_login",
     .args = args_of<kIdArgs>,
     .state = StateId::provider_login,
     .handler = cancel_provider_login},
    {.name = "get_ollama_status", .handler = get_ollama_status},
    {.name = "get_provider_accounts", .args = args_of<kBinaryArgs>, .handler = get_provider_accounts},
    {.name = "get_vendor_usage",
     .args = args_of<kUsageArgs>,
     .exec = ExecClass::own_task,
     .state = StateId::usage,
     .join_failure_prefix = kUsageJoinFailure,
     .handler = get_vendor_usage},
    {.name = "provider_login_input",
     .args = args_of<kInputArgs>,
     .state = StateId::provider_login,
     .handler = provider_login_input},
    {.name = "provider_login_status",
     .args = args_of<kIdArgs>,
     .state = StateId::provider_login,
     .handler = provider_login_status},
    {.name = "pull_ollama_model",
     .args = args_of<kModelArgs>,
     .exec = ExecClass::serial,
     .lock = &OLLAMA_PULLS,
     .handler = pull_ollama_model,
     .staged = true},
    {.name = "start_provider_login",
     .args = args_of<kStartArgs>,
     .state = StateId::provider_login,
     .handler = start_provider_login},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::provider_accounts
