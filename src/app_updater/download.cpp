/*
 * Downloads a newer installer into the cache folder and publishes its progress to the shared
 * updater state. download_app_update brackets the work: begin() claims the state, download() runs
 * with a cancellation token registered there, and finish() records the outcome. download() holds
 * the cache lease while it fetches the manifest, compares versions and calls fetch_installer,
 * which streams the body through receive_installer. The bytes go to a partial file, are verified
 * and then renamed, and the earlier installer is removed only once the new record is written.
 */
#include "app_updater/download.h"

#include <fcntl.h>
#include <unistd.h>

#include "app_updater/cache.h"
#include "app_updater/fetch.h"
#include "background/background.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"

namespace tarvo::app_updater {

namespace {

using Steady = std::chrono::steady_clock;

// Clean-up must not replace the error that led to it, so a failed removal is ignored.
void remove_quietly(const stdfs::path& path) {
  std::error_code ignored;
  stdfs::remove(path, ignored);
}

// Steps from the request for the installer on: anything that fails here
// leaves no partial file and no installer of this attempt behind.
Status fetch_installer(const AppHandle& app, AppUpdaterState& state, const Cancellation& token,
                       const std::string& request_id, const stdfs::path& folder, const Record& record,
                       const std::optional<Record>& earlier, const stdfs::path& installer, const stdfs::path& partial) {
  const UpdaterConfig& config = state.config();
  const UpdateNotice& notice = record.notice;
  auto client = TRY(updater_client(config));
  const auto wake = [&client] { client.wake(); };
  auto response = TRY(cancellable<http::Response>(
      token, wake, [&](const http::StopCheck& stop) { return client.get(notice.installer_url, {}, stop); }));
  TRYV(response.error_for_status());
  const auto announced = response.content_length();
  // A response without a length passes here and is bounded while it is read. One with a length
  // must stay within the cap and match the manifest's size if that gives one: 900 announced
  // against 1000 in the manifest fails before a file is created.
  if (announced && (*announced > kMaxInstallerBytes || (notice.bytes && *notice.bytes != *announced))) {
    return fail(kBadLength);
  }
  const std::optional<uint64_t> expected = notice.bytes ? notice.bytes : announced;
  state.publish(app, [&](UpdateStatus& s) {
    s.notice = notice;
    s.total_bytes = expected;
  });

  // O_EXCL refuses an existing file instead of writing over it.
  Fd file(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file) return fail(os_error(errno));
  const uint64_t received = TRY(receive_installer(response, wake, file.get(), expected, token, [&](uint64_t count) {
    state.publish(app, [count](UpdateStatus& s) { s.downloaded_bytes = count; });
  }));
  // The bytes are flushed before the rename gives them their final name; close is checked too,
  // because a write error can surface there.
  if (::fsync(file.get()) != 0) return fail(os_error(errno));
  if (file.close() != 0) return fail(os_error(errno));
  state.publish(app, [received](UpdateStatus& s) {
    s.phase = "verifying";
    s.downloaded_bytes = received;
  });

  TRYV(verify_file(partial, notice));
  // Verification takes no token, so a cancellation made meanwhile is noticed here, the last point
  // at which it stops the attempt.
  if (token.cancelled()) return fail(kCancelled);
  TRYV(fs::as_status(fs::rename_durable(partial, installer)));
  TRYV(write_record(folder, record));
  if (earlier) {
    if (auto old = artifact_path(folder, *earlier, config)) remove_quietly(*old);
  }
  // ready_status replaces the whole status, so the request id and byte count are set again after
  // it.
  state.publish(app, [&](UpdateStatus& s) {
    s = ready_status(record);
    s.request_id = request_id;
    s.downloaded_bytes = received;
  });
  return {};
}

}  // namespace

Result<uint64_t> receive_installer(http::Response& response, const std::function<void()>& wake, int fd,
                                   std::optional<uint64_t> expected, const Cancellation& token,
                                   const std::function<void(uint64_t)>& progress) {
  uint64_t received = 0;
  auto last_progress = Steady::now();
  for (;;) {
    const std::string_view chunk = TRY(
        cancellable<std::string_view>(token, wake, [&](const http::StopCheck& stop) { return response.read(stop); }));
    if (chunk.empty()) {
      if (expected && received != *expected) return fail(kIncomplete);
      return received;
    }
    received += chunk.size();
    // Checked before the write, so bytes past the limit never reach the file: with 1000 expected
    // and 900 received, a chunk of 200 makes 1100 and fails.
    if (received > kMaxInstallerBytes || (expected && received > *expected)) return fail(kTooLong);
    if (auto written = fs::write_all(fd, chunk); !written) return fail(written.error());
    if (Steady::now() - last_progress >= kDownloadProgressInterval) {
      progress(received);
      last_progress = Steady::now();
    }
  }
}

Status download(const AppHandle& app, AppUpdaterState& state, const Cancellation& token,
                const std::string& request_id) {
  const UpdaterConfig& config = state.config();
  const stdfs::path folder = TRY(directory(app));
  const Lease lease = TRY(cache_lease(folder));
  if (!config.platform_key) return fail(no_installer_text());
  auto notice = TRY(fetch_notice(config, token, *config.platform_key));
  if (token.cancelled()) return fail(kCancelled);
  if (!newer(kAppVersion, notice.version)) return fail(kUpToDate);
  auto read = read_record(folder);
  // A record that cannot be read names no installer to replace; its bytes
  // are kept aside before the new record takes its name.
  if (!read) TRYV(set_aside_record(folder));
  const std::optional<Record> earlier = read.value_or(std::nullopt);
  const Record record{hash::uuid_v4(), std::move(notice), false};
  const stdfs::path installer = TRY(artifact_path(folder, record, config));
  const stdfs::path partial = stdfs::path(installer).replace_extension("partial");
  auto fetched = fetch_installer(app, state, token, request_id, folder, record, earlier, installer, partial);
  if (!fetched) {
    // Both names are removed because the rename may have worked before writing the record failed.
    remove_quietly(partial);
    remove_quietly(installer);
  }
  return fetched;  // the lease closes after the clean-up
}

Result<UpdateStatus> download_app_update(const AppHandle& app, AppUpdaterState& state, const std::string& request_id) {
  if (!hash::parse_uuid(request_id)) return fail(kInvalidRequestId);
  // A repeated call for an ended attempt is answered before begin(), so it starts no second
  // download.
  if (auto ended = state.finished_attempt(request_id)) return *ended;
  TRYV(state.begin());
  auto token = std::make_shared<Cancellation>();
  state.start_download(token, request_id);
  Status outcome;
  try {
    outcome = download(app, state, *token, request_id);
  } catch (...) {
    // The bracket must close whatever happened inside it.
    outcome = fail(background::kJoinFailurePrefix +
                   background::panic_cause(background::next_task_number(), std::current_exception()));
  }
  // A cancelled wait may surface as some other error; it is reported as a cancellation. A download
  // that succeeded despite a late cancel stays a success.
  if (!outcome && token->cancelled()) outcome = fail(kCancelled);
  state.finish(app, outcome);
  if (!outcome && outcome.error() != kCancelled) return fail(outcome.error());
  return state.status();
}

}  // namespace tarvo::app_updater
