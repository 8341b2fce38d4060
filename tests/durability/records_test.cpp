// The small records that other writers keep beside the catalog: quality
// approvals and the Builder's claims and receipts.
#include <gtest/gtest.h>

#include <fstream>

#include "builder/journal.h"
#include "durability/durability_env.h"
#include "quality/config.h"
#include "support/fs.h"
#include "support/json.h"

namespace tarvo::testing {
namespace {

// Checks that approvals, Builder claims and Builder receipts are reported as saved only once they
// are durable. One test makes folder syncs fail and compares the error text and what stays on
// disk; the other lets each write succeed, then rebuilds the folder as a power cut would leave it
// and parses the record found there. Both go through the same fixed batch, which has to be claimed
// before its receipt is written.
class RecordsDurability : public DurabilityTest {
 protected:
  builder::BatchRef batch() const { return {data_dir() / "parallel-host", "b-1", "goal-1", 42}; }

  std::vector<quality::QualityCheck> offered() {
    write_file(project_dir() / "package.json", R"({"scripts": {"lint": "eslint .", "test": "vitest"}})");
    return quality::available(project_dir()).value();
  }

  // A missing file yields text that is not JSON, so parsing it falls back to a null Json instead
  // of passing for a saved record.
  static std::string in(const stdfs::path& file) {
    if (!stdfs::exists(file)) return "<missing>";
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  }
};

TEST_F(RecordsDurability, QualityApprovalsAndBuilderRecordsWhoseSyncFailsAreErrors) {
  const auto checks = offered();
  fail_syncs((data_dir() / "quality").string(), SyncKind::folder);
  auto approved = quality::set_in(data_dir(), project_dir(), true, checks);
  ASSERT_FALSE(approved);
  // The bare system text for EIO, which is 5 on Linux; the Builder's errors below put their own
  // prefix before it.
  EXPECT_EQ(approved.error(), "Input/output error (os error 5)");

  stdfs::create_directories(batch().folder);
  fail_syncs(batch().folder.string(), SyncKind::folder);
  auto claimed = builder::begin_batch_journal(batch());
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), "não foi possível registrar o início do Builder: Input/output error (os error 5)");
  EXPECT_FALSE(stdfs::exists(batch().claim_path()));  // taken back: a later request may claim it
  stop_failing_syncs();
  // Getting `claimed` for the same batch shows that the failed attempt left nothing behind that
  // blocks a retry.
  EXPECT_EQ(builder::begin_batch_journal(batch()).value().kind, builder::StartKind::claimed);

  // A receipt stays once in place (one taken back could let the batch run
  // again), and the failure says so.
  fail_syncs(batch().folder.string(), SyncKind::folder);
  EXPECT_EQ(builder::write_batch_result(batch(), "complete", Json{{"ok", true}}).error(),
            "não foi possível finalizar o journal do Builder: " + std::string(fs::kInPlaceNotDurable) +
                ": Input/output error (os error 5)");
  EXPECT_TRUE(stdfs::exists(batch().receipt_path()));
}

TEST_F(RecordsDurability, AnsweredApprovalsClaimsAndReceiptsSurviveAPowerCut) {
  const auto checks = offered();
  stdfs::create_directories(batch().folder);  // made by the runtime folder's set-up
  auto& journal = power_cut_journal(data_dir());
  ASSERT_TRUE(quality::set_in(data_dir(), project_dir(), true, checks));
  // The restored copy has another root, so the path is kept relative to the data folder and joined
  // to that root.
  const auto relative = stdfs::relative(quality::config_path(data_dir(), project_dir()), data_dir());
  // The mark is taken right after the answer, so the restored copy cannot benefit from any later
  // sync.
  const Json approved = json::parse_json(in(journal.restore(journal.mark(), cut()) / relative)).value_or(Json());
  EXPECT_EQ(approved, quality::kSavedConfig.encode({true, checks}));

  ASSERT_EQ(builder::begin_batch_journal(batch()).value().kind, builder::StartKind::claimed);
  const Json claim = json::parse_json(in(journal.restore(journal.mark(), cut()) / "parallel-host" / "b-1.started.json"))
                         .value_or(Json());
  EXPECT_EQ(claim.value("status", ""), "running");

  ASSERT_TRUE(builder::write_batch_result(batch(), "complete", Json{{"ok", true}}));
  const Json receipt = json::parse_json(in(journal.restore(journal.mark(), cut()) / "parallel-host" / "b-1.result.json"))
                           .value_or(Json());
  EXPECT_EQ(receipt.value("result", Json()), (Json{{"ok", true}}));
}

}  // namespace
}  // namespace tarvo::testing
