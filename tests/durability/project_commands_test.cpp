// The project's templates saved over a commands.json that does not read as
// a document: the damaged bytes set aside first survive a power cut beside
// the new document, and a set-aside the disk did not confirm fails the save
// with the old bytes still at the name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "durability/durability_env.h"
#include "project_commands/store.h"

namespace tarvo::testing {
namespace {

class ProjectCommandsDurability : public DurabilityTest {
 protected:
  static constexpr const char* kDamaged = R"({"commands":{"a":{"template":"x"}}})";
  stdfs::path folder() const { return project_dir() / ".tarvo"; }
  // The bytes of the "commands.json.damaged-*" entries of `dir`.
  std::vector<std::string> aside(const stdfs::path& dir) const {
    std::vector<std::string> found;
    for (const auto& entry : stdfs::directory_iterator(dir)) {
      if (entry.path().filename().native().starts_with("commands.json.damaged-")) found.push_back(read_file(entry.path()));
    }
    return found;
  }
};

TEST_F(ProjectCommandsDurability, ADamagedDocumentSetAsideByASaveSurvivesAPowerCutBesideTheNewOne) {
  write_file(folder() / "commands.json", kDamaged);
  auto& journal = power_cut_journal(project_dir());
  const auto saved = project_commands::save_in(project_dir().string(), std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  const std::string written = read_file(folder() / "commands.json");

  const auto after = journal.restore(journal.mark(), cut()) / ".tarvo";
  EXPECT_EQ(read_file(after / "commands.json"), written);
  EXPECT_EQ(aside(after), std::vector<std::string>{kDamaged});
}

TEST_F(ProjectCommandsDurability, ASetAsideTheDiskDidNotConfirmFailsTheSaveAndLeavesTheDocument) {
  write_file(folder() / "commands.json", kDamaged);
  fail_syncs(folder().string(), SyncKind::folder);
  const auto saved = project_commands::save_in(project_dir().string(), std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with(project_commands::kDamagedNotKept)) << saved.error();
  EXPECT_EQ(read_file(folder() / "commands.json"), kDamaged);
  EXPECT_EQ(aside(folder()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarvo::testing
