// The OpenRouter key of the remote classifier and the rankings refresh. It
// lives in `auto-router.dpapi`, protected by the operating system's protected
// storage, which exists only on Windows: here the store reports, recognises
// and deletes a key file but never writes one nor reads a key back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "background/background.h"
#include "registry/app.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::auto_router {

inline background::OperationLock KEY_OPERATIONS{"KEY_OPERATIONS"};

inline constexpr std::string_view kProtectedTag = "vund-dpapi-v1:";
inline constexpr std::string_view kUnreadableKey = "não foi possível ler a chave protegida do OpenRouter";
inline constexpr std::string_view kNoProtectedStorage = "armazenamento protegido indisponível nesta plataforma";
inline constexpr std::string_view kUnknownKeyFormat = "o arquivo da chave local não tem um formato reconhecido";
inline constexpr std::string_view kWindowsOnly =
    "o armazenamento protegido do roteador está disponível nesta versão para Windows";
inline constexpr std::string_view kBadKey = "Informe uma chave OpenRouter válida.";
inline constexpr std::string_view kRemoveFailed = "não foi possível remover a chave protegida";

struct RouterStatus {
  bool configured = false;
  std::optional<std::string> source;  // the store holding the key
  bool storage_available = false;     // never here: no protected storage
};
inline constexpr auto kRouterStatus = record<RouterStatus>(
    "RouterStatus", field("configured", &RouterStatus::configured), field("source", &RouterStatus::source),
    field("storageAvailable", &RouterStatus::storage_available));

Result<std::filesystem::path> secret_path(const AppHandle& app);
// No key (no file), the key, or the store's error text.
Result<std::optional<std::string>> read_secret(const AppHandle& app);

Result<RouterStatus> get_auto_router_status_blocking(const AppHandle& app);
// Always fails here: no key can be stored.
Result<RouterStatus> save_auto_router_key_blocking(const std::string& key);
Result<RouterStatus> remove_auto_router_key_blocking(const AppHandle& app);

}  // namespace tarvo::auto_router
