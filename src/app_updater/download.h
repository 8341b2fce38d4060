// download_app_update: fetches the official installer that the manifest
// announces, streams it into the verified cache as ID.partial, verifies
// it, moves it to ID.dmg / ID.exe and writes the record naming it.
//
// The front end picks a requestId per attempt; with it the attempt can be
// cancelled (cancel_app_update) and a repeated call returns the ended
// attempt's status. Progress leaves as "tarvo-app-update-progress".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app_updater/cancellation.h"
#include "app_updater/state.h"
#include "registry/app.h"
#include "support/http.h"

namespace tarvo::app_updater {

inline constexpr std::string_view kInvalidRequestId = "Identificador de download inválido.";
inline constexpr std::string_view kUpToDate = "Esta versão já está atualizada.";
inline constexpr std::string_view kBadLength = "Tamanho de download inválido.";
inline constexpr std::string_view kTooLong = "Download excedeu o tamanho esperado.";
inline constexpr std::string_view kIncomplete = "Download incompleto. Tente novamente.";

// Least time between two progress events of the chunk loop.
inline constexpr std::chrono::milliseconds kDownloadProgressInterval{120};

// The command: the final status (phase "ready" or "cancelled") or the
// error text of any other failure.
Result<UpdateStatus> download_app_update(const AppHandle& app, AppUpdaterState& state, const std::string& request_id);

// The work between begin() and finish().
Status download(const AppHandle& app, AppUpdaterState& state, const Cancellation& token, const std::string& request_id);

// Writes the body to `fd` chunk by chunk within the size limits, calling
// `progress` with the running count at most every 120 ms; the byte count.
Result<uint64_t> receive_installer(http::Response& response, const std::function<void()>& wake, int fd,
                                   std::optional<uint64_t> expected, const Cancellation& token,
                                   const std::function<void(uint64_t)>& progress);

}  // namespace tarvo::app_updater
