// A save cut short anywhere: tarvo-invoke saves a file with a fault injector
// loaded (tests/fixtures/fault_shim) that kills it, or fails the call with
// EIO or ENOSPC, at each call of the save that changes the project folder in
// turn. Whatever the point, the file holds the old text or the new one,
// whole, with its permission bits; a failed save says so and leaves no
// temporary behind (a killed one may leave its hidden temporary).
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "files/edits.h"
#include "support/json.h"
#include "support/process.h"
#include "testlib/test_env.h"

namespace tarvo::files {
namespace {

namespace stdfs = std::filesystem;

class AtomicSaveTest : public testing::TempEnvTest {
 protected:
  stdfs::path file() const { return project_dir() / "notes.md"; }

  // The file with `text` and nothing else in the project (a kill leaves its
  // temporary behind).
  void reset(const std::string& text) {
    stdfs::remove_all(project_dir());
    write_file(file(), text);
    stdfs::permissions(file(), stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  }

  struct Run {
    bool ok = false;
    bool killed = false;
  };

  // One save of `text` through tarvo-invoke, the call numbered `at` failed
  // as `kind` says (0: none).
  Run save(const std::string& text, int at, const std::string& kind) {
    process::RunOptions run;
    const Json args{{"root", project_dir().string()}, {"relativePath", "notes.md"}, {"text", text}};
    run.spawn.argv = {testing::invoke_binary().string(), "write_project_file", args.dump()};
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    run.spawn.env = {{"LD_PRELOAD", (testing::binary_dir() / "tests/files/libtarvo_fault_shim.so").string()},
                     // A sanitized tarvo-invoke accepts a library loaded before its runtime.
                     {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"},
                     {"TARVO_FAULT_DIR", project_dir().string()},
                     {"TARVO_FAULT_AT", std::to_string(at)},
                     {"TARVO_FAULT_KIND", kind},
                     {"TARVO_FAULT_LOG", log().string()}};
    run.spawn.new_process_group = true;
    auto out = process::run_bounded(run, process::deadline_in(std::chrono::seconds(60)));
    EXPECT_TRUE(out.has_value());
    if (!out) return {};
    return Run{out->status.success(), out->status.signal == SIGKILL};
  }

  stdfs::path log() const { return root() / "calls.log"; }

  int counted_calls() {
    std::ifstream in(log());
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  std::vector<std::string> project_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(project_dir())) names.push_back(entry.path().filename());
    return names;
  }

  mode_t mode() const {
    struct stat st;
    return ::stat(file().c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

TEST_F(AtomicSaveTest, ACutAtAnyCallLeavesTheOldOrTheNewTextWhole) {
  std::string old_text, new_text;
  for (int i = 0; i < 2000; ++i) old_text += "old line " + std::to_string(i) + "\n";
  for (int i = 0; i < 1000; ++i) new_text += "new line " + std::to_string(i) + "\n";

  reset(old_text);
  ASSERT_TRUE(save(new_text, 0, "").ok);
  ASSERT_EQ(read_file(file()), new_text);
  const int calls = counted_calls();
  // An open, a write and a close at least.
  ASSERT_GE(calls, 3);

  for (const std::string kind : {"kill", "eio", "enospc"}) {
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE(kind + " at call " + std::to_string(at));
      reset(old_text);
      const Run run = save(new_text, at, kind);
      const std::string now = read_file(file());
      EXPECT_TRUE(now == old_text || now == new_text) << now.size() << " bytes";
      EXPECT_EQ(mode(), 0640u);
      if (run.ok) {
        EXPECT_EQ(now, new_text);
      }
      if (kind == "kill") {
        EXPECT_TRUE(run.killed);
      } else {
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(project_entries(), std::vector<std::string>{"notes.md"});
      }
    }
  }
}

TEST_F(AtomicSaveTest, AFileWithOtherHardLinksIsNotSaved) {
  reset("old");
  ASSERT_EQ(::link(file().c_str(), (project_dir() / "other.md").c_str()), 0);
  const auto saved = write_project_file(project_dir().string(), "notes.md", "new");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(),
            "Não foi possível salvar o arquivo: o arquivo tem outros nomes (links físicos), que continuariam com o "
            "texto antigo.");
  EXPECT_EQ(read_file(file()), "old");
  EXPECT_EQ(read_file(project_dir() / "other.md"), "old");
}

TEST_F(AtomicSaveTest, AFileOfAnotherOwnerKeepsItsOwnerOrIsNotSaved) {
  reset("old");
  const uid_t other = ::geteuid() + 4242;
  if (::chown(file().c_str(), other, other) != 0) GTEST_SKIP() << "only a privileged user can give a file away";
  stdfs::permissions(file(), stdfs::perms::all);
  const auto saved = write_project_file(project_dir().string(), "notes.md", "new");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  struct stat st;
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other);
  EXPECT_EQ(st.st_gid, other);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_EQ(read_file(file()), "new");
}

}  // namespace
}  // namespace tarvo::files
