/*
 * Checks listing, diffing and reading checkpoints against a real git store. Tests put files in the
 * project, capture them through the fixture, change the work tree and then compare what the calls
 * answer with exact values, including the user-facing error texts. Captures and inspections share
 * the store below the data folder, so a test can also damage its list file on disk and see how the
 * next call reacts. The capture has to come first, since its id is what the later calls look up.
 */
#include "checkpoints/inspect.h"

#include <gtest/gtest.h>

#include "checkpoint_env.h"
#include "checkpoints/restore.h"

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

using testing::CheckpointTest;

class InspectTest : public CheckpointTest {
 protected:
  Result<CheckpointFile> read(const std::string& id, const std::string& path) {
    return read_file_in(data_dir(), project(), id, path);
  }
  // Pairs keep the order the diff gives, so callers check sorting too. A failed diff is recorded
  // by the expectation and answers an empty list, so a test expecting no changes still fails.
  std::vector<std::pair<std::string, std::string>> changes(const std::string& id) {
    auto diff = diff_in(data_dir(), project(), id);
    EXPECT_TRUE(diff.has_value()) << (diff ? "" : diff.error());
    std::vector<std::pair<std::string, std::string>> out;
    if (diff) {
      for (const auto& f : diff->files) out.emplace_back(f.path, f.status);
    }
    return out;
  }
};

std::vector<std::string> labels(const std::vector<TurnCheckpoint>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.label);
  return out;
}

TEST_F(InspectTest, ListingIsNewestFirstAndFiltersBySession) {
  // A project without a store gets an empty one.
  EXPECT_TRUE(list_in(data_dir(), project(), std::nullopt).value().empty());
  // Merely listing creates the git store; no capture has run yet.
  EXPECT_TRUE(stdfs::exists(git_dir() / "HEAD"));

  put("a.txt", "1");
  must_capture("A", "s1");
  must_capture("B", "");
  must_capture("C");
  using V = std::vector<std::string>;
  // Three filters are told apart: nullopt lists everything, "" matches only B, which was captured
  // with an empty session, and C, captured without naming one, shows up only in the unfiltered
  // list. Session names are compared with case, so "S1" does not find "s1".
  EXPECT_EQ(labels(list_in(data_dir(), project(), std::nullopt).value()), (V{"C", "B", "A"}));
  EXPECT_EQ(labels(list_in(data_dir(), project(), "s1").value()), V{"A"});
  EXPECT_EQ(labels(list_in(data_dir(), project(), "").value()), V{"B"});
  EXPECT_TRUE(list_in(data_dir(), project(), "S1").value().empty());

  // A relative project path gets the same refusal as a folder that does not exist.
  EXPECT_EQ(list_in(data_dir(), "relative", std::nullopt).error(),
            "A pasta do projeto não existe para criar ou ler checkpoints.");
}

TEST_F(InspectTest, DiffMarksAddedDeletedModifiedWithoutRenames) {
  put("keep.txt", "same");
  put("old.txt", "moved content\n");
  put("edit.txt", "v1");
  const auto c = must_capture();
  EXPECT_TRUE(changes(c.id).empty());

  // The content stays identical, which rename detection would pair up; the expected answer is one
  // deletion and one addition instead.
  stdfs::rename(project_dir() / "old.txt", project_dir() / "new.txt");
  put("edit.txt", "v2");
  put("node_modules/x.js", "ignored");
  // One byte over 5 MiB. Neither this file nor the one in node_modules may appear as added.
  put("huge.bin", std::string(5 * 1024 * 1024 + 1, 'h'));
  using V = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(changes(c.id), (V{{"edit.txt", "modified"}, {"new.txt", "added"}, {"old.txt", "deleted"}}));

  EXPECT_EQ(diff_in(data_dir(), project(), "nope").error(), "Checkpoint não encontrado para este projeto.");
}

// The project's attributes may select a filter of the user's own: one whose
// command runs a program of the project (a relative path, read from the
// work tree) runs neither when a checkpoint is taken nor when its changes
// are shown; one found elsewhere still runs, as git-lfs does.
TEST_F(InspectTest, NoProgramOfTheProjectRunsThroughAFilterOfTheUsersOwn) {
  // Each filter is known by the content it cleans, and keeps only its
  // first line.
  const auto marker_script = [&](const stdfs::path& at) {
    // The script reads one line from its input, creates an empty file named ran-<line> under the
    // root and prints only that line. Input "users\nmore\n" therefore leaves ran-users and comes
    // out as "users\n".
    write_script(at, "#!/bin/sh\nIFS= read -r name\n: > '" + root().string() +
                         "/ran-'\"$name\"\nprintf '%s\\n' \"$name\"\n");
  };
  marker_script(project_dir() / "tools/clean");
  marker_script(root() / "userbin/users-filter");
  // The first command is relative, so it resolves to the script inside the work tree; the second
  // is an absolute path outside the project.
  write_file(home() / ".gitconfig", "[filter \"mine\"]\n\tclean = ./tools/clean %f\n[filter \"users\"]\n\tclean = " +
                                        (root() / "userbin/users-filter").string() + " %f\n");
  put(".gitattributes", "project.txt filter=mine\nusers.txt filter=users\n");
  put("project.txt", "project\n");
  put("users.txt", "users\n");
  const auto c = must_capture();
  // Both files gain a second line. users.txt still cleans to the captured "users\n", while
  // project.txt is compared unfiltered and so differs.
  put("project.txt", "project\nmore\n");
  put("users.txt", "users\nmore\n");
  using V = std::vector<std::pair<std::string, std::string>>;
  // What the user's own filter cleans away is no change.
  EXPECT_EQ(changes(c.id), (V{{"project.txt", "modified"}}));
  // The marker would remain from either step, so this one check covers both the capture and the
  // diff.
  EXPECT_FALSE(stdfs::exists(root() / "ran-project"));
  EXPECT_TRUE(stdfs::exists(root() / "ran-users"));
}

TEST_F(InspectTest, ReadsAtTheSizeAndNulBoundaries) {
  put("src/main.rs", "fn main() {}\n");
  put("exact.txt", std::string(2 * 1024 * 1024, 'a'));
  put("over.txt", std::string(2 * 1024 * 1024 + 1, 'a'));
  // The NUL search covers the first 8000 bytes: index 7999 is the last one inside and makes the
  // file binary, index 8000 is the first one past it and leaves the file text.
  std::string nul_7999(9000, 'x');
  nul_7999[7999] = '\0';
  std::string nul_8000(9000, 'x');
  nul_8000[8000] = '\0';
  put("nul7999.bin", nul_7999);
  put("nul8000.txt", nul_8000);
  put("latin1.txt", "ol\xe1");
  const auto c = must_capture();

  // The path is normalized before the lookup, and the answer carries the normalized form.
  auto main = read(c.id, "./src//main.rs/").value();
  EXPECT_EQ(kCheckpointFile.encode(main).dump(),
            R"({"path":"src/main.rs","exists":true,"binary":false,"text":"fn main() {}\n","tooLarge":false})");

  auto exact = read(c.id, "exact.txt").value();
  EXPECT_TRUE(exact.exists);
  EXPECT_FALSE(exact.too_large);
  EXPECT_EQ(exact.text->size(), 2u * 1024 * 1024);

  // Too large is an answer, not an error: the file exists but its text is null. One byte less, as
  // in exact.txt, is still returned whole.
  auto over = read(c.id, "over.txt").value();
  EXPECT_EQ(kCheckpointFile.encode(over).dump(),
            R"({"path":"over.txt","exists":true,"binary":false,"text":null,"tooLarge":true})");

  auto binary = read(c.id, "nul7999.bin").value();
  EXPECT_TRUE(binary.binary);
  EXPECT_FALSE(binary.text.has_value());

  auto text = read(c.id, "nul8000.txt").value();
  EXPECT_FALSE(text.binary);
  EXPECT_EQ(*text.text, nul_8000);

  // The lone byte E1 is not valid UTF-8 and is replaced by U+FFFD, three bytes long.
  EXPECT_EQ(*read(c.id, "latin1.txt")->text, "ol\xEF\xBF\xBD");

  // A path absent from the checkpoint is a successful answer with exists false, whereas a folder,
  // below, is an error.
  auto missing = read(c.id, "nowhere.txt").value();
  EXPECT_EQ(kCheckpointFile.encode(missing).dump(),
            R"({"path":"nowhere.txt","exists":false,"binary":false,"text":null,"tooLarge":false})");

  auto folder = read(c.id, "src");
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().starts_with("git cat-file falhou: ")) << folder.error();
}

TEST_F(InspectTest, ReadRefusesPathsOutsideTheProjectAfterFindingTheCheckpoint) {
  put("a.txt", "1");
  const auto c = must_capture();
  EXPECT_EQ(read(c.id, "../x").error(), "O caminho precisa ficar dentro do projeto.");
  // This would resolve to "b" inside the project, yet a ".." component is refused wherever it
  // leads.
  EXPECT_EQ(read(c.id, "a/../b").error(), "O caminho precisa ficar dentro do projeto.");
  EXPECT_EQ(read(c.id, "/etc/hosts").error(), "Caminho de arquivo inválido.");
  EXPECT_EQ(read(c.id, "").error(), "Caminho de arquivo inválido.");
  // Both arguments are bad here; the checkpoint's error wins, which pins the order of the two
  // checks.
  EXPECT_EQ(read("unknown", "../x").error(), "Checkpoint não encontrado para este projeto.");
}


TEST_F(InspectTest, AListedCommitMustBeAFullObjectId) {
  put("a.txt", "1");
  const auto c = must_capture();
  const stdfs::path written = root() / "written.txt";
  const std::string good = read_file(store_dir() / "checkpoints.json");
  // In turn: text git could take as an option, a symbolic name, an abbreviation, an id one digit
  // too long, and 40 characters that are not hexadecimal.
  for (const std::string& forged : {"--output=" + written.string(), std::string("HEAD"), c.commit.substr(0, 12),
                                   c.commit + "0", std::string(40, 'g')}) {
    std::string edited = good;
    edited.replace(edited.find(c.commit), c.commit.size(), forged);
    write_file(store_dir() / "checkpoints.json", edited);
    // The list is damaged as a whole: nothing of it reaches git.
    const std::string damaged =
        "A lista de checkpoints deste projeto não pode ser lida (conteúdo inválido). Nenhum checkpoint foi apagado; o "
        "próximo checkpoint guardará a lista à parte e começará uma nova.";
    EXPECT_EQ(diff_in(data_dir(), project(), c.id).error(), damaged) << forged;
    EXPECT_EQ(restore_in(data_dir(), project(), c.id, std::nullopt).error(), damaged) << forged;
    // Would exist had git received the forged value as its --output option.
    EXPECT_FALSE(stdfs::exists(written));
  }
  write_file(store_dir() / "checkpoints.json", good);
  // With the original list back the same id works again, so the refusals came from the edited
  // value alone.
  EXPECT_TRUE(diff_in(data_dir(), project(), c.id).has_value());
}

TEST_F(InspectTest, PathsHoldingANulAreRefused) {
  put("a.txt", "1");
  const auto c = must_capture();
  put("a.txt", "2");
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL; a plain literal would end at "a.txt" and name a
  // real file.
  EXPECT_EQ(read(c.id, "a.txt\0zzz"s).error(), "Caminho de arquivo inválido.");
  EXPECT_EQ(restore_in(data_dir(), project(), c.id, std::vector<std::string>{"a.txt\0zzz"s}).error(),
            "Caminho de arquivo inválido.");
  // A path cut at its NUL would have restored "1" here.
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "2");

  // The system reads a name only up to its NUL: this would name the project.
  const std::string cut = project() + "\0/../elsewhere"s;
  const std::string missing = "A pasta do projeto não existe para criar ou ler checkpoints.";
  EXPECT_EQ(list_in(data_dir(), cut, std::nullopt).error(), missing);
  EXPECT_EQ(diff_in(data_dir(), cut, c.id).error(), missing);
  EXPECT_EQ(create_turn_checkpoint(data_dir(), CaptureRequest{cut, std::nullopt, "", std::nullopt}).error(), missing);
  // The refused capture must not leave a store folder under the key of the bad path either.
  EXPECT_FALSE(stdfs::exists(data_dir() / "checkpoints" / store_key(cut)));
}

}  // namespace
}  // namespace tarvo::checkpoints
