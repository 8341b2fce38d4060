// Which server entries carry credentials: the list's badge, the import
// preview's and the writer's closing of the document's permissions read
// each entry alike.
#include <sys/stat.h>

#include "mcp/document.h"
#include "mcp/external_import/normalize.h"
#include "mcp_env.h"

namespace tarvo::mcp {
namespace {

namespace stdfs = std::filesystem;

// Each helper sends one server entry down one route and returns whether that route treated it as
// holding credentials. The test then holds the answers against a single expected value.
class CredentialsTest : public testing::McpTest {
 protected:
  bool listed_with_credentials(const Json& entry) {
    write_file(user_doc(), json::dump_compact(Json{{"mcpServers", {{"s", entry}}}}));
    const auto listed = call("list_mcp_servers", request());
    EXPECT_TRUE(listed) << listed.error();
    // EXPECT_TRUE does not stop the test, so this return keeps the loop from reading a failed
    // result.
    if (!listed) return false;
    for (const auto& row : (*listed)["servers"]) {
      if (row["sourceKey"] == "user" && row["name"] == "s") return row["hasCredentials"].get<bool>();
    }
    // The false below also means "no credentials", so without this failure a missing row would
    // pass the negative cases.
    ADD_FAILURE() << "no row for " << entry.dump();
    return false;
  }
  // The file starts at 0644 because a replaced document keeps its bits. Ending at 0600 therefore
  // shows the writer closed it; a new file would be 0600 whatever the entry held.
  bool written_for_the_user_alone(const Json& entry) {
    const stdfs::path written = root() / "written" / "mcp.json";
    write_file(written, R"({"mcpServers": {}})");
    ::chmod(written.c_str(), 0644);
    Json document = new_document();
    document["mcpServers"]["s"] = entry;
    EXPECT_TRUE(write_config(written, document)) << entry.dump();
    return mode_of(written) == 0600;
  }
};

TEST_F(CredentialsTest, TheListTheImportPreviewAndTheWriterAgree) {
  const struct {
    const char* entry;
    bool credentials;
  } cases[] = {
      {R"({"url": "https://me:s3cr3t@h/mcp"})", true},
      {R"({"url": "https://tok3n@h/mcp"})", true},
      {R"({"url": "https://:s3cr3t@h/mcp"})", true},
      {R"({"url": "https://h/mcp"})", false},
      {R"({"url": "https://h/a@b"})", false},
      {R"({"url": "https://h", "headers": {"X-K": "v"}})", true},
      {R"({"url": "https://h", "headers": {}})", false},
      {R"({"url": "https://h", "http_headers": {"X-K": "v"}})", true},
      {R"({"url": "https://h", "bearer_token_env_var": "API_TOKEN"})", true},
      {R"({"command": "x", "env": {"TOKEN": "v"}})", true},
      {R"({"command": "x", "env": {}})", false},
      {R"({"command": "x", "auth": {"password": "v"}})", true},
      {R"({"command": "x", "auth": "v"})", true},
      {R"({"command": "x", "oauth": {"refreshToken": "v"}})", true},
      {R"({"command": "x", "auth": false, "oauth": null})", false},
      {R"({"command": "x", "auth": "", "oauth": {}})", false},
  };
  for (const auto& c : cases) {
    const Json entry = json::parse_json(c.entry).value();
    EXPECT_EQ(listed_with_credentials(entry), c.credentials) << "list: " << c.entry;
    const auto converted = external_import::normalize_external_mcp(entry);
    // Asserted, since the next line reads through the result.
    ASSERT_TRUE(converted) << converted.error();
    EXPECT_EQ(converted->has_credentials, c.credentials) << "import preview: " << c.entry;
    EXPECT_EQ(written_for_the_user_alone(entry), c.credentials) << "writer: " << c.entry;
  }
}

}  // namespace
}  // namespace tarvo::mcp
