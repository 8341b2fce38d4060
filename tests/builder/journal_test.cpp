// The batch journal: identity, claim, receipt, liveness and inspection, on
// files in a temporary folder with a clock the tests move.
#include "builder/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "builder/identity.h"
#include "builder/progress.h"
#include "support/fs.h"
#include "testlib/test_env.h"

namespace tarvo::builder {
namespace {

namespace stdfs = std::filesystem;

// Each test gets one batch, goal g1 requested at 1000, with a folder of its own under root(). The
// paths of the claim, the log and the receipt are all taken from batch_, so a test that writes a
// file by hand puts it exactly where the journal looks.
class JournalTest : public testing::TempEnvTest {
 protected:
  // The base class sets up first because the batch folder is built from root(). The id comes from
  // the same goal and time that stand in the other fields; a batch with mismatched fields would
  // not be the one its files describe. The folder is made here because several tests write into it
  // before any journal call.
  void SetUp() override {
    TempEnvTest::SetUp();
    batch_ = BatchRef{root() / "parallel-host", run_identity("g1", 1000).value(), "g1", 1000};
    stdfs::create_directories(batch_.folder);
  }
  // A claim whose goal, time and schema agree with batch_, so only the pid and start time vary.
  // Writing this text to the claim path leaves a plausible claim that no process holds.
  std::string claim_text(uint64_t pid, int64_t started_at) const {
    return Json{{"goalId", "g1"}, {"pid", pid}, {"requestedAt", 1000}, {"schema", 1},
                {"startedAt", started_at}, {"status", "running"}}.dump();
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  // Tests compare the whole list, and a temporary file left behind fails them too.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(batch_.folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  BatchRef batch_;
  ManualClock clock_{1'700'000'000'000};
};

TEST(BatchIdentity, FollowsTheIdRuleAndHashesGoalAndTime) {
  EXPECT_EQ(run_identity("g1", 5).value(), run_identity("g1", 5).value());
  // Times 1 and 10 share a leading digit, yet must give different identities.
  EXPECT_NE(run_identity("g1", 1).value(), run_identity("g1", 10).value());
  // A SHA-256 digest written in hexadecimal is 64 characters long.
  EXPECT_EQ(run_identity("g1", 5).value().size(), 64u);
  // sha256("a:1")
  EXPECT_EQ(run_identity("a", 1).value(), "2b2c40a6706d9e5f320d553628313833e3668d8b0c8f5b0a25a2ca7d926df6d4");
  // 64 characters is the longest goal id accepted; the first entry of the list below is one
  // longer. The others break the rule by a leading hyphen, a space, being empty, a leading
  // underscore and a letter outside ASCII.
  EXPECT_TRUE(run_identity(std::string(64, 'g'), 1));
  for (const std::string& bad : {std::string(65, 'g'), std::string("-g"), std::string("g 1"), std::string(""),
                                std::string("_g"), std::string("gé")}) {
    EXPECT_EQ(run_identity(bad, 1).error(), kInvalidIdentity) << bad;
  }
  // The goal id is valid here, so the refusal comes from the zero request time alone.
  EXPECT_EQ(run_identity("g1", 0).error(), kInvalidIdentity);
}

// A claim is live exactly while its claimant holds it: another window
// that claimed the batch and runs on for hours keeps it running, one that
// was killed leaves it uncertain at once, and a pid in the claim that now
// names some other process holds nothing.
TEST_F(JournalTest, AClaimIsLiveWhileItsClaimantHoldsIt) {
  // What stands behind the claim when this process asks for the batch: a child still holding it, a
  // child already dead, or a file written by hand.
  enum class Holder { runs_on, killed, none };
  const struct {
    const char* what;
    Holder holder;
    std::chrono::hours later;
    bool live;
  } cases[] = {
      {"its claimant runs on, past three hours", Holder::runs_on, std::chrono::hours(4), true},
      {"its claimant runs on, just begun", Holder::runs_on, std::chrono::hours(0), true},
      {"its claimant was killed", Holder::killed, std::chrono::hours(0), false},
      {"its pid names another process now", Holder::none, std::chrono::hours(0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The claim of the previous case would otherwise be met first, and the child could not answer
    // claimed.
    stdfs::remove(batch_.claim_path());
    ManualClock clock{1'700'000'000'000};
    pid_t claimant = -1;
    if (c.holder == Holder::none) {
      // The pid is this test's own, so a check that merely asked whether the process exists would
      // call the claim live. It must come out uncertain because nobody holds it.
      write_file(batch_.claim_path(), claim_text(static_cast<uint64_t>(::getpid()), 1'700'000'000'000));
    } else {
      int ready[2];
      // The child sends one byte once its claim attempt is over. Without that signal the parent
      // could ask first and take the claim itself.
      ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
      claimant = ::fork();
      if (claimant == 0) {
        // The result stays in scope while the child sleeps in pause(), which keeps the claim held
        // until the child is killed. Leaving through _exit keeps the child from running on into
        // the rest of the test.
        const auto start = begin_batch_journal(batch_, clock);
        const char kind = start && start->kind == StartKind::claimed ? 'c' : 'x';
        (void)!::write(ready[1], &kind, 1);
        ::pause();
        ::_exit(0);
      }
      ::close(ready[1]);
      // The parent has closed its own write end by now, so if the child dies before writing, read
      // returns 0 and the check fails instead of hanging.
      char kind = 0;
      EXPECT_EQ(::read(ready[0], &kind, 1), 1);
      ::close(ready[0]);
      EXPECT_EQ(kind, 'c');
      if (c.holder == Holder::killed) {
        ::kill(claimant, SIGKILL);
        // kill only sends the signal. Waiting for the child makes sure it has ended, and its hold
        // with it, before the batch is asked for again.
        ASSERT_EQ(::waitpid(claimant, nullptr, 0), claimant);
      }
    }
    // Four hours on, a held claim must still be in progress: age alone does not make it stale.
    clock.advance(c.later);
    const auto begun = begin_batch_journal(batch_, clock);
    ASSERT_TRUE(begun) << begun.error();
    EXPECT_EQ(begun->kind, c.live ? StartKind::in_progress : StartKind::uncertain);
    // Inspection must reach the same verdict as the attempt to begin, from the same claim file.
    EXPECT_EQ(inspect_batch_journal(batch_).value().status, c.live ? "running" : "uncertain");
    // This child sleeps until a signal arrives, so it is ended and reaped here before the next
    // case.
    if (c.holder == Holder::runs_on) {
      ::kill(claimant, SIGKILL);
      ASSERT_EQ(::waitpid(claimant, nullptr, 0), claimant);
    }
  }
}

TEST_F(JournalTest, ClaimsOnceThenAnswersInProgressAndAfterTheReceiptTheResult) {
  auto first = begin_batch_journal(batch_, clock_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->kind, StartKind::claimed);
  const Json claim = json::parse_json(read_file(batch_.claim_path())).value();
  // Dumping the parsed claim with sorted keys must give back the same bytes, which fixes the
  // stored form and not just its values.
  EXPECT_EQ(read_file(batch_.claim_path()), json::dump_sorted(claim));
  EXPECT_EQ(claim["pid"], static_cast<uint64_t>(::getpid()));
  EXPECT_EQ(claim["startedAt"], 1'700'000'000'000ULL);

  // The same process asks again while first still holds the claim, and even then it is not granted
  // twice.
  EXPECT_EQ(begin_batch_journal(batch_, clock_)->kind, StartKind::in_progress);
  first->claim.reset();  // its claimant lets go without a receipt
  auto stale = begin_batch_journal(batch_, clock_);
  EXPECT_EQ(stale->kind, StartKind::uncertain);
  EXPECT_EQ(stale->message, kStaleClaim);

  const Json result{{"ok", true}, {"stage", "done"}};
  // A receipt can still be written after the claim went stale, and from then on it decides the
  // answer: the old claim file is still in the folder, yet begin returns the stored result.
  ASSERT_TRUE(write_batch_result(batch_, "complete", result, clock_));
  auto answered = begin_batch_journal(batch_, clock_);
  EXPECT_EQ(answered->kind, StartKind::existing_receipt);
  EXPECT_EQ(answered->result, result);
  EXPECT_EQ(kBuilderBatchState.encode(inspect_batch_journal(batch_).value()),
            (Json{{"status", "complete"}, {"result", result}}));
}

TEST_F(JournalTest, AnEmptyClaimIsAnInterruptedStartAndAForeignOneUncertain) {
  write_file(batch_.claim_path(), "");
  EXPECT_EQ(begin_batch_journal(batch_, clock_).error(), kInterruptedStart);
  EXPECT_EQ(inspect_batch_journal(batch_).error(), kInterruptedStart);
  // The schema and the time match; only the goal differs. Begin reports this as an uncertain
  // outcome with a message, while inspection returns the same text as an error.
  write_file(batch_.claim_path(), Json{{"schema", 1}, {"goalId", "other"}, {"requestedAt", 1000}}.dump());
  auto foreign = begin_batch_journal(batch_, clock_);
  EXPECT_EQ(foreign->kind, StartKind::uncertain);
  EXPECT_EQ(foreign->message, kForeignClaim);
  EXPECT_EQ(inspect_batch_journal(batch_).error(), kForeignClaim);
}

TEST_F(JournalTest, InspectionOfANotLiveClaimIsUncertainAndWritesNothing) {
  // The state is compared in its encoded form, so a field that should be absent, such as a result
  // on a missing batch, also fails the check.
  const auto inspected = [&] { return kBuilderBatchState.encode(inspect_batch_journal(batch_).value()); };
  EXPECT_EQ(inspected(), Json({{"status", "missing"}}));
  auto claimed = begin_batch_journal(batch_, clock_);
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_EQ(inspected(), Json({{"status", "running"}}));
  claimed->claim.reset();
  const Json state = inspected();
  EXPECT_EQ(state["status"], "uncertain");
  EXPECT_EQ(state["result"], journal_protocol_result("uncertain", kStaleClaim, {}));
  // The claim is still the only file: finding it uncertain did not store a receipt for that
  // verdict.
  EXPECT_EQ(folder_names(), std::vector<std::string>{batch_.batch_id + ".started.json"});
}

TEST_F(JournalTest, ReceiptsAreCheckedInOrder) {
  // Overwrites the given keys in a copy of the document, so each case departs from the sound
  // receipt in one field.
  const auto receipt = [](Json doc, Json change = Json::object()) {
    doc.update(change);
    return doc.dump();
  };
  const Json good{{"schema", 1}, {"goalId", "g1"}, {"requestedAt", 1000}, {"status", "uncertain"}, {"result", Json::object()}};
  const std::string mismatch = "O recibo local não corresponde a esta rodada do Builder; nenhuma execução foi repetida.";
  const struct {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {receipt(good), ""},
      {"{", "O recibo local do Builder está corrompido; verifique o projeto antes de retomar."},
      {receipt(good, {{"schema", 2}}), mismatch},
      {receipt(good, {{"requestedAt", 1001}}), mismatch},
      {receipt(good, {{"status", "running"}}), mismatch},
      {receipt(good, Json{{"result", Json::array()}}), "O recibo local do Builder não contém um resultado válido."},
      {receipt(good, {{"status", 3}}), "O recibo local do Builder não contém um status válido."},
  };
  for (const auto& c : cases) {
    write_file(batch_.receipt_path(), c.text);
    auto read = journal_receipt(batch_);
    if (c.error.empty()) {
      // The outer value says the read succeeded, the inner one that a receipt was found.
      ASSERT_TRUE(read && *read) << c.text;
      EXPECT_EQ((*read)->status, "uncertain");
    } else {
      EXPECT_EQ(read.error(), c.error) << c.text;
      // Begin passes on the error of a bad receipt instead of starting the batch anew.
      EXPECT_EQ(begin_batch_journal(batch_, clock_).error(), c.error);
    }
  }
}

TEST_F(JournalTest, AReceiptOrClaimThatIsNoSmallRegularFileIsAnErrorNeverReadWhole) {
  const Json good{
      {"schema", 1}, {"goalId", "g1"}, {"requestedAt", 1000}, {"status", "uncertain"}, {"result", Json::object()}};
  Json padded = good;
  padded["result"]["padding"] = std::string(9u << 20, 'x');  // valid, but past any real receipt
  write_file(root() / "huge.json", padded.dump());
  // The first 20 characters end inside the object. The file is small and regular, so it is read
  // and then fails to parse, which is why it alone gets the corrupt text.
  const std::string cut = good.dump().substr(0, 20);
  const std::string corrupt = "O recibo local do Builder está corrompido; verifique o projeto antes de retomar.";
  const std::string unreadable = "não foi possível ler o recibo local do Builder: ";
  const struct {
    const char* name;
    std::function<void(const stdfs::path&)> make;
    std::string error;  // the whole text, or its start when it ends with ": "
  } cases[] = {
      {"cut", [&](const stdfs::path& p) { write_file(p, cut); }, corrupt},
      {"fifo", [](const stdfs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, unreadable},
      {"link to a device", [](const stdfs::path& p) { stdfs::create_symlink("/dev/zero", p); }, unreadable},
      {"huge", [&](const stdfs::path& p) { write_file(p, padded.dump()); }, unreadable},
      {"link to a huge file", [&](const stdfs::path& p) { stdfs::create_symlink(root() / "huge.json", p); },
       unreadable},
      // The journal never writes a link: one at the name is no receipt, and
      // one that leads nowhere is not the absence of one either.
      {"dangling link", [&](const stdfs::path& p) { stdfs::create_symlink(root() / "nowhere.json", p); }, unreadable},
      {"link to a sound receipt", [&](const stdfs::path& p) {
         write_file(root() / "sound.json", good.dump());
         stdfs::create_symlink(root() / "sound.json", p);
       },
       unreadable},
  };
  // The unreadable texts go on with a reason after the colon, so only their start is compared; a
  // text with no such ending must match in full.
  const auto matches = [](const std::string& got, const std::string& want) {
    return want.ends_with(": ") ? got.starts_with(want) : got == want;
  };
  for (const auto& c : cases) {
    // Removing a link takes away the link and not its target, so huge.json stays in place for the
    // case that links to it.
    stdfs::remove(batch_.receipt_path());
    c.make(batch_.receipt_path());
    auto read = journal_receipt(batch_);
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_TRUE(matches(read.error(), c.error)) << c.name << ": " << read.error();
    auto begun = begin_batch_journal(batch_, clock_);
    ASSERT_FALSE(begun.has_value()) << c.name;
    EXPECT_TRUE(matches(begun.error(), c.error)) << c.name << ": " << begun.error();
    EXPECT_FALSE(stdfs::exists(batch_.claim_path())) << c.name;  // nothing ran
  }
  // The last bad receipt has to go, or its error would be returned before the claim is looked at.
  stdfs::remove(batch_.receipt_path());

  // A live claim of this identity, padded past any real one, is not read.
  Json claim = json::parse_json(claim_text(static_cast<uint64_t>(::getpid()), 1'700'000'000'000)).value();
  // The padding is 102,400 characters. The identity is right and the text is valid JSON, so size
  // is the only ground for refusing it.
  claim["padding"] = std::string(100u << 10, 'x');
  write_file(batch_.claim_path(), claim.dump());
  EXPECT_TRUE(begin_batch_journal(batch_, clock_).error().starts_with("não foi possível ler o journal do Builder: "));
  EXPECT_TRUE(
      inspect_batch_journal(batch_).error().starts_with("não foi possível consultar o journal do Builder: "));
  stdfs::remove(batch_.claim_path());
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here; both
  // calls must return an error instead.
  ASSERT_EQ(::mkfifo(batch_.claim_path().c_str(), 0600), 0);
  EXPECT_TRUE(begin_batch_journal(batch_, clock_).error().starts_with("não foi possível ler o journal do Builder: "));
  EXPECT_TRUE(
      inspect_batch_journal(batch_).error().starts_with("não foi possível consultar o journal do Builder: "));
  // A claim's name taken by a link that leads nowhere is no missing claim.
  stdfs::remove(batch_.claim_path());
  stdfs::create_symlink(root() / "nowhere.json", batch_.claim_path());
  EXPECT_TRUE(begin_batch_journal(batch_, clock_).error().starts_with("não foi possível ler o journal do Builder: "));
  EXPECT_TRUE(
      inspect_batch_journal(batch_).error().starts_with("não foi possível consultar o journal do Builder: "));
}

TEST_F(JournalTest, AReceiptIsNeverReplaced) {
  ASSERT_TRUE(write_batch_result(batch_, "complete", Json{{"n", 1}}, clock_));
  // The second write differs in status and in content, so the checks below can tell which one was
  // kept.
  EXPECT_EQ(write_batch_result(batch_, "uncertain", Json{{"n", 2}}, clock_).error(), kReceiptExists);
  EXPECT_EQ(journal_receipt(batch_).value()->result, Json({{"n", 1}}));
  EXPECT_EQ(folder_names(), std::vector<std::string>{batch_.batch_id + ".result.json"});
  const std::string stored = read_file(batch_.receipt_path());
  // The stored text has its keys sorted and takes finishedAt from the clock passed in, so it can
  // be compared byte for byte.
  EXPECT_EQ(stored, R"({"finishedAt":1700000000000,"goalId":"g1","requestedAt":1000,"result":{"n":1},"schema":1,"status":"complete"})");
}

TEST_F(JournalTest, TwoConcurrentWritersLeaveOneReceiptAndNoTemporary) {
  for (int round = 0; round < 20; ++round) {
    BatchRef batch = batch_;
    // Each round has its own time, 2000 to 2019, and an id derived from it, so both threads race
    // for a receipt name not used before.
    batch.requested_at = 2000 + static_cast<uint64_t>(round);
    batch.batch_id = run_identity("g1", batch.requested_at).value();
    Status a, b;
    std::thread one([&] { a = write_batch_result(batch, "complete", Json{{"w", 1}}); });
    std::thread two([&] { b = write_batch_result(batch, "complete", Json{{"w", 2}}); });
    one.join();
    two.join();
    // Exactly one of the two may succeed; the next line then picks the loser and checks why it
    // failed.
    EXPECT_NE(a.has_value(), b.has_value());
    EXPECT_EQ((a ? b : a).error(), kReceiptExists);
  }
  for (const auto& name : folder_names()) EXPECT_TRUE(name.ends_with(".result.json")) << name;
  // Twenty rounds leave twenty files, one receipt each.
  EXPECT_EQ(folder_names().size(), 20u);
}

// The claim, the receipt and the progress log record the user's work:
// theirs alone, whatever the umask.
TEST_F(JournalTest, TheBatchRecordsAreReadableByTheirOwnerAlone) {
  // Sets a known mask and puts the old one back in the destructor, even when a failed ASSERT
  // returns early. Under 022 a file created with mode 0666 would end up 0644 and fail the check
  // below.
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  auto started = begin_batch_journal(batch_, clock_);
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(started->kind, StartKind::claimed);
  append_progress_log(batch_.log_path(), Json{{"goalId", "g1"}, {"requestedAt", 1000}});
  ASSERT_TRUE(write_batch_result(batch_, "complete", Json{{"n", 1}}, clock_));
  for (const auto& file : {batch_.claim_path(), batch_.log_path(), batch_.receipt_path()}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison along with the
    // permissions.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
  }
}

TEST(ProtocolResult, ListsTheFirstSixTaskIds) {
  const std::vector<std::string> ids{"a", "b", "c", "d", "e", "f", "g", "h"};
  const Json result = journal_protocol_result("in-progress", "m", ids);
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["stage"], "in-progress");
  ASSERT_EQ(result["failed"].size(), 6u);
  // Of the eight ids, index 5 is f, the last one kept; g and h are dropped. Each entry carries the
  // message as its reason.
  EXPECT_EQ(result["failed"][5], Json({{"taskId", "f"}, {"reason", "m"}}));
  // The lists with nothing to report are present as empty arrays, not left out.
  for (const char* key : {"workers", "merged", "conflicted", "noop"}) EXPECT_EQ(result[key], Json::array());
  EXPECT_EQ(journal_protocol_result("uncertain", "m", {})["failed"], Json::array());
}

}  // namespace
}  // namespace tarvo::builder
