/*
 * Runs the reading, writing, locking and editing of an MCP document against real files, then the
 * step that turns a scope and a project folder into the document's path. The edit cycle joins the
 * parts: it takes the lock, reads the document, hands it to a callback, writes it if it changed
 * and lets go of the lock. Tests of interference therefore do their damage inside the callback,
 * after the read and before the write. Modes, inode numbers and folder listings serve as evidence
 * of what a call did on disk. The umask some tests set belongs to the whole process, so tests that
 * depend on it set their own.
 */
#include "mcp/document.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

#include "mcp/config_lock.h"
#include "mcp/edit_cycle.h"
#include "mcp/scope.h"
#include "mcp_env.h"
#include "support/owner_stamp.h"

namespace tarvo::mcp {
namespace {

namespace stdfs = std::filesystem;

class DocumentTest : public testing::McpTest {
 protected:
  stdfs::path doc() const { return root() / "cfg" / "mcp.json"; }
  // Lists everything in the folder, so a forgotten temporary or lock file makes a comparison fail.
  // Sorted because directory_iterator promises no order; it throws if the folder does not exist.
  std::vector<std::string> entries_of(const stdfs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DocumentTest, MissingFileReadsAsTheNewDocument) {
  const Json document = read_config(root() / "none" / "mcp.json").value();
  EXPECT_EQ(json::dump_compact(document), R"({"$schema":")" + std::string(kMcpSchemaUrl) + R"(","mcpServers":{}})");
}

TEST_F(DocumentTest, ReadErrors) {
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {"", "JSON MCP inválido (linha 1, coluna 0)"},
      {"{\n  \"a\": x}", "JSON MCP inválido (linha 2, coluna 8)"},
      {"[]", std::string(kNoServersObject)},
      {R"({"mcpServers": []})", std::string(kNoServersObject)},
      {R"({"other": {}})", std::string(kNoServersObject)},
      {"{\"mcpServers\": {\"\xff\": 1}}", std::string(kReadFailed) + "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_file(doc(), c.body);
    EXPECT_EQ(read_config(doc()).error(), c.error) << c.body;
  }
  stdfs::remove(doc());
  stdfs::create_directories(doc());
  EXPECT_EQ(read_config(doc()).error(), std::string(kReadFailed) + "Is a directory (os error 21)");
}

TEST_F(DocumentTest, WritesSortedTwoSpaceTextWithNumberKindsKept) {
  // The input has its keys out of order at several depths, down to the object inside "list". It
  // also holds both 30 and 30.0, which must come back as an integer and as a decimal.
  const Json document = json::parse_json(R"({"mcpServers":{"z":{"timeout":30,"args":[],"env":{}},
      "a":{"x":30.0,"n":-1,"s":"é\"\n","list":[{"b":1,"a":2}]}},"$schema":"s","disabledServers":["z"]})")
                            .value();
  ASSERT_TRUE(write_config(doc(), document));
  EXPECT_EQ(read_file(doc()), R"({
  "$schema": "s",
  "disabledServers": [
    "z"
  ],
  "mcpServers": {
    "a": {
      "list": [
        {
          "a": 2,
          "b": 1
        }
      ],
      "n": -1,
      "s": "é\"\n",
      "x": 30.0
    },
    "z": {
      "args": [],
      "env": {},
      "timeout": 30
    }
  }
}
)");
  EXPECT_EQ(entries_of(doc().parent_path()), std::vector<std::string>{"mcp.json"});  // no temporary left
}

TEST_F(DocumentTest, NewDocumentIs0600WhateverTheUmaskAndAReplacedOneKeepsItsBits) {
  // A mask of 0277 would cut a file created with 0600 down to 0400, so finding 0600 shows that the
  // mode does not depend on the mask.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    ::umask(mask);
    // Removed in each pass, since a document that is still there would pass its own bits on.
    stdfs::remove(doc());
    ASSERT_TRUE(write_config(doc(), new_document()));
    EXPECT_EQ(mode_of(doc()), 0600) << "umask " << mask;
  }
  ::umask(0);
  // A write puts a new file in the old one's place, so these bits survive only if they are carried
  // over. With the mask now at 0, it cannot be what changes them.
  for (mode_t kept : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    ::chmod(doc().c_str(), kept);
    ASSERT_TRUE(write_config(doc(), new_document()));
    EXPECT_EQ(mode_of(doc()), kept);
  }
}

TEST_F(DocumentTest, ADocumentHoldingSecretsIsTheUsersAloneWhateverItReplaces) {
  Json with_env = new_document();
  with_env["mcpServers"]["fs"] = {{"command", "npx"}, {"env", {{"TOKEN", "v"}}}, {"type", "stdio"}};
  Json with_headers = new_document();
  with_headers["mcpServers"]["web"] = {{"headers", {{"X-K", "v"}}}, {"type", "http"}, {"url", "https://h"}};
  // The keys are there but hold no values, so the document keeps its bits: a key's presence alone
  // is not a secret.
  Json empty_maps = new_document();
  empty_maps["mcpServers"]["fs"] = {{"command", "npx"}, {"env", Json::object()}, {"headers", Json::object()}};
  Json url_password = new_document();
  url_password["mcpServers"]["web"] = {{"type", "http"}, {"url", "https://me:s3cr3t@h/mcp"}};
  // A user name without a password counts too, as it may itself be a token.
  Json url_user = new_document();
  url_user["mcpServers"]["web"] = {{"type", "sse"}, {"url", "https://tok3n@h/mcp"}};
  Json plain_url = new_document();
  plain_url["mcpServers"]["web"] = {{"type", "http"}, {"url", "https://h/mcp"}};
  Json oauth = new_document();
  oauth["mcpServers"]["web"] = {{"oauth", {{"refreshToken", "v"}}}, {"type", "http"}, {"url", "https://h"}};
  Json auth = new_document();
  auth["mcpServers"]["web"] = {{"auth", {{"password", "v"}}}, {"type", "http"}, {"url", "https://h"}};
  const struct {
    const char* what;
    // A reference, so the documents built above must outlive the table.
    const Json& document;
    bool secret;
  } cases[] = {{"env values", with_env, true},        {"headers", with_headers, true},
               {"empty maps", empty_maps, false},     {"a URL's password", url_password, true},
               {"a URL's user name", url_user, true}, {"a plain URL", plain_url, false},
               {"OAuth settings", oauth, true},       {"a login", auth, true}};
  for (const auto& c : cases) {
    // Each document replaces a file of each mode. Over 0644, the one with env values ends at 0600
    // and the plain URL stays at 0644. Starting at 0600 shows that a document without secrets is
    // not opened up either.
    for (mode_t before : {mode_t{0644}, mode_t{0640}, mode_t{0604}, mode_t{0600}}) {
      write_file(doc(), R"({"mcpServers": {}})");
      ::chmod(doc().c_str(), before);
      ASSERT_TRUE(write_config(doc(), c.document)) << c.what;
      EXPECT_EQ(mode_of(doc()), c.secret ? 0600 : before) << c.what << " over " << std::oct << before;
    }
  }
}

TEST_F(DocumentTest, FoldersMadeForADocumentAreTheUsersAlone) {
  ::umask(022);
  // Kept to check at the end that a folder which already existed is not tightened along with the
  // new ones.
  const mode_t root_mode = mode_of(root());
  // Two levels are missing, and both must be closed, not just the last. Under the umask 022 an
  // ordinary mkdir would give 0755.
  ASSERT_TRUE(write_config(root() / "made" / "deeper" / "mcp.json", new_document()));
  EXPECT_EQ(mode_of(root() / "made"), 0700);
  EXPECT_EQ(mode_of(root() / "made" / "deeper"), 0700);
  stdfs::create_directory(root() / "theirs");
  ::chmod((root() / "theirs").c_str(), 0755);
  // Taking the lock makes missing folders as a write does, and follows the same rule: "locked" is
  // new and gets 0700, while "theirs" was there and keeps 0755.
  ASSERT_TRUE(acquire_config_lock(root() / "theirs" / "locked" / "mcp.json"));
  EXPECT_EQ(mode_of(root() / "theirs"), 0755);
  EXPECT_EQ(mode_of(root() / "theirs" / "locked"), 0700);
  EXPECT_EQ(mode_of(root()), root_mode);
}

// Links that lead nowhere or to no regular file: damaged_document_test.cpp.
TEST_F(DocumentTest, ALinkToTheUsersOwnFileIsWrittenThrough) {
  const stdfs::path dotfiles = root() / "dotfiles";
  struct Case {
    const char* what;
    stdfs::path target;  // what the link points to
    // False means the link is replaced by a regular file and its target is left alone.
    bool through;        // written through (the link stays)
  };
  const Case cases[] = {
      {"a regular file of the user", dotfiles / "mcp.json", true},
      {"a file of another user", dotfiles / "other.json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(dotfiles);
    stdfs::remove(doc());
    write_file(dotfiles / "mcp.json", "{}");
    write_file(dotfiles / "other.json", "{}");
    // Giving a file away takes privileges an ordinary user lacks; where chown fails, the case is
    // skipped, because the file would still be the user's own.
    if (c.target == dotfiles / "other.json" && ::chown(c.target.c_str(), ::geteuid() + 1, ::getegid()) != 0) continue;
    stdfs::create_directories(doc().parent_path());
    stdfs::create_symlink(c.target, doc());
    ASSERT_TRUE(write_config(doc(), new_document()));
    EXPECT_EQ(stdfs::is_symlink(doc()), c.through);
    // Reading follows a link that stayed, so the same check covers both outcomes. The file's text
    // is the sorted form plus a final newline.
    EXPECT_EQ(read_file(doc()), json::dump_sorted_pretty(new_document()) + "\n");
    if (!c.through && stdfs::is_regular_file(c.target)) {
      // The other user's file must keep its text although the write succeeded.
      EXPECT_EQ(read_file(c.target), "{}");
    }
  }
}

TEST_F(DocumentTest, WriteFailuresLeaveTheDocumentAndNoTemporary) {
  // A regular file stands where a folder is needed, so making the document's folder fails.
  write_file(root() / "file", "x");
  EXPECT_TRUE(write_config(root() / "file" / "mcp.json", new_document()).error().starts_with(kCreateFolderFailed));
  // The rename cannot replace a folder: the step's text, and the temporary is removed.
  stdfs::create_directories(doc() / "inside");
  // write_config is called directly here. Through the edit cycle, the read would already fail on
  // the folder.
  EXPECT_TRUE(write_config(doc(), new_document()).error().starts_with(kApplyFailed));
  EXPECT_EQ(entries_of(doc().parent_path()), std::vector<std::string>{"mcp.json"});
}

TEST_F(DocumentTest, AWriteRemovesTheTemporariesKilledWritesLeft) {
  const stdfs::path folder = doc().parent_path();
  // The name has the form a write gives its temporaries: ".mcp-", a lower-case UUID, ".tmp". Being
  // old as well, it is the one file that must go.
  const std::string killed = ".mcp-0f8fad5b-d9cb-469f-a165-70867728950e.tmp";
  // Same form of name, but its time is left fresh: it may belong to a write still under way, so it
  // must stay.
  const std::string running = ".mcp-7c9e6679-7425-40de-944b-e07fc1f90ae7.tmp";
  // These are made old too, so what saves them is their names: an upper-case UUID, no UUID, and
  // another pattern altogether.
  const std::string others[] = {".mcp-0F8FAD5B-D9CB-469F-A165-70867728950E.tmp", ".mcp-notes.tmp", "mcp.json.bak"};
  write_file(folder / killed, "{");
  write_file(folder / running, "{");
  for (const auto& name : others) write_file(folder / name, "mine");
  // Access and modification time, both set one minute back. Age and name must both match before a
  // file is removed.
  const struct timespec then[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  for (const auto& name : {killed, others[0], others[1], others[2]}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), then, 0), 0);
  }
  ASSERT_TRUE(with_locked_config(doc(), [](Json& d) -> Status {
    d["mcpServers"]["a"] = Json::object();
    return {};
  }));
  // Sorted to match entries_of. The list also shows that this write left neither a temporary of
  // its own nor a lock file.
  std::vector<std::string> expected = {others[0], others[1], running, "mcp.json", others[2]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries_of(folder), expected);
}

// The document's lock is the kernel's, between Tarvo's own processes: a
// holder that lives keeps another one out, which answers busy; a holder
// that was killed let go of it. A lock folder beside the document, as older
// versions made one, holds nothing, whoever its record names, and stays.
TEST_F(DocumentTest, TheLockIsHeldByALiveHolderOnly) {
  enum class Left { live_holder, killed_holder, folder_of_a_live_process, folder_just_made };
  const struct {
    const char* what;
    Left left;
    bool taken;
  } cases[] = {
      {"another process holds it", Left::live_holder, false},
      {"its holder was killed", Left::killed_holder, true},
      {"a lock folder naming a live process", Left::folder_of_a_live_process, true},
      {"a lock folder just made, with no record", Left::folder_just_made, true},
  };
  const stdfs::path folder = root() / "cfg" / "mcp.json.lock";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(root() / "cfg");
    stdfs::create_directories(root() / "cfg");
    pid_t holder = -1;
    if (c.left == Left::live_holder || c.left == Left::killed_holder) {
      int ready[2];
      // The pipe tells the parent when the child has tried the lock. Without it, the parent could
      // get there first and find the lock free.
      ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
      holder = ::fork();
      if (holder == 0) {
        // Held for as long as the child is paused. The child does not return from here, so it
        // cannot run the rest of the test a second time.
        const auto lock = acquire_config_lock(doc());
        (void)!::write(ready[1], lock ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
      }
      ::close(ready[1]);
      // The parent's write end is closed by now. If the child dies before it answers, the read
      // returns 0 instead of blocking, and held stays 0.
      char held = 0;
      EXPECT_EQ(::read(ready[0], &held, 1), 1);
      ::close(ready[0]);
      // Noted without leaving the test, because an early return here would leave the child paused
      // with nobody to kill it.
      EXPECT_EQ(held, 'y');
    } else {
      stdfs::create_directories(folder);
      // The record names this very process, which is certainly alive. A check that trusted the
      // record would answer busy.
      if (c.left == Left::folder_of_a_live_process) write_file(folder / "owner", own_stamp().text());
    }
    if (c.left == Left::killed_holder) {
      ::kill(holder, SIGKILL);
      // The signal takes effect at some later moment. Waiting for the child makes sure it is gone,
      // and its hold on the lock with it, before the lock is tried.
      ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    }
    // The small limits make a busy answer come quickly.
    auto lock = acquire_config_lock(doc(), {3, std::chrono::milliseconds(1)});
    EXPECT_EQ(lock.has_value(), c.taken);
    if (!lock) {
      EXPECT_EQ(lock.error(), kLockBusy);
    }
    if (c.left == Left::folder_of_a_live_process) {
      // The old lock folder is neither used nor tidied away, even though the lock was taken beside
      // it.
      EXPECT_EQ(read_file(folder / "owner"), own_stamp().text());
    }
    // Ended after the attempt, since this case needs the holder alive during it.
    if (c.left == Left::live_holder) {
      ::kill(holder, SIGKILL);
      ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    }
  }
}

TEST_F(DocumentTest, TheLockIsTakenAndReleased) {
  {
    auto lock = acquire_config_lock(doc());
    ASSERT_TRUE(lock) << lock.error();
    // Another taker meets the held lock.
    EXPECT_EQ(acquire_config_lock(doc(), {3, std::chrono::milliseconds(1)}).error(), kLockBusy);
  }
  // Leaving the block released the lock and removed its file; the folder made for it stays, now
  // empty.
  EXPECT_EQ(entries_of(root() / "cfg"), std::vector<std::string>{});
  // It can be taken again after a release. The result is a temporary, so it is let go at the end
  // of this statement.
  ASSERT_TRUE(acquire_config_lock(doc()));
  write_file(root() / "file", "x");
  // The same obstacle fails a write with kCreateFolderFailed; the lock names its own step.
  EXPECT_TRUE(acquire_config_lock(root() / "file" / "mcp.json").error().starts_with(kPrepareFailed));
}

// A change of another holder while one is under way waits and then answers
// busy; the first one's change is kept, and nothing is left beside them.
TEST_F(DocumentTest, AChangeWhileAnotherHoldsTheLockAnswersBusy) {
  Status second;
  ASSERT_TRUE(with_locked_config(doc(), [&](Json& d) -> Status {
    // The nested call runs while the outer one holds the lock, so two holders within one process
    // exclude each other too. Its answer goes into second and is not returned, which lets the
    // outer change succeed.
    second = with_locked_config(
        doc(),
        [](Json& other) -> Status {
          other["mcpServers"]["second"] = Json::object();
          return {};
        },
        {3, std::chrono::milliseconds(1)});
    d["mcpServers"]["first"] = Json::object();
    return {};
  }));
  EXPECT_EQ(second.error(), kLockBusy);
  // The refused callback's "second" must not show up, and the outer change must not be lost.
  EXPECT_EQ(json::dump_compact(read_config(doc()).value()["mcpServers"]), R"({"first":{}})");
  EXPECT_EQ(entries_of(root() / "cfg"), std::vector<std::string>{"mcp.json"});
}

TEST_F(DocumentTest, EditCycleWritesOnlyAChangedDocument) {
  // Unchanged: the missing file stays missing (its folder is made for the lock).
  ASSERT_TRUE(with_locked_config(doc(), [](Json&) -> Status { return {}; }));
  // The cycle compares with what it read, so the new document standing in for a missing file is
  // not a change by itself.
  EXPECT_FALSE(stdfs::exists(doc()));
  EXPECT_TRUE(stdfs::is_directory(doc().parent_path()));

  write_file(doc(), R"({"mcpServers": {"a": {"timeout": 30}}})");
  // A write replaces the file and so changes its inode number. The same number afterwards means
  // that nothing was written, which comparing the text could not show.
  const ino_t before = inode_of(doc());
  ASSERT_TRUE(with_locked_config(doc(), [](Json& d) -> Status {
    d["mcpServers"]["a"]["timeout"] = 30;  // same kind and value: no write
    return {};
  }));
  EXPECT_EQ(inode_of(doc()), before);
  ASSERT_TRUE(with_locked_config(doc(), [](Json& d) -> Status {
    // 30 and 30.0 are equal as numbers, so a plain comparison would take this for no change. The
    // check has to look at the number's kind as well.
    d["mcpServers"]["a"]["timeout"] = 30.0;  // another kind: written
    return {};
  }));
  // The old file still exists while its replacement is made, so the two cannot share a number.
  EXPECT_NE(inode_of(doc()), before);
  EXPECT_NE(read_file(doc()).find("30.0"), std::string::npos);
}

TEST_F(DocumentTest, EditCycleFailuresWriteNothingAndReleaseTheLock) {
  write_file(doc(), "{ not json");
  // The text breaks at "n", the third character. The lock is already taken when the read fails, so
  // this path has to release it too.
  EXPECT_EQ(with_locked_config(doc(), [](Json&) -> Status { return {}; }).error(),
            "JSON MCP inválido (linha 1, coluna 3)");
  EXPECT_FALSE(stdfs::exists(root() / "cfg" / "mcp.json.flock"));

  write_file(doc(), R"({"mcpServers": {}})");
  EXPECT_EQ(with_locked_config(doc(),
                               [](Json& d) -> Status {
                                 // A real change, so it is the callback's failure that stops the
                                 // write. Its error comes back word for word, with no prefix.
                                 d["mcpServers"]["x"] = 1;
                                 return fail("recusado");
                               })
                .error(),
            "recusado");
  EXPECT_EQ(read_file(doc()), R"({"mcpServers": {}})");
  EXPECT_FALSE(stdfs::exists(root() / "cfg" / "mcp.json.flock"));
}

TEST_F(DocumentTest, ADocumentChangedByAnotherProgramDuringTheEditIsNotSavedOver) {
  // Another agent or the user's editor, which take no lock folder, changes
  // the document after the edit read it and before it is written.
  const std::string theirs = R"({"mcpServers": {"theirs": {"command": "x"}}})";
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no document yet
    // Plays the other program. It is called inside the edit, when the cycle has already read the
    // document.
    std::function<void(const stdfs::path&)> change;
    std::optional<std::string> left;  // none: no document left
  } cases[] = {
      {"removed", R"({"mcpServers": {}})", [](const stdfs::path& p) { stdfs::remove(p); }, std::nullopt},
      {"rewritten in place", R"({"mcpServers": {}})",
       [&](const stdfs::path& p) { std::ofstream(p, std::ios::trunc) << theirs; }, theirs},
      {"replaced by a rename", R"({"mcpServers": {}})",
       [&](const stdfs::path& p) {
         // Written beside the document and then renamed over it, as many editors save. The
         // document becomes another file, whereas the case above keeps the file and changes its
         // content.
         write_file(p.parent_path() / "other.tmp", theirs);
         stdfs::rename(p.parent_path() / "other.tmp", p);
       },
       theirs},
      {"created where none was", std::nullopt, [&](const stdfs::path& p) { write_file(p, theirs); }, theirs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a document, and "created where none was" must start without
    // one.
    stdfs::remove(doc());
    if (c.before) write_file(doc(), *c.before);
    const auto edited = with_locked_config(doc(), [&](Json& d) -> Status {
      c.change(doc());
      // Gives the cycle something to write; with no change of its own there would be no save to
      // refuse.
      d["mcpServers"]["mine"] = Json::object();
      return {};
    });
    // The word "saved" stands in for a success, which has no error to read, so a wrong success
    // shows up as a plain mismatch.
    EXPECT_EQ(edited ? std::string("saved") : edited.error(), kChangedMeanwhile);
    if (c.left) {
      EXPECT_EQ(read_file(doc()), *c.left);
      EXPECT_EQ(entries_of(doc().parent_path()), std::vector<std::string>{"mcp.json"});
    } else {
      // A document removed by someone else stays removed; saving the edit would bring it back.
      EXPECT_FALSE(stdfs::exists(doc()));
      EXPECT_EQ(entries_of(doc().parent_path()), std::vector<std::string>{});
    }
  }
  // Left alone, the next edit reads their document and keeps it.
  ASSERT_TRUE(with_locked_config(doc(), [](Json& d) -> Status {
    d["mcpServers"]["mine"] = Json::object();
    return {};
  }));
  // Relies on the table's last case leaving their document in place. A new case that ends with no
  // document must not go last.
  const Json kept = read_config(doc()).value()["mcpServers"];
  EXPECT_TRUE(kept.contains("theirs") && kept.contains("mine")) << kept.dump();
}

class ScopeTest : public testing::McpTest {};

TEST_F(ScopeTest, ProjectRoot) {
  EXPECT_EQ(project_root(std::nullopt).value(), std::nullopt);
  // A blank path means no project, the same as none given, and is not an error.
  EXPECT_EQ(project_root(" \t ").value(), std::nullopt);
  // Spaces around the path and the slash at its end are dropped, so one folder gives one root
  // however it was typed.
  EXPECT_EQ(project_root("  " + project_dir().string() + "/ ").value(), project_dir());
  EXPECT_EQ(project_root((root() / "missing").string()).error(),
            std::string(kProjectUnresolved) + "No such file or directory (os error 2)");
  write_file(root() / "file", "x");
  EXPECT_EQ(project_root((root() / "file").string()).error(), kProjectNotFolder);
}

TEST_F(ScopeTest, TargetConfigPath) {
  EXPECT_EQ(target_config_path(binary(), "user", std::nullopt).value(), user_doc());
  // A project's document is found without the binary's path.
  EXPECT_EQ(target_config_path(std::nullopt, "project", project_dir().string()).value(), project_doc());
  EXPECT_EQ(target_config_path(binary(), "project", "  ").error(), kNoProject);
  // Scope names must match exactly: another case or a leading space is refused, although spaces
  // around a project path are dropped.
  EXPECT_EQ(target_config_path(binary(), "User", std::nullopt).error(), kInvalidScope);
  EXPECT_EQ(target_config_path(binary(), " user", std::nullopt).error(), kInvalidScope);
}

TEST_F(ScopeTest, VundLinkLeadingOutsideIsRefused) {
  const stdfs::path outside = root() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directory_symlink(outside, project_dir() / ".vund");
  EXPECT_EQ(target_config_path(binary(), "project", project_dir().string()).error(), kVundOutsideProject);
  stdfs::remove(project_dir() / ".vund");
  // The target does not exist, but it would lie outside the project. A dangling ".vund" is thus
  // refused here, unlike a dangling document link.
  stdfs::create_directory_symlink(root() / "dangling", project_dir() / ".vund");
  EXPECT_EQ(target_config_path(binary(), "project", project_dir().string()).error(), kVundOutsideProject);
  // A link to a folder inside the project is fine.
  stdfs::remove(project_dir() / ".vund");
  stdfs::create_directories(project_dir() / "config");
  // The relative target is resolved from the project folder, where the link stands, so it leads to
  // the "config" folder made just above.
  stdfs::create_directory_symlink("config", project_dir() / ".vund");
  EXPECT_TRUE(target_config_path(binary(), "project", project_dir().string()));
}

TEST_F(ScopeTest, DocumentLinkLeadingOutsideIsRefused) {
  // The link below leads to the user's own document, which holds a token. If it were accepted, a
  // request for the project would work on the user's servers.
  write_file(user_doc(), R"({"mcpServers": {"x": {"env": {"TOKEN": "secret"}}}})");
  stdfs::create_directories(project_dir() / ".vund");
  stdfs::create_symlink(user_doc(), project_doc());
  EXPECT_EQ(target_config_path(binary(), "project", project_dir().string()).error(), kDocumentOutsideProject);
  // Dangling, or leading to a file inside the project: fine.
  stdfs::remove(project_doc());
  stdfs::create_symlink(root() / "missing.json", project_doc());
  // This step answers with the path alone. Reading or writing through the link is what fails, with
  // kDanglingLink.
  EXPECT_TRUE(target_config_path(binary(), "project", project_dir().string()));
  stdfs::remove(project_doc());
  write_file(project_dir() / "shared.json", "{}");
  // Resolved from ".vund", where the link stands, so ".." is the project folder and the target
  // stays inside it.
  stdfs::create_symlink("../shared.json", project_doc());
  EXPECT_TRUE(target_config_path(binary(), "project", project_dir().string()));
}

}  // namespace
}  // namespace tarvo::mcp
