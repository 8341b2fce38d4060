/*
 * Builds the updater's HTTP client and uses it to fetch and check the release manifest.
 * check_app_update calls fetch_notice, which reads the body under a size limit and hands the
 * parsed JSON to parse_manifest; the notice is returned when its version is newer than the
 * application's.
 */
#include "app_updater/fetch.h"

namespace tarvo::app_updater {

namespace {

constexpr size_t kMaxVisited = 5;  // a chain of five addresses is one too many

}  // namespace

Result<http::Client> updater_client(const UpdaterConfig& config) {
  http::Options options;
  options.connect_timeout = std::chrono::seconds(20);
  options.total_timeout = std::chrono::seconds(900);
  options.route = config.route;
  // The host is copied into the callback, so the client does not depend on the config staying
  // alive.
  options.redirect = [host = config.official_host](const url::Url& next, size_t visited) -> Status {
    if (visited >= kMaxVisited || !check_official(host, next)) return fail(kRedirectRefused);
    return {};
  };
  return http::Client::create(std::move(options));
}

Result<UpdateNotice> fetch_notice(const UpdaterConfig& config, const Cancellation& token,
                                  std::string_view platform_key) {
  const Platform* target = platform(platform_key);
  if (!target) return fail(kManifestMismatch);
  auto client = TRY(updater_client(config));
  const auto wake = [&client] { client.wake(); };
  const std::string address = manifest_url(config.official_host, *target);
  auto response = TRY(cancellable<http::Response>(token, wake, [&](const http::StopCheck& stop) {
    return client.get(address, {{"Cache-Control", "no-cache"}}, stop);
  }));
  TRYV(response.error_for_status());
  std::string body;
  for (;;) {
    const std::string_view chunk = TRY(
        cancellable<std::string_view>(token, wake, [&](const http::StopCheck& stop) { return response.read(stop); }));
    if (chunk.empty()) break;
    // Tested before appending, so the body never grows past the limit: 65000 bytes held plus a
    // chunk of 1000 is refused.
    if (body.size() + chunk.size() > kManifestLimit) return fail(kManifestTooLarge);
    body.append(chunk);
  }
  auto document = json::parse_json(body);
  if (!document) return fail(kManifestInvalid);
  return parse_manifest(*document, platform_key, config.official_host);
}

Result<std::optional<UpdateNotice>> check_app_update(const UpdaterConfig& config) {
  // Without a platform key the check ends here, before a client is created.
  if (!config.platform_key) return fail(no_installer_text());
  const Cancellation token;  // nothing cancels a check
  auto notice = TRY(fetch_notice(config, token, *config.platform_key));
  if (newer(kAppVersion, notice.version)) return notice;
  return std::nullopt;
}

}  // namespace tarvo::app_updater
