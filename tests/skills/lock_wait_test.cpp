// Every operation that writes in a backup root waits for the root's kernel
// lock only so long: another process that holds it and is stuck (stopped,
// frozen in a debugger) gets the operation's refusal, never a command that
// does not answer.
#include <fcntl.h>
#include <sys/file.h>

#include <functional>

#include "import_env.h"
#include "skills/backups.h"
#include "support/fd.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kRootBusy =
    "outra janela ou operação está usando a pasta de skills; tente novamente em instantes";

class BackupRootLockWait : public testing::ImportTest {
 protected:
  Json project_request(Json extra = Json::object()) const {
    Json request{{"scope", "project"}, {"projectPath", project_dir().string()}};
    for (auto& [key, value] : extra.items()) request[key] = value;
    return request;
  }
};

TEST_F(BackupRootLockWait, AHolderPastTheWaitIsRefusedAndTheSameOperationGoesOnOnceItLetsGo) {
  // Installed in two versions, so that a rollback has a copy to swap in.
  make_pack({"alpha"});
  ASSERT_TRUE(call("import_skills", import_request(preview(pack()), {"alpha"})));
  write_file(pack() / "alpha" / "notes.md", "v2\n");
  make_pack({"alpha"}, "1.1.0");
  ASSERT_TRUE(call("import_skills", import_request(preview(pack()), {"alpha"})));
  write_file(pack() / "alpha" / "notes.md", "v3\n");
  make_pack({"alpha", "beta"}, "1.2.0");
  const Json update = import_request(preview(pack()), {"alpha", "beta"});
  const stdfs::path backups = skill_backup_paths(project_skills(), "alpha").root;
  // Another process's staging folder, which only the root's holder may clear.
  write_file(backups / ".stage-4242-17" / "SKILL.md", "half\n");

  struct Case {
    const char* what;
    std::function<Result<Json>()> operation;
  };
  const std::vector<Case> cases = {
      {"import", [&] { return call("import_skills", update); }},
      {"rollback", [&] { return call("rollback_vund_skill", project_request({{"folderName", "alpha"}})); }},
      {"built-in skill", [&] { return call("install_builtin_development_skill", project_request()); }},
  };
  set_env("TARVO_TEST_LOCK_WAIT_MS", "50");
  Fd other(::open(backups.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(other);
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  const auto before = snapshot(project_dir());
  for (const Case& c : cases) {
    const Result<Json> answer = c.operation();
    EXPECT_EQ(answer ? "answered" : answer.error(), kRootBusy) << c.what;
    EXPECT_EQ(snapshot(project_dir()), before) << c.what;
  }

  ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);
  for (const Case& c : cases) {
    const Result<Json> answer = c.operation();
    EXPECT_TRUE(answer) << c.what << ": " << answer.error();
  }
  EXPECT_FALSE(stdfs::exists(backups / ".stage-4242-17"));
  EXPECT_TRUE(stdfs::exists(project_skills() / "beta" / "SKILL.md"));
  EXPECT_TRUE(stdfs::exists(project_skills() / "tarvo-development-quality" / "SKILL.md"));
}

}  // namespace
}  // namespace tarvo::skills
