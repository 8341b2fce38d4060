/*
 * Tests the listing of one project folder and the reading of one file for preview, both through
 * their encoded JSON. Listings are checked for order, skipped folders, the cap on entries and the
 * record of each entry. Previews carry either text or base64, depending on the kind of file, with
 * a size limit for each. PreviewTest builds on TreeTest and shares its helpers for filling the
 * project.
 */
#include "files/tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "files/paths.h"
#include "files/preview.h"
#include "support/hash.h"
#include "testlib/test_env.h"

namespace tarvo::files {
namespace {

namespace stdfs = std::filesystem;

class TreeTest : public testing::TempEnvTest {
 protected:
  std::string root_text() const { return project_dir().string(); }
  void put(const std::string& relative, const std::string& body = "") { write_file(project_dir() / relative, body); }
  void mkdir(const std::string& relative) { stdfs::create_directories(project_dir() / relative); }

  // Without an argument the project folder itself is listed. An error fails the test and yields a
  // null Json.
  Json list(std::optional<std::string_view> relative = std::nullopt) {
    auto r = list_project_files(root_text(), relative);
    EXPECT_TRUE(r) << r.error();
    return r ? kProjectFileListing.encode(*r) : Json();
  }
  static std::vector<std::string> names(const Json& listing) {
    std::vector<std::string> out;
    for (const auto& e : listing["entries"]) out.push_back(e["name"].get<std::string>());
    return out;
  }
};

TEST_F(TreeTest, FoldersFirstThenLowerCasedNames) {
  put("a.txt");
  put("B.md");
  mkdir("b");
  mkdir("A");
  put("_under");
  put("Zeta");
  // Folders come before files, and each group is ordered by lower-cased name. The underscore sorts
  // before a lower-case "a" but after a capital "Z", so comparing the raw names would put B.md and
  // Zeta ahead of _under.
  EXPECT_EQ(names(list()), (std::vector<std::string>{"A", "b", "_under", "a.txt", "B.md", "Zeta"}));
}

TEST_F(TreeTest, EqualLowerCasedNamesKeepTheSystemOrder) {
  put("Readme");
  put("readme");
  put("README");
  // The three names are equal once lowered, so the sort must be stable and leave them as the
  // system delivers them. The expected order is read from the folder because it depends on the
  // file system.
  std::vector<std::string> system_order;
  for (const auto& e : stdfs::directory_iterator(project_dir())) system_order.push_back(e.path().filename());
  EXPECT_EQ(names(list()), system_order);
}

TEST_F(TreeTest, EntryRecordsInKeyOrder) {
  put("src/app/main.ts", "12345");
  mkdir("src/app/release-1.2");
  put("src/app/.env", "K=V");
  // This link points back to a folder above it. It must be listed as a plain entry without a size,
  // not as a directory.
  stdfs::create_directory_symlink(project_dir() / "src", project_dir() / "src/app/link-to-src");
  stdfs::create_symlink(project_dir() / "src/app/main.ts", project_dir() / "src/app/link.ts");
  const Json listing = list("src/app");
  EXPECT_EQ(listing["path"], "src/app");
  EXPECT_EQ(listing["truncated"], false);
  // The kind of a link comes from its own name, hence text for link.ts, and its size is null.
  // Folders get an extension too, so release-1.2 has "2". link-to-src precedes link.ts because "-"
  // sorts before ".".
  EXPECT_EQ(
      json::dump_compact(listing["entries"]),
      R"([{"name":"release-1.2","relative_path":"src/app/release-1.2","kind":"directory","size":null,"extension":"2"},)"
      R"({"name":".env","relative_path":"src/app/.env","kind":"unknown","size":3,"extension":null},)"
      R"({"name":"link-to-src","relative_path":"src/app/link-to-src","kind":"unknown","size":null,"extension":null},)"
      R"({"name":"link.ts","relative_path":"src/app/link.ts","kind":"text","size":null,"extension":"ts"},)"
      R"({"name":"main.ts","relative_path":"src/app/main.ts","kind":"text","size":5,"extension":"ts"}])");
  EXPECT_EQ(list()["path"], "");
}

TEST_F(TreeTest, SkippedFoldersOnlyWhenFoldersWithTheExactName) {
  for (const char* skipped :
       {".git", "dist", ".next", "build", "target", ".turbo", "vendor", "coverage", "node_modules"}) {
    mkdir(skipped);
  }
  put("node_modules_file/x");  // a folder whose name only starts like one
  mkdir("Node_Modules");
  put("dist.txt");
  // The folder has to go first so that a file can take its name; only folders are skipped, so the
  // file dist must appear.
  stdfs::remove_all(project_dir() / "dist");
  put("dist");  // a file named like a skipped folder
  mkdir(".github");
  put(".vscode/settings.json");
  // This test is about which names appear, so the order is evened out before comparing.
  auto got = names(list());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got,
            (std::vector<std::string>{".github", ".vscode", "Node_Modules", "dist", "dist.txt", "node_modules_file"}));
}

TEST_F(TreeTest, CapKeepsFiveHundredAndSkippedFoldersDoNotCount) {
  // Exactly 500 files fit without truncation even though the folder holds 502 entries, as the two
  // skipped folders are not counted. One more file makes 501, and the listing stays at 500 with
  // truncated set.
  for (int i = 0; i < 500; ++i) put("f" + std::to_string(i));
  mkdir("node_modules");
  mkdir("target");
  Json listing = list();
  EXPECT_EQ(listing["entries"].size(), 500u);
  EXPECT_EQ(listing["truncated"], false);

  put("one-more");
  listing = list();
  EXPECT_EQ(listing["entries"].size(), 500u);
  EXPECT_EQ(listing["truncated"], true);
}

TEST_F(TreeTest, ListingRefusals) {
  put("notes.txt");
  struct Case {
    std::string root;
    std::string relative;
    std::string error;
  };
  const Case cases[] = {
      {root_text(), "notes.txt", "O caminho solicitado não é uma pasta."},
      {root_text(), "../", "O caminho solicitado está fora do projeto."},
      {root_text(), "/etc", "O arquivo precisa estar dentro do projeto."},
      {root_text(), "missing", "O arquivo ou pasta não existe mais."},
      {"", "", "Nenhuma pasta de projeto foi selecionada."},
  };
  for (const auto& c : cases) {
    auto r = list_project_files(c.root, c.relative);
    ASSERT_FALSE(r) << c.relative;
    EXPECT_EQ(r.error(), c.error) << c.relative;
  }
}

TEST_F(TreeTest, UnreadableFolderNamesTheSystemError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  mkdir("locked");
  // Removing all permissions still lets the path be resolved, since that needs access to the
  // parent only. The failure comes when the folder is read, and its system error ends up in the
  // message.
  stdfs::permissions(project_dir() / "locked", stdfs::perms::none);
  auto r = list_project_files(root_text(), "locked");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Não foi possível ler a pasta: Permission denied (os error 13)");
}

class PreviewTest : public TreeTest {
 protected:
  // Unlike list(), this hands the error on without failing the test, so refusals can be compared
  // by their text.
  Result<Json> read(const std::string& relative) {
    auto r = read_project_file(root_text(), relative);
    if (!r) return fail(std::move(r).error());
    return kProjectFileData.encode(*r);
  }
};

TEST_F(PreviewTest, TextFileAsTextInKeyOrder) {
  // The byte order mark is part of the content: 3 bytes for it, 4 for "# Ol" and 2 for the
  // accented letter make size 9, and the mark stays at the head of the text.
  put("docs/README.MD", "\xef\xbb\xbf# Olá");
  auto r = read("docs/README.MD");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::dump_compact(*r),
            R"({"name":"README.MD","relative_path":"docs/README.MD","kind":"markdown","language":"markdown",)"
            R"("size":9,"text":")"
            "\xef\xbb\xbf"
            R"(# Olá","content_base64":null})");
}

TEST_F(PreviewTest, OtherKindsAsBase64) {
  // The length is given because the literal contains a NUL, where a plain conversion would stop
  // after 4 bytes.
  const std::string bytes("PK\x03\x04\0\xff", 6);
  put("Makefile", "all:\n");
  put(".env", "K=V");
  put("pack.zip", bytes);
  // Makefile and .env hold readable text, yet their names give the kind unknown, so they arrive as
  // base64. The name decides, not the content.
  for (const auto& [name, body] :
       std::vector<std::pair<std::string, std::string>>{{"Makefile", "all:\n"}, {".env", "K=V"}, {"pack.zip", bytes}}) {
    auto r = read(name);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE((*r)["text"].is_null()) << name;
    EXPECT_EQ((*r)["content_base64"], hash::base64_encode(body)) << name;
  }
  EXPECT_TRUE((*read("Makefile"))["language"].is_null());
  EXPECT_EQ((*read("pack.zip"))["language"], "zip");
}

TEST_F(PreviewTest, TextLimitIsFourMebibytes) {
  // A file of exactly the limit is accepted and one byte more is refused.
  put("big.md", std::string(kTextPreviewLimit, 'a'));
  auto r = read("big.md");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["size"], kTextPreviewLimit);
  put("big.md", std::string(kTextPreviewLimit + 1, 'a'));
  EXPECT_EQ(read("big.md").error(), "O arquivo é grande demais para a prévia (limite de 4 MB).");
}

TEST_F(PreviewTest, BinaryLimitIsFiftyMebibytes) {
  // A sparse file: the size decides before anything is read. The limit's
  // boundary itself is the text limit's comparison.
  put("doc.pdf");
  stdfs::resize_file(project_dir() / "doc.pdf", kBinaryPreviewLimit + 1);
  EXPECT_EQ(read("doc.pdf").error(), "O arquivo é grande demais para a prévia (limite de 50 MB).");
  // One byte above the text limit is still fine for a PDF, so the two limits are separate.
  stdfs::resize_file(project_dir() / "doc.pdf", kTextPreviewLimit + 1);
  auto r = read("doc.pdf");
  ASSERT_TRUE(r) << r.error();
  // Base64 turns each started group of 3 bytes into 4 characters. With a text limit of 4194304
  // bytes, 4194305 bytes make 1398102 groups and 5592408 characters.
  EXPECT_EQ((*r)["content_base64"].get_ref<const std::string&>().size(), (kTextPreviewLimit + 1 + 2) / 3 * 4);
}

TEST_F(PreviewTest, TextThatIsNotUtf8IsRefused) {
  // The literal is split because a hex escape takes every hex digit that follows; joined, the "ca"
  // of "car" would be read as part of the escape.
  put("latin1.txt",
      "caf\xe9 com a\xe7\xfa"
      "car");
  EXPECT_EQ(read("latin1.txt").error(), "Este arquivo não está em UTF-8 e será tratado como binário.");
}

TEST_F(PreviewTest, FoldersAndTheProjectItselfAreNotFiles) {
  mkdir("src");
  EXPECT_EQ(read("src").error(), "A entrada selecionada é uma pasta.");
  // An empty path means the project folder, so it is refused like any other folder.
  EXPECT_EQ(read("").error(), "A entrada selecionada é uma pasta.");
}

TEST_F(PreviewTest, AFifoIsNamedAsNoRegularFileAndNeverWaitedOn) {
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // reader that waited would hang the test.
  ASSERT_EQ(::mkfifo((project_dir() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read("pipe").error(), "A entrada selecionada não é um arquivo comum.");
}

TEST_F(PreviewTest, ThroughALinkReportsTheLinkedFile) {
  put("docs/guide.md", "# g");
  // The link's own name would give the kind text; name, path and kind must all come from the file
  // it leads to.
  stdfs::create_symlink(project_dir() / "docs/guide.md", project_dir() / "shortcut.txt");
  auto r = read("shortcut.txt");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["name"], "guide.md");
  EXPECT_EQ((*r)["relative_path"], "docs/guide.md");
  EXPECT_EQ((*r)["kind"], "markdown");
}

}  // namespace
}  // namespace tarvo::files
