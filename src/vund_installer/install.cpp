#include "vund_installer/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "background/background.h"
#include "support/fs.h"
#include "support/second_name.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/process.h"
#include "support/test_hooks.h"
#include "support/text.h"
#include "vund/binary.h"
#include "vund_installer/release.h"

namespace tarvo::vund_installer {

namespace {

using Steady = std::chrono::steady_clock;

constexpr size_t kMaxVisited = 4;
constexpr std::string_view kHostRefused = "redirecionamento para host não autorizado";

std::string display(const stdfs::path& path) { return text::lossy_utf8(path.native()); }

// The lock of a running installation: an flock on the lock file, which the
// kernel lets go when the holder dies, so a killed installation blocks no
// later one. The file is removed by its holder as the installation ends,
// whatever the outcome, while the lock is still held.
class InstallLock {
 public:
  InstallLock(stdfs::path path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  InstallLock(InstallLock&& other) noexcept : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  InstallLock& operator=(InstallLock&&) = delete;
  ~InstallLock() {
    if (!path_.empty()) ::unlink(path_.c_str());
    fd_.reset();
  }

 private:
  stdfs::path path_;
  Fd fd_;
};

// The temporary download: deleted on every way out (after a successful
// activation it is already gone).
class TempFileCleanup {
 public:
  explicit TempFileCleanup(stdfs::path path) : path_(std::move(path)) {}
  TempFileCleanup(const TempFileCleanup&) = delete;
  TempFileCleanup& operator=(const TempFileCleanup&) = delete;
  ~TempFileCleanup() { ::unlink(path_.c_str()); }

 private:
  stdfs::path path_;
};

Result<InstallLock> take_install_lock(const stdfs::path& folder) {
  const stdfs::path path = folder / kLockName;
  const std::string failed = "não foi possível reservar a instalação do Vund: ";
  for (;;) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd) return fail(failed + os_error(errno));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return fail(kInstallBusy);
      if (errno == EINTR) continue;
      return fail(failed + os_error(errno));
    }
    // The holder before us removes the file as it ends: a lock taken on a
    // file no longer at the path is taken again on the one there now.
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0) return fail(failed + os_error(errno));
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      return InstallLock(path, std::move(fd));
    }
  }
}

// Downloads left behind by an installation that was killed: only the lock's
// holder runs this, so no live installation owns them.
void remove_stale_downloads(const stdfs::path& folder) {
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("vund.") && name.ends_with(".part")) ::unlink(entry.path().c_str());
  }
}

std::string size_text(uint64_t n) { return std::to_string(n); }

Result<Release> fetch_release(http::Client& client, const InstallerConfig& config) {
  const std::string failed = "não foi possível consultar o release oficial do Vund: ";
  const std::string invalid = "a resposta do release oficial do Vund é inválida: ";
  auto response = client.get(config.release_url, {{"Accept", "application/vnd.github+json"}});
  if (!response) return fail(failed + response.error());
  if (response->status() >= 400) return fail(failed + http::status_error_text(response->status(), response->url()));
  auto body = http::read_bounded(*response, kReleaseListingLimit);
  if (!body) return fail(invalid + body.error());
  if (body->over_limit) return fail(invalid + "resposta maior que 8 MiB");
  auto release = decode_release(body->body);
  if (!release) return fail(invalid + release.error());
  return std::move(*release);
}

struct Chosen {
  std::string version;
  std::array<uint8_t, 32> digest{};
};

Result<Chosen> choose_asset(const Release& release) {
  auto version = validated_release_version(release.tag_name);
  if (!version) return fail("o release oficial retornou uma versão em formato inesperado");
  auto asset = std::find_if(release.assets.begin(), release.assets.end(),
                            [](const ReleaseAsset& a) { return a.name == kAssetName; });
  if (asset == release.assets.end()) {
    return fail("o release " + release.tag_name + " não publicou o binário " + std::string(kAssetName));
  }
  if (!asset->digest) return fail("o release não publicou SHA-256 para o binário; instalação cancelada");
  auto digest = parse_sha256_digest(*asset->digest);
  if (!digest) return fail("o release publicou um SHA-256 inválido; instalação cancelada");
  return Chosen{std::move(*version), *digest};
}

// The failure of an activated binary that its final probe rejected, once
// the previous one is back; a previous one that could not be put back is
// said, never reported as restored.
std::unexpected<std::string> rejected(const stdfs::path& target, const std::optional<stdfs::path>& backup,
                                      const std::string& failure, std::string_view when_restored = "") {
  auto restored = restore_previous_binary(target, backup);
  if (restored) return fail(failure + std::string(when_restored));
  return fail(failure + ", e a instalação anterior não pôde ser restaurada: " + restored.error() +
              ". Instale o Vund novamente.");
}

// Steps from the asset request to the activated, probed binary.
Result<Installed> download_and_activate(const AppHandle& app, http::Client& client, const InstallerConfig& config,
                                        const Release& release, const Chosen& chosen, const stdfs::path& folder,
                                        const stdfs::path& target) {
  const std::string& tag = release.tag_name;
  const std::string download_failed = "não foi possível baixar o binário oficial do Vund: ";
  auto response = client.get(config.download_base + "/" + tag + "/" + std::string(kAssetName), {});
  if (!response) return fail(download_failed + response.error());
  if (response->status() >= 400) {
    return fail(download_failed + http::status_error_text(response->status(), response->url()));
  }
  const auto announced = response->content_length();
  if (announced && (*announced < kMinBinaryBytes || *announced > kMaxBinaryBytes)) {
    return fail("o tamanho do download (" + size_text(*announced) + " bytes) está fora do limite seguro");
  }

  const stdfs::path temp = folder / ("vund." + hash::uuid_v4() + ".part");
  const TempFileCleanup cleanup(temp);
  Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file) return fail("não foi possível criar o arquivo temporário do Vund: " + os_error(errno));

  const std::string message = "Baixando Vund " + chosen.version + "…";
  emit_progress(app, "downloading", message, 0, announced);
  const Received received = TRY(receive_asset(
      *response, file.get(), [&](uint64_t total) { emit_progress(app, "downloading", message, total, announced); }));
  if (::fsync(file.get()) != 0) return fail("não foi possível finalizar o arquivo do Vund: " + os_error(errno));
  file.reset();

  const uint64_t total = received.total;
  if (total < kMinBinaryBytes) return fail("o download terminou antes do tamanho mínimo esperado para o Vund");
  if (announced && total != *announced) {
    return fail("o tamanho recebido do Vund não corresponde ao informado pelo servidor");
  }
  if (received.sha256_hex != hash::to_hex(std::string_view(reinterpret_cast<const char*>(chosen.digest.data()), 32))) {
    return fail("a verificação SHA-256 do Vund falhou; o arquivo não foi instalado");
  }
  if (!TRY(has_native_header(temp))) return fail("o arquivo baixado não é um executável válido para este sistema");
  if (::chmod(temp.c_str(), 0700) != 0)
    return fail("não foi possível autorizar a execução do Vund: " + os_error(errno));

  emit_progress(app, "verifying", "Verificando o hash de integridade e a versão do Vund…", total, announced);
  auto probed = vund::probe_candidate(display(temp));
  if (!probed) {
    return fail(
        "não foi possível validar o executável oficial baixado do Vund. Tente novamente; se persistir, verifique se o "
        "antivírus não bloqueou o arquivo.");
  }
  if (!version_matches_release(*probed, tag)) {
    return fail("a versão do binário (" + *probed + ") não corresponde ao release " + tag);
  }

  emit_progress(app, "installing", "Instalando na pasta privada do Vund Studio…", total, announced);
  const auto backup = TRY(replace_managed_binary(temp, target));
  auto final_probe = vund::probe_candidate(display(target));
  if (!final_probe) {
    return rejected(target, backup, "o Vund foi movido para a pasta gerenciada, mas falhou na verificação final",
                    ". A instalação anterior foi restaurada.");
  }
  if (!version_matches_release(*final_probe, tag)) {
    return rejected(target, backup, "a verificação após instalação retornou uma versão inesperada: " + *final_probe);
  }
  if (backup) ::unlink(backup->c_str());
  emit_progress(app, "done", "Vund " + *final_probe + " instalado e verificado.", total, announced);
  return Installed{display(target), std::move(*final_probe)};
}

}  // namespace

void emit_progress(const AppHandle& app, std::string_view stage, const std::string& message,
                   std::optional<uint64_t> downloaded, std::optional<uint64_t> total) {
  try {
    kProgressEvent.emit(app, InstallProgress{std::string(stage), message, downloaded, total});
  } catch (...) {
    // Progress that cannot be delivered is not a reason to stop.
  }
}

Result<http::Client> installer_client(const InstallerConfig& config) {
  http::Options options;
  options.user_agent = "Vund-Studio";
  options.connect_timeout = std::chrono::seconds(30);
  options.read_timeout = std::chrono::seconds(1800);
  options.chunk_size = kReadBuffer;
  options.route = config.route;
  // Only https on an allowed host: a plain-http hop would let anyone on the
  // path swap both the digest and the binary we then run.
  options.redirect = [hosts = config.allowed_hosts](const url::Url& next, size_t visited) -> Status {
    if (visited > kMaxVisited) return fail("limite de redirecionamentos excedido");
    if (next.scheme != "https" || !next.host || std::find(hosts.begin(), hosts.end(), *next.host) == hosts.end()) {
      return fail(kHostRefused);
    }
    return {};
  };
  return http::Client::create(std::move(options));
}

Result<Received> receive_asset(http::Response& response, int fd, const std::function<void(uint64_t)>& progress) {
  hash::Sha256 digest;
  uint64_t total = 0;
  auto clock = Steady::now();
  for (;;) {
    auto chunk = response.read();
    if (!chunk) return fail("o download do Vund foi interrompido: " + chunk.error());
    if (chunk->empty()) break;
    for (std::string_view rest = *chunk; !rest.empty();) {
      const std::string_view piece = rest.substr(0, kReadBuffer);
      rest.remove_prefix(piece.size());
      total += piece.size();
      if (total > kMaxBinaryBytes) return fail("o binário excedeu o limite máximo de download");
      digest.update(piece);
      if (auto written = fs::write_all(fd, piece); !written) {
        return fail("não foi possível gravar o binário temporário do Vund: " + written.error());
      }
    }
    if (Steady::now() - clock >= kProgressInterval) {
      progress(total);
      clock = Steady::now();
    }
  }
  return Received{total, digest.hex()};
}

Result<bool> has_native_header(const stdfs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail("não foi possível verificar o arquivo do Vund: " + os_error(errno));
  unsigned char magic[4];
  size_t got = 0;
  while (got < sizeof magic) {
    const ssize_t n = ::read(fd.get(), magic + got, sizeof magic - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("o arquivo baixado do Vund está incompleto: " + os_error(errno));
    if (n == 0) return fail("o arquivo baixado do Vund está incompleto: o arquivo terminou antes de 4 bytes");
    got += static_cast<size_t>(n);
  }
  return magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

namespace {

// Takes back a swap the disk did not confirm: the new binary back at its
// own name and the old one, kept as `backup`, at the managed name. Where a
// step fails, the managed name keeps a whole binary all the same.
bool undo_swap(const stdfs::path& candidate, const stdfs::path& target, const stdfs::path& backup) {
  if (::rename(target.c_str(), candidate.c_str()) != 0) return ::rename(backup.c_str(), target.c_str()) == 0;
  if (::rename(backup.c_str(), target.c_str()) == 0) return true;
  ::rename(candidate.c_str(), target.c_str());
  return false;
}

}  // namespace

Result<std::optional<stdfs::path>> replace_managed_binary(const stdfs::path& candidate, const stdfs::path& target) {
  const stdfs::path backup_path = target.parent_path() / ("vund." + hash::uuid_v4() + ".bak");
  std::optional<stdfs::path> backup;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    // The backup is a second name of the old binary (a copy where the file
    // system has no hard links), so the managed name always holds a whole
    // binary: the rename below swaps it in one step, and a power cut on
    // either side of it leaves the old or the new agent. The rename's own
    // folder sync puts the backup's name on the disk too.
    if (auto kept = fs::keep_second_name(target, backup_path, /*sync_folder=*/false); !kept) {
      return fail("não foi possível preservar a instalação gerenciada anterior: " + kept.error());
    }
    backup = backup_path;
  }
  test_hooks::fault_point(test_hooks::Hook::vund_install_fault, "activate");
  if (auto moved = fs::rename_durable(candidate, target); !moved) {
    // Replacing renames are never taken back by rename_durable: one that
    // stands unconfirmed is undone here, the new binary back at its own name
    // (the caller's to remove) and the old one at the managed name.
    const bool undone = backup && moved.error().in_place && undo_swap(candidate, target, *backup);
    if (backup) ::unlink(backup->c_str());
    const std::string cause = undone ? os_error(moved.error().err) : moved.error().text();
    return fail("não foi possível ativar o binário verificado do Vund: " + cause);
  }
  return backup;
}

Status restore_previous_binary(const stdfs::path& target, const std::optional<stdfs::path>& backup) {
  test_hooks::fault_point(test_hooks::Hook::vund_install_fault, "restore");
  // The backup renamed over the rejected binary swaps them in one step, so
  // the managed name holds one of the two whole binaries at every moment.
  if (backup) {
    auto moved = fs::rename_durable(*backup, target);
    if (!moved) return fail(os_error(moved.error().err));
    return {};
  }
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
  return {};
}

Result<Installed> install_native(const AppHandle& app, const InstallerConfig& config) {
  auto local = app.paths().local_data();
  if (!local) return fail("não foi possível localizar os dados locais do Vund Studio: " + local.error());
  const stdfs::path target = *local / "tools" / "vund" / "vund";
  if (fs::is_file(target, fs::Links::follow)) {
    // A working managed binary is never replaced.
    if (auto version = vund::probe_candidate(display(target))) {
      emit_progress(app, "done", "Vund " + *version + " já está instalado.", std::nullopt, std::nullopt);
      return Installed{display(target), std::move(*version)};
    }
  }
  const stdfs::path folder = target.parent_path();
  if (folder.empty()) return fail("o caminho de instalação local do Vund é inválido");
  TRYV_CONTEXT(fs::make_dirs(folder), "não foi possível criar a pasta gerenciada do Vund: ");
  const InstallLock lock = TRY(take_install_lock(folder));
  remove_stale_downloads(folder);

  emit_progress(app, "checking", "Consultando a versão oficial do Vund…", std::nullopt, std::nullopt);
  auto client = installer_client(config);
  if (!client) return fail("não foi possível preparar o download seguro: " + client.error());
  const Release release = TRY(fetch_release(*client, config));
  const Chosen chosen = TRY(choose_asset(release));
  return download_and_activate(app, *client, config, release, chosen, folder, target);
}

Result<vund::VundProbe> install_vund(const AppHandle& app, const InstallerConfig& config, const background::Executor& executor) {
  auto installed = executor.run([app, config]() -> Result<Installed> { return install_native(app, config); });
  if (!installed) return fail(installed.error());
  return vund::probe_vund(installed->binary);
}

}  // namespace tarvo::vund_installer
