// What stands at a managed document's name that is not a document: every
// change refuses it and leaves it as it was, the reads say so, and a link
// the module follows on purpose (the user's own file elsewhere) still works.
#include <sys/stat.h>

#include "mcp/document.h"
#include "mcp/edit_cycle.h"
#include "mcp/scope.h"
#include "mcp_env.h"

namespace tarvo::mcp {
namespace {

namespace stdfs = std::filesystem;

// An expected text is the failed step's prefix plus the reason. The write tests below pair the
// same reasons with kWriteFailed, so the text also tells which step refused.
const std::string kDangling = std::string(kReadFailed) + std::string(kDanglingLink);
const std::string kFifo = std::string(kReadFailed) + std::string(kNotRegular);
const std::string kFolder = std::string(kReadFailed) + "Is a directory (os error 21)";
const std::string kWrittenThrough;  // the change succeeds, through the link

// The error text, or kWrittenThrough on success (no error to look at).
template <class T>
std::string error_of(const Result<T>& answer) {
  return answer ? kWrittenThrough : answer.error();
}

// link_to_outside_file is the one form whose answer depends on the scope: the user's document is
// written through it, the project's is refused.
enum class Form { dangling_link, link_to_outside_file, fifo, folder };

struct Case {
  const char* what;
  Form form;
  // Picks both the document that is damaged and the scope of the save request; the two must match,
  // or the save would go to an undamaged document.
  bool user_scope;
  std::string answer;  // the error text, or kWrittenThrough
};

// A case runs in two halves: place() damages the document's name and hands back a check, then
// save() builds the request that tries to change it. The check runs after the call, to show the
// call left the name alone.
class DamagedDocumentTest : public testing::McpTest {
 protected:
  stdfs::path outside_file() const { return root() / "dotfiles" / "mcp.json"; }

  // Puts `form` at `doc` and answers how to tell it is still there.
  std::function<bool()> place(Form form, const stdfs::path& doc) {
    // Neither a link nor a FIFO can be made in a folder that does not exist.
    stdfs::create_directories(doc.parent_path());
    // Nothing creates this file, which is what makes the link dangle.
    const stdfs::path missing = root() / "missing.json";
    switch (form) {
      case Form::dangling_link:
        stdfs::create_symlink(missing, doc);
        // The paths are captured by value because the check runs after place() has returned.
        // is_symlink looks at the link itself, and comparing the target also catches a link that
        // was replaced by another.
        return [doc, missing] { return stdfs::is_symlink(doc) && stdfs::read_symlink(doc) == missing; };
      case Form::link_to_outside_file: {
        write_file(outside_file(), R"({"mcpServers": {}})");
        const stdfs::path target = outside_file();
        stdfs::create_symlink(target, doc);
        return [doc, target] { return stdfs::is_symlink(doc) && stdfs::read_symlink(doc) == target; };
      }
      case Form::fifo:
        EXPECT_EQ(::mkfifo(doc.c_str(), 0600), 0);
        // symlink_status inspects the name without opening it; opening a FIFO to read could block
        // until a writer comes.
        return [doc] { return stdfs::is_fifo(stdfs::symlink_status(doc)); };
      case Form::folder:
        // The inner folder keeps the outer one from being empty, so the check also notices lost
        // contents.
        stdfs::create_directories(doc / "inside");
        return [doc] { return stdfs::is_directory(doc / "inside"); };
    }
    // Reached just for a value outside the enum; the false makes the test fail.
    return [] { return false; };
  }

  Json save(bool user_scope) const {
    Json r = user_scope ? request({{"scope", "user"}}) : project_request();
    r.update(Json{{"name", "fs"}, {"transport", "stdio"}, {"command", "npx"}});
    return r;
  }
};

TEST_F(DamagedDocumentTest, AChangeNeverReplacesWhatIsNotADocument) {
  const Case cases[] = {
      {"user: a dangling link", Form::dangling_link, true, kDangling},
      {"user: a link to the user's own file elsewhere", Form::link_to_outside_file, true, kWrittenThrough},
      {"user: a FIFO", Form::fifo, true, kFifo},
      {"user: a folder", Form::folder, true, kFolder},
      {"project: a dangling link", Form::dangling_link, false, kDangling},
      {"project: a link to a file outside the project", Form::link_to_outside_file, false,
       std::string(kDocumentOutsideProject)},
      {"project: a FIFO", Form::fifo, false, kFifo},
      {"project: a folder", Form::folder, false, kFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from nothing. remove_all deletes a link and not what it points to, so the
    // linked file's folder needs its own removal.
    stdfs::remove_all(agent_dir());
    stdfs::remove_all(project_dir() / ".vund");
    stdfs::remove_all(root() / "dotfiles");
    const stdfs::path doc = c.user_scope ? user_doc() : project_doc();
    const auto still_there = place(c.form, doc);
    const auto saved = call("save_mcp_server", save(c.user_scope));
    EXPECT_EQ(error_of(saved), c.answer);
    EXPECT_TRUE(still_there());
    // Holds for the refused saves and for the one that succeeds: no lock file may stay beside the
    // document.
    EXPECT_FALSE(stdfs::exists(doc.parent_path() / "mcp.json.flock"));
    // This is the one case that succeeds. An intact link does not prove that the change arrived,
    // so the new server's name is looked for in the file behind it.
    if (c.form == Form::link_to_outside_file && c.user_scope) {
      EXPECT_NE(read_file(outside_file()).find("\"fs\""), std::string::npos);
    }
  }
}

TEST_F(DamagedDocumentTest, ReadsTellADanglingLinkFromNoDocument) {
  stdfs::create_directories(agent_dir());
  stdfs::create_symlink(root() / "missing.json", user_doc());
  EXPECT_EQ(error_of(read_config(user_doc())), kDangling);
  // A loop of links cannot be read either.
  stdfs::remove(user_doc());
  // A relative target is resolved from the link's own folder, so this link points to itself.
  stdfs::create_symlink("mcp.json", user_doc());
  EXPECT_EQ(error_of(read_config(user_doc())),
            std::string(kReadFailed) + "Too many levels of symbolic links (os error 40)");
  // Nothing at the name, or no folder: the new document.
  stdfs::remove(user_doc());
  // A missing document is no error, which is why a dangling link has to be told apart from it:
  // taken for missing, it would read as empty and could be replaced.
  EXPECT_EQ(read_config(user_doc()).value(), new_document());
  EXPECT_EQ(read_config(root() / "none" / "mcp.json").value(), new_document());
}

TEST_F(DamagedDocumentTest, AWriteRefusesALinkItDoesNotFollow) {
  const stdfs::path doc = root() / "cfg" / "mcp.json";
  stdfs::create_directories(doc.parent_path());
  stdfs::create_directories(root() / "folder");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  const struct {
    stdfs::path target;
    std::string error;
  } cases[] = {
      {root() / "missing.json", std::string(kWriteFailed) + std::string(kDanglingLink)},
      {root() / "folder", std::string(kWriteFailed) + std::string(kNotRegular)},
      {root() / "fifo", std::string(kWriteFailed) + std::string(kNotRegular)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Removes the link of the case before, not its target; in the first pass there is nothing to
    // remove, which is no error.
    stdfs::remove(doc);
    stdfs::create_symlink(c.target, doc);
    EXPECT_EQ(error_of(write_config(doc, new_document())), c.error);
    EXPECT_TRUE(stdfs::is_symlink(doc) && stdfs::read_symlink(doc) == c.target);
  }
  // Now the FIFO stands at the document's own name instead of behind a link, and the answer is the
  // same.
  stdfs::remove(doc);
  ASSERT_EQ(::mkfifo(doc.c_str(), 0600), 0);
  EXPECT_EQ(error_of(write_config(doc, new_document())), std::string(kWriteFailed) + std::string(kNotRegular));
  EXPECT_TRUE(stdfs::is_fifo(stdfs::symlink_status(doc)));
}

TEST_F(DamagedDocumentTest, ALinkMadeWhileAnEditRunsIsLeftAsItIs) {
  // Another program puts a link that leads nowhere where no document was,
  // after the edit read the name and before it writes.
  const stdfs::path missing = root() / "missing.json";
  // The callback runs between the cycle's read and its write, so a link made inside it lands in
  // exactly that gap. The read found no document and had nothing to refuse.
  const auto edited = with_locked_config(user_doc(), [&](Json& document) -> Status {
    stdfs::create_symlink(missing, user_doc());
    // Without a change to the document the cycle would skip the write, and the link would not be
    // met.
    document["mcpServers"]["mine"] = Json::object();
    return {};
  });
  // The kWriteFailed prefix shows that the write refused the link, not the read.
  EXPECT_EQ(error_of(edited), std::string(kWriteFailed) + std::string(kDanglingLink));
  EXPECT_TRUE(stdfs::is_symlink(user_doc()) && stdfs::read_symlink(user_doc()) == missing);
}

TEST_F(DamagedDocumentTest, TheListingAndTheImportPreviewWarnAboutADanglingLink) {
  stdfs::create_directories(agent_dir());
  stdfs::create_symlink(root() / "missing.json", user_doc());
  const auto listed = call("list_mcp_servers", request());
  ASSERT_TRUE(listed) << listed.error();
  // One dangling link gives two warnings because two sources read the same document. The listing
  // itself still succeeds.
  EXPECT_EQ((*listed)["warnings"], Json({"Configuração global: " + kDangling, "Vund · usuário: " + kDangling}));

  // The source is valid, so the preview's failure can come from the destination alone.
  write_file(root() / "claude.json", R"({"mcpServers": {"a": {"command": "npx"}}})");
  const auto preview = call("preview_external_mcp_import",
                            request({{"scope", "user"}, {"sourcePath", (root() / "claude.json").string()}}));
  EXPECT_EQ(error_of(preview), "não foi possível ler a configuração MCP de destino: " + std::string(kDanglingLink));
}

}  // namespace
}  // namespace tarvo::mcp
