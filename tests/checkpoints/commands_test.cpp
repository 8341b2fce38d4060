/*
 * Drives the checkpoint commands by name through the registry and compares their JSON answers and
 * error texts literally. The id answered by a capture is what the later diff, read and restore
 * requests name, so those steps depend on their order. Requests arrive either as objects with
 * named fields or as positional arrays, and both forms are exercised. Failures come back as error
 * text in the result.
 */
#include "checkpoints/commands.h"

#include <gtest/gtest.h>

#include "checkpoint_env.h"

namespace tarvo::checkpoints {
namespace {

using CommandsTest = testing::CheckpointCommandsTest;

// The file goes from "one" to "two" and back: the diff needs the second write to have something to
// report, and the read must still answer "one" while the folder holds "two".
TEST_F(CommandsTest, CaptureListDiffReadRestoreEndToEnd) {
  put("a.txt", "one");
  auto created = call("create_turn_checkpoint", Json::array({project(), nullptr}));
  ASSERT_TRUE(created.has_value()) << created.error();
  const std::string id = (*created)["id"];
  EXPECT_EQ((*created)["label"], "Checkpoint");
  EXPECT_TRUE((*created)["sessionId"].is_null());
  std::vector<std::string> keys;
  for (auto it = created->begin(); it != created->end(); ++it) keys.push_back(it.key());
  // Comparing vectors fixes the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "sessionId", "label", "createdAt", "commit", "tree",
                                            "skippedLargeFiles"}));

  EXPECT_EQ(call("list_turn_checkpoints", Json{{"projectPath", project()}}).value(), Json::array({*created}));
  put("a.txt", "two");
  auto diff = call("diff_turn_checkpoint", Json{{"projectPath", project()}, {"checkpointId", id}}).value();
  EXPECT_EQ(diff["files"].dump(), R"([{"path":"a.txt","status":"modified"}])");
  auto read = call("read_turn_checkpoint_file", Json::array({project(), id, "a.txt"})).value();
  EXPECT_EQ(read["text"], "one");
  // Null paths sets no filter, so the restore covers the whole checkpoint; a.txt is the one file
  // that differs.
  auto restored = call("restore_turn_checkpoint", Json{{"projectPath", project()}, {"checkpointId", id}, {"paths", nullptr}});
  EXPECT_EQ(restored.value().dump(), R"({"checkpointId":")" + id + R"(","restored":["a.txt"],"removed":[]})");
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "one");
}

// Each request must fail while being decoded, with the exact text. By name, projectPath is
// required; by position, a capture takes two to four elements, so one is too short and five too
// many.
TEST_F(CommandsTest, RequestDecoding) {
  put("a.txt", "one");
  struct Case {
    std::string command;
    Json request;
    std::string error;
  };
  const std::string prefix = "invalid args `request` for command `";
  // Null is accepted for sessionId and paths elsewhere in these tests but not for label. Nothing
  // is coerced either: 1.5 is not rounded to an integer, and the string "a" does not become a list
  // of one path.
  const Case cases[] = {
      {"create_turn_checkpoint", Json{{"projectPath", project()}, {"label", nullptr}},
       prefix + "create_turn_checkpoint`: invalid type: null, expected a string"},
      {"create_turn_checkpoint", Json{{"projectPath", project()}, {"expiresAt", 1.5}},
       prefix + "create_turn_checkpoint`: invalid type: floating point `1.5`, expected i64"},
      {"create_turn_checkpoint", Json{{"label", "x"}}, prefix + "create_turn_checkpoint`: missing field `projectPath`"},
      {"create_turn_checkpoint", Json::array({project()}),
       prefix + "create_turn_checkpoint`: invalid length 1, expected struct CreateCheckpointRequest with 4 elements"},
      {"create_turn_checkpoint", Json::array({project(), nullptr, "", nullptr, 1}),
       prefix + "create_turn_checkpoint`: invalid length 5, expected fewer elements in array"},
      {"create_turn_checkpoint", Json("x"),
       prefix + "create_turn_checkpoint`: invalid type: string \"x\", expected struct CreateCheckpointRequest"},
      {"list_turn_checkpoints", Json::array({project()}),
       prefix + "list_turn_checkpoints`: invalid length 1, expected struct ListCheckpointsRequest with 2 elements"},
      {"restore_turn_checkpoint", Json{{"projectPath", project()}, {"checkpointId", "x"}, {"paths", "a"}},
       prefix + "restore_turn_checkpoint`: invalid type: string \"a\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.request);
    ASSERT_FALSE(r.has_value()) << c.request.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  // Positional capture requests of three and four elements.
  auto three = call("create_turn_checkpoint", Json::array({project(), "s", "rótulo"}));
  ASSERT_TRUE(three.has_value()) << three.error();
  EXPECT_EQ((*three)["label"], "rótulo");
  EXPECT_EQ((*three)["sessionId"], "s");
  // The fourth element is expiresAt; -5 decodes as a valid i64 but lies in the past, so the
  // refusal comes from the capture itself and not from decoding.
  EXPECT_TRUE(call("create_turn_checkpoint", Json::array({project(), nullptr, "", -5})).error().starts_with(
      "A preparação deste envio expirou"));
}

TEST_F(CommandsTest, DataDirectoryFailureIsTheAnswer) {
  // Takes effect for the calls below because call() builds its handle from app_ each time. Both
  // requests are well formed, so the directory error is what they meet.
  app_->paths.data_dir.clear();
  app_->paths.app_data_error = "unknown path";
  EXPECT_EQ(call("list_turn_checkpoints", Json{{"projectPath", project()}}).error(), "unknown path");
  EXPECT_EQ(call("create_turn_checkpoint", Json{{"projectPath", project()}}).error(), "unknown path");
}

}  // namespace
}  // namespace tarvo::checkpoints
