#include "graphify/patterns.h"

#include <sys/stat.h>

#include "graphify_env.h"
#include "testlib/race.h"

namespace tarvo::graphify {
namespace {

namespace stdfs = std::filesystem;

using testing::GraphifyTest;

constexpr const char* kBlock = "\n# Tarvo Graphify local index and sensitive/build files\ngraphify-out/\n";

class PatternsTest : public GraphifyTest {
 protected:
  stdfs::path gitignore() const { return project_dir() / ".gitignore"; }
  Result<PatternChange> append_git() { return append_patterns(project_dir(), kGitignore, kGitignorePatterns); }
};

TEST_F(PatternsTest, TheBlockForAMissingAnUnterminatedAndACompleteFile) {
  struct Case {
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {std::nullopt, kBlock},
      {"", kBlock},
      {"node_modules", std::string("node_modules\n") + kBlock},
      {"node_modules\n", std::string("node_modules\n") + kBlock},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    stdfs::remove(gitignore(), ec);
    if (c.before) write_file(gitignore(), *c.before);
    const auto change = append_git();
    ASSERT_TRUE(change) << change.error();
    EXPECT_EQ(read_file(gitignore()), c.after);
    EXPECT_EQ(change->written, c.after);
    EXPECT_EQ(change->previous, c.before);
    EXPECT_EQ(change->added, std::vector<std::string>{"graphify-out/"});
  }
}

TEST_F(PatternsTest, PresentLinesAreTrimmedAndExact) {
  struct Case {
    const char* text;
    bool present;
  } cases[] = {
      {"  graphify-out/\t\n", true},      {"a\r\ngraphify-out/\r\nb\r\n", true}, {"graphify-out/", true},
      {"/graphify-out/\n", false},        {"graphify-out\n", false},             {"Graphify-Out/\n", false},
      {"# graphify-out/\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(missing_patterns(c.text, kGitignorePatterns).empty(), c.present) << c.text;
  }
  write_file(gitignore(), "x\r\n  graphify-out/  \r\n");
  const auto change = append_git();
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->added.empty());
  EXPECT_EQ(change->written, "x\r\n  graphify-out/  \r\n");
  EXPECT_EQ(read_file(gitignore()), "x\r\n  graphify-out/  \r\n");
}

TEST_F(PatternsTest, OnlyTheMissingPatternsOfTheTableAreAdded) {
  write_file(project_dir() / ".graphifyignore", "**/dist/**\n**/.env\n");
  const auto change = append_patterns(project_dir(), kGraphifyignore, kGraphifyignorePatterns);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->added.size(), 26u);
  EXPECT_EQ(change->added.front(), "**/.env.*");
  EXPECT_EQ(change->added.back(), "**/graphify-out/**");
  const auto again = append_patterns(project_dir(), kGraphifyignore, kGraphifyignorePatterns);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->added.empty());
  EXPECT_EQ(again->written, change->written);
}

TEST_F(PatternsTest, ALinkANonRegularFileAndInvalidUtf8AreRefusedUntouched) {
  write_file(root() / "elsewhere", "keep");
  stdfs::create_symlink(root() / "elsewhere", gitignore());
  EXPECT_EQ(append_git().error(), ".gitignore é um link simbólico; não alterei o destino.");
  EXPECT_EQ(read_file(root() / "elsewhere"), "keep");
  stdfs::remove(gitignore());
  stdfs::create_directory(gitignore());
  EXPECT_EQ(append_git().error(), ".gitignore não é um arquivo regular; não alterei o destino.");
  stdfs::remove(gitignore());
  write_file(gitignore(), "ok\n\xff\n");
  EXPECT_EQ(append_git().error(), "Não consegui ler .gitignore: stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(gitignore()), "ok\n\xff\n");
}

// A hard link at the name shares the file with a name elsewhere, perhaps
// outside the project: an append would change that file too.
TEST_F(PatternsTest, AFileWithOtherNamesIsRefusedUntouched) {
  write_file(root() / "elsewhere", "keep\n");
  stdfs::create_hard_link(root() / "elsewhere", gitignore());
  EXPECT_EQ(append_git().error(), ".gitignore tem outros nomes (links físicos); não alterei o destino.");
  EXPECT_EQ(read_file(root() / "elsewhere"), "keep\n");
  // Made a second name between the look and the append: still not written.
  stdfs::remove(gitignore());
  write_file(gitignore(), "keep\n");
  const auto change = plan_patterns(project_dir(), kGitignore, kGitignorePatterns);
  ASSERT_TRUE(change) << change.error();
  stdfs::remove(root() / "elsewhere");
  stdfs::create_hard_link(gitignore(), root() / "elsewhere");
  EXPECT_FALSE(apply_patterns(*change));
  EXPECT_EQ(read_file(root() / "elsewhere"), "keep\n");
}

// The user's editor or the agent adds a line to .gitignore between the
// set-up's read of it and its write: the line stays, the block after it,
// and a roll-back leaves the file alone since it is not what was written.
TEST_F(PatternsTest, ALineAddedBetweenTheReadAndTheWriteStays) {
  for (const std::optional<std::string>& before : {std::optional<std::string>("node_modules\n"),
                                                  std::optional<std::string>("node_modules"), std::optional<std::string>()}) {
    std::error_code ec;
    stdfs::remove(gitignore(), ec);
    if (before) write_file(gitignore(), *before);
    const auto change = plan_patterns(project_dir(), kGitignore, kGitignorePatterns);
    ASSERT_TRUE(change) << change.error();
    const std::string theirs = before.value_or("") + "\n.env.local\n";
    write_file(gitignore(), theirs);
    ASSERT_TRUE(apply_patterns(*change));
    EXPECT_EQ(read_file(gitignore()), theirs + change->written.substr(before.value_or("").size()));
    roll_back({*change});
    EXPECT_TRUE(read_file(gitignore()).starts_with(theirs));
  }
}

TEST_F(PatternsTest, TheRollBackTakesBackOnlyUnchangedFilesLastFirst) {
  write_file(gitignore(), "old");
  const auto git = append_git().value();
  const auto ignore = append_patterns(project_dir(), kGraphifyignore, kGraphifyignorePatterns).value();
  write_file(project_dir() / ".graphifyignore", ignore.written + "mine\n");
  roll_back({git, ignore});
  EXPECT_EQ(read_file(gitignore()), "old");
  EXPECT_EQ(read_file(project_dir() / ".graphifyignore"), ignore.written + "mine\n");

  stdfs::remove(gitignore());
  stdfs::remove(project_dir() / ".graphifyignore");
  const auto created = append_git().value();
  roll_back({created});
  EXPECT_FALSE(stdfs::exists(gitignore()));
}

// The user's editor or the agent writes the file after the roll-back found
// it as the set-up left it, before the old text is renamed back over it (or
// the file the set-up made is removed): what they wrote stays, and no
// temporary is left.
TEST_F(PatternsTest, AWriteBetweenTheRollBacksCompareAndItsReplaceIsKept) {
  for (const auto& before : {std::optional<std::string>("old\n"), std::optional<std::string>()}) {
    std::error_code ec;
    stdfs::remove(gitignore(), ec);
    if (before) write_file(gitignore(), *before);
    const auto change = append_git().value();
    const std::string theirs = change.written + "mine\n";
    const tarvo::testing::RaceAt agent(test_hooks::Race::ignore_roll_back, [&] { write_file(gitignore(), theirs); });
    roll_back({change});
    EXPECT_EQ(read_file(gitignore()), theirs) << before.has_value();
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(project_dir())) ++entries;
    EXPECT_EQ(entries, 1u);
  }
}

TEST_F(PatternsTest, TheReplacementKeepsPermissionsAndLeavesNoTemporaryFile) {
  EXPECT_EQ(temporary_name("/p/graphify-out/tarvo-integration.json", "u").filename(), "tarvo-integration.u.tmp");
  EXPECT_EQ(temporary_name("/p/.gitignore", "u").filename(), ".gitignore.u.tmp");
  EXPECT_EQ(temporary_name("/p/a.b.c", "u").filename(), "a.b.u.tmp");

  write_file(gitignore(), "old");
  ::chmod(gitignore().c_str(), 0600);
  ASSERT_TRUE(atomic_replace(gitignore(), "new"));
  EXPECT_EQ(read_file(gitignore()), "new");
  EXPECT_EQ(stdfs::status(gitignore()).permissions() & stdfs::perms::all, stdfs::perms::owner_read | stdfs::perms::owner_write);

  // A folder in the target's place: the rename fails, nothing is left behind.
  const auto target = project_dir() / "taken";
  stdfs::create_directories(target / "inside");
  const auto failed = atomic_replace(target, "x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Não consegui ativar a atualização: ")) << failed.error();
  EXPECT_TRUE(stdfs::is_directory(target / "inside"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(project_dir())) ++entries;
  EXPECT_EQ(entries, 2u);  // .gitignore and the folder
  EXPECT_EQ(atomic_replace("name-without-folder", "x").error(), "O arquivo não possui pasta pai.");
}

TEST_F(PatternsTest, AReplacementIsNeverWrittenThroughALinkedFolder) {
  // The output folder swapped for a link to a folder outside the project
  // after it was checked.
  const auto outside = root() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_symlink(outside, project_dir() / "graphify-out");
  const auto failed = atomic_replace(record(), "{}");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Não consegui preparar ")) << failed.error();
  EXPECT_TRUE(stdfs::is_empty(outside));
}

}  // namespace
}  // namespace tarvo::graphify
