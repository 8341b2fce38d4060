/*
 * Checks the JSON record kept beside rtk.ts on three levels: the strict parsing of its text, the
 * ownership flags worked out from record, backup and live file together, and the restore that uses
 * up all three. The tests lay these files out by hand and hash two fixed texts, one for the user's
 * original and one for the managed extension, so that a hash can be made to match or not. In the
 * cases here at most one of the four flags is true. A restore goes ahead only when backup and live
 * file agree with the record, and a refusal leaves the record as it was.
 */
#include "optional_integrations/rtk_state.h"
#include "integrations_env.h"
#include "optional_integrations/rtk_status.h"
#include "optional_integrations/state_files.h"

namespace tarvo::optional_integrations {
namespace {

const std::string kOriginal = "// my own rtk.ts\nexport default {};\n";
// Holds "rtk" and "hook", so it also counts as configured, while kOriginal names rtk but neither a
// hook nor a rewrite.
const std::string kManaged = "// RTK hook for Vund: rewrite commands\n";

TEST(RtkStateReader, AcceptsOnlyStrictVersionOneRecords) {
  // Unknown keys such as "extra" are let through, and null in an optional field reads as absent.
  // The parser does not check the form of a hash: "a" is accepted, and a wrong one shows only when
  // files are compared.
  const char* full =
      R"({"version":1,"status":"managed","originalPresent":true,"originalSha256":"a","managedSha256":"b",)"
      R"("partialPresent":null,"partialSha256":null,"extra":[1]})";
  auto state = parse_rtk_vund_state(full);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->original_sha256, "a");
  EXPECT_EQ(state->managed_sha256, "b");
  EXPECT_EQ(state->partial_present, std::nullopt);
  // The three keys that a record cannot do without; the rest may be missing.
  EXPECT_TRUE(parse_rtk_vund_state(R"({"version":1,"status":"partial","originalPresent":false})"));
  // Each entry breaks one rule: exact version and status, no repeated key, no missing key, no
  // value of another type, nothing after the object. 257 is there because it would become 1 if cut
  // to eight bits, and 1.0 because it equals 1 without being an integer.
  for (const char* refused : {
           R"({"version":2,"status":"managed","originalPresent":true})",
           R"({"version":1,"status":"managed ","originalPresent":true})",
           R"({"version":1,"status":"Managed","originalPresent":true})",
           R"({"version":1,"version":1,"status":"managed","originalPresent":true})",
           R"({"version":1,"status":"managed"})",
           R"({"version":"1","status":"managed","originalPresent":true})",
           R"({"version":1.0,"status":"managed","originalPresent":true})",
           R"({"version":257,"status":"managed","originalPresent":true})",
           R"({"version":1,"status":"managed","originalPresent":1})",
           R"({"version":1,"status":"managed","originalPresent":true,"partialPresent":"yes"})",
           R"({"version":1,"status":"managed","originalPresent":true,"managedSha256":5})",
           R"({"version":1,"status":"managed","originalPresent":true} x)",
           R"([1])",
           "",
       }) {
    EXPECT_FALSE(parse_rtk_vund_state(refused)) << refused;
  }
}

class RtkStateTest : public IntegrationsTest {
 protected:
  // Fills in the original's hash only when there is an original. The managed hash stays empty, so
  // a test for a managed record has to add it.
  RtkVundState record(std::string status, bool original) {
    RtkVundState state;
    state.status = std::move(status);
    state.original_present = original;
    if (original) state.original_sha256 = sha256_hex(kOriginal);
    return state;
  }
  void backup_original() { write_file(paths().backup, kOriginal); }
  RtkStatePaths paths() const { return rtk_vund_state_paths(rtk_ts()); }
  // Reads the disk again on each call, so a test can change one file and ask once more.
  RtkStatus flags() {
    RtkStatus status;
    read_rtk_ownership(rtk_ts(), status);
    return status;
  }
  // managed, pending, partial, conflict
  std::array<bool, 4> ownership() {
    const auto s = flags();
    return {s.vund_managed_by_tarvo, s.vund_setup_pending, s.vund_partial_recovery, s.vund_state_conflict};
  }
};

TEST_F(RtkStateTest, WritesTheSevenKeysPrettyWithoutAFinalLineEnd) {
  // The write does not create the folder, as the last check of this test shows, so it has to exist
  // first.
  stdfs::create_directories(extensions());
  auto state = record("preparing", true);
  ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), state));
  // The whole text is compared: the order of the keys, two spaces of indent, null for the empty
  // fields and no line end after the brace.
  EXPECT_EQ(read_file(paths().state),
            "{\n  \"version\": 1,\n  \"status\": \"preparing\",\n  \"originalPresent\": true,\n"
            "  \"originalSha256\": \"" +
                sha256_hex(kOriginal) +
                "\",\n  \"managedSha256\": null,\n  \"partialPresent\": null,\n"
                "  \"partialSha256\": null\n}");
  // The second write goes over an existing record, so replacing is covered as well as creating.
  state.status = "managed";
  ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), state));
  EXPECT_EQ(read_rtk_vund_state(rtk_ts())->status, "managed");
  size_t entries = 0;
  for (const auto& entry : stdfs::directory_iterator(extensions())) entries += entry.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1u);  // no temporary file left
  // Only the start of the message is compared, because the system's own reason follows the colon.
  EXPECT_EQ(write_rtk_vund_state(root() / "missing" / "rtk.ts", state)
                .error()
                .rfind("não foi possível gravar o estado RTK: ", 0),
            0u);
}

TEST_F(RtkStateTest, TheFlagsOfEachRecordState) {
  stdfs::create_directories(extensions());
  // With neither record nor backup there is nothing to claim, and no flag is set.
  EXPECT_EQ(ownership(), (std::array{false, false, false, false}));

  // Managed: backup and managed snapshot agree.
  backup_original();
  write_file(rtk_ts(), kManaged);
  auto managed = record("managed", true);
  managed.managed_sha256 = sha256_hex(kManaged);
  ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), managed));
  EXPECT_EQ(ownership(), (std::array{true, false, false, false}));
  EXPECT_TRUE(flags().vund_configured);
  // One added line changes the hash, so the file no longer counts as Tarvo's and becomes a
  // conflict rather than merely unmanaged.
  write_file(rtk_ts(), kManaged + "// edited by hand\n");
  EXPECT_EQ(ownership(), (std::array{false, false, false, true}));
  // create_symlink fails when the name is taken, so the edited file has to go first.
  stdfs::remove(rtk_ts());
  write_file(root() / "same", kManaged);
  stdfs::create_symlink(root() / "same", rtk_ts());  // identical bytes behind a link: not readable
  EXPECT_EQ(ownership(), (std::array{false, false, false, true}));
  stdfs::remove(rtk_ts());

  // Preparing: backup and rtk.ts both still the original.
  write_file(rtk_ts(), kOriginal);
  // Nothing has been changed yet in this state, so the live file is compared with the original and
  // not with a managed hash.
  ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), record("preparing", true)));
  EXPECT_EQ(ownership(), (std::array{false, true, false, false}));

  // Partial: needs partialPresent; then the live file must match it.
  auto partial = record("partial", true);
  // The record says "partial" but not whether rtk.ts was there at that moment. Without that there
  // is nothing to compare with, and the result is a conflict.
  ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), partial));
  EXPECT_EQ(ownership(), (std::array{false, false, false, true}));
  partial.partial_present = true;
  // The live file still holds kOriginal, so this hash matches it and the partial state is
  // accepted.
  partial.partial_sha256 = sha256_hex(kOriginal);
  ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), partial));
  EXPECT_EQ(ownership(), (std::array{false, false, true, false}));

  // A backup while the record says there was no original.
  auto fresh = record("preparing", false);
  ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), fresh));
  EXPECT_EQ(ownership(), (std::array{false, false, false, true}));
  stdfs::remove(paths().backup);
  stdfs::remove(rtk_ts());
  EXPECT_EQ(ownership(), (std::array{false, true, false, false}));

  // An unreadable record, or a backup without one.
  write_file(paths().state, R"({"version":2,"status":"managed","originalPresent":false})");
  EXPECT_EQ(ownership(), (std::array{false, false, false, true}));
  stdfs::remove(paths().state);
  // The record was all that explained the backup, so a backup alone is a conflict, not an empty
  // state.
  backup_original();
  EXPECT_EQ(ownership(), (std::array{false, false, false, true}));
}

TEST_F(RtkStateTest, ConfiguredMeansRtkAndAHookOrRewrite) {
  // "rtk" must be there along with one of the other two words, and case does not matter. "rtk
  // only" and "hook rewrite" each have just one half.
  const std::pair<std::string, bool> cases[] = {
      {"RTK REWRITE", true}, {"rtk hook", true}, {"rtk only", false}, {"hook rewrite", false}, {"", false}};
  for (const auto& [content, configured] : cases) {
    write_file(rtk_ts(), content);
    EXPECT_EQ(is_rtk_vund_extension(rtk_ts()), configured) << content;
  }
}

TEST_F(RtkStateTest, RestorePutsTheOriginalBackAndCleansUp) {
  stdfs::create_directories(extensions());
  backup_original();
  write_file(rtk_ts(), kManaged);
  ::chmod(rtk_ts().c_str(), 0640);
  auto managed = record("managed", true);
  managed.managed_sha256 = sha256_hex(kManaged);
  ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), managed));
  // The record is passed in, not only read from disk, so it must be the same one that was written
  // above.
  ASSERT_TRUE(restore_rtk_vund_state(rtk_ts(), managed));
  EXPECT_EQ(read_file(rtk_ts()), kOriginal);
  // 0640 was set on the managed file, not on the backup: the restore brings back the original
  // bytes but keeps the mode of the file it replaces.
  EXPECT_EQ(stdfs::status(rtk_ts()).permissions() & stdfs::perms::all, static_cast<stdfs::perms>(0640));
  // Backup and record go together. Either one left alone would be read as a conflict or as an
  // operation still open.
  EXPECT_FALSE(stdfs::exists(paths().backup));
  EXPECT_FALSE(stdfs::exists(paths().state));

  // No original: the extension goes.
  write_file(rtk_ts(), kManaged);
  // originalPresent is false, so the restore removes rtk.ts instead of writing anything back.
  auto created = record("managed", false);
  created.managed_sha256 = sha256_hex(kManaged);
  ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), created));
  ASSERT_TRUE(restore_rtk_vund_state(rtk_ts(), created));
  EXPECT_FALSE(stdfs::exists(rtk_ts()));
  EXPECT_FALSE(stdfs::exists(paths().state));
}

TEST_F(RtkStateTest, RestoreRefusesWhatChangedAndTouchesNothing) {
  stdfs::create_directories(extensions());
  auto managed = record("managed", true);
  managed.managed_sha256 = sha256_hex(kManaged);
  // arrange lays out the files, state is both written to disk and passed to the restore, and error
  // is the full text expected.
  struct Case {
    std::function<void()> arrange;
    RtkVundState state;
    const char* error;
  };
  // Backup and live file just as a managed record expects them, so the case that uses it is
  // refused for its record alone.
  auto plain = [&] {
    backup_original();
    write_file(rtk_ts(), kManaged);
  };
  const Case cases[] = {
      {[&] {
         backup_original();
         write_file(root() / "same", kManaged);
         // The bytes behind the link are the managed ones, so a check of the hash alone would
         // pass. The refusal is for the link itself.
         stdfs::create_symlink(root() / "same", rtk_ts());
       },
       managed,
       "a extensão RTK foi substituída por um link ou arquivo especial; preservei os arquivos para recuperação manual"},
      {[&] { write_file(rtk_ts(), kManaged); }, managed, "o backup original da extensão RTK não está disponível"},
      {[&] {
         // The backup is there but its hash is not that of kOriginal. Putting it back would give
         // the user a file that was never theirs.
         write_file(paths().backup, "other");
         write_file(rtk_ts(), kManaged);
       },
       managed, "o checksum do backup original da extensão RTK não confere"},
      {plain, record("managed", false),
       "foi encontrado um backup RTK inesperado; preservei os arquivos para revisão manual"},
      {[&] {
         backup_original();
         // The backup is good here; it is the live file that no longer matches, and a restore
         // would throw away that later change.
         write_file(rtk_ts(), "changed");
       },
       managed,
       "a extensão RTK mudou depois do último snapshot; preservei a configuração e os arquivos de recuperação"},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty folder, as a link or backup of the one before would change
    // which check refuses.
    stdfs::remove_all(extensions());
    stdfs::create_directories(extensions());
    c.arrange();
    ASSERT_TRUE(write_rtk_vund_state(rtk_ts(), c.state));
    const std::string before_state = read_file(paths().state);
    const auto refused = restore_rtk_vund_state(rtk_ts(), c.state);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_EQ(read_file(paths().state), before_state);
    // symlink_status looks at the name itself, so in the first case it is the link that has to be
    // there still, not its target.
    EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(rtk_ts())));
  }
}

}  // namespace
}  // namespace tarvo::optional_integrations
