#include "memory_explorer/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "memory_explorer/commands.h"
#include "memory_explorer/database.h"
#include "memory_explorer/paths/paths.h"
#include "memory_env.h"
#include "testlib/swapper.h"

namespace tarvo::memory_explorer {
namespace {

namespace t = texts;
using testing::error_of;
using testing::MemoryTest;

constexpr const char* kCwd = "/home/ana/app";

class FilesTest : public MemoryTest {
 protected:
  stdfs::path folder() { return memory_folder(kCwd); }

  MemoryFilePage list(std::optional<uint32_t> offset = std::nullopt, std::optional<uint32_t> limit = 100) {
    auto page = list_memory_files_in(source(), kCwd, offset, limit);
    EXPECT_TRUE(page) << page.error();
    return page ? *page : MemoryFilePage{};
  }

  static std::vector<std::string> paths(const MemoryFilePage& page) {
    std::vector<std::string> out;
    for (const auto& f : page.files) out.push_back(f.relative_path);
    return out;
  }

  Result<MemoryFileContent> read(std::string_view relative_path) {
    auto relative = validate_relative_memory_path(relative_path);
    if (!relative) return fail(relative.error());
    return read_memory_file_in(source(), kCwd, relative_path, *relative);
  }
};

TEST_F(FilesTest, CategoriesByRelativePath) {
  const struct {
    std::string_view path, category;
  } cases[] = {
      {"rollout_summaries/a.md", "rollout-summary"}, {"Rollout_Summaries/a.md", "rollout-summary"},
      {"Skills/x.md", "skill"},                      {"skills.md", "memory-file"},
      {"Memory.md", "project-memory"},               {"LEARNED.md", "project-memory"},
      {"memory_summary.md", "project-memory"},       {"sub/memory.md", "memory-file"},
      {"skills\\x.md", "skill"},                     {"notes.txt", "memory-file"},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_file_category(c.path), c.category) << c.path;
}

TEST_F(FilesTest, ListsTextFilesOnlyAndNeverLinks) {
  const auto f = folder();
  for (const char* name : {"NOTES.MD", "a.mdx", "b.TXT", "c.yml", "d.Json", "e.yaml", "f.jsonl", "Memory.md",
                           "README", ".md", "a.markdown", "x.md.bak", "skills/s.md", "rollout_summaries/r.md"}) {
    write_file(f / name, "x");
  }
  stdfs::create_symlink(f / "NOTES.MD", f / "link.md");
  stdfs::create_directory_symlink(f / "skills", f / "linked-dir");
  ASSERT_EQ(::mkfifo((f / "pipe.md").c_str(), 0600), 0);
  const auto page = list();
  EXPECT_EQ(paths(page), (std::vector<std::string>{"Memory.md", "NOTES.MD", "a.mdx", "b.TXT", "c.yml", "d.Json",
                                                    "e.yaml", "f.jsonl", "rollout_summaries/r.md", "skills/s.md"}));
  EXPECT_EQ(kMemoryFileSummary.encode(page.files[0]).dump(),
            Json({{"relativePath", "Memory.md"},
                  {"category", "project-memory"},
                  {"sizeBytes", 1},
                  {"modifiedAt", page.files[0].modified_at.value_or(-1)},
                  {"readable", true}})
                .dump());
  EXPECT_GT(page.files[0].modified_at.value_or(0), 1'600'000'000);
  EXPECT_FALSE(page.truncated);

  EXPECT_EQ(error_of(read("link.md")), t::kSymlink);
  EXPECT_EQ(error_of(read("linked-dir/s.md")), t::kSymlink);
  EXPECT_EQ(error_of(read("pipe.md")), t::kFileNotRegular);
  EXPECT_EQ(error_of(read("skills")), t::kFileNotRegular);
  EXPECT_EQ(error_of(read("missing.md")), t::kMemoryFileMissing);
}

TEST_F(FilesTest, EightNestedFoldersAreWalkedAndNineAreNot) {
  stdfs::path deep = folder();
  for (int level = 1; level <= 9; ++level) {
    deep /= "d" + std::to_string(level);
    write_file(deep / ("at" + std::to_string(level) + ".md"), "x");
  }
  const auto listed = paths(list());
  ASSERT_EQ(listed.size(), 8u);
  EXPECT_EQ(listed.back(), "d1/d2/d3/d4/d5/d6/d7/d8/at8.md");
}

TEST_F(FilesTest, TheWalkStopsAfterFiveThousandEntries) {
  const auto f = folder();
  // 4998 files and a folder holding one file: 5000 entries.
  for (int i = 0; i < 4998; ++i) write_file(f / ("n" + std::to_string(i) + ".md"), "");
  write_file(f / "sub/last.md", "");
  auto page = list();
  EXPECT_FALSE(page.truncated);
  EXPECT_EQ(page.total, 4999u);

  // The folder's own entries come first: the file inside "sub" is the one
  // past the cap.
  write_file(f / "one-more.bin", "");
  page = list();
  EXPECT_TRUE(page.truncated);
  EXPECT_EQ(page.total, 4998u);
}

TEST_F(FilesTest, PagesOfTheSortedList) {
  const auto f = folder();
  for (int i = 0; i < 120; ++i) write_file(f / ("f" + std::to_string(1000 + i) + ".md"), "x");
  auto page = list(100, 50);
  EXPECT_EQ(page.files.size(), 20u);
  EXPECT_FALSE(page.has_more);
  EXPECT_EQ(page.files.front().relative_path, "f1100.md");
  page = list(0, 100);
  EXPECT_TRUE(page.has_more);
  EXPECT_EQ(page.total, 120u);
  EXPECT_EQ(list(0, 0).files.size(), 1u);
  EXPECT_EQ(list(0, 500).limit, 100u);
  EXPECT_EQ(list(30000, 10).offset, 20000u);
  EXPECT_EQ(list(std::nullopt, std::nullopt).limit, 50u);
}

TEST_F(FilesTest, MissingFoldersListEmptyAndCannotBeRead) {
  auto page = list(7, 3);
  EXPECT_TRUE(page.files.empty());
  EXPECT_EQ(page.offset, 7u);
  EXPECT_EQ(page.limit, 3u);
  EXPECT_EQ(page.total, 0u);
  EXPECT_EQ(error_of(read("a.md")), t::kFolderMissing);
  stdfs::create_directories(memories());
  EXPECT_TRUE(list().files.empty());
  EXPECT_EQ(error_of(read("a.md")), t::kFolderMissing);
}

TEST_F(FilesTest, LinkedMemoryFoldersAreRefused) {
  stdfs::create_directories(root() / "real/--home-ana-app--");
  stdfs::create_directory_symlink(root() / "real", memories());
  EXPECT_EQ(error_of(list_memory_files_in(source(), kCwd, {}, {})), t::kSymlink);
  EXPECT_EQ(error_of(read("a.md")), t::kSymlink);

  auto src = source();
  src.memories_root = root() / "real-link-root";
  stdfs::create_directory_symlink(root() / "real", src.memories_root);
  src.memories_dir = src.memories_root;
  EXPECT_EQ(error_of(list_memory_files_in(src, kCwd, {}, {})), vund::dir_texts::kRootNotDirectory);
}

TEST_F(FilesTest, ReadsWholeFilesUpToTwoMebibytes) {
  const auto f = folder();
  write_file(f / "notes/a.md", "olá, memória");
  auto content = read("notes\\a.md");
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(kMemoryFileContent.encode(*content).dump(),
            Json({{"relativePath", "notes/a.md"}, {"content", "olá, memória"}, {"sizeBytes", 14}}).dump());

  write_file(f / " a.md", "espaço");
  EXPECT_EQ(read(" a.md").value().content, "espaço");
  write_file(f / "empty.md", "");
  EXPECT_EQ(kMemoryFileContent.encode(read("empty.md").value())["sizeBytes"], 0);

  write_file(f / "full.md", std::string(kMaxMemoryFileBytes, 'a'));
  write_file(f / "over.md", std::string(kMaxMemoryFileBytes + 1, 'a'));
  const auto listed = list();
  ASSERT_EQ(paths(listed), (std::vector<std::string>{" a.md", "empty.md", "full.md", "notes/a.md", "over.md"}));
  EXPECT_TRUE(listed.files[2].readable);
  EXPECT_FALSE(listed.files[4].readable);
  EXPECT_EQ(read("full.md").value().content.size(), kMaxMemoryFileBytes);
  EXPECT_EQ(error_of(read("over.md")), t::kFileTooLarge);

  write_file(f / "latin1.md", "ol\xe1");
  EXPECT_EQ(error_of(read("latin1.md")), t::kFileNotUtf8);
}

TEST_F(FilesTest, TimesBeforeNineteenSeventyAreUnknown) {
  const auto file = folder() / "old.md";
  write_file(file, "x");
  const struct timeval times[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
  EXPECT_FALSE(list().files.at(0).modified_at);
}

TEST_F(FilesTest, AnUnreadableSubfolderFailsTheListing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const auto f = folder();
  write_file(f / "closed/a.md", "x");
  stdfs::permissions(f / "closed", stdfs::perms::none);
  EXPECT_EQ(error_of(list_memory_files_in(source(), kCwd, {}, {})), t::kListFailed);
  stdfs::permissions(f / "closed", stdfs::perms::owner_all);
}

TEST_F(FilesTest, TheReadHelperRefusesFifosAndLinksWithoutWaiting) {
  const auto f = folder();
  write_file(f / "a.md", "texto");
  stdfs::create_symlink(f / "a.md", f / "link.md");
  ASSERT_EQ(::mkfifo((f / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(read_memory_file_text(f / "a.md").value_or("?"), "texto");
  EXPECT_EQ(error_of(read_memory_file_text(f / "pipe.md")), t::kFileNotRegular);
  EXPECT_EQ(error_of(read_memory_file_text(f / "link.md")), t::kFileNotAccessible);
  write_file(f / "big.md", std::string(kMaxMemoryFileBytes + 1, 'b'));
  EXPECT_EQ(error_of(read_memory_file_text(f / "big.md")), t::kFileTooLarge);
}

// A folder of the memory folder flipping with a link to a folder outside
// while files are listed and read: neither ever reaches the outside one.
TEST_F(FilesTest, AFolderSwappedForALinkNeverLeadsOutside) {
  const auto f = folder();
  write_file(f / "notes" / "deep" / "a.md", "inside");
  write_file(root() / "outside" / "deep" / "a.md", "SECRET");
  write_file(root() / "outside" / "deep" / "secret.md", "SECRET");
  stdfs::create_directory_symlink(root() / "outside", f / "swap");
  int read_outside = 0;
  int listed_outside = 0;
  int read_inside = 0;
  tarvo::testing::swap_while(f / "notes", f / "swap", [&] {
    for (int i = 0; i < 500; ++i) {
      auto file = read("notes/deep/a.md");
      if (file && file->content == "SECRET") ++read_outside;
      if (file && file->content == "inside") ++read_inside;
      auto page = list_memory_files_in(source(), kCwd, {}, 100);
      if (page && std::ranges::count(paths(*page), "notes/deep/secret.md") > 0) ++listed_outside;
    }
  });
  EXPECT_EQ(read_outside, 0);
  EXPECT_EQ(listed_outside, 0);
  EXPECT_GT(read_inside, 0);
}

// Through the registry with the fake agent: bad paths are refused before
// the agent is asked anything.
TEST_F(FilesTest, CommandsAnswerAndRefuseEarly) {
  {
    auto db = create_database();
    add_record(db, {.thread_id = "a", .cwd = kCwd});
  }
  write_file(folder() / "Memory.md", "# memória");
  const auto registry = tarvo::testing::registry_of(commands());
  const AppHandle app(tarvo::testing::test_context());
  const std::string id = opaque_project_id(kCwd);

  for (const char* bad : {"", "/tmp/a.md", "C:x", "../a.md", "a/../b.md", "a//b.md", "a/"}) {
    auto answer = registry.invoke("read_memory_file", {{"binary", agent()}, {"projectId", id}, {"relativePath", bad}},
                                  app);
    EXPECT_FALSE(answer) << bad;
  }
  EXPECT_EQ(error_of(registry.invoke("read_memory_file",
                                     {{"binary", agent()}, {"projectId", id}, {"relativePath", "a//b.md"}}, app)),
            t::kRelativeInvalidSegment);
  EXPECT_EQ(error_of(registry.invoke("read_memory_file",
                                     {{"binary", agent()}, {"projectId", id}, {"relativePath", "C:x"}}, app)),
            t::kMustBeRelative);
  EXPECT_TRUE(agent_runs().empty());

  auto listed = registry.invoke("list_memory_files", {{"binary", agent()}, {"projectId", id}}, app);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["files"][0]["relativePath"], "Memory.md");
  EXPECT_EQ((*listed)["limit"], 50);
  auto content =
      registry.invoke("read_memory_file", {{"binary", agent()}, {"projectId", id}, {"relativePath", "Memory.md"}}, app);
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ((*content)["content"], "# memória");
  EXPECT_EQ(error_of(registry.invoke("list_memory_files",
                                     {{"binary", agent()}, {"projectId", opaque_project_id("/x")}}, app)),
            t::kProjectGone);
}

}  // namespace
}  // namespace tarvo::memory_explorer
