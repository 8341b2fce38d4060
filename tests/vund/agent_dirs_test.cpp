/*
 * Exercises the choice and the checking of agent folders on a real directory tree under the test
 * root. One group of tests walks a chain of folders from a root and expects either the canonical
 * folder or a specific refusal text. The others ask where an agent entry such as the blobs folder
 * or the database lives: inside the profile folder, or under an XDG base when the profile is the
 * standard one. That answer depends on the environment and on which folders exist, so tests create
 * folders step by step and ask again after each step.
 */
#include "vund/agent_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testlib/test_env.h"

namespace tarvo::vund {
namespace {

namespace stdfs = std::filesystem;
namespace t = dir_texts;

class AgentDirsTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    // Values inherited from the developer's shell would change which folder counts as the standard
    // one.
    for (const char* name : {"VUND_PROFILE", "ZEVO_PROFILE", "ZEVO_CONFIG_DIR"}) unset(name);
  }
  void unset(const char* name) {
    set_env(name, "");  // remembered for restoring
    ::unsetenv(name);
  }
  stdfs::path dir(const stdfs::path& relative) {
    stdfs::create_directories(root() / relative);
    return root() / relative;
  }
  static stdfs::path canonical(const stdfs::path& p) { return stdfs::canonical(p); }
  // The standard agent folder of the test's HOME.
  stdfs::path standard_profile() { return dir("home/.vund/agent"); }
};

std::string error_of(const Result<stdfs::path>& r) { return r ? std::string("ok") : r.error(); }

TEST_F(AgentDirsTest, DirectoryChainAnswersTheCanonicalFolder) {
  const auto folder = dir("r/a/b");
  EXPECT_EQ(validate_directory_chain(root() / "r", folder).value(), canonical(folder));
  EXPECT_EQ(validate_directory_chain(root() / "r", root() / "r").value(), canonical(root() / "r"));
  // Redundant separators and "." do not count as components.
  EXPECT_EQ(validate_directory_chain(root() / "r/", root() / "r/./a//b/").value(), canonical(folder));
}

TEST_F(AgentDirsTest, DirectoryChainRefusals) {
  dir("r/a/b");
  write_file(root() / "r/file", "x");
  stdfs::create_directory_symlink(root() / "r/a", root() / "r/link");
  stdfs::create_directory_symlink(root() / "r", root() / "rootlink");
  // Each refusal has its own text, and the order of checks shows in the cases. The folder
  // elsewhere is never created, yet being outside the root is what gets reported. The path
  // r/a/../a is refused although it leads to an existing folder, and r/link/b is refused although
  // b exists behind the link. Below a regular file the answer is that a component is no directory,
  // not that the folder is missing.
  const struct {
    stdfs::path root, folder;
    std::string_view text;
  } cases[] = {
      {root() / "r", root() / "elsewhere", t::kOutsideRoot},
      {root() / "r/a", root() / "r", t::kOutsideRoot},
      {root() / "missing", root() / "missing/a", t::kNotAccessible},
      {root() / "rootlink", root() / "rootlink/a", t::kRootNotDirectory},
      {root() / "r/file", root() / "r/file/a", t::kRootNotDirectory},
      {root() / "r", root() / "r/a/../a", t::kChainInvalidSegment},
      {root() / "r", root() / "r/a/c", t::kFolderMissing},
      {root() / "r", root() / "r/x/y/z", t::kFolderMissing},
      {root() / "r", root() / "r/link/b", t::kSymlink},
      {root() / "r", root() / "r/file", t::kComponentNotDirectory},
      {root() / "r", root() / "r/file/deeper", t::kComponentNotDirectory},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(validate_directory_chain(c.root, c.folder)), c.text) << c.root << " " << c.folder;
  }
}

TEST_F(AgentDirsTest, BlobFolderInsideTheReportedProfile) {
  const auto profile = dir("profiles/p");
  EXPECT_EQ(error_of(vund_blob_directory(profile)), t::kFolderMissing);
  dir("profiles/p/blobs");
  EXPECT_EQ(vund_blob_directory(profile).value(), canonical(profile / "blobs"));
  EXPECT_EQ(error_of(vund_blob_directory("relative/profile")), t::kInvalidProfileFolder);
}

TEST_F(AgentDirsTest, BlobFolderBehindALinkIsRefused) {
  const auto profile = dir("p");
  dir("real-blobs");
  // The link's target is a real folder inside the test root, so the refusal comes from the link
  // itself and not from a missing target.
  stdfs::create_directory_symlink(root() / "real-blobs", profile / "blobs");
  EXPECT_EQ(error_of(vund_blob_directory(profile)), t::kSymlink);

  // The profile folder itself is the root of the chain: a link there is refused too.
  dir("q/blobs");
  stdfs::create_directory_symlink(root() / "q", root() / "qlink");
  EXPECT_EQ(error_of(vund_blob_directory(root() / "qlink")), t::kRootNotDirectory);
}

TEST_F(AgentDirsTest, StandardProfileUsesTheXdgDataFolderWhenItExists) {
  const auto profile = standard_profile();
  dir("home/.vund/agent/blobs");
  // No XDG folder yet: inside the profile.
  EXPECT_EQ(vund_blob_directory(profile).value(), canonical(profile / "blobs"));
  dir("xdg-data/vund");
  // The profile still has its own blobs folder, but once xdg-data/vund exists there is no falling
  // back to it.
  EXPECT_EQ(error_of(vund_blob_directory(profile)), t::kFolderMissing);
  dir("xdg-data/vund/blobs");
  EXPECT_EQ(vund_blob_directory(profile).value(), canonical(root() / "xdg-data/vund/blobs"));
  const auto entry = vund_agent_subdir(profile, "memories", AgentEntryKind::state);
  EXPECT_EQ(entry.path, profile / "memories");  // no XDG state folder
  // Data and state are decided separately: xdg-data/vund already existed above and did not move
  // the memories entry, which follows xdg-state/vund alone.
  dir("xdg-state/vund");
  const auto state = vund_agent_subdir(profile, "memories", AgentEntryKind::state);
  EXPECT_EQ(state.path, root() / "xdg-state/vund/memories");
  EXPECT_EQ(state.root, root() / "xdg-state");
  // Compared lexically: the same folder spelt with "." and "//" still matches.
  EXPECT_EQ(vund_agent_subdir(root() / "home/./.vund//agent", "blobs", AgentEntryKind::data).root, root() / "xdg-data");
  // Another profile folder keeps its entries inside, whatever XDG says.
  const auto other = dir("other/agent");
  EXPECT_EQ(vund_agent_subdir(other, "blobs", AgentEntryKind::data).path, other / "blobs");
}

TEST_F(AgentDirsTest, ProfileNamesThatSelectNoProfile) {
  dir("xdg-data/vund/profiles/work");
  dir("xdg-data/vund");
  const auto plain = root() / "home/.vund/agent";
  const auto work = root() / "home/.vund/profiles/work/agent";
  // With none of these names is a profile chosen, so the plain folder stays the standard one and
  // its entries go to the top of xdg-data/vund, not below profiles/work.
  for (const char* name : {"default", "Work", "9lives", "work.", "", "   ", "a b"}) {
    set_env("VUND_PROFILE", name);
    EXPECT_EQ(vund_agent_subdir(plain, "agent.db", AgentEntryKind::data).path, root() / "xdg-data/vund/agent.db")
        << name;
  }
  // Surrounding spaces are trimmed before the name is judged, so this selects work.
  set_env("VUND_PROFILE", " work ");
  EXPECT_EQ(vund_agent_subdir(work, "agent.db", AgentEntryKind::data).path,
            root() / "xdg-data/vund/profiles/work/agent.db");
  // An invalid VUND_PROFILE does not fall back to ZEVO_PROFILE.
  set_env("VUND_PROFILE", "Work");
  set_env("ZEVO_PROFILE", "work");
  // With no profile selected, the work folder is not the standard one, and its database stays
  // inside it. ZEVO_PROFILE is heard once VUND_PROFILE is gone from the environment.
  EXPECT_EQ(vund_agent_subdir(work, "agent.db", AgentEntryKind::data).path, work / "agent.db");
  unset("VUND_PROFILE");
  EXPECT_EQ(vund_agent_subdir(work, "agent.db", AgentEntryKind::data).path,
            root() / "xdg-data/vund/profiles/work/agent.db");
}

TEST_F(AgentDirsTest, ConfigDirAndHomeDecideTheStandardFolder) {
  dir("xdg-data/vund");
  // A relative value is taken from HOME, giving home/cfg/agent, while the absolute one below is
  // used as it stands. Neither agent folder is created here, since the match is made on the path
  // text.
  set_env("ZEVO_CONFIG_DIR", "cfg");
  EXPECT_EQ(vund_agent_subdir(root() / "home/cfg/agent", "x", AgentEntryKind::data).root, root() / "xdg-data");
  set_env("ZEVO_CONFIG_DIR", (root() / "abs").string());
  EXPECT_EQ(vund_agent_subdir(root() / "abs/agent", "x", AgentEntryKind::data).root, root() / "xdg-data");
  // The override replaces the default, so home/.vund/agent is now an ordinary profile folder and
  // its own root.
  EXPECT_EQ(vund_agent_subdir(root() / "home/.vund/agent", "x", AgentEntryKind::data).root,
            root() / "home/.vund/agent");
  unset("ZEVO_CONFIG_DIR");
  // Without HOME the default folder cannot be worked out, so even the usual path is treated as an
  // ordinary profile.
  unset("HOME");
  EXPECT_EQ(vund_agent_subdir(root() / "home/.vund/agent", "x", AgentEntryKind::data).root,
            root() / "home/.vund/agent");
}

}  // namespace
}  // namespace tarvo::vund
