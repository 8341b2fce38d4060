/*
 * Opens project files and folders through a fake opener placed first in PATH, which writes its
 * arguments to a log instead of starting an application. Each successful open is followed by
 * opened(), which waits for that log, returns it and deletes it. Refusals are checked by their
 * error text, and for files that run code also by the absence of a log.
 */
#include "files/openers.h"

#include "testlib/test_env.h"

namespace tarvo::files {
namespace {

namespace stdfs = std::filesystem;

class OpenersTest : public testing::TempEnvTest {
 protected:
  // The base set-up goes first because root() and the environment helpers used below belong to it.
  void SetUp() override {
    TempEnvTest::SetUp();
    log_ = root() / "opener.log";
    set_env("FAKE_XDG_OPEN_LOG", log_.string());
    prepend_path((tarvo::testing::fixtures_dir() / "opener").string());
  }
  std::string root_text() const { return project_dir().string(); }
  void put(const std::string& relative) { write_file(project_dir() / relative, "x"); }

  // The argv the fake opener recorded, one argument per line.
  std::string opened() {
    // The opener may still be running when the open call returns, so the log is polled for. It is
    // removed after reading; otherwise a second call in the same test would return the previous
    // arguments at once.
    EXPECT_TRUE(testing::eventually([&] { return stdfs::exists(log_); })) << "xdg-open never ran";
    std::string args = read_file(log_);
    stdfs::remove(log_);
    return args;
  }

  stdfs::path log_;
};

TEST_F(OpenersTest, OpensAFileWithItsAbsolutePath) {
  put("report.pdf");
  put("Makefile");
  ASSERT_TRUE(open_project_file(root_text(), "report.pdf"));
  EXPECT_EQ(opened(), (project_dir() / "report.pdf").string() + "\n");
  ASSERT_TRUE(open_project_file(root_text(), "./Makefile"));
  EXPECT_EQ(opened(), (project_dir() / "Makefile").string() + "\n");
}

TEST_F(OpenersTest, RefusesFilesThatRunCode) {
  // Mixed-case names such as App.JS show that the extension is lowered before it is compared with
  // the refused ones.
  for (const char* name : {"run.sh", "App.JS", "setup.exe", "tool.desktop", "Editor.AppImage"}) {
    put(name);
    EXPECT_EQ(open_project_file(root_text(), name).error(),
              "Este arquivo pode executar código. Use o editor ou mostre-o no Explorer.")
        << name;
  }
  // A harmless name that links to a script is judged by the script.
  stdfs::create_symlink(project_dir() / "run.sh", project_dir() / "notes.txt");
  EXPECT_EQ(open_project_file(root_text(), "notes.txt").error(),
            "Este arquivo pode executar código. Use o editor ou mostre-o no Explorer.");
  EXPECT_FALSE(stdfs::exists(log_));
}

TEST_F(OpenersTest, OpenFileNeedsAFile) {
  stdfs::create_directory(project_dir() / "src");
  EXPECT_EQ(open_project_file(root_text(), "src").error(), "Escolha um arquivo.");
  EXPECT_EQ(open_project_file(root_text(), "").error(), "Escolha um arquivo.");
  // The target is missing as well as outside the project, and the missing file is what gets
  // reported.
  EXPECT_EQ(open_project_file(root_text(), "../x").error(), "O arquivo ou pasta não existe mais.");
}

TEST_F(OpenersTest, LocationShowsTheFolderOfAFile) {
  put("src/main.rs");
  ASSERT_TRUE(open_project_location(root_text(), "src/main.rs"));
  EXPECT_EQ(opened(), (project_dir() / "src").string() + "\n");
  // A folder is opened itself, not its parent, and no path at all means the project folder.
  ASSERT_TRUE(open_project_location(root_text(), "src"));
  EXPECT_EQ(opened(), (project_dir() / "src").string() + "\n");
  ASSERT_TRUE(open_project_location(root_text(), std::nullopt));
  EXPECT_EQ(opened(), project_dir().string() + "\n");
}

TEST_F(OpenersTest, MissingOpenerIsReported) {
  put("report.pdf");
  // With no opener to be found in PATH, the failure to start it must come back to the caller. Both
  // commands carry the same system error behind a different opening sentence.
  set_path((root() / "empty-bin").string());
  EXPECT_EQ(open_project_file(root_text(), "report.pdf").error(),
            "Não foi possível abrir o aplicativo associado: No such file or directory (os error 2)");
  EXPECT_EQ(open_project_location(root_text(), std::nullopt).error(),
            "Não foi possível abrir o gerenciador de arquivos: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarvo::files
