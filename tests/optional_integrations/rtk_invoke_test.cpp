// RTK's connect and disconnect end to end: tarvo-invoke --script, the fake
// rtk, HOME in the test's folder.
#include <sys/stat.h>

#include "integrations_env.h"
#include "optional_integrations/limits.h"
#include "optional_integrations/state_files.h"
#include "script.h"

namespace tarvo::optional_integrations {
namespace {

// A second well-formed request id. Calls made with it share only the integration with the first
// operation, so a busy answer to them cannot be put down to a repeated id.
const std::string kOtherId = "0b9a8c7d-1e2f-4a3b-8c4d-5e6f7a8b9c0d";
// One CRLF and one LF on purpose: backup and restore are compared byte by byte, so a copy that
// evened out the line ends would fail here.
const std::string kMine = "// my own extension\r\nexport default function () {}\n";
// What the fake writes into rtk.ts. It must hold "rtk" together with "hook" or "rewrite", in
// either case of letters, or the connect would not accept the result.
const std::string kRtk = "// RTK: rewrite shell commands through the rtk hook\n";
constexpr const char* kBusy = "Já existe uma operação desta integração em andamento.";

class RtkInvokeTest : public IntegrationsTest {
 protected:
  void SetUp() override {
    IntegrationsTest::SetUp();
    set_env("FAKE_RTK_INIT_CONTENT", kRtk);
  }
  // The record and the backup lie in the same folder as rtk.ts, so extension_entries() counts them
  // too.
  stdfs::path state() const { return extensions() / "rtk.ts.tarvo-state.json"; }
  stdfs::path backup() const { return extensions() / "rtk.ts.tarvo-original"; }
  static Json id(const std::string& request = kRequestId) { return Json{{"requestId", request}}; }
  // An answer without an error becomes a text that holds the whole answer, so a failed comparison
  // shows what came back instead.
  static std::string error_of(const Json& answer) { return answer.value("error", "(no error) " + answer.dump()); }
  // The file that stands for a cancel request, named by kind and request id. Its name uses the
  // lower-case id with hyphens, whatever form the caller sent.
  stdfs::path marker(const std::string& request = kRequestId) const {
    return tmp() / ("tarvo-optional-integration-rtk-" + request + ".cancel");
  }
  // Counts whatever lies beside rtk.ts, including records, backups and temporary files. After a
  // restore, 1 means only the user's extension is left and 0 means nothing is. The early return is
  // needed because the iterator throws on a missing folder.
  size_t extension_entries() const {
    if (!stdfs::exists(extensions())) return 0;
    return static_cast<size_t>(std::distance(stdfs::directory_iterator(extensions()), stdfs::directory_iterator()));
  }
};

TEST_F(RtkInvokeTest, ConnectOverAHandWrittenExtensionAndDisconnect) {
  // The user's file must be there before the connect, as the original is taken from what the
  // connect finds.
  write_file(rtk_ts(), kMine);
  Script script;
  const Json connected = script.answer(script.call("configure_rtk_for_vund", id()));
  ASSERT_TRUE(connected.contains("ok")) << connected.dump();
  EXPECT_EQ(connected["ok"]["vundManagedByTarvo"], true);
  EXPECT_EQ(connected["ok"]["vundConfigured"], true);
  EXPECT_EQ(connected["ok"]["binaryPath"], (tarvo::testing::fixture_bin() / "rtk").string());
  EXPECT_EQ(read_file(rtk_ts()), kRtk);
  EXPECT_EQ(read_file(backup()), kMine);
  const Json record = json::parse_json(read_file(state())).value();
  // The keys go into a vector rather than a set, so their order in the file is checked along with
  // their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "status", "originalPresent", "originalSha256", "managedSha256",
                                            "partialPresent", "partialSha256"}));
  EXPECT_EQ(record["status"], "managed");
  // The two hashes tie the record to exact bytes: the first to the backup, the second to what rtk
  // wrote. A later disconnect relies on them to see whether either has changed.
  EXPECT_EQ(record["originalSha256"], sha256_hex(kMine));
  EXPECT_EQ(record["managedSha256"], sha256_hex(kRtk));

  std::vector<std::string> messages;
  for (const Json& p : script.events("tarvo://rtk-progress")) {
    EXPECT_EQ(p["requestId"], kRequestId);
    EXPECT_EQ(p["stage"], "vund");
    EXPECT_EQ(p["status"], "running");
    messages.push_back(p["message"]);
  }
  // ASSERT, not EXPECT: the sort below starts at begin() + 1, which needs at least one message.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Configurando o adaptador oficial RTK para as sessões Vund");
  std::sort(messages.begin() + 1, messages.end());  // the two streams may interleave either way
  // After the sort the places are fixed, since "I" comes before "u" in byte order, whichever
  // message arrived first.
  EXPECT_EQ(messages[1], "Instalando o hook do RTK para o Vund");
  // The parts that hold the secret are replaced before the line goes out as an event, while the
  // words around them stay readable.
  EXPECT_EQ(messages[2], "usando Authorization: [oculto] [oculto] no registro");

  // Connecting again finds it configured and runs nothing.
  EXPECT_TRUE(script.answer(script.call("configure_rtk_for_vund", id(kOtherId))).contains("ok"));
  EXPECT_EQ(script.events("tarvo://rtk-progress").size(), 3u);

  // The first connect's id is used again: once an operation has been answered, its id is free.
  const Json disconnected = script.answer(script.call("disconnect_rtk_from_vund", id()));
  ASSERT_TRUE(disconnected.contains("ok")) << disconnected.dump();
  EXPECT_EQ(disconnected["ok"]["vundConfigured"], false);
  EXPECT_EQ(read_file(rtk_ts()), kMine);
  // One entry means that the record and the backup went away with the restore.
  EXPECT_EQ(extension_entries(), 1u);
}

TEST_F(RtkInvokeTest, ConnectWithoutAnExtensionThenDisconnectRemovesIt) {
  Script script;
  ASSERT_TRUE(script.answer(script.call("configure_rtk_for_vund", id())).contains("ok"));
  const Json record = json::parse_json(read_file(state())).value();
  EXPECT_EQ(record["originalPresent"], false);
  // Without an original there is nothing to hash, so the key is written as null rather than left
  // out, and no backup file is made.
  EXPECT_EQ(record["originalSha256"], nullptr);
  EXPECT_FALSE(stdfs::exists(backup()));
  ASSERT_TRUE(script.answer(script.call("disconnect_rtk_from_vund", id())).contains("ok"));
  // With originalPresent false, undoing the connect means deleting rtk.ts, not writing an empty
  // one.
  EXPECT_EQ(extension_entries(), 0u);
  // The first disconnect removed the record, and without a record nothing shows that the extension
  // is Tarvo's, so the second is refused.
  EXPECT_EQ(error_of(script.answer(script.call("disconnect_rtk_from_vund", id()))),
            "esta extensão não está em um estado recuperável do Tarvo; a configuração existente foi mantida");
}

// The agent's folder also holds its credentials and the user's MCP servers
// with their tokens: made here for the extension, it is the user's alone.
TEST_F(RtkInvokeTest, TheAgentFolderMadeForTheExtensionIsTheUsersAlone) {
  // The mask is inherited by the process that Script starts. With 022 a folder made with the usual
  // 0777 would end as 0755, so 0700 can only come from an explicit mode. The destructor puts the
  // old mask back even when an ASSERT returns early.
  struct UmaskGuard {
    mode_t saved;
    ~UmaskGuard() { ::umask(saved); }
  } guard{::umask(022)};
  // A folder that was already there would keep its own mode and the check below would prove
  // nothing.
  ASSERT_FALSE(stdfs::exists(home() / ".vund"));
  Script script;
  ASSERT_TRUE(script.answer(script.call("configure_rtk_for_vund", id())).contains("ok"));
  // Each level is looked at, as the outer folders are created on the way to the innermost one and
  // could be left with the default mode.
  for (const stdfs::path& folder : {home() / ".vund", agent(), extensions()}) {
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(RtkInvokeTest, AFailedRunIsRestoredAndAnswersItsRedactedLastLine) {
  write_file(rtk_ts(), kMine);
  set_env("FAKE_RTK_INIT_EXIT", "3");
  // The last output line becomes the error: "token=abc123" turns into "[oculto]" as a whole, name
  // and value, and the rest is kept.
  set_env("FAKE_RTK_INIT_LAST", "erro ao gravar: token=abc123 recusado");
  Script script;
  EXPECT_EQ(error_of(script.answer(script.call("configure_rtk_for_vund", id()))), "erro ao gravar: [oculto] recusado");
  EXPECT_EQ(read_file(rtk_ts()), kMine);
  EXPECT_EQ(extension_entries(), 1u);
}

TEST_F(RtkInvokeTest, ARunThatLeavesNoRecognisableExtensionIsUndone) {
  // This text holds neither "rtk" nor "hook" or "rewrite", so the file is not recognised although
  // the run itself reports no failure. There was no original, so undoing it leaves the folder
  // without entries.
  set_env("FAKE_RTK_INIT_CONTENT", "// something else\n");
  Script script;
  EXPECT_EQ(error_of(script.answer(script.call("configure_rtk_for_vund", id()))),
            "o RTK terminou, mas a extensão Vund não foi confirmada");
  EXPECT_EQ(extension_entries(), 0u);
}

TEST_F(RtkInvokeTest, CancelStopsTheRunAndASecondConnectIsBusy) {
  write_file(rtk_ts(), kMine);
  // The run would last far longer than the test needs, so it is still going when the calls below
  // arrive and can end early only by the cancel.
  set_env("FAKE_RTK_INIT_SLEEP", "60");
  Script script;
  const int connect = script.call("configure_rtk_for_vund", id());
  // The second connect may be sent only once the first holds the integration. This event shows
  // that it has begun.
  ASSERT_TRUE(script.event("tarvo://rtk-progress",
                           [](const Json& p) { return p["message"] == "Instalando o hook do RTK para o Vund"; }));
  EXPECT_EQ(error_of(script.answer(script.call("configure_rtk_for_vund", id(kOtherId)))), kBusy);
  EXPECT_EQ(error_of(script.answer(script.call("disconnect_rtk_from_vund", id(kOtherId)))), kBusy);
  // The same id as the running connect, in capitals and without hyphens: ids are brought to one
  // form before they are compared.
  const Json cancelled = script.answer(script.call("cancel_rtk_install", id("6F1C3B2E2B1A4C5D9E8F0A1B2C3D4E5F")));
  EXPECT_EQ(cancelled["ok"], nullptr) << cancelled.dump();
  // The cancel has its own answer, and the connect still gets one too, with the original already
  // restored by then.
  EXPECT_EQ(error_of(script.answer(connect)), "A operação foi cancelada.");
  EXPECT_EQ(read_file(rtk_ts()), kMine);
  EXPECT_EQ(extension_entries(), 1u);
  // The marker is removed with the operation, so it cannot outlive the run it was meant for.
  EXPECT_FALSE(stdfs::exists(marker()));
}

// Another window (a process of its own) edits the same extension and
// records: while one connects, the other's connect and disconnect are
// refused at once, and it may go on once the first has ended.
TEST_F(RtkInvokeTest, AnOperationInAnotherProcessIsBusyUntilTheFirstEnds) {
  write_file(rtk_ts(), kMine);
  set_env("FAKE_RTK_INIT_SLEEP", "60");
  Script first;
  const int connect = first.call("configure_rtk_for_vund", id());
  // Waits for the file rather than an event: once rtk.ts has the new text, the first process is
  // surely in the middle of its change.
  ASSERT_TRUE(tarvo::testing::eventually([&] { return read_file(rtk_ts()) == kRtk; }));
  // Counts only for processes started from here on. The first keeps its sleep of 60, while the
  // connect that the second makes at the end can finish at once.
  set_env("FAKE_RTK_INIT_SLEEP", "0");
  Script second;
  for (const char* command : {"configure_rtk_for_vund", "disconnect_rtk_from_vund"}) {
    EXPECT_EQ(error_of(second.answer(second.call(command, id(kOtherId)))), kBusy) << command;
  }
  EXPECT_EQ(first.answer(first.call("cancel_rtk_install", id()))["ok"], nullptr);
  EXPECT_EQ(error_of(first.answer(connect)), "A operação foi cancelada.");
  EXPECT_EQ(read_file(rtk_ts()), kMine);
  EXPECT_EQ(extension_entries(), 1u);
  // Refused a moment ago, the same call now passes, so the hold on the integration ended with the
  // first operation and the second process kept no memory of it.
  EXPECT_TRUE(second.answer(second.call("configure_rtk_for_vund", id(kOtherId))).contains("ok"));
  EXPECT_EQ(read_file(rtk_ts()), kRtk);
}

// A helper that rtk leaves in its process group could rewrite rtk.ts after
// the restore: a cancel and the time limit end it with rtk.
TEST_F(RtkInvokeTest, ACancelOrTheLimitEndsWhatRtkStarted) {
  write_file(rtk_ts(), kMine);
  set_env("FAKE_RTK_INIT_SLEEP", "60");
  // The cancel round goes first because the time limit set for the other round stays set. Each
  // round has its own pid file, so the second cannot pick up the first one's helper.
  for (const bool by_cancel : {true, false}) {
    const stdfs::path helper_file = root() / (by_cancel ? "cancel.pid" : "limit.pid");
    set_env("FAKE_RTK_INIT_HELPER", helper_file.string());
    // Long enough for the helper to start and write its pid, yet far below the run's sleep, so the
    // limit is what ends it.
    if (!by_cancel) set_env("TARVO_TEST_RTK_SETUP_MS", "5000");
    Script script;
    const int connect = script.call("configure_rtk_for_vund", id());
    ASSERT_TRUE(tarvo::testing::eventually([&] { return stdfs::exists(helper_file); })) << by_cancel;
    const pid_t helper = std::stoi(read_file(helper_file));
    if (by_cancel) {
      EXPECT_EQ(script.answer(script.call("cancel_rtk_install", id()))["ok"], nullptr);
    }
    EXPECT_EQ(error_of(script.answer(connect)), by_cancel ? "A operação foi cancelada."
                                                          : "A operação excedeu o prazo e foi interrompida.");
    EXPECT_TRUE(tarvo::testing::gone_soon(helper)) << by_cancel;
    // Read after the helper is gone, so that anything it wrote behind the restore would show up
    // here.
    EXPECT_EQ(read_file(rtk_ts()), kMine);
  }
}

TEST_F(RtkInvokeTest, AnOldMarkerStopsNothingAndTheLimitDoes) {
  Script script;
  // With no operation running, the cancel still answers null and leaves its marker on disk.
  ASSERT_EQ(script.answer(script.call("cancel_optional_integration", {{"requestId", kRequestId}, {"kind", "rtk"}}))["ok"],
            nullptr);
  ASSERT_TRUE(stdfs::exists(marker()));
  // The same id as the marker, and still the connect succeeds: a marker older than the operation
  // does not count as a cancel and is cleared away.
  ASSERT_TRUE(script.answer(script.call("configure_rtk_for_vund", id())).contains("ok"));
  EXPECT_FALSE(stdfs::exists(marker()));
  // Needed before the limit is tried: a connect that finds the extension configured runs nothing,
  // and the limit would not be reached.
  ASSERT_TRUE(script.answer(script.call("disconnect_rtk_from_vund", id())).contains("ok"));

  set_env("FAKE_RTK_INIT_SLEEP", "60");
  set_env("TARVO_TEST_RTK_SETUP_MS", "400");
  Script limited;
  EXPECT_EQ(error_of(limited.answer(limited.call("configure_rtk_for_vund", id()))),
            "A operação excedeu o prazo e foi interrompida.");
  EXPECT_EQ(extension_entries(), 0u);
}

TEST_F(RtkInvokeTest, NamedProfilesAndAConfigFolderAreRefusedUntouched) {
  write_file(rtk_ts(), kMine);
  // Each variable is unset at the end of its round, so either one alone is shown to be enough for
  // the refusal.
  for (const auto& [name, value] : {std::pair{"VUND_PROFILE", "work"}, std::pair{"ZEVO_CONFIG_DIR", ""}}) {
    set_env(name, value);
    // A new process for each round, as the environment is handed over when it starts.
    Script script;
    for (const char* command : {"configure_rtk_for_vund", "disconnect_rtk_from_vund"}) {
      EXPECT_EQ(error_of(script.answer(script.call(command, id()))),
                "O RTK oficial configura o Vund no perfil padrão. Perfis nomeados e ZEVO_CONFIG_DIR precisam de "
                "configuração manual.")
          << name << " " << command;
    }
    // The status stays a normal answer here: it says that the setup is not supported and gives no
    // path, where the two commands return an error.
    const Json status = script.answer(script.call("get_rtk_status", Json::object()))["ok"];
    EXPECT_EQ(status["vundSupported"], false);
    EXPECT_EQ(status["vundExtensionPath"], nullptr);
    ::unsetenv(name);
  }
  EXPECT_EQ(read_file(rtk_ts()), kMine);
  EXPECT_EQ(extension_entries(), 1u);
}

TEST_F(RtkInvokeTest, WithoutRtkBothAreRefused) {
  path_without_fakes(root() / "nothing");
  Script script;
  for (const char* command : {"configure_rtk_for_vund", "disconnect_rtk_from_vund"}) {
    EXPECT_EQ(error_of(script.answer(script.call(command, id()))),
              "Instale o RTK ou reabra o Tarvo para atualizar o PATH.");
  }
  // rtk is still out of reach, yet the answer is about the id, so the id is checked before the
  // program is looked for.
  EXPECT_EQ(error_of(script.answer(script.call(("configure_rtk_for_vund"), id("nope")))),
            "Identificador de tarefa inválido.");
}

TEST_F(RtkInvokeTest, AJobThatThrowsLeavesNeitherTheKindNorTheMarker) {
  set_env("FAKE_RTK_INIT_SLEEP", "60");
  // Makes the job throw instead of ending normally, which skips its usual restore and leaves the
  // record for the last check.
  set_env("TARVO_TEST_INTEGRATION_FAULT", "rtk");
  Script script;
  const int connect = script.call("configure_rtk_for_vund", id());
  ASSERT_TRUE(script.event("tarvo://rtk-progress",
                           [](const Json& p) { return p["message"] == "Instalando o hook do RTK para o Vund"; }));
  // That text is also the application's own step before the child starts:
  // cancel only once the child has changed rtk.ts, as the record's conflict
  // below needs.
  ASSERT_TRUE(tarvo::testing::eventually([&] { return read_file(rtk_ts()) == kRtk; }));
  script.answer(script.call("cancel_rtk_install", id()));
  // Only the start is compared, since the text of the exception follows it.
  EXPECT_EQ(error_of(script.answer(connect)).rfind("não foi possível concluir a tarefa em segundo plano: ", 0), 0u);
  EXPECT_FALSE(stdfs::exists(marker()));
  // Not busy: the record the fault left ("preparing", rtk.ts since changed) is a conflict.
  EXPECT_EQ(error_of(script.answer(script.call("configure_rtk_for_vund", id(kOtherId)))),
            "o estado RTK foi alterado fora do Tarvo; nenhum arquivo foi sobrescrito");
}

}  // namespace
}  // namespace tarvo::optional_integrations
