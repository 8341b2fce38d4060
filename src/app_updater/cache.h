// The verified update cache: `verified-updates` in the per-user cache
// folder holds the lease's lock file, "record.json" naming the installer
// that waits, that installer (ID.dmg or ID.exe) and the transient files of
// downloads (ID.partial) and record writes (record-UUID.tmp).
//
//   auto folder = TRY(directory(app));
//   auto lease = TRY(cache_lease(folder));  // held for the whole operation
//   auto record = TRY(read_record(folder));  // nullopt: nothing waits
//   auto installer = TRY(artifact_path(folder, *record, config));
//   TRYV(verify_file(installer, record->notice));
//
// Nothing here locks but cache_lease; the other calls rely on their caller
// holding the lease.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_updater/config.h"
#include "app_updater/manifest.h"
#include "registry/app.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::app_updater {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kLeaseHeld = "Outra instância do Tarvo está usando o cache de atualizações.";
inline constexpr std::string_view kRecordTooLarge = "Registro local de atualização excede o limite.";
inline constexpr std::string_view kRecordInvalid = "Registro local de atualização inválido.";
inline constexpr std::string_view kSizeMismatch =
    "O tamanho do instalador não corresponde ao manifesto. Baixe novamente.";
inline constexpr std::string_view kDigestMismatch = "SHA-256 do instalador não confere. Baixe novamente.";

inline constexpr size_t kRecordLimit = 65536;

struct Record {
  std::string id;
  UpdateNotice notice;
  bool scheduled = false;
};
inline constexpr auto kRecord =
    record<Record>("Record", field("id", &Record::id), field("notice", &Record::notice, kUpdateNotice),
                   field("scheduled", &Record::scheduled));

// The cache folder (not created here), or the resolver's error text.
Result<stdfs::path> directory(const AppHandle& app);

// The open lock file with its exclusive whole-file lock; closing it ends
// the lease.
using Lease = Fd;
Result<Lease> cache_lease(const stdfs::path& folder);

// Nothing at the name is no record; a link, a FIFO or a folder there, or
// bytes that are no record, fail as kRecordInvalid.
Result<std::optional<Record>> read_record(const stdfs::path& folder);
// Renames a record that cannot be read to "record.json.damaged-<ms>", its
// bytes kept, before a new one takes its name.
Status set_aside_record(const stdfs::path& folder);
Status write_record(const stdfs::path& folder, const Record& record);

// Checks the record (id, platform, version, digest, official address) and
// answers the installer's path: the folder joined with "<id>.<extension>".
Result<stdfs::path> artifact_path(const stdfs::path& folder, const Record& record, const UpdaterConfig& config);

// A regular file (links not followed) of the announced size and digest.
Status verify_file(const stdfs::path& path, const UpdateNotice& notice);

// Removes stale installers and partial downloads (UUID-named .dmg, .exe,
// .partial; `spare` kept) and record-UUID.tmp files.
Status cleanup_cache(const stdfs::path& folder, const std::optional<std::string>& spare);

}  // namespace tarvo::app_updater
