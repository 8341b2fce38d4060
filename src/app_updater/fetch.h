// The updater's HTTP client and the manifest fetch.
//
//   auto client = TRY(updater_client(config));  // 20 s to connect, 900 s a request
//   auto notice = TRY(fetch_notice(config, token, "macos-arm64"));
#pragma once

#include <string_view>

#include "app_updater/cancellation.h"
#include "app_updater/config.h"
#include "app_updater/manifest.h"
#include "support/http.h"

namespace tarvo::app_updater {

// The largest manifest body.
inline constexpr size_t kManifestLimit = 65536;

// A new client with the updater's time-outs and redirect policy: at most
// four redirects, each to an official address.
Result<http::Client> updater_client(const UpdaterConfig& config);

// Fetches and validates the platform's manifest; every wait goes through
// the cancellable wait bound to `token`.
Result<UpdateNotice> fetch_notice(const UpdaterConfig& config, const Cancellation& token,
                                  std::string_view platform_key);

// check_app_update: the notice when it is newer than the application,
// else none.
Result<std::optional<UpdateNotice>> check_app_update(const UpdaterConfig& config);

}  // namespace tarvo::app_updater
