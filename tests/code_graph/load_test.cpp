// Loading a project's graph: the folder and file checks, the size limit
// before and after opening, the reader's faults, and the three-graph cache.
#include "code_graph/load.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "code_graph/query.h"
#include "graph_env.h"

namespace tarvo::code_graph {
namespace {

using testing::GraphTest;
namespace stdfs = std::filesystem;

// About the least a graph file can hold: `links` has to be there even when empty, since a document
// with `nodes` alone is refused.
constexpr const char* kSmall = R"({"nodes":[{"id":"a"}],"links":[]})";

class LoadTest : public GraphTest {};

TEST_F(LoadTest, FolderAndFileChecks) {
  const auto none = root() / "projects" / "none";
  stdfs::create_directories(none);
  const auto empty = root() / "projects" / "empty";
  stdfs::create_directories(empty / "graphify-out");
  const auto linked = root() / "projects" / "linked";
  stdfs::create_directories(linked);
  // Both links lead to a readable graph, so being links is all that can be held against them.
  // project_with("real") runs here as part of the call, and the file link below needs the
  // graph.json it writes.
  stdfs::create_directory_symlink(project_with("real", kSmall) / "graphify-out", linked / "graphify-out");
  const auto file_link = root() / "projects" / "file-link";
  stdfs::create_directories(file_link / "graphify-out");
  stdfs::create_symlink(root() / "projects/real/graphify-out/graph.json", file_link / "graphify-out/graph.json");
  const auto plain = root() / "projects" / "plain";
  write_file(plain / "graphify-out", "not a folder");
  const auto folder = root() / "projects" / "folder";
  stdfs::create_directories(folder / "graphify-out" / "graph.json");
  const auto fifo = root() / "projects" / "fifo";
  stdfs::create_directories(fifo / "graphify-out");
  // A read-only open of a FIFO waits for a writer unless it is non-blocking, and no writer comes
  // here. A loader that opened it plainly before looking at its type would hang the test.
  ASSERT_EQ(::mkfifo((fifo / "graphify-out/graph.json").c_str(), 0600), 0);
  const auto locked = root() / "projects" / "locked";
  stdfs::create_directories(locked / "graphify-out");
  // Without search permission on the folder, looking up graph.json fails with EACCES (13) before
  // anyone can tell whether the file exists. Hence an inspection error is expected, not kNoIndex,
  // though the folder is empty.
  stdfs::permissions(locked / "graphify-out", stdfs::perms::none);

  const struct {
    stdfs::path project;
    std::string error;
  } cases[] = {
      {none, kNoIndex},
      {empty, kNoIndex},
      {linked, "graphify-out é um link simbólico ou junction; o Tarvo não lê o destino."},
      {file_link, "graphify-out/graph.json é um link simbólico ou junction; o Tarvo não lê o destino."},
      {plain, "graphify-out precisa ser uma pasta."},
      {folder, "graphify-out/graph.json precisa ser um arquivo regular."},
      {fifo, "graphify-out/graph.json precisa ser um arquivo regular."},
  };
  for (const auto& c : cases) {
    const auto loaded = load_graph(c.project);
    ASSERT_FALSE(loaded) << c.project;
    EXPECT_EQ(loaded.error(), c.error) << c.project;
  }
  if (::geteuid() != 0) {  // root reads through any permission
    const auto loaded = load_graph(locked);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "Não consegui inspecionar graphify-out/graph.json: Permission denied (os error 13)");
  }
  stdfs::permissions(locked / "graphify-out", stdfs::perms::owner_all);
}

// The folder is checked and the file opened beneath the very folder that
// was checked: graphify-out swapped for a link to another folder between
// the two never leads the read there. The project's own graphify-out holds
// no graph, so any load that succeeds has read the one outside.
TEST_F(LoadTest, AFolderSwappedForALinkIsNeverReadThrough) {
  const auto project = root() / "projects" / "swapped";
  stdfs::create_directories(project / "graphify-out");
  write_file(root() / "outside" / "graph.json", kSmall);
  stdfs::create_directory_symlink(root() / "outside", project / "elsewhere");
  std::atomic<bool> stop{false};
  // The lambda uses `stop` and `project` by reference, so the thread has to be joined before they
  // go. RENAME_EXCHANGE swaps the two names in one step: graphify-out is there throughout, as the
  // empty folder or as the link, and either way the load has to be refused.
  std::thread swapper([&] {
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, (project / "graphify-out").c_str(), AT_FDCWD, (project / "elsewhere").c_str(),
                  RENAME_EXCHANGE);
    }
  });
  int read_outside = 0;
  // One success is proof enough, so the loop ends there. It counts rather than asserts: a fatal
  // assertion would return with the thread still joinable, and destroying such a std::thread ends
  // the process.
  for (int i = 0; i < 3000 && read_outside == 0; ++i) {
    if (load_graph(project)) ++read_outside;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(read_outside, 0);
}

TEST_F(LoadTest, TheSizeLimitIsInclusive) {
  const std::string document = kSmall;
  const auto project = project_with("big", document);
  {
    // The padding goes after the closing brace, where JSON allows white space, so the file grows
    // to the limit while its content stays the one-node graph. The last block is cut to what is
    // left, to end exactly on the limit.
    const int fd = ::open((project / "graphify-out/graph.json").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string spaces(1 << 20, ' ');
    uint64_t left = kMaxGraphBytes - document.size();
    while (left > 0) {
      const size_t n = std::min<uint64_t>(left, spaces.size());
      ASSERT_EQ(::write(fd, spaces.data(), n), static_cast<ssize_t>(n));
      left -= n;
    }
    ::close(fd);
  }
  ASSERT_EQ(stdfs::file_size(project / "graphify-out/graph.json"), kMaxGraphBytes);
  const auto loaded = load_graph(project);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->graph->nodes.size(), 1u);

  {
    // One more byte of white space leaves the JSON valid, so only the size can be the reason for
    // refusing. The graph loaded a moment ago must not be served in its place either.
    std::ofstream more(project / "graphify-out/graph.json", std::ios::app);
    more << '\n';
  }
  const auto refused = load_graph(project);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kTooLarge);
  stdfs::remove_all(project);
}

TEST_F(LoadTest, ReaderFaultsAndUnrecognisedFiles) {
  const struct {
    std::string document;
    std::string error;
  } cases[] = {
      {"{\"nodes\":[],\n\"links\":[",
       "Não consegui ler o índice do grafo: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal at line 2, column 9"},
      {R"({"nodes":[{"id":"a","label":"x","label":"y"}],"links":[]})", kUnrecognised},
      {R"({"nodes":[]})", kUnrecognised},
      {R"([])", kUnrecognised},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto loaded = load_graph(project_with("p" + std::to_string(i), cases[i].document));
    ASSERT_FALSE(loaded) << cases[i].document;
    EXPECT_TRUE(loaded.error().starts_with(cases[i].error)) << loaded.error();
  }
  // The outer object is one level and the 127 arrays make it 128, the deepest that loads. One
  // array more gives 129 and the recursion error, even though `x` plays no part in the graph.
  const std::string deep = R"({"nodes":[],"links":[],"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_TRUE(load_graph(project_with("deep", deep)));
  const std::string deeper = R"({"nodes":[],"links":[],"x":)" + std::string(128, '[') + std::string(128, ']') + "}";
  const auto refused = load_graph(project_with("deeper", deeper));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Não consegui ler o índice do grafo: recursion limit exceeded at line 1"))
      << refused.error();
}

TEST_F(LoadTest, KeepsTheLastThreeGraphs) {
  std::vector<stdfs::path> projects;
  for (int i = 0; i < 4; ++i) projects.push_back(project_with("p" + std::to_string(i), kSmall));
  const uint64_t before = graph_parse_count();
  for (const auto& project : projects) ASSERT_TRUE(load_graph(project));
  EXPECT_EQ(graph_parse_count(), before + 4);
  // These three hits also set the order of use: p1, p2, p3. Loading p0 next drops p1 and leaves
  // p2, p3, p0, oldest first, as checked below.
  for (size_t i = 1; i < 4; ++i) ASSERT_TRUE(load_graph(projects[i]));
  EXPECT_EQ(graph_parse_count(), before + 4);  // the last three were cached
  const auto first = load_graph(projects[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(graph_parse_count(), before + 5);  // the first was evicted and parsed again
  {
    auto cache = graph_cache().lock();
    ASSERT_EQ(cache->size(), 3u);
    EXPECT_EQ(cache->front().path, projects[2]);  // p1 was the least recently used
    EXPECT_EQ(cache->back().path, projects[0]);
  }

  // A new modification time with the same size is a new version.
  const auto file = projects[0] / "graphify-out/graph.json";
  // UTIME_OMIT leaves the access time alone. The modification time moves five seconds on, while
  // content and size stay as they were.
  const timespec times[2] = {{0, UTIME_OMIT}, {first->modified.seconds + 5, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const auto touched = load_graph(projects[0]);
  ASSERT_TRUE(touched);
  EXPECT_EQ(graph_parse_count(), before + 6);
  EXPECT_EQ(touched->modified, (FileTime{first->modified.seconds + 5, 123456789}));
  EXPECT_NE(touched->graph, first->graph);
  EXPECT_EQ(first->graph->nodes.size(), 1u);  // still whole for the holder that kept it
  ASSERT_TRUE(load_graph(projects[0]));
  EXPECT_EQ(graph_parse_count(), before + 6);
}

TEST_F(LoadTest, APoisonedCacheAnswersItsText) {
  // The file itself is good, so the poisoned cache is what has to make the load fail.
  const auto project = project_with("p", kSmall);
  // Poisoned for the rest of the process, so in a child of its own: the
  // suite's other cases run in this one.
  EXPECT_EXIT(
      {
        graph_cache().poison();
        const auto loaded = load_graph(project);
        std::exit(!loaded && loaded.error() == kCacheUnavailable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LoadTest, ProjectPathChecks) {
  write_file(root() / "file.txt", "x");
  // The first path is blank once U+3000 counts as white space. The last is built with its length,
  // 6, because a plain C string would stop at the NUL and name /tmp instead.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {" \t\u3000", kNoProject},
      {(root() / "missing").string(), kProjectMissing},
      {(root() / "file.txt").string(), kNotAFolder},
      {std::string("/tmp\0x", 6), kProjectMissing},
  };
  for (const auto& c : cases) {
    const auto answer = query_project_graph(c.path, {});
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error(), c.error) << c.path;
  }
  // Trimmed, canonicalised (links resolved) and given back as the canonical folder.
  const auto project = project_with("real", kSmall);
  stdfs::create_directory_symlink(project, root() / "alias");
  const auto answer = query_project_graph("  " + (root() / "alias").string() + "\n", {});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->project_path, stdfs::canonical(project).string());
  // The graph's modification time in whole milliseconds, the rest cut off.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 987654321}};
  // 987654321 ns is 987.65 ms: cut off it gives 987, while rounding would give 988.
  ASSERT_EQ(::utimensat(AT_FDCWD, (project / "graphify-out/graph.json").c_str(), times, 0), 0);
  EXPECT_EQ(query_project_graph(project.string(), {}).value().updated_at, 1700000000987u);
}

}  // namespace
}  // namespace tarvo::code_graph
