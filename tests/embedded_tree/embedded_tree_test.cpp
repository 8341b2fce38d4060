/*
 * Publishes a map of file paths and bytes as a folder on disk and checks which folder comes back.
 * When the folder of the asked name holds exactly the map it is reused; when it differs it is left
 * as it is, and the tree goes to a sibling whose name ends in the digest from content_suffix. Many
 * tests therefore call materialize_tree several times with the same arguments, change the disk
 * between the calls, and compare the returned path with the listing of the base. The others check
 * the digest itself, the refusal messages, the permissions of the cache root, and publishers
 * running at the same time.
 */
#include "embedded_tree/embedded_tree.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "testlib/test_env.h"

namespace tarvo::embedded_tree {
namespace {

using testing::TempEnvTest;

class EmbeddedTreeTest : public TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    // Only names the folder. materialize_tree has to create it, and the test of the 0700 mode
    // relies on that.
    base = tmp() / "base";
  }

  // Sorted, because directory_iterator gives no fixed order. Hidden names are listed too, so a
  // staging folder left in the base would show up in a comparison.
  std::vector<std::string> listing(const stdfs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  stdfs::path base;
  // Covers plain text, bytes with a NUL inside and an empty file two folders down. The explicit
  // length 3 keeps the string_view from ending at the NUL.
  const FileMap tree{{"a.txt", "alpha"}, {"sub/b.bin", std::string_view("b\0b", 3)}, {"sub/deep/c", ""}};
};

TEST(ContentSuffix, MatchesKnownDigests) {
  // The digests are pinned as literals because they end up in folder names: a changed digest would
  // look for the alternative copy under another name and publish it again.
  EXPECT_EQ(content_suffix({}), "e3b0c44298fc1c14");
  EXPECT_EQ(content_suffix({{"a", "abc"}}), "cb71593a7aea9677");
}

TEST(ContentSuffix, OrdersPathsByTheirBytes) {
  // By bytes '-' is 0x2D, '/' is 0x2F and '0' is 0x30, which gives a-b, a/b, a0. Comparing folder
  // by folder would put a/b first, since "a" is shorter than "a-b".
  FileMap map{{"a0", ""}, {"a/b", ""}, {"a-b", ""}};
  std::vector<std::string> order;
  for (const auto& [path, _] : map) order.push_back(path);
  EXPECT_EQ(order, (std::vector<std::string>{"a-b", "a/b", "a0"}));
}

TEST(FileMapTest, BorrowsGeneratedTable) {
  static constexpr EmbeddedFile kTable[] = {{"x/y", "1"}, {"x", "2"}};
  auto map = file_map(kTable);
  ASSERT_EQ(map.size(), 2u);
  // "x" is second in the table and first in the map: the table need not be sorted.
  EXPECT_EQ(map.begin()->first, "x");
  // Compares addresses, not text: the map points into the table, so the table must outlive it.
  EXPECT_EQ(map.at("x/y").data(), kTable[0].bytes.data());
}

TEST_F(EmbeddedTreeTest, PublishesIntoPrimaryAndReusesIdenticalCopy) {
  auto first = materialize_tree(base, "tree-1", tree, "o teste");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, base / "tree-1");
  EXPECT_EQ(read_file(*first / "sub/b.bin"), std::string("b\0b", 3));
  // The whole base is compared, so anything beside the published folder fails here.
  EXPECT_EQ(listing(base), std::vector<std::string>{"tree-1"});
  struct stat st {};
  ASSERT_EQ(stat(base.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  stdfs::create_directories(*first / "empty/nested");  // empty folders do not count
  auto again = materialize_tree(base, "tree-1", tree, "o teste");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(listing(base), std::vector<std::string>{"tree-1"});
}

TEST_F(EmbeddedTreeTest, EmptyMapIsAnEmptyFolder) {
  auto dir = materialize_tree(base, "empty", {}, "o teste");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(stdfs::is_directory(*dir));
  EXPECT_TRUE(stdfs::is_empty(*dir));
}

TEST_F(EmbeddedTreeTest, DifferingPrimaryMovesTreeToAlternativeFolder) {
  // Depends on the map alone, so every case below expects the same alternative folder.
  const std::string alternative = "tree-" + content_suffix(tree);
  struct Case {
    const char* what;
    std::function<void(const stdfs::path&)> spoil;
  };
  std::vector<Case> cases = {
      {"extra file", [&](const stdfs::path& p) { write_file(p / "extra", "x"); }},
      {"missing file", [&](const stdfs::path& p) { stdfs::remove(p / "a.txt"); }},
      {"differing byte", [&](const stdfs::path& p) { write_file(p / "a.txt", "alphA"); }},
      {"link to identical file",
       [&](const stdfs::path& p) {
         // a.txt still reads as "alpha" through the link, but the folder now holds a link and an
         // additional name, neither of them in the map.
         stdfs::rename(p / "a.txt", p / "real");
         stdfs::create_symlink(p / "real", p / "a.txt");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the next case would start with a spoiled primary and with the alternative of
    // the case before.
    stdfs::remove_all(base);
    auto primary = materialize_tree(base, "tree", tree, "o teste");
    ASSERT_TRUE(primary) << primary.error();
    c.spoil(*primary);
    // Taken after the spoiling, to show that publishing elsewhere neither repairs nor empties the
    // differing folder.
    auto before = listing(*primary);
    auto published = materialize_tree(base, "tree", tree, "o teste");
    ASSERT_TRUE(published) << published.error();
    EXPECT_EQ(*published, base / alternative);
    EXPECT_EQ(listing(*primary), before);
    // Now the primary still differs and the alternative is already whole, so this call must settle
    // on the alternative and add nothing to the base.
    auto reused = materialize_tree(base, "tree", tree, "o teste");
    ASSERT_TRUE(reused);
    EXPECT_EQ(*reused, base / alternative);
    EXPECT_EQ(listing(base), (std::vector<std::string>{"tree", alternative}));
  }
}

// Each call reads a candidate copy once: the primary folder, then the
// alternative folder when the primary differs.
TEST_F(EmbeddedTreeTest, EachCandidateCopyIsReadOncePerCall) {
  auto primary = materialize_tree(base, "tree", tree, "o teste");
  ASSERT_TRUE(primary) << primary.error();
  // The additional file makes the primary differ but leaves a.txt in place, so the same file can
  // be watched in both candidates.
  write_file(*primary / "extra", "x");
  auto alternative = materialize_tree(base, "tree", tree, "o teste");
  ASSERT_TRUE(alternative) << alternative.error();

  // Closes are watched too: inotify merges identical events that follow
  // each other, so two opens in a row would count as one.
  constexpr uint32_t kEvents = IN_OPEN | IN_CLOSE_NOWRITE;
  // Non-blocking, so the read loop below ends when the queue is empty instead of waiting for
  // further events.
  int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  // The watches start after both copies are published, so only the opens of the next call are
  // counted.
  const int in_primary = inotify_add_watch(watcher, (*primary / "a.txt").c_str(), kEvents);
  const int in_alternative = inotify_add_watch(watcher, (*alternative / "a.txt").c_str(), kEvents);
  ASSERT_GE(in_primary, 0);
  ASSERT_GE(in_alternative, 0);
  auto reused = materialize_tree(base, "tree", tree, "o teste");
  ASSERT_TRUE(reused) << reused.error();
  EXPECT_EQ(*reused, *alternative);

  std::map<int, int> opens;  // watch descriptor -> opens
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(watcher, buffer, sizeof buffer)) > 0;) {
    // One read may return several events, each a header followed by `len` bytes of name, so the
    // step depends on the event just read.
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->mask & IN_OPEN) opens[event->wd]++;
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watcher);
  // A missing key would mean a candidate was not read at all, and a 2 that it was read twice.
  EXPECT_EQ(opens, (std::map<int, int>{{in_primary, 1}, {in_alternative, 1}}));
}

TEST_F(EmbeddedTreeTest, PrimaryThatIsALinkOrFileIsPassedOver) {
  // A real copy in another base. The link below leads to matching content, so being a link is the
  // one thing that rules it out.
  auto elsewhere = materialize_tree(tmp() / "other", "tree", tree, "o teste");
  ASSERT_TRUE(elsewhere);
  stdfs::create_directories(base);
  // create_directories follows the umask, and a base open to others would be refused before the
  // primary is looked at.
  stdfs::permissions(base, stdfs::perms::group_all | stdfs::perms::others_all, stdfs::perm_options::remove);
  stdfs::create_directory_symlink(*elsewhere, base / "tree");
  write_file(base / "file", "not a folder");
  auto published = materialize_tree(base, "tree", tree, "o teste");
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(published->filename().string(), "tree-" + content_suffix(tree));
  auto beside_file = materialize_tree(base, "file", tree, "o teste");
  ASSERT_TRUE(beside_file) << beside_file.error();
  EXPECT_EQ(beside_file->filename().string(), "file-" + content_suffix(tree));
  EXPECT_TRUE(stdfs::is_symlink(base / "tree"));
}

TEST_F(EmbeddedTreeTest, DifferingAlternativeIsPreserved) {
  auto primary = materialize_tree(base, "tree", tree, "o teste");
  ASSERT_TRUE(primary);
  write_file(*primary / "extra", "x");
  auto alternative = base / ("tree-" + content_suffix(tree));
  // Fills the alternative's place with other content before anything is published there. With the
  // primary differing too, no folder is left to use, and the answer is an error instead of an
  // overwrite.
  write_file(alternative / "other", "y");
  auto result = materialize_tree(base, "tree", tree, "o teste");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "o cache local alternativo de o teste está inconsistente e foi preservado");
  EXPECT_EQ(listing(alternative), std::vector<std::string>{"other"});
}

TEST_F(EmbeddedTreeTest, RejectsInvalidPathsAndLeavesNoStaging) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // The first six are refused as invalid paths. The next three get the answer that the written
  // copy does not match: a/./b and a//b, for example, reach the disk as a/b, a name the map does
  // not have. "z/" cannot be opened as a file, and its message goes on with the system's reason,
  // hence the comparison of beginnings.
  const std::vector<Case> cases = {
      {"/a", "o teste contém um caminho de arquivo inválido"},
      {"../a", "o teste contém um caminho de arquivo inválido"},
      {"a/../b", "o teste contém um caminho de arquivo inválido"},
      {"./a", "o teste contém um caminho de arquivo inválido"},
      {"", "o teste contém um caminho de arquivo inválido"},
      {std::string("a\0b", 3), "o teste contém um caminho de arquivo inválido"},
      {"a/./b", "o teste gravado não confere com os arquivos incluídos"},
      {"a//b", "o teste gravado não confere com os arquivos incluídos"},
      {"a\\b", "o teste gravado não confere com os arquivos incluídos"},
      {"z/", "não foi possível gravar um arquivo de o teste: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // "0-first" sorts ahead of the paths that begin with a or z, so those cases can fail after a
    // file was already written.
    FileMap map{{"0-first", "written before"}, {c.path, "x"}};
    auto result = materialize_tree(base, "bad", map, "o teste");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.expected)) << result.error();
    // The base exists but is empty; listing would throw if it were missing.
    EXPECT_TRUE(listing(base).empty()) << listing(base).size();
  }
  // Each path is valid alone. "a" comes first in the map and becomes a file, so the folder that
  // "a/b" needs cannot be made.
  FileMap clash{{"a", "file"}, {"a/b", "below"}};
  auto result = materialize_tree(base, "bad", clash, "o teste");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("não foi possível criar uma pasta de o teste: ")) << result.error();
}

TEST_F(EmbeddedTreeTest, CacheRootIsCreatedPrivate) {
  auto root = tarvo_cache_root();
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, tmp() / "Tarvo");
  struct stat st {};
  // lstat looks at the entry itself, so a link under this name could not pass with its target's
  // mode.
  ASSERT_EQ(lstat(root->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second call meets the existing folder and must accept it.
  EXPECT_TRUE(tarvo_cache_root());
}

TEST_F(EmbeddedTreeTest, RefusesUnsafeRootsAndBases) {
  const std::string unsafe = "a pasta de cache de Tarvo não é uma pasta local segura";
  stdfs::create_directories(tmp() / "real");
  // The target is an ordinary folder, so the refusal comes from the link alone.
  stdfs::create_directory_symlink(tmp() / "real", tmp() / "Tarvo");
  auto linked = tarvo_cache_root();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), unsafe);

  stdfs::remove(tmp() / "Tarvo");
  write_file(tmp() / "Tarvo", "file");
  EXPECT_EQ(tarvo_cache_root().error(), unsafe);

  stdfs::remove(tmp() / "Tarvo");
  stdfs::create_directory(tmp() / "Tarvo");
  stdfs::permissions(tmp() / "Tarvo", stdfs::perms::owner_all | stdfs::perms::others_all);
  EXPECT_EQ(tarvo_cache_root().error(), unsafe);
  // Mode 0720: write access for the group is enough to be refused, even with nothing granted to
  // others.
  stdfs::permissions(tmp() / "Tarvo", stdfs::perms::owner_all | stdfs::perms::group_write);
  EXPECT_EQ(tarvo_cache_root().error(), unsafe);

  if (geteuid() == 0) {
    // Back to 0700 first, so that the foreign owner is the only reason left to refuse. Giving a
    // folder away takes root, hence the condition.
    stdfs::permissions(tmp() / "Tarvo", stdfs::perms::owner_all);
    ASSERT_EQ(chown((tmp() / "Tarvo").c_str(), 65534, 65534), 0);
    EXPECT_EQ(tarvo_cache_root().error(), unsafe);
  }

  stdfs::create_directories(base);
  // The base passed to materialize_tree is held to the same rule as the cache root, and the
  // message then carries the caller's label.
  stdfs::permissions(base, stdfs::perms::all);
  auto shared_base = materialize_tree(base, "tree", tree, "o teste");
  ASSERT_FALSE(shared_base);
  EXPECT_EQ(shared_base.error(), "a pasta de cache de o teste não é uma pasta local segura");
}

TEST_F(EmbeddedTreeTest, MissingParentOfBaseIsReported) {
  // Two levels are missing here, and only the last one would be created.
  auto result = materialize_tree(tmp() / "missing" / "base", "tree", tree, "o teste");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("não foi possível preparar o cache local de o teste: No such file"))
      << result.error();
}

TEST_F(EmbeddedTreeTest, ConcurrentPublishersAgreeOnOneCopy) {
  for (bool spoiled_primary : {false, true}) {
    SCOPED_TRACE(spoiled_primary);
    stdfs::remove_all(base);
    if (spoiled_primary) {
      stdfs::create_directories(base / "tree");
      // Needed because this round makes the base itself: with the umask's mode it could be refused
      // as shared.
      stdfs::permissions(base, stdfs::perms::owner_all);
      write_file(base / "tree" / "other", "x");
    }
    constexpr int kPublishers = 8;
    // Every slot starts as a failure, so a publisher that never stored its answer is noticed.
    std::vector<Result<stdfs::path>> results(kPublishers, fail("not run"));
    std::vector<std::thread> threads;
    for (int i = 0; i < kPublishers; ++i) {
      // `i` is captured by value because the loop goes on changing it. Each thread writes its own
      // element of a vector that no longer grows, so no lock is needed.
      threads.emplace_back([&, i] { results[i] = materialize_tree(base, "tree", tree, "o teste"); });
    }
    for (auto& t : threads) t.join();
    const auto expected = spoiled_primary ? base / ("tree-" + content_suffix(tree)) : base / "tree";
    for (const auto& r : results) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, expected);
    }
    EXPECT_EQ(listing(base).size(), spoiled_primary ? 2u : 1u);  // no staging folder left behind
  }
}

}  // namespace
}  // namespace tarvo::embedded_tree
