/*
 * Runs the listing and opening commands, and the path lookup beneath them, against scripts in a
 * temporary folder instead of real command-line tools. The fixture points PATH at its own bin
 * folder, and each test then fills in just the tools and terminals it needs. Commands go through
 * the registry by name with JSON arguments, so the tests see the same answers and error texts a
 * caller gets. A fake terminal runs as a separate process, so its effects are read from files that
 * the test polls for after the command has answered.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "direct_tools/cli_path.h"
#include "direct_tools/commands.h"
#include "direct_tools/tools.h"
#include "testlib/test_env.h"

namespace tarvo::direct_tools {
namespace {

namespace stdfs = std::filesystem;

class DirectToolsTest : public testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    bin = root() / "bin";
    stdfs::create_directories(bin);
    // With PATH cut down to this folder, the scripts below have to keep to shell builtins and
    // absolute paths such as /bin/mv.
    set_path(bin.string());
    set_env("VUND_BINARY", "");  // restored after the test
    ::unsetenv("VUND_BINARY");
  }

  Result<Json> call(std::string_view name, Json args) {
    return registry.invoke(name, args, AppHandle(testing::test_context()));
  }
  // Condenses the listing to one string in row order, such as "vund=0 codex=1 ". Each entry ends
  // in a space, the last one too, so expected strings need that trailing space. The command is
  // expected to succeed.
  std::string availability(Json args = Json::object()) {
    std::string out;
    const auto rows = call("list_direct_tools", std::move(args));
    for (const auto& row : *rows) {
      out += row["id"].get<std::string>() + "=" + (row["available"].get<bool>() ? "1 " : "0 ");
    }
    return out;
  }
  // An empty script is enough here: lookup needs an executable file, and running it just exits
  // with success.
  void tool(const stdfs::path& path) { write_script(path, "#!/bin/sh\n"); }
  // A terminal emulator that writes its folder, $0 and arguments to a log.
  stdfs::path fake_terminal(const std::string& name) {
    const stdfs::path log = root() / (name + ".log");
    // The log is written under a temporary name and then renamed within the same folder. A test
    // that waits for the final name therefore never reads a half-written log.
    write_script(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$0\" \"$@\" > '" + log.string() +
                                 ".tmp'\n/bin/mv '" + log.string() + ".tmp' '" + log.string() + "'\n");
    return log;
  }
  // Waits for the file to exist, not for it to change. A test that starts the same terminal twice
  // must delete the first log in between. A timeout records a failure but does not end the test.
  std::string wait_log(const stdfs::path& log) {
    EXPECT_TRUE(testing::eventually([&] { return stdfs::exists(log); })) << log;
    return read_file(log);
  }

  stdfs::path bin;
  Registry registry = testing::registry_of(commands());
};

// Compares the exact text, which pins the key order as well as the values. A tool that is not
// installed still gets its row, with available set to false.
TEST_F(DirectToolsTest, ListsFiveRowsInTableOrderWithNothingInstalled) {
  auto rows = call("list_direct_tools", Json::object());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(json::dump_compact(*rows), R"([{"id":"vund","name":"Vund","kind":"cli","available":false},)"
                                       R"({"id":"codex","name":"Codex CLI","kind":"cli","available":false},)"
                                       R"({"id":"claude","name":"Claude Code CLI","kind":"cli","available":false},)"
                                       R"({"id":"gemini","name":"Gemini CLI","kind":"cli","available":false},)"
                                       R"({"id":"grok","name":"Grok CLI","kind":"cli","available":false}])");
}

TEST_F(DirectToolsTest, FindsToolsOnPathAndInTheHomeFolders) {
  tool(bin / "codex");
  tool(home() / ".local/bin/claude");
  tool(home() / ".local/lib/node-v20.11.0-linux-x64/bin/gemini");
  tool(home() / ".local/lib/other/bin/grok");  // not a node-v folder
  write_file(bin / "vund", "not executable");
  // The plain file named vund is on PATH but has no execute bit, so it does not count. The grok
  // script sits under a folder whose name lacks the node-v prefix, so it is not found either.
  EXPECT_EQ(availability(), "vund=0 codex=1 claude=1 gemini=1 grok=0 ");
  tool(home() / ".bun/bin/grok");
  tool(home() / ".npm-global/bin/vund");
  // The two tools added since the last call show up at once, so availability is worked out again
  // for each listing.
  EXPECT_EQ(availability(), "vund=1 codex=1 claude=1 gemini=1 grok=1 ");
}

TEST_F(DirectToolsTest, TheBinaryArgumentChangesOnlyTheVundRow) {
  tool(root() / "agents/my-vund");
  stdfs::create_directories(root() / "agents/a-folder");
  write_file(root() / "agents/plain", "x");
  tool(bin / "env-vund");
  // The optional keeps an unset VUND_BINARY apart from one that is set but blank, and a null
  // binary is sent as an explicit JSON null.
  struct Case {
    Json binary;
    std::optional<std::string> vund_binary;
    bool available;
  };
  const Case cases[] = {
      {nullptr, std::nullopt, false},
      {(root() / "agents/my-vund").string(), std::nullopt, true},
      {"  " + (root() / "agents/my-vund").string() + "\t", std::nullopt, true},
      {(root() / "agents/a-folder").string(), std::nullopt, false},
      {(root() / "agents/plain").string(), std::nullopt, false},
      {"agents/my-vund", std::nullopt, false},  // relative with a folder part, even from the right folder
      {"   ", "env-vund", true},                // blank: VUND_BINARY decides
      {"   ", "  ", false},                     // both blank: the bare name "vund"
      {nullptr, " env-vund", false},            // VUND_BINARY is not trimmed
      {"env-vund", std::nullopt, true},
  };
  const auto cwd = stdfs::current_path();
  // From this folder "agents/my-vund" does name an executable, so its refusal comes from the form
  // of the path and not from a missing file.
  stdfs::current_path(root());
  for (const auto& c : cases) {
    // Sets or clears the variable on every pass, so that no case inherits the value of the one
    // before.
    if (c.vund_binary) {
      ::setenv("VUND_BINARY", c.vund_binary->c_str(), 1);
    } else {
      ::unsetenv("VUND_BINARY");
    }
    EXPECT_EQ(availability({{"binary", c.binary}}),
              std::string("vund=") + (c.available ? "1" : "0") + " codex=0 claude=0 gemini=0 grok=0 ")
        << c.binary << " / " << c.vund_binary.value_or("(unset)");
  }
  // The current folder belongs to the whole process. The loop uses only non-fatal checks, so this
  // line is reached even when a case fails.
  stdfs::current_path(cwd);
  ::unsetenv("VUND_BINARY");
}

TEST_F(DirectToolsTest, SearchPathOrder) {
  stdfs::create_directories(home() / ".local/lib/node-v18.0.0");
  stdfs::create_directories(home() / ".local/lib/nodejs");
  set_path("/first::/third");
  const std::vector<stdfs::path> expected = {"/first",
                                             "",
                                             "/third",
                                             home() / ".local/bin",
                                             home() / ".bun/bin",
                                             home() / ".npm-global/bin",
                                             home() / ".local/lib/node-v18.0.0/bin",
                                             "/opt/homebrew/bin",
                                             "/usr/local/bin"};
  EXPECT_EQ(cli_dirs(), expected);

  ::unsetenv("HOME");
  // Without HOME the four entries built from it drop out, leaving five of the nine. Without PATH
  // as well, only the two fixed folders remain, with no empty entry in place of the missing value.
  EXPECT_EQ(cli_dirs(), (std::vector<stdfs::path>{"/first", "", "/third", "/opt/homebrew/bin", "/usr/local/bin"}));
  ::unsetenv("PATH");
  EXPECT_EQ(cli_dirs(), (std::vector<stdfs::path>{"/opt/homebrew/bin", "/usr/local/bin"}));
}

TEST_F(DirectToolsTest, CliPathLooksUpNamesAndChecksPaths) {
  tool(root() / "one/tool");
  tool(root() / "two/tool");
  write_file(root() / "plain/tool", "x");
  // The first folder holds a tool that is not executable and the second does not exist. Both are
  // skipped, and "two" wins over "one" because it comes earlier.
  set_path((root() / "plain").string() + ":" + (root() / "missing").string() + ":" + (root() / "two").string() + ":" +
           (root() / "one").string());
  EXPECT_EQ(cli_path("tool"), root() / "two/tool");
  EXPECT_EQ(cli_path((root() / "one/tool").string()), root() / "one/tool");
  EXPECT_EQ(cli_path((root() / "plain/tool").string()), std::nullopt);
  // A name containing a slash is not searched for on PATH, and it is accepted only as an absolute
  // path.
  EXPECT_EQ(cli_path("one/tool"), std::nullopt);
  EXPECT_EQ(cli_path("./tool"), std::nullopt);
  EXPECT_EQ(cli_path(""), std::nullopt);
  // The answer keeps the link's own path instead of its target's, while the execute bits that
  // count are those of the target.
  stdfs::create_symlink(root() / "one/tool", root() / "link");
  EXPECT_EQ(cli_path((root() / "link").string()), root() / "link");
  ::chmod((root() / "one/tool").c_str(), 0610);  // group execute alone is enough
  EXPECT_EQ(cli_path((root() / "link").string()), root() / "link");
}

TEST_F(DirectToolsTest, OpensTheToolInXtermInTheCanonicalFolder) {
  tool(bin / "codex");
  const auto log = fake_terminal("xterm");
  // Passing a link makes the given path differ from the canonical one, so the first line of the
  // log shows which of them the terminal was started in.
  stdfs::create_symlink(project_dir(), root() / "project-link");
  auto r = call("open_direct_tool", {{"id", "codex"}, {"cwd", (root() / "project-link").string()}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, nullptr);
  EXPECT_EQ(wait_log(log),
            project_dir().string() + "\n" + (bin / "xterm").string() + "\n-e\n" + (bin / "codex").string() + "\n");
}

TEST_F(DirectToolsTest, TerminalChoiceAndItsSeparator) {
  tool(bin / "gemini");
  fake_terminal("xterm");
  const auto gnome = fake_terminal("gnome-terminal");
  // Both terminals are installed, and gnome-terminal is preferred to xterm. It takes "--" before
  // the command where xterm takes "-e".
  ASSERT_TRUE(call("open_direct_tool", {{"id", "gemini"}, {"cwd", project_dir().string()}}));
  EXPECT_EQ(wait_log(gnome), project_dir().string() + "\n" + (bin / "gnome-terminal").string() + "\n--\n" +
                                 (bin / "gemini").string() + "\n");

  // x-terminal-emulator comes first and always gets "-e", whatever it runs.
  const stdfs::path alt = root() / "alternatives";
  stdfs::create_directories(alt);
  // The link runs the same script, which still writes to the gnome log, but $0 now shows the name
  // it was started by.
  stdfs::create_symlink(bin / "gnome-terminal", alt / "x-terminal-emulator");
  set_path(alt.string() + ":" + bin.string());
  // Without this removal the next wait would return at once with the log of the first run.
  stdfs::remove(gnome);
  ASSERT_TRUE(call("open_direct_tool", {{"id", "gemini"}, {"cwd", project_dir().string()}}));
  EXPECT_EQ(wait_log(gnome), project_dir().string() + "\n" + (alt / "x-terminal-emulator").string() + "\n-e\n" +
                                 (bin / "gemini").string() + "\n");
}

TEST_F(DirectToolsTest, WithoutAFolderTheTerminalStartsInOurs) {
  tool(bin / "vund");
  const auto log = fake_terminal("konsole");
  // With no cwd argument the terminal inherits the current folder of the test process.
  ASSERT_TRUE(call("open_direct_tool", {{"id", "vund"}}));
  EXPECT_EQ(wait_log(log), stdfs::current_path().string() + "\n" + (bin / "konsole").string() + "\n-e\n" +
                               (bin / "vund").string() + "\n");
}

// The tool runs as in a terminal the user opened in the project: a
// relative entry of the user's search path is looked up from the project.
TEST_F(DirectToolsTest, TheToolSearchesTheUsersOwnPathFromTheProject) {
  const stdfs::path ran = root() / "project-helper-ran";
  const stdfs::path done = root() / "tool-done";
  // The shell carries on when helper is not found, so this marker means the tool has finished
  // either way. That is why the check for the helper's own marker needs no wait.
  write_script(bin / "claude", "#!/bin/sh\nhelper\n: > '" + done.string() + "'\n");
  // Drops the "-e" and becomes the tool. It starts in the project, whose bin folder holds only
  // helper, so the tool's path must not be relative to the test's folder.
  write_script(bin / "xterm", "#!/bin/sh\nshift\nexec \"$@\"\n");
  write_script(project_dir() / "bin" / "helper", "#!/bin/sh\n: > '" + ran.string() + "'\n");
  // The same relative entry means two folders: root()/bin while the command looks for claude and
  // xterm, and the project's bin once the tool runs.
  set_path("bin");
  const auto before = stdfs::current_path();
  stdfs::current_path(root());
  auto r = call("open_direct_tool", {{"id", "claude"}, {"cwd", project_dir().string()}});
  // Put back before the fatal check below, which would otherwise leave later tests in the wrong
  // folder.
  stdfs::current_path(before);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(testing::eventually([&] { return stdfs::exists(done); }));
  EXPECT_TRUE(stdfs::exists(ran));
}

TEST_F(DirectToolsTest, RefusalsInStepOrder) {
  write_file(root() / "file.txt", "x");
  tool(bin / "claude");
  struct Case {
    Json args;
    std::string error;
  };
  // The order is folder, id, tool, terminal. The first case has both a bad id and a bad folder and
  // gets the folder's error. Ids must match exactly, without trimming or case folding. Only claude
  // is installed and no terminal is, so it alone gets as far as the last refusal.
  const Case cases[] = {
      {{{"id", "nope"}, {"cwd", "relative/folder"}}, "A pasta do projeto não existe ou não é um caminho absoluto."},
      {{{"id", "codex"}, {"cwd", (root() / "missing").string()}},
       "A pasta do projeto não existe ou não é um caminho absoluto."},
      {{{"id", "codex"}, {"cwd", (root() / "file.txt").string()}},
       "A pasta do projeto não existe ou não é um caminho absoluto."},
      {{{"id", "Codex"}, {"cwd", project_dir().string()}}, "Ferramenta não reconhecida."},
      {{{"id", " codex"}}, "Ferramenta não reconhecida."},
      {{{"id", "codex"}, {"cwd", project_dir().string()}}, "codex não está instalado ou não é executável."},
      {{{"id", "vund"}, {"binary", "/no/such/vund"}}, "vund não está instalado ou não é executável."},
      {{{"id", "claude"}}, "Nenhum terminal externo compatível está instalado."},
  };
  for (const auto& c : cases) {
    auto r = call("open_direct_tool", c.args);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error) << c.args;
  }
}

TEST_F(DirectToolsTest, ATerminalThatCannotStartIsReported) {
  tool(bin / "grok");
  // The script exists and is executable, so lookup accepts it. Starting it then fails because its
  // interpreter is missing, and that system error reaches the caller.
  write_script(bin / "xterm", "#!/no/such/interpreter\n");
  EXPECT_EQ(call("open_direct_tool", {{"id", "grok"}}).error(),
            "Não foi possível abrir o terminal: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarvo::direct_tools
