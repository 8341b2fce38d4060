/*
 * Runs the MCP edit commands by name through call() and checks both what comes back, a result or
 * an error text, and what is left on disk: file bytes, mode, inode and lock file. One flag in the
 * fixture decides the scope. The request builders and path helpers read it when they are called,
 * so a test that wants the user scope sets it before building a request. An unchanged inode stands
 * for an edit that wrote nothing.
 */
#include "mcp/edits.h"

#include <sys/stat.h>

#include "mcp/config_lock.h"
#include "mcp/document.h"
#include "mcp_env.h"

namespace tarvo::mcp {
namespace {

namespace stdfs = std::filesystem;

// Most tests edit the project scope, which needs no agent run; those that
// use the user scope say so.
class EditsTest : public testing::McpTest {
 protected:
  Json scoped(const Json& fields) const {
    // The scope part comes first and the given fields are merged over it, so a key present in both
    // takes the value from `fields`.
    Json r = user_scope_ ? request({{"scope", "user"}}) : project_request();
    r.update(fields);
    return r;
  }
  Json stdio(std::string name) const {
    return scoped({{"name", std::move(name)}, {"transport", "stdio"}, {"command", "npx"}});
  }
  // Without a second argument the request still carries `enabled`, but as null. SetEnabled relies
  // on that to reach the refusal for a missing new state.
  Json action(std::string name, Json enabled = nullptr) const {
    return scoped({{"name", std::move(name)}, {"enabled", std::move(enabled)}});
  }
  stdfs::path doc() const { return user_scope_ ? user_doc() : project_doc(); }
  stdfs::path lock() const { return doc().parent_path() / "mcp.json.flock"; }
  Json config_path() const { return {{"configPath", doc().string()}}; }

  bool user_scope_ = false;
};

TEST_F(EditsTest, SaveCreatesTheDocumentAndNeverReplacesAName) {
  user_scope_ = true;
  // Saving trims the name: "  fs  " is stored as "fs", which is why the later save of "fs"
  // collides with it.
  auto saved = call("save_mcp_server", stdio("  fs  "));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, config_path());
  // The whole text is compared, which fixes the two-space indent, the sorted keys and the final
  // newline as well as the values.
  const std::string written = read_file(doc());
  EXPECT_EQ(written, "{\n  \"$schema\": \"" + std::string(kMcpSchemaUrl) +
                         "\",\n  \"mcpServers\": {\n    \"fs\": {\n      \"command\": \"npx\",\n"
                         "      \"type\": \"stdio\"\n    }\n  }\n}\n");
  EXPECT_EQ(mode_of(doc()), 0600);

  EXPECT_EQ(call("save_mcp_server", stdio("fs")).error(), "já existe um MCP chamado `fs` neste escopo");
  EXPECT_EQ(read_file(doc()), written);
  // The lock file must be gone after a successful edit and after a refused one; both have run by
  // now.
  EXPECT_FALSE(stdfs::exists(lock()));
}

TEST_F(EditsTest, SaveChecksInOrder) {
  user_scope_ = true;
  // The name first, before the agent is asked for its folder or anything is made.
  set_env("FAKE_VUND_CONFIG_FAIL", "não deveria rodar");
  // Two faults in one request: a space in the name and an unknown scope. Getting the name rule
  // back shows which check runs first.
  Json bad = stdio("a b");
  bad["scope"] = "User";
  EXPECT_EQ(call("save_mcp_server", bad).error(), kNameRule);
  // A valid name lets the command get as far as the agent, whose forced failure then becomes the
  // error.
  EXPECT_EQ(call("save_mcp_server", stdio("fs")).error(), "não deveria rodar");
  unset_env("FAKE_VUND_CONFIG_FAIL");
  Json http = stdio("fs");
  http["transport"] = "http";
  http["url"] = "ftp://x";
  EXPECT_EQ(call("save_mcp_server", http).error(), kBadUrl);
  EXPECT_FALSE(stdfs::exists(agent_dir()));  // no folder before the entry is built
  // With the name repaired, the same request now fails on its scope: "User" is not accepted for
  // "user", so case matters.
  bad["name"] = "fs";
  EXPECT_EQ(call("save_mcp_server", bad).error(), "escopo de configuração MCP inválido");
}

TEST_F(EditsTest, EnsureCreatesOnceThenConflictsAfterASwitch) {
  Json request = stdio("graph");
  request["timeout"] = 30000;
  EXPECT_EQ(call("ensure_mcp_server", request).value()["created"], true);
  const ino_t first = inode_of(doc());
  auto again = call("ensure_mcp_server", request);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(json::dump_compact(*again), R"({"configPath":")" + doc().string() + R"(","created":false})");
  EXPECT_EQ(inode_of(doc()), first);  // nothing written

  // Switching off and on again does not restore the entry: it now holds `enabled: true`, which the
  // request lacks, so the two differ and ensure refuses instead of answering `created: false`.
  ASSERT_TRUE(call("set_mcp_server_enabled", action("graph", false)));
  ASSERT_TRUE(call("set_mcp_server_enabled", action("graph", true)));
  EXPECT_EQ(call("ensure_mcp_server", request).error(),
            "já existe um MCP chamado `graph` com outra configuração; revise-o no gerenciador antes de conectar o "
            "Graphify");
  // Compared by name only: the same entry under another name is added.
  EXPECT_EQ(call("ensure_mcp_server", stdio("other")).value()["created"], true);
}

TEST_F(EditsTest, SetEnabled) {
  user_scope_ = true;
  // No document exists yet, so this also shows that the null state is refused before the name is
  // looked up.
  EXPECT_EQ(call("set_mcp_server_enabled", action("fs")).error(), kNoNewState);
  EXPECT_EQ(call("set_mcp_server_enabled", action("fs", true)).error(), "MCP `fs` não encontrado neste escopo");
  EXPECT_FALSE(stdfs::exists(doc()));

  write_file(doc(), R"({"mcpServers": {"fs": {"command": "x"}, " sp ": {}, "n": 3},
                             "disabledServers": ["fs"]})");
  ASSERT_TRUE(call("set_mcp_server_enabled", action("fs", true)));
  const Json document = read_config(doc()).value();
  EXPECT_EQ(document["mcpServers"]["fs"]["enabled"], true);
  // The switch lives in the entry itself. The `disabledServers` list is left as it was, even
  // though it still names the server just enabled.
  EXPECT_EQ(document["disabledServers"], Json({"fs"}));
  const ino_t before = inode_of(doc());
  ASSERT_TRUE(call("set_mcp_server_enabled", action("fs", true)));
  EXPECT_EQ(inode_of(doc()), before);  // the stored value: nothing written

  // An entry that is not an object has nowhere to hold the flag, so it is refused; Remove shows
  // that such an entry can still be deleted.
  EXPECT_EQ(call("set_mcp_server_enabled", action("n", false)).error(), kEntryNotObject);
  ASSERT_TRUE(call("set_mcp_server_enabled", action(" sp ", false)));  // looked up untrimmed
  EXPECT_EQ(call("set_mcp_server_enabled", action(" fs", false)).error(), "MCP ` fs` não encontrado neste escopo");
}

TEST_F(EditsTest, Remove) {
  write_file(doc(), R"({"mcpServers": {"fs": {}, "n": "text"}, "disabledServers": ["fs"]})");
  EXPECT_EQ(call("remove_mcp_server", action(" fs", true)).error(), "MCP ` fs` não encontrado neste escopo");
  ASSERT_TRUE(call("remove_mcp_server", action("fs", true)));  // `enabled` is not read
  ASSERT_TRUE(call("remove_mcp_server", action("n")));
  // Removing the last server keeps an empty `mcpServers` object, leaves the name in
  // `disabledServers`, and adds no `$schema` to a document that had none.
  EXPECT_EQ(read_file(doc()), "{\n  \"disabledServers\": [\n    \"fs\"\n  ],\n  \"mcpServers\": {}\n}\n");
}

TEST_F(EditsTest, ProjectScopeRemovalThatWritesNothingLeavesAnEmptyVundFolder) {
  Json remove = project_request({{"name", "fs"}});
  // The project's .vund folder is made before the name is looked up, so even a failed removal
  // leaves it behind. It must be empty: neither a document nor a lock file stays.
  EXPECT_EQ(call("remove_mcp_server", remove).error(), "MCP `fs` não encontrado neste escopo");
  EXPECT_TRUE(stdfs::is_directory(project_dir() / ".vund"));
  EXPECT_TRUE(stdfs::is_empty(project_dir() / ".vund"));
}

TEST_F(EditsTest, VundLinkLeadingOutsideCreatesNothingThere) {
  const stdfs::path outside = root() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directory_symlink(outside, project_dir() / ".vund");
  Json save = project_request({{"name", "fs"}, {"transport", "stdio"}, {"command", "npx"}});
  // The link has to be caught before the lock or the document is created, or one of them would
  // appear in the outside folder.
  EXPECT_EQ(call("save_mcp_server", save).error(), "a pasta .vund do projeto aponta para fora do projeto");
  EXPECT_TRUE(stdfs::is_empty(outside));
}

TEST_F(EditsTest, ModesAreKept) {
  write_file(doc(), R"({"mcpServers": {}})");
  ::chmod(doc().c_str(), 0600);
  ::umask(0);
  // With the umask cleared, a replacement file created with ordinary permissions would come out
  // wider than 0600, so the mode seen below cannot be owed to the umask.
  ASSERT_TRUE(call("save_mcp_server", stdio("fs")));
  EXPECT_EQ(mode_of(doc()), 0600);
}

TEST_F(EditsTest, SavingASecretIntoAnOpenDocumentClosesIt) {
  write_file(doc(), R"({"mcpServers": {}})");
  ::chmod(doc().c_str(), 0644);
  ASSERT_TRUE(call("save_mcp_server", stdio("plain")));
  EXPECT_EQ(mode_of(doc()), 0644);  // nothing secret in it yet
  Json keyed = stdio("keyed");
  // Here `env` is sent as NAME=value text. An entry with a variable counts as secret and narrows
  // the file from 0644 to 0600, where the plain entry before it left the mode alone.
  keyed["env"] = "API_KEY=v";
  ASSERT_TRUE(call("save_mcp_server", keyed));
  EXPECT_EQ(mode_of(doc()), 0600);
}

TEST_F(EditsTest, ALockHeldElsewhereFailsTheEdit) {
  write_file(doc(), R"({"mcpServers": {"fs": {}}})");
  // Kept in a variable so that the lock is still held while the edit below runs.
  const auto held = acquire_config_lock(doc());
  ASSERT_TRUE(held);
  EXPECT_EQ(call("remove_mcp_server", action("fs")).error(), kLockBusy);
  EXPECT_EQ(read_file(doc()), R"({"mcpServers": {"fs": {}}})");
}

TEST_F(EditsTest, AFailedReadLeavesNoLockFile) {
  write_file(doc(), R"({"mcpServers": []})");
  // The document parses, but its `mcpServers` is a list. The edit fails on reading, and the lock
  // file must be cleaned up on that path too.
  EXPECT_EQ(call("remove_mcp_server", action("fs")).error(), kNoServersObject);
  EXPECT_FALSE(stdfs::exists(lock()));
}

TEST_F(EditsTest, RecordsDecodeFromPositionalArrays) {
  user_scope_ = true;
  // Values are matched by position, so unused ones need an explicit null. The 4th is the name, the
  // 5th the transport, the 10th the URL, the 11th the headers and the 12th the timeout, twelve in
  // all.
  const Json save = Json::array(
      {binary(), "user", nullptr, "fs", "http", nullptr, nullptr, nullptr, nullptr, "https://h", "X-K=v", 5});
  ASSERT_TRUE(call("save_mcp_server", save));
  // The header text "X-K=v" is split at the equals sign into an object.
  EXPECT_EQ(read_config(doc()).value()["mcpServers"]["fs"],
            Json({{"headers", {{"X-K", "v"}}}, {"timeout", 5}, {"type", "http"}, {"url", "https://h"}}));
  ASSERT_TRUE(call("set_mcp_server_enabled", Json::array({binary(), "user", nullptr, "fs", false})));
  // An array is refused for its length, 1 against 12, while an object with too little in it is
  // refused by the name of the absent field, as the last check shows.
  EXPECT_EQ(call("save_mcp_server", Json::array({"user"})).error(),
            "invalid args `request` for command `save_mcp_server`: invalid length 1, expected struct "
            "SaveMcpServerRequest with 12 elements");
  EXPECT_EQ(call("remove_mcp_server", request({{"scope", "user"}})).error(),
            "invalid args `request` for command `remove_mcp_server`: missing field `name`");
}

}  // namespace
}  // namespace tarvo::mcp
