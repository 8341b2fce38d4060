/*
 * Installs the managed binary from a local HTTPS server that plays the release site, and checks
 * the answers, progress events and files left on disk. The fixture routes the test host names to
 * that server; each test sets its routes, often through serve_release, and then calls
 * install_native. A listing supplies the tag and digest, and the asset is a padded copy of a fake
 * program whose trailer says what it prints. Two tests skip the network and drive the swap and its
 * rollback directly, with faults raised at chosen steps.
 */
#include "vund_installer/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "registry/registry.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/test_hook_names.h"
#include "testlib/https_server.h"
#include "testlib/test_env.h"
#include "vund_installer/commands.h"

namespace tarvo::vund_installer {
namespace {

using ::testing::HasSubstr;

constexpr const char* kListingPath = "/repos/o/vund/releases/latest";
// Has to agree with download_base in SetUp, the tag v4.10.2 and the asset name, because the server
// looks routes up by path.
constexpr const char* kAssetPath = "/o/vund/releases/download/v4.10.2/vund-linux-x64";
// Size of the block at the very end of the fake program that holds its instructions. The program
// reads it from there, so make_asset must write exactly this many bytes last.
constexpr uint64_t kTrailer = 256;

struct Asset {
  std::string sha256;
  uint64_t size = 0;
};

// A copy of the fake release program padded to `size` bytes, answering
// `--version` with `output` (and failing when run under `fail_name`).
Asset make_asset(const stdfs::path& path, const std::string& output, uint64_t size = kMinBinaryBytes,
                 const std::string& fail_name = "", bool elf = true) {
  std::string program = fs::read_capped(FAKE_VUND_RELEASE, 1u << 30).value();
  // Overwrites the four magic bytes of the ELF header and keeps the length, so the file fails as
  // an executable while its size and digest still match.
  if (!elf) program.replace(0, 4, "NOPE");
  std::string trailer = "FAKE-VUND\n" + output + "\n" + fail_name + "\n";
  // Pads with NULs to the fixed size. A longer text would be cut here, so output and fail_name
  // together must stay well under 256 bytes.
  trailer.resize(kTrailer, '\0');
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(program.data(), static_cast<std::streamsize>(program.size()));
  }
  // Grows the file with zeros, or would cut it, to size - 256; appending the trailer then gives
  // exactly size bytes. The stream above is closed by its block first, so that buffered data can't
  // land after the truncation.
  EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size - kTrailer)), 0);
  std::ofstream(path, std::ios::binary | std::ios::app).write(trailer.data(), kTrailer);
  hash::Sha256 digest;
  std::ifstream in(path, std::ios::binary);
  std::string buf(1 << 20, '\0');
  // The last read usually falls short and sets the fail state, yet gcount still reports its bytes;
  // without the second condition they would be missing from the digest.
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    digest.update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
  }
  return Asset{digest.hex(), size};
}

// The signature entry comes first, has a similar name and no digest. Picking an asset by prefix or
// position would therefore fail the installation.
Json release_json(const std::string& tag, const Json& digest) {
  return {{"tag_name", tag},
          {"assets", Json::array({{{"name", "vund-linux-x64.sig"}, {"digest", nullptr}},
                                  {{"name", "vund-linux-x64"}, {"digest", digest}}})}};
}

class InstallerTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    // foreign.test is served too but left out of allowed_hosts, so a redirect there is refused by
    // the installer's own rule and not by a failed connection.
    auto started = tarvo::testing::HttpsServer::start(
        root() / "server",
        {"api.release.test", "release.test", "objects.release.test", "assets.release.test", "foreign.test"});
    ASSERT_TRUE(started) << started.error();
    server_ = std::make_unique<tarvo::testing::HttpsServer>(std::move(*started));
    context_ = tarvo::testing::test_context(&recorder_);
    app_ = AppHandle(context_);
    config_.release_url = std::string("https://api.release.test") + kListingPath;
    config_.download_base = "https://release.test/o/vund/releases/download";
    // The API host isn't listed: the first request goes to release_url as configured, and the list
    // governs where redirects may lead.
    config_.allowed_hosts = {"release.test", "objects.release.test", "assets.release.test"};
    config_.route = server_->route();
  }

  stdfs::path managed() const { return root() / "xdg-data" / "com.darvel.vundstudio" / "tools" / "vund"; }
  stdfs::path target() const { return managed() / "vund"; }

  // A release of v4.10.2 whose asset answers `output`.
  Asset serve_release(const std::string& output, Json asset_route = Json::object(), const std::string& fail_name = "",
                      bool elf = true) {
    const auto file = root() / "asset.bin";
    const Asset asset = make_asset(file, output, kMinBinaryBytes, fail_name, elf);
    // The caller's route options, such as length or delay_ms, are kept; file and chunk are set
    // over them.
    asset_route["file"] = file.string();
    asset_route["chunk"] = 262144;
    // The digest published is that of the file just written, so a test that wants a mismatch has
    // to set its own routes afterwards.
    server_->set_routes({{kListingPath, {{"body", release_json("v4.10.2", "sha256:" + asset.sha256).dump()}}},
                         {kAssetPath, asset_route}});
    return asset;
  }

  void write_old_binary(const std::string& script) { write_script(target(), script); }

  // Lists everything in the managed folder, lock and partial files included, so comparing it with
  // one name also proves the clean-up. The error code makes a missing folder an empty list instead
  // of an exception, and sorting removes the dependence on directory order.
  std::vector<std::string> managed_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(managed(), ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<Json> progress() const {
    std::vector<Json> out;
    for (const auto& e : recorder_.named(std::string(kProgressEvent.name))) out.push_back(e.payload);
    return out;
  }

  std::unique_ptr<tarvo::testing::HttpsServer> server_;
  // The context keeps a pointer to this recorder, so it is declared before context_ and destroyed
  // after it.
  tarvo::testing::EventRecorder recorder_;
  std::shared_ptr<AppContext> context_;
  AppHandle app_;
  InstallerConfig config_;
};

TEST_F(InstallerTest, AWorkingManagedBinaryIsReportedWithoutAnyRequest) {
  write_old_binary("#!/bin/sh\necho 'vund 1.2.3 (linux)'\n");
  auto installed = install_native(app_, config_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->binary, target().string());
  EXPECT_EQ(installed->version, "vund 1.2.3 (linux)");
  const auto events = progress();
  // A single done event and no request: the probe of the existing binary settles the matter. The
  // name appears twice in the message because the program's whole version line is inserted after
  // it.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(
      events[0].dump(),
      R"({"stage":"done","message":"Vund vund 1.2.3 (linux) já está instalado.","downloadedBytes":null,"totalBytes":null})");
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(managed_files(), std::vector<std::string>{"vund"});
}

TEST_F(InstallerTest, TheCommandAnswersTheProbeOfTheManagedBinary) {
  write_old_binary("#!/bin/sh\necho 'vund 1.2.3'\n");
  const Registry registry = tarvo::testing::registry_of(commands());
  auto answer = registry.invoke("install_vund", Json::object(), app_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["available"], true);
  EXPECT_EQ((*answer)["binary"], target().string());
  EXPECT_EQ((*answer)["version"], "vund 1.2.3");
}

TEST_F(InstallerTest, AHeldLockRefusesBeforeAnyEvent) {
  const stdfs::path lock = managed() / std::string(kLockName);
  write_file(lock, "");
  // Another installation holds it (its own open file, as another process has).
  Fd held(::open(lock.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
  auto installed = install_native(app_, config_);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "já existe uma instalação do Vund em andamento");
  EXPECT_TRUE(progress().empty());
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(stdfs::exists(lock));  // not ours to remove
}

TEST_F(InstallerTest, WhatAKilledInstallationLeftBlocksNothingAndIsRemoved) {
  // The lock file exists but nobody holds a lock on it, which is the state after its owner died.
  // Its presence alone must not count as an installation in progress.
  write_file(managed() / std::string(kLockName), "");
  write_file(managed() / "vund.0b0e1c52-5a43-4f3c-9b2e-2a7b1d9c0f11.part", "partial");
  serve_release("vund 4.10.2");
  auto installed = install_native(app_, config_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(managed_files(), std::vector<std::string>{"vund"});
}

TEST_F(InstallerTest, AFullInstallationReportsEveryStageAndLeavesOnlyTheBinary) {
  for (const char* length : {"auto", "none"}) {
    SCOPED_TRACE(length);
    // Without this the second pass would find the working binary of the first and finish without a
    // download. The events are cleared for the same reason: each pass checks its own list from the
    // front.
    stdfs::remove_all(managed());
    recorder_.clear();
    // Paced so that the download outlasts the progress interval (one
    // "downloading" event at least between the first and "verifying").
    const Asset asset = serve_release("vund 4.10.2", {{"length", length}, {"delay_ms", 6}});
    auto answer = install_vund(app_, config_, background::Executor::own_task(kJoinFailurePrefix));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->available);
    EXPECT_EQ(answer->binary, target().string());
    EXPECT_EQ(answer->version, "vund 4.10.2");

    // With length none the server announces no size, so totalBytes stays null throughout, while
    // downloadedBytes still counts up to the asset's size.
    const Json total = std::string(length) == "auto" ? Json(asset.size) : Json(nullptr);
    const auto events = progress();
    // One checking, the first downloading, at least one paced downloading, and the three closing
    // stages make six. The indexing and the tail below rely on it.
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(
        events.front().dump(),
        R"({"stage":"checking","message":"Consultando a versão oficial do Vund…","downloadedBytes":null,"totalBytes":null})");
    EXPECT_EQ(events[1], Json({{"stage", "downloading"},
                               {"message", "Baixando Vund 4.10.2…"},
                               {"downloadedBytes", 0},
                               {"totalBytes", total}}));
    const std::vector<Json> tail(events.end() - 3, events.end());
    EXPECT_EQ(tail[0], Json({{"stage", "verifying"},
                             {"message", "Verificando o hash de integridade e a versão do Vund…"},
                             {"downloadedBytes", asset.size},
                             {"totalBytes", total}}));
    EXPECT_EQ(tail[1]["stage"], "installing");
    EXPECT_EQ(tail[1]["message"], "Instalando na pasta privada do Vund Studio…");
    EXPECT_EQ(tail[2], Json({{"stage", "done"},
                             {"message", "Vund vund 4.10.2 instalado e verificado."},
                             {"downloadedBytes", asset.size},
                             {"totalBytes", total}}));
    // Checks the events between the first downloading and the last three. Writing i + 3 < size
    // avoids a subtraction, which could wrap in unsigned arithmetic.
    for (size_t i = 2; i + 3 < events.size(); ++i) EXPECT_EQ(events[i]["stage"], "downloading");

    struct stat st {};
    ASSERT_EQ(::stat(target().c_str(), &st), 0);
    // The owner alone may read, write or run the installed binary.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(managed_files(), std::vector<std::string>{"vund"});
  }
  const auto requests = server_->requests();
  // Two passes with two requests each, listing then asset. The server's log isn't cleared between
  // passes, so indexes 0 and 1 belong to the first.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Vund-Studio");
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/vnd.github+json");
  EXPECT_EQ(requests[1]["path"], kAssetPath);
  EXPECT_EQ(requests[1]["headers"]["User-Agent"], "Vund-Studio");
}

TEST_F(InstallerTest, ABrokenManagedBinaryIsReplacedAndItsBackupRemoved) {
  // A binary that exits with 1 fails the probe, so the installation goes on and takes the
  // replacement path with a backup.
  write_old_binary("#!/bin/sh\nexit 1\n");
  // The version line may also join name and number with a slash.
  serve_release("vund/4.10.2");
  auto installed = install_native(app_, config_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->version, "vund/4.10.2");
  EXPECT_EQ(managed_files(), std::vector<std::string>{"vund"});
}

TEST_F(InstallerTest, AFailedVerificationLeavesTheOldBinaryAndNoFiles) {
  const std::string old = "#!/bin/sh\nexit 1\n";
  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string error;
  };
  // The cases fail at successive points of the check. In the last one the program refuses to run
  // under the name vund, so it passes as a candidate under its temporary name and fails once moved
  // into place, which forces the rollback.
  const Case cases[] = {
      {"digest",
       [&] {
         // Called for the asset file it writes; the routes it sets are replaced right after by
         // ones whose listing publishes a digest that doesn't match.
         serve_release("vund 4.10.2");
         server_->set_routes(
             {{kListingPath, {{"body", release_json("v4.10.2", "sha256:" + std::string(64, 'a')).dump()}}},
              {kAssetPath, {{"file", (root() / "asset.bin").string()}}}});
       },
       "a verificação SHA-256 do Vund falhou; o arquivo não foi instalado"},
      {"version", [&] { serve_release("vund 9.9.9"); },
       "a versão do binário (vund 9.9.9) não corresponde ao release v4.10.2"},
      {"header", [&] { serve_release("vund 4.10.2", Json::object(), "", false); },
       "o arquivo baixado não é um executável válido para este sistema"},
      {"final probe", [&] { serve_release("vund 4.10.2", Json::object(), "vund"); },
       "o Vund foi movido para a pasta gerenciada, mas falhou na verificação final. A instalação anterior foi "
       "restaurada."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that one case's leftovers can't make the next pass.
    write_old_binary(old);
    c.serve();
    auto installed = install_native(app_, config_);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(read_file(target()), old);
    EXPECT_EQ(managed_files(), std::vector<std::string>{"vund"});
  }
}

TEST_F(InstallerTest, AnInstallationStoppedAtTheSwapLeavesTheOldBinaryInPlace) {
  // A fault thrown where the candidate takes the managed name stands for a
  // power cut there: what is on disk at that moment is what a restart finds.
  const std::string old = "#!/bin/sh\necho old\n";
  write_old_binary(old);
  const auto candidate = managed() / "vund.candidate.part";
  write_script(candidate, "#!/bin/sh\necho new\n");
  // Names the step at which the fault is raised, here the one where the candidate takes the
  // managed name.
  set_env(std::string(test_hooks::variable_of(test_hooks::Hook::vund_install_fault)), "activate");
  EXPECT_THROW((void)replace_managed_binary(candidate, target()), std::runtime_error);
  // The old content must still be under the managed name at that moment, so the swap can't begin
  // by moving the old binary away and leaving a gap.
  EXPECT_EQ(read_file(target()), old);
}

TEST_F(InstallerTest, ARollbackStoppedHalfwayLeavesABinaryAndThenRestoresTheOldOne) {
  const std::string old = "#!/bin/sh\necho old\n";
  write_old_binary(old);
  const auto candidate = managed() / "vund.candidate.part";
  write_script(candidate, "#!/bin/sh\necho new\n");
  const auto backup = replace_managed_binary(candidate, target());
  ASSERT_TRUE(backup) << backup.error();
  // The outer result says whether the swap worked, the inner optional whether there was an earlier
  // binary to back up. Both are needed before *backup can be used for a restore.
  ASSERT_TRUE(backup->has_value());
  set_env(std::string(test_hooks::variable_of(test_hooks::Hook::vund_install_fault)), "restore");
  EXPECT_THROW(restore_previous_binary(target(), *backup), std::runtime_error);
  // Which of the two binaries is there is left open; what counts is that the managed name isn't
  // empty halfway through.
  EXPECT_TRUE(fs::is_file(target(), fs::Links::refuse));
  // Clearing the variable lets the second call run through. It gets the same backup, so the
  // interrupted restore must have left that usable.
  set_env(std::string(test_hooks::variable_of(test_hooks::Hook::vund_install_fault)), "");
  EXPECT_TRUE(restore_previous_binary(target(), *backup));
  EXPECT_EQ(read_file(target()), old);
  EXPECT_EQ(managed_files(), std::vector<std::string>{"vund"});
}

TEST_F(InstallerTest, AFailedFinalProbeWithoutAPreviousBinaryLeavesNone) {
  // The same failure as the final probe case above, but with nothing to restore: the new binary
  // has to go, and the folder ends up empty.
  serve_release("vund 4.10.2", Json::object(), "vund");
  auto installed = install_native(app_, config_);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), HasSubstr("falhou na verificação final"));
  EXPECT_TRUE(managed_files().empty());
}

TEST_F(InstallerTest, AnnouncedSizesOutsideTheBoundsAreRefusedBeforeAnyFile) {
  // One byte below the minimum and one above the maximum. The body is a single x and the size is
  // merely announced, so the refusal must come from the announced length.
  for (uint64_t size : {kMinBinaryBytes - 1, kMaxBinaryBytes + 1}) {
    server_->set_routes({{kListingPath, {{"body", release_json("v4.10.2", "sha256:" + std::string(64, 'b')).dump()}}},
                         {kAssetPath, {{"body", "x"}, {"length", size}}}});
    auto installed = install_native(app_, config_);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              "o tamanho do download (" + std::to_string(size) + " bytes) está fora do limite seguro");
    EXPECT_TRUE(managed_files().empty());
  }
}

TEST_F(InstallerTest, AShortBodyWithoutALengthFailsAfterTheDownload) {
  // No length is announced, so the minimum can't be checked beforehand; the 1000 bytes have to be
  // counted as they arrive.
  server_->set_routes({{kListingPath, {{"body", release_json("v4.10.2", "sha256:" + std::string(64, 'b')).dump()}}},
                       {kAssetPath, {{"body", std::string(1000, 'x')}, {"length", "none"}}}});
  auto installed = install_native(app_, config_);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "o download terminou antes do tamanho mínimo esperado para o Vund");
  EXPECT_TRUE(managed_files().empty());
}

TEST_F(InstallerTest, TheReleaseListingIsChecked) {
  const std::string digest = "sha256:" + std::string(64, 'c');
  // One byte over the listing limit. It is served from a file, and blanks alone would be no valid
  // listing either, so the expected text shows that the size is what was reported.
  const std::string big = std::string(kReleaseListingLimit + 1, ' ');
  write_file(root() / "big.json", big);
  struct Case {
    Json listing;
    std::string error;
  };
  // Each listing has one defect. Tags need a leading v and three plain numbers, and the digest a
  // lower-case sha256: prefix with 64 digits. In the duplicate field case, column 31 is the
  // closing quote of the second tag_name key.
  const Case cases[] = {
      {{{"body", release_json("4.10.2", digest).dump()}},
       "o release oficial retornou uma versão em formato inesperado"},
      {{{"body", release_json("v4.10", digest).dump()}}, "o release oficial retornou uma versão em formato inesperado"},
      {{{"body", release_json("v4.10.2-rc1", digest).dump()}},
       "o release oficial retornou uma versão em formato inesperado"},
      {{{"body", release_json("v4.10.2", "SHA256:" + std::string(64, 'c')).dump()}},
       "o release publicou um SHA-256 inválido; instalação cancelada"},
      {{{"body", release_json("v4.10.2", "sha256:" + std::string(63, 'c')).dump()}},
       "o release publicou um SHA-256 inválido; instalação cancelada"},
      {{{"body", release_json("v4.10.2", nullptr).dump()}},
       "o release não publicou SHA-256 para o binário; instalação cancelada"},
      {{{"body", R"({"tag_name":"v4.10.2","assets":[]})"}}, "o release v4.10.2 não publicou o binário vund-linux-x64"},
      {{{"body", R"({"tag_name":"v1.0.0","tag_name":"v1.0.0","assets":[]})"}},
       "a resposta do release oficial do Vund é inválida: duplicate field `tag_name` at line 1 column 31"},
      {{{"body", R"({"assets":[]})"}}, "a resposta do release oficial do Vund é inválida: missing field `tag_name`"},
      {{{"file", (root() / "big.json").string()}},
       "a resposta do release oficial do Vund é inválida: resposta maior que 8 MiB"},
      {{{"status", 403}, {"body", "no"}},
       "não foi possível consultar o release oficial do Vund: HTTP status client error (403 Forbidden) for url "
       "(https://api.release.test/repos/o/vund/releases/latest)"},
  };
  for (const auto& c : cases) {
    server_->set_routes({{kListingPath, c.listing}});
    auto installed = install_native(app_, config_);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error) << c.listing.dump().substr(0, 200);
  }
  for (const auto& request : server_->requests()) EXPECT_EQ(request["path"], kListingPath);  // no asset request
  EXPECT_TRUE(managed_files().empty());
}

TEST_F(InstallerTest, RedirectsGoOnlyToHttpsOnAllowedHostsAndAtMostFourTimes) {
  // The listing at the end of a chain has a malformed tag, so getting there shows up as the
  // version error. A followed chain can thus be told from a refused one without serving an asset.
  const std::string bad_tag = release_json("v4.10", "sha256:" + std::string(64, 'c')).dump();
  const std::string version_error = "o release oficial retornou uma versão em formato inesperado";
  const std::string prefix = "não foi possível consultar o release oficial do Vund: error following redirect for url (";
  // Hop i is answered at the path of the hop before it, starting from the listing, so two hops
  // give listing to /hop1 to /hop2. The URLs in a case must end in these numbered paths, since
  // routes ignore the host.
  auto chain = [&](const std::vector<std::string>& hops) {
    Json routes = Json::object();
    std::string from = kListingPath;
    for (size_t i = 0; i < hops.size(); ++i) {
      routes[from] = {{"status", 302}, {"location", hops[i]}};
      from = "/hop" + std::to_string(i + 1);
    }
    routes[from] = {{"body", bad_tag}};
    server_->set_routes(routes);
  };
  struct Case {
    std::vector<std::string> hops;
    std::string error;
  };
  // Four redirects are followed and the fifth is refused; the error names the URL that sent the
  // refused redirect, hence /hop4. A relative location stays on the current host. A subdomain of
  // an allowed host isn't allowed by that, and plain http is refused even on an allowed host.
  const Case cases[] = {
      {{"https://release.test/hop1", "https://objects.release.test/hop2", "https://assets.release.test/hop3", "/hop4"},
       version_error},
      {{"https://release.test/hop1", "/hop2", "/hop3", "/hop4", "/hop5"},
       prefix + "https://release.test/hop4): limite de redirecionamentos excedido"},
      {{"https://foreign.test/hop1"},
       prefix + "https://api.release.test/repos/o/vund/releases/latest): redirecionamento para host não autorizado"},
      {{"https://sub.release.test/hop1"},
       prefix + "https://api.release.test/repos/o/vund/releases/latest): redirecionamento para host não autorizado"},
      {{"http://release.test/hop1"},
       prefix + "https://api.release.test/repos/o/vund/releases/latest): redirecionamento para host não autorizado"},
  };
  for (const auto& c : cases) {
    chain(c.hops);
    auto installed = install_native(app_, config_);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error) << c.hops.back();
  }
}

TEST_F(InstallerTest, AMissingAssetAnswersTheStatusError) {
  // The asset path has no route, so the server answers it with 404 after a valid listing.
  server_->set_routes({{kListingPath, {{"body", release_json("v4.10.2", "sha256:" + std::string(64, 'c')).dump()}}}});
  auto installed = install_native(app_, config_);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "não foi possível baixar o binário oficial do Vund: HTTP status client error (404 Not Found) for url "
            "(https://release.test/o/vund/releases/download/v4.10.2/vund-linux-x64)");
}

}  // namespace
}  // namespace tarvo::vund_installer
