// Provider logins: the agent's interactive `login <provider>` run as a child
// that the front end reads by polling and answers one line at a time. Every
// answer is a credential: it is kept only to be cut out of the transcript.
//
//   auto& logins = call.state<ProviderLoginState>();
//   LoginStatus first = TRY(logins.start(binary, "openai"));
//   TRY(logins.input(first.id, "s3cr3t"));   // written with one line feed
//   logins.cancel(first.id);                 // kills and reaps a running child
//
// Lock order: the registry, then a job's transcript; a job's standard input
// is written only after the registry lock is let go, so a child that does
// not read holds up neither the other jobs nor the polls.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "background/guarded.h"
#include "background/long_child.h"
#include "provider_accounts/login_text.h"
#include "registry/app.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::provider_accounts {

inline constexpr std::string_view kBadProvider = "Informe o identificador do vendor.";
inline constexpr std::string_view kNoAgent = "Instale ou configure o Vund antes do login.";
inline constexpr std::string_view kCannotStart = "Não foi possível iniciar o login.";
inline constexpr std::string_view kShuttingDown = "O Tarvo está encerrando.";
inline constexpr std::string_view kTooMany = "Encerre o login anterior antes de abrir outro.";
inline constexpr std::string_view kBadAnswer = "Informe uma única resposta ao login.";
inline constexpr std::string_view kUnavailable = "Login indisponível.";
inline constexpr std::string_view kEnded = "O login foi encerrado.";
inline constexpr std::string_view kAlreadyEnded = "O login já encerrou.";
inline constexpr std::string_view kCannotRead = "Não foi possível ler o login.";

inline constexpr size_t kMaxJobs = 3;
inline constexpr size_t kMaxAnswerBytes = 8192;

struct LoginStatus {
  std::string id;
  std::string output;
  bool done = false;
  bool success = false;
};
inline constexpr auto kLoginStatus =
    record<LoginStatus>("LoginStatus", field("id", &LoginStatus::id), field("output", &LoginStatus::output),
                        field("done", &LoginStatus::done), field("success", &LoginStatus::success));

// 1 to 64 bytes of lowercase ASCII letters, digits, "-", "." and "_",
// checked as sent. A leading "-" is refused too: it would reach the agent
// as an option.
bool valid_provider(std::string_view provider);

class ProviderLoginState {
 public:
  static constexpr StateId kStateId = StateId::provider_login;

  ProviderLoginState() = default;
  ProviderLoginState(const ProviderLoginState&) = delete;
  ProviderLoginState& operator=(const ProviderLoginState&) = delete;
  // Refuses new logins and ends every login child.
  ~ProviderLoginState();

  // Spawns `binary login provider`; the provider was checked by the caller.
  Result<LoginStatus> start(const std::string& binary, const std::string& provider);
  Result<LoginStatus> input(const std::string& id, const std::string& value);
  Result<LoginStatus> status(const std::string& id);
  // Unknown ids are fine; a running child is killed and reaped after the
  // registry lock is let go, a poisoned registry's too (then answering
  // kUnavailable).
  Status cancel(const std::string& id);
  // Cancels every login as cancel() does one, those of a poisoned registry
  // too (then answering kUnavailable); new logins may start.
  Status cancel_all();

 private:
  struct Job;
  struct Registry {
    std::map<std::string, std::shared_ptr<Job>> jobs;  // shared: Job is complete only in login.cpp
    bool shutting_down = false;
  };
  static Result<LoginStatus> status_of(const std::string& id, Job& job);
  Status end_at_age_limit(const std::string& id, std::chrono::steady_clock::time_point started);

  // Shared with the waiter that ends a job at its age limit unpolled.
  std::shared_ptr<background::Guarded<Registry>> registry_ = std::make_shared<background::Guarded<Registry>>();
};

}  // namespace tarvo::provider_accounts
