/*
 * Saves a project's permission policy with a power cut journal running, rebuilds the data folder
 * as a cut after the last journaled sync leaves it, and checks the policy found there. The cases
 * are a first save, a save over a damaged file, and a rule granted by a node script given the
 * agent's extension. Each journal starts after its case's setup, since what exists at that moment
 * counts as synced.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "durability/durability_env.h"
#include "permissions/policy.h"
#include "permissions/policy_file.h"
#include "support/process.h"

namespace tarvo::testing {
namespace {

class PolicyDurability : public DurabilityTest {
 protected:
  // Text that does not parse gives a default Json, so a lost or torn policy shows up as a failed
  // comparison.
  static Json stored(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return json::parse_json(std::string(std::istreambuf_iterator<char>(in), {})).value_or(Json());
  }
};

TEST_F(PolicyDurability, AFirstSaveIntoANewFolderSurvivesAPowerCut) {
  auto& journal = power_cut_journal(data_dir());
  const Json asked{{"defaults", {{"shell", "ask"}}}, {"preset", "personalizado"}};
  const Json saved =
      permissions::kPermissionPolicy.encode(permissions::save_policy_in(data_dir(), project_dir(), asked).value());
  const auto file = permissions::policy_file(data_dir(), project_dir()).value();
  // The restored folder stands in for the data folder, so the policy is looked up by its path
  // relative to that one.
  EXPECT_EQ(stored(journal.restore(journal.mark(), cut()) / stdfs::relative(file, data_dir())), saved);
}

TEST_F(PolicyDurability, ADamagedFileSetAsideByASaveSurvivesAPowerCutBesideTheNewOne) {
  const auto file = permissions::policy_file(data_dir(), project_dir()).value();
  const std::string damaged = R"({"defaults":{"shell":"deny"},"rules":"npm test"})";
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << damaged;
  // The damaged bytes count as synced from here on; their new name and the new document are what
  // the save must still make durable.
  auto& journal = power_cut_journal(data_dir());
  const Json saved = permissions::kPermissionPolicy.encode(
      permissions::save_policy_in(data_dir(), project_dir(), Json{{"defaults", {{"shell", "ask"}}}}).value());

  const auto folder = journal.restore(journal.mark(), cut()) / stdfs::relative(file.parent_path(), data_dir());
  EXPECT_EQ(stored(folder / file.filename()), saved);
  std::vector<std::string> aside;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    if (!entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    aside.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Comparing the whole list also catches a second copy or altered bytes.
  EXPECT_EQ(aside, std::vector<std::string>{damaged});
}

TEST_F(PolicyDurability, AGrantOfTheAgentsExtensionSurvivesAPowerCut) {
  const Json asked{{"defaults", {{"shell", "ask"}}}, {"preset", "personalizado"}};
  ASSERT_TRUE(permissions::save_policy_in(data_dir(), project_dir(), asked));
  const auto file = permissions::policy_file(data_dir(), project_dir()).value();
  auto& journal = power_cut_journal(data_dir());

  process::RunOptions options;
  options.spawn.argv = {"node", (source_dir() / "tests" / "durability" / "grant_permission.mjs").string(),
                        (source_dir() / "resources" / "node" / "extensions" / "vund-studio-permissions-extension.mjs")
                            .string(),
                        "npm test"};
  options.spawn.env = {{"TARVO_PERMISSIONS_FILE", file.string()}};
  auto run = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->out, "granted\n") << run->err;

  const Json after = stored(journal.restore(journal.mark(), cut()) / stdfs::relative(file, data_dir()));
  ASSERT_EQ(after.value("rules", Json()).size(), 1u) << after.dump();
  EXPECT_EQ(after["rules"][0]["match"], "npm test");
  // The default saved before the journal started must still hold: the grant adds a rule and keeps
  // the rest.
  EXPECT_EQ(after["defaults"]["shell"], "ask");
}

}  // namespace
}  // namespace tarvo::testing
