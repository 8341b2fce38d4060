/*
 * Checks the answers of the status commands for uv, RTK and ai-memory, and those of the install,
 * update, disconnect and cancel commands that end without running anything. The commands are
 * called by name, and the tests steer them with environment variables, fake programs and files in
 * their own folders. For ai-memory the flags come from mcp.json, the extension, a record and two
 * backups, so the tests change little at a time and compare all or some of the six flags again.
 * Most tests build on their own earlier steps: files and variables stay in place until a later
 * line removes or replaces them.
 */
#include "integrations_env.h"
#include "optional_integrations/ai_memory.h"
#include "optional_integrations/cancel.h"
#include "optional_integrations/limits.h"
#include "optional_integrations/state_files.h"

namespace tarvo::optional_integrations {
namespace {

std::string text_upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class UvStatusTest : public IntegrationsTest {
 protected:
  // Asks anew on each call, so a variable set just before it takes effect.
  Json uv() { return call("get_uv_status").value(); }
};

TEST_F(UvStatusTest, TheCasesOfTheStatus) {
  const std::string fake = (tarvo::testing::fixture_bin() / "uv").string();
  // The expected text is the whole dump, which fixes the order of the keys as well as their
  // values.
  EXPECT_EQ(uv().dump(),
            R"({"supported":false,"wingetAvailable":false,"version":"0.5.11","binaryPath":")" + fake + "\"}");
  set_env("FAKE_WINGET_VERSION_OUTPUT", "v1.9.25");
  // Here neither the lone "2" nor the later "1.0" is taken as the version: an unexpected form
  // gives null instead of a guess.
  set_env("FAKE_UV_VERSION_OUTPUT", "uv 2 build 1.0");
  EXPECT_EQ(uv().dump(), R"({"supported":false,"wingetAvailable":true,"version":null,"binaryPath":")" + fake + "\"}");
  // The output is well formed again, so it is the exit code alone that makes the version null.
  set_env("FAKE_UV_EXIT", "1");
  set_env("FAKE_UV_VERSION_OUTPUT", "uv 0.5.11");
  EXPECT_EQ(uv()["version"], nullptr);
  set_env("FAKE_UV_EXIT", "0");
  // Shortens the probe's time limit to well under the fake's sleep. The version is lost, but the
  // path is still reported, because finding the program does not depend on running it.
  set_env("TARVO_TEST_INTEGRATION_SECOND_MS", "100");
  set_env("FAKE_UV_SLEEP", "30");
  EXPECT_EQ(uv()["version"], nullptr);
  EXPECT_EQ(uv()["binaryPath"], fake);

  // Not on PATH: USERPROFILE's place first, then LOCALAPPDATA's.
  path_without_fakes(root() / "nothing");
  EXPECT_EQ(uv().dump(), R"({"supported":false,"wingetAvailable":false,"version":null,"binaryPath":null})");
  // A script under the .exe name is enough, since the lookup goes by path and the version comes
  // from what the script prints.
  const auto local = root() / "local" / "Programs" / "uv" / "uv.exe";
  write_script(local, "#!/bin/sh\necho 'uv 0.4.0'\n");
  set_env("LOCALAPPDATA", (root() / "local").string());
  EXPECT_EQ(uv()["binaryPath"], local.string());
  const auto profile = root() / "profile" / ".local" / "bin" / "uv.exe";
  write_script(profile, "#!/bin/sh\necho 'uv 0.6.1'\n");
  // The copy under LOCALAPPDATA is still there, so this shows the order of the two places and not
  // just that the second is found.
  set_env("USERPROFILE", (root() / "profile").string());
  EXPECT_EQ(uv()["binaryPath"], profile.string());
  EXPECT_EQ(uv()["version"], "0.6.1");
}

TEST_F(UvStatusTest, StatusCommandsAnswerTheEmptyStatusWhenTheirJobFails) {
  // Makes the job behind the status commands fail. They still return a value, with each field at
  // its empty default, so the caller has no error to handle; binaryPath is null although the fake
  // uv is on PATH.
  set_env("TARVO_TEST_INTEGRATION_FAULT", "status");
  EXPECT_EQ(uv().dump(), R"({"supported":false,"wingetAvailable":false,"version":null,"binaryPath":null})");
  EXPECT_EQ(call("get_rtk_status").value().dump(),
            R"({"supported":false,"wingetAvailable":false,"version":null,"binaryPath":null,"onCurrentPath":false,)"
            R"("vundSupported":false,"vundExtensionPath":null,"vundConfigured":false,"vundManagedByTarvo":false,)"
            R"("vundSetupPending":false,"vundPartialRecovery":false,"vundStateConflict":false})");
  EXPECT_EQ(call("get_ai_memory_status").value().dump(),
            R"({"supported":false,"installed":false,"managed":false,"version":null,"binaryPath":null,)"
            R"("serverReachable":false,"vundConfigured":false,"vundManagedByTarvo":false,"vundSetupPending":false,)"
            R"("vundPartialRecovery":false,"vundExternalConfig":false,"vundStateConflict":false})");
}

TEST_F(UvStatusTest, TheFixedAnswersWhateverTheArguments) {
  const std::pair<const char*, const char*> fixed[] = {
      {"install_rtk", "A instalação gerenciada do RTK está disponível no Windows."},
      {"install_uv", "A instalação gerenciada do uv está disponível no Windows x64."},
      {"setup_ai_memory_for_vund",
       "A instalação gerenciada do ai-memory requer Windows x64. Consulte a documentação "
       "oficial para outros ambientes."},
      {"update_ai_memory_for_vund",
       "A instalação gerenciada do ai-memory requer Windows x64. Consulte a documentação "
       "oficial para outros ambientes."},
      {"disconnect_ai_memory_from_vund", "A desconexão gerenciada do ai-memory requer Windows x64."},
  };
  for (const auto& [name, text] : fixed) {
    // A valid and a malformed id give the same text, as does either value of update: these
    // commands answer before they look at the id.
    for (const Json& id : {Json(kRequestId), Json("not a uuid")}) {
      Json args{{"requestId", id}, {"update", true}};
      EXPECT_EQ(call(name, args).error(), text) << name;
      args["update"] = false;
      EXPECT_EQ(call(name, args).error(), text) << name;
    }
  }
  // The shape of the arguments is still checked: without "update" the call fails before it reaches
  // the fixed answer.
  EXPECT_EQ(call("install_rtk", Json{{"requestId", kRequestId}}).error().rfind("invalid args", 0), 0u);
  // None of these calls may leave a trace, neither a marker in the temporary folder nor a file in
  // the home.
  EXPECT_TRUE(stdfs::is_empty(tmp()));
  EXPECT_TRUE(stdfs::is_empty(home()));
}

TEST_F(UvStatusTest, CancelCommandsCheckTheKindFirstThenTheId) {
  auto cancel = [&](Json kind, Json id) {
    return call("cancel_optional_integration", {{"requestId", id}, {"kind", kind}});
  };
  // Kind and id are both wrong here, and the answer names the kind, which shows the order of the
  // checks.
  EXPECT_EQ(cancel("RTK", "bad").error(), "Integração não reconhecida.");
  // The kind has to match exactly: neither capitals nor a leading space are forgiven, though ids
  // are accepted in several forms.
  EXPECT_EQ(cancel(" rtk", kRequestId).error(), "Integração não reconhecida.");
  EXPECT_EQ(cancel("rtk", "bad").error(), kInvalidRequestId);
  // A refused cancel writes no marker.
  EXPECT_TRUE(stdfs::is_empty(tmp()));
  for (const char* kind : {"rtk", "uv", "ai-memory"}) {
    // Braces and capitals are accepted in the id, and the marker is named after the plain
    // lower-case form. A running operation can therefore find it whichever way the caller wrote
    // the id.
    EXPECT_EQ(cancel(kind, "{6F1C3B2E-2B1A-4C5D-9E8F-0A1B2C3D4E5F}").value(), nullptr);
    EXPECT_TRUE(stdfs::exists(tmp() / ("tarvo-optional-integration-" + std::string(kind) + "-" + kRequestId + ".cancel")));
  }
  // The commands with the kind in their name check the id in the same way and need no kind
  // argument.
  EXPECT_EQ(call("cancel_uv_install", {{"requestId", "x"}}).error(), kInvalidRequestId);
  EXPECT_EQ(call("cancel_rtk_install", {{"requestId", kRequestId}}).value(), nullptr);
}

class AiMemoryTest : public IntegrationsTest {
 protected:
  void SetUp() override {
    IntegrationsTest::SetUp();
    // The record, the backups and the extension live in this folder, so the tests can write links
    // into it directly.
    stdfs::create_directories(extensions());
  }
  stdfs::path mcp() const { return agent() / "mcp.json"; }
  stdfs::path ext() const { return extensions() / "ai-memory-vund.ts"; }
  stdfs::path state() const { return extensions() / "ai-memory-vund.ts.tarvo-state.json"; }
  // The backup of mcp.json is kept in the extensions folder under the extension's name, not beside
  // mcp.json itself.
  stdfs::path mcp_backup() const { return extensions() / "ai-memory-vund.ts.tarvo-mcp-original"; }
  stdfs::path ext_backup() const { return extensions() / "ai-memory-vund.ts.tarvo-original"; }
  Json status() { return call("get_ai_memory_status").value(); }
  // configured, managed, pending, partial, external, conflict
  std::array<bool, 6> flags() {
    const Json s = status();
    return {s["vundConfigured"].get<bool>(),     s["vundManagedByTarvo"].get<bool>(),
            s["vundSetupPending"].get<bool>(),   s["vundPartialRecovery"].get<bool>(),
            s["vundExternalConfig"].get<bool>(), s["vundStateConflict"].get<bool>()};
  }
  // The smallest record the reader accepts. It has no hashes, so a managed one needs
  // managedMcpSha256 and managedExtensionSha256 added before it can match.
  static Json record(std::string status) {
    return Json{{"version", 1}, {"status", status}, {"originalMcpPresent", false}, {"originalExtensionPresent", false}};
  }
  void write_record(const Json& doc) { write_file(state(), doc.dump()); }
};

constexpr const char* kLocalMcp = R"({"mcpServers":{"ai-memory":{"type":"http","url":"http://127.0.0.1:49374/mcp"}}})";

TEST_F(AiMemoryTest, TheToolAndItsProbe) {
  const Json s = status();
  EXPECT_EQ(s["installed"], true);
  EXPECT_EQ(s["version"], "1.4.2");
  EXPECT_EQ(s["binaryPath"], (tarvo::testing::fixture_bin() / "ai-memory").string());
  EXPECT_EQ(s["managed"], false);
  // The program is still found on PATH, but a failed version call counts as not installed.
  set_env("FAKE_AI_MEMORY_EXIT", "1");
  EXPECT_EQ(status()["installed"], false);
  EXPECT_EQ(status()["version"], nullptr);
  // Tarvo's own place for the program. The failing fake is still on PATH, yet this copy is the one
  // reported, and managed is true because of where it lies.
  const auto managed = root() / "local" / "Programs" / "ai-memory" / "ai-memory.exe";
  write_script(managed, "#!/bin/sh\necho 'ai-memory 2.0.0'\n");
  set_env("LOCALAPPDATA", (root() / "local").string());
  const Json m = status();
  EXPECT_EQ(m["binaryPath"], managed.string());
  EXPECT_EQ(m["managed"], true);
  EXPECT_EQ(m["version"], "2.0.0");
}

TEST_F(AiMemoryTest, TheAgentFolderOfEachProfile) {
  write_file(mcp(), kLocalMcp);
  write_file(ext(), "x");
  // Entry and extension are both there but no record is, so the setup works and counts as the
  // user's own.
  EXPECT_EQ(flags(), (std::array{true, false, false, false, true, false}));
  // Spaces around the name and its capitals are ignored, so this is still the default profile.
  set_env("VUND_PROFILE", "  Default ");
  EXPECT_TRUE(flags()[0]);
  // Another profile has its own agent folder, and the wiring of the default one does not carry
  // over.
  set_env("VUND_PROFILE", "work");
  EXPECT_FALSE(flags()[0]);
  const auto work = home() / ".vund" / "profiles" / "work" / "agent";
  write_file(work / "mcp.json", kLocalMcp);
  write_file(work / "extensions" / "ai-memory-vund.ts", "x");
  // For a named profile this variable is not followed: the folder it names does not exist, and the
  // wiring of "work" is still found.
  set_env("ZEVO_CODING_AGENT_DIR", (root() / "ignored").string());
  EXPECT_TRUE(flags()[0]);
  set_env("VUND_PROFILE", "");
  set_env("ZEVO_PROFILE", "work");
  set_env("ZEVO_CODING_AGENT_DIR", agent().string());
  EXPECT_TRUE(flags()[0]);  // an empty VUND_PROFILE is the default profile
  // One character too many, a separator that would turn the name into a deeper path, and a leading
  // hyphen. A refused name clears all the flags and does not fall back to the default profile.
  for (const std::string& bad : {std::string(65, 'a'), std::string("a/b"), std::string("-work")}) {
    set_env("VUND_PROFILE", bad);
    EXPECT_EQ(flags(), (std::array{false, false, false, false, false, false})) << bad;
  }
  set_env("VUND_PROFILE", std::string(64, 'a'));
  EXPECT_FALSE(flags()[0]);  // valid, but nothing there
  ::unsetenv("HOME");
  // Without HOME no agent folder is worked out, even though ZEVO_CODING_AGENT_DIR still names one
  // with both files in it. The program is looked for separately and is still found.
  set_env("VUND_PROFILE", "default");
  EXPECT_EQ(flags(), (std::array{false, false, false, false, false, false}));
  EXPECT_EQ(status()["installed"], true);
}

TEST_F(AiMemoryTest, TheWiring) {
  EXPECT_EQ(flags(), (std::array{false, false, false, false, false, false}));
  write_file(mcp(), kLocalMcp);
  // The entry alone is enough for external, but configured needs the extension file too.
  EXPECT_EQ(flags(), (std::array{false, false, false, false, true, false}));  // no extension file
  write_file(ext(), "x");
  EXPECT_EQ(flags()[0], true);
  // Each address differs from the expected one: another port, no /mcp path, and https without that
  // path. The check is for the full address, not just for the local host.
  for (const char* url : {"http://127.0.0.1:49375/mcp", "http://127.0.0.1:49374", "https://127.0.0.1:49374/"}) {
    write_file(mcp(), Json{{"mcpServers", {{"ai-memory", {{"url", url}}}}}}.dump());
    EXPECT_EQ(flags()[0], false) << url;
  }
  // The key counts even when its value is null, so an entry that does nothing is still treated as
  // the user's. With no key at all, external goes false as well.
  write_file(mcp(), R"({"mcpServers":{"ai-memory":null}})");
  stdfs::remove(ext());
  EXPECT_EQ(flags(), (std::array{false, false, false, false, true, false}));
  write_file(mcp(), R"({"mcpServers":{}})");
  EXPECT_EQ(flags(), (std::array{false, false, false, false, false, false}));
}

TEST_F(AiMemoryTest, TheOwnershipMatrix) {
  write_file(mcp(), kLocalMcp);
  write_file(ext(), "managed extension");
  Json managed = record("managed");
  // Both hashes must match the live files for managed to be true, and external then turns false.
  managed["managedMcpSha256"] = sha256_hex(kLocalMcp);
  managed["managedExtensionSha256"] = sha256_hex("managed extension");
  write_record(managed);
  EXPECT_EQ(flags(), (std::array{true, true, false, false, false, false}));
  // A space after the JSON changes no setting, so configured stays true. The hash does change, and
  // that is enough to end ownership and report a conflict.
  write_file(mcp(), std::string(kLocalMcp) + " ");
  EXPECT_EQ(flags(), (std::array{true, false, false, false, true, true}));
  write_file(mcp(), kLocalMcp);
  managed["managedMcpSha256"] = text_upper(sha256_hex(kLocalMcp));
  write_record(managed);
  EXPECT_EQ(flags()[1], false);  // an upper-case hash never matches

  // The live files are not held against a preparing record: both are there although it says there
  // were no originals, and it still reads as pending.
  write_record(record("preparing"));
  EXPECT_EQ(flags(), (std::array{true, false, true, false, false, false}));
  write_file(mcp_backup(), "{}");  // recorded absent, yet there
  EXPECT_EQ(flags(), (std::array{true, false, false, false, true, true}));
  Json preparing = record("preparing");
  // The same backup is now expected, and its hash is that of "{}", so the conflict is gone.
  preparing["originalMcpPresent"] = true;
  preparing["originalMcpSha256"] = sha256_hex("{}");
  write_record(preparing);
  EXPECT_EQ(flags()[2], true);

  Json partial = preparing;
  partial["status"] = "partial";
  write_record(partial);
  // A partial record has to say what was there when it was written; a missing field is a conflict,
  // not a "no".
  EXPECT_EQ(flags(), (std::array{true, false, false, false, true, true}));  // partialMcpPresent null
  partial["partialMcpPresent"] = true;
  partial["partialMcpSha256"] = sha256_hex(kLocalMcp);
  // The record says that the extension was absent, but it still exists, so the partial state is
  // not accepted until the file is removed below.
  partial["partialExtensionPresent"] = false;
  write_record(partial);
  EXPECT_EQ(flags()[3], false);  // the extension is there
  stdfs::remove(ext());
  // Partial is now true, while configured is false because the extension file is gone.
  EXPECT_EQ(flags(), (std::array{false, false, false, true, false, false}));

  for (
      const char* bad :
      {R"({"version":2,"status":"managed","originalMcpPresent":false,"originalExtensionPresent":false})",
       R"({"version":1,"status":"done","originalMcpPresent":false,"originalExtensionPresent":false})",
       R"({"version":1,"version":1,"status":"managed","originalMcpPresent":false,"originalExtensionPresent":false})"}) {
    // A record that cannot be read hides nothing: the entry in mcp.json shows as external, and the
    // record itself as a conflict.
    write_file(state(), bad);
    EXPECT_EQ(flags(), (std::array{false, false, false, false, true, true})) << bad;
  }
  stdfs::remove(state());
  stdfs::remove(mcp_backup());
  write_file(root() / "record", managed.dump());
  stdfs::create_symlink(root() / "record", state());
  EXPECT_EQ(flags()[5], true);  // a record behind a link is not read
  stdfs::remove(state());
  // A backup without a record is a conflict as well, as nothing says what it belongs to.
  write_file(ext_backup(), "left behind");
  EXPECT_EQ(flags()[5], true);
}

}  // namespace
}  // namespace tarvo::optional_integrations
