#include "memory_explorer/source.h"

#include <gtest/gtest.h>

#include "memory_explorer/paths/paths.h"
#include "memory_env.h"

namespace tarvo::memory_explorer {
namespace {

namespace t = texts;
using testing::error_of;
using testing::MemoryTest;

TEST(MemoryBackend, ParsesTheAgentsAnswer) {
  const struct {
    std::string_view output, answer;
  } cases[] = {
      {R"({"key":"memory.backend","value":"local"})", "local"},
      {"log: starting\nlocal", "local"},
      {"log: starting\r\n  local  \r\n", "local"},
      {"hindsight", "hindsight"},
      {R"({"value":"a_b-9"})", "a_b-9"},
      {R"({"value":"Local"})", t::kInvalidBackend},
      {R"({"value":" local"})", t::kInvalidBackend},  // the JSON string is taken untrimmed
      {R"({"value":""})", t::kInvalidBackend},
      {R"({"value":null})", t::kInvalidBackend},  // no string: the line itself is the candidate
      {R"("local")", t::kInvalidBackend},
      {"local\nLOCAL", t::kInvalidBackend},
      {"", t::kNoBackend},
      {"local\n   ", t::kNoBackend},
  };
  for (const auto& c : cases) {
    auto parsed = parse_memory_backend(c.output);
    EXPECT_EQ(parsed ? *parsed : parsed.error(), c.answer) << c.output;
  }
  EXPECT_EQ(parse_memory_backend(std::string(64, 'a')).value_or("?"), std::string(64, 'a'));
  EXPECT_EQ(error_of(parse_memory_backend(std::string(65, 'a'))), t::kInvalidBackend);
}

TEST_F(MemoryTest, ActiveSourceFromTheAgentsAnswers) {
  const auto canonical = stdfs::canonical(profile());
  auto source = active_source(agent());
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ(source->profile_dir, canonical);
  EXPECT_EQ(source->database_path, canonical / "agent.db");
  EXPECT_EQ(source->database_root, canonical);
  EXPECT_EQ(source->memories_dir, canonical / "memories");
  EXPECT_EQ(source->memories_root, canonical);

  // Quotes around the folder are not part of it.
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", "  \"'" + profile().string() + "'\"  ");
  EXPECT_EQ(active_source(agent()).value().profile_dir, canonical);
}

TEST_F(MemoryTest, ProfileFolderRefusals) {
  write_file(root() / "file", "x");
  stdfs::create_directory_symlink(profile(), root() / "profile-link");
  const struct {
    std::string path_text, answer;
  } cases[] = {
      {"relative/profile", std::string(t::kInvalidProfile)},
      {"", std::string(t::kInvalidProfile)},
      {(root() / "missing").string(), std::string(t::kProfileNotAccessible)},
      {profile().string() + std::string(1, '\0') + "x", std::string(t::kProfileNotAccessible)},
      {(root() / "file").string(), std::string(t::kProfileNotDirectory)},
      {(root() / "profile-link").string(), std::string(t::kProfileNotDirectory)},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(source_for_profile(c.path_text)), c.answer) << c.path_text;
  // The agent printing nothing for its folder.
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", "");
  EXPECT_EQ(error_of(active_source(agent())), t::kInvalidProfile);
}

TEST_F(MemoryTest, ActiveSourceNeedsTheLocalBackendAndAnAnswer) {
  set_env("FAKE_VUND_CONFIG_GET_TEXT", R"({"value":"hindsight"})");
  EXPECT_EQ(error_of(active_source(agent())), std::string(t::kNotLocalBackend) + "hindsight.");
  // The folder is not asked for once the backend rules the memory out.
  EXPECT_EQ(agent_runs().back(), Json({"config", "get", "memory.backend", "--json"}));

  set_env("FAKE_VUND_CONFIG_GET_TEXT", "");
  EXPECT_EQ(error_of(active_source(agent())), t::kNoBackend);

  set_env("FAKE_VUND_CONFIG_GET_TEXT", "local\n");
  set_env("FAKE_VUND_CONFIG_PATH_EXIT", "1");
  EXPECT_EQ(error_of(active_source(agent())), t::kConfigQueryFailed);

  set_env("FAKE_VUND_CONFIG_FAIL", "boom");
  EXPECT_EQ(error_of(active_source(agent())), t::kConfigQueryFailed);
  EXPECT_EQ(error_of(active_source((root() / "no-agent").string())), t::kConfigQueryFailed);
}

TEST_F(MemoryTest, StandardProfileTakesTheXdgFolders) {
  set_env("VUND_PROFILE", "work");
  const auto standard = home() / ".vund/profiles/work/agent";
  stdfs::create_directories(standard);
  stdfs::create_directories(root() / "xdg-data/vund/profiles/work");
  set_env("FAKE_VUND_CONFIG_DIR", standard.string());
  auto source = active_source(agent());
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ(source->database_path, root() / "xdg-data/vund/profiles/work/agent.db");
  EXPECT_EQ(source->database_root, root() / "xdg-data");
  // No state folder of the agent's: the memories stay in the profile.
  EXPECT_EQ(source->memories_dir, stdfs::canonical(standard) / "memories");
}

}  // namespace
}  // namespace tarvo::memory_explorer
