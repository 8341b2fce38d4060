/*
 * Covers the model catalogue on its two paths. One takes a get_available_models response held in
 * memory, trims its models and splits it into frames within a size budget. The other runs the
 * agent's "models" command and returns its output unchanged once it has been checked, ending the
 * processes behind it. For the second path some tests replace the agent with a small shell script
 * that handles "models" itself and passes any other command on to the fake agent.
 */
#include "vund/models.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "vund_env.h"

namespace tarvo::vund {
namespace {

namespace stdfs = std::filesystem;
using testing::fixture_bin;
using testing::VundTest;

// extra_data becomes the siblings of "models", which each frame has to carry along with its share
// of the models.
Json response(Json models, Json extra_data = Json::object()) {
  Json data = extra_data;
  data["models"] = std::move(models);
  return Json{{"type", "response"}, {"command", "get_available_models"}, {"success", true}, {"id", "m1"}, {"data", data}};
}

// The last two fields are there to be dropped by the trimming. Each unit of padding adds one byte
// to the name, which survives, so it sets the size of the trimmed model.
Json model(int i, size_t padding = 0) {
  return Json{{"id", "model-" + std::to_string(i)},
              {"name", "Model " + std::to_string(i) + std::string(padding, 'n')},
              {"provider", "p"},
              {"contextWindow", 1000 + i},
              {"cost", {{"input", 1.5}, {"output", 2}}},
              {"api", "drop me"},
              {"description", "dropped too"}};
}

// The budget applies to a frame without its chunk index and count, so both are taken out of this
// copy before measuring.
size_t single_frame_size(Json frame) {
  frame.erase("rpcChunkIndex");
  frame.erase("rpcChunkCount");
  return json::dump_compact(frame).size();
}

// Only a response whose "success" is the boolean true and whose "models" is an array is touched.
// The string "true" is not enough, and values that are no objects come back as they were.
TEST(ModelCatalog, OtherLinesPassUnchanged) {
  Json failed = response(Json::array({model(1)}));
  failed["success"] = false;
  Json text_success = response(Json::array({model(1)}));
  text_success["success"] = "true";
  Json no_array = response(Json::object());
  const Json cases[] = {failed, text_success, no_array, Json::array({1, 2}), Json(3), Json{{"type", "ready"}}};
  for (const auto& value : cases) {
    auto out = chunk_model_catalog_response(value);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], value);
  }
}

TEST(ModelCatalog, FittingCatalogIsCompactedIntoOneFrame) {
  Json value = response(Json::array({model(1), "plain text", nullptr, Json::object()}), Json{{"currentModel", "x"}});
  // A stale index on the input must not survive, as a catalogue that fits in one frame carries no
  // chunk fields.
  value["rpcChunkIndex"] = 4;
  auto out = chunk_model_catalog_response(value);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(json::dump_sorted(out[0]),
            R"({"command":"get_available_models","data":{"currentModel":"x","models":[{"contextWindow":1001,)"
            R"("cost":{"input":1.5,"output":2},"id":"model-1","name":"Model 1","provider":"p"},"plain text",null,{}]},)"
            R"("id":"m1","success":true,"type":"response"})");
}

TEST(ModelCatalog, EmptyCatalogGivesOneFrame) {
  auto out = chunk_model_catalog_response(response(Json::array(), Json{{"k", 1}}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["data"], (Json{{"k", 1}, {"models", Json::array()}}));
  EXPECT_FALSE(out[0].contains("rpcChunkCount"));
}

TEST(ModelCatalog, LargeCatalogIsSplitInOrderWithinTheBudget) {
  Json models = Json::array();
  for (int i = 0; i < 900; ++i) models.push_back(model(i));
  // One oversized model in the middle gets a frame of its own.
  models[300] = model(300, 40000);
  auto out = chunk_model_catalog_response(response(models));
  // The oversized model alone forces three frames: models 0 to 299, itself, and 301 to 899. A
  // fourth shows that ordinary models are split by size too.
  ASSERT_GE(out.size(), 4u);
  std::vector<std::string> ids;
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i]["rpcChunkIndex"], i);
    EXPECT_EQ(out[i]["rpcChunkCount"], out.size());
    const Json& chunk = out[i]["data"]["models"];
    // A frame with one model may exceed the budget, because a model too large for any frame is
    // sent alone, not dropped.
    if (chunk.size() > 1) {
      EXPECT_LE(single_frame_size(out[i]), kCatalogFrameBudget);
    }
    for (const auto& m : chunk) {
      EXPECT_FALSE(m.contains("api"));
      ids.push_back(m["id"].get<std::string>());
      if (m["id"] == "model-300") {
        EXPECT_EQ(chunk.size(), 1u);
      }
    }
  }
  // The ids were gathered across the frames in order, so this and the loop below catch a lost,
  // repeated or moved model.
  ASSERT_EQ(ids.size(), 900u);
  for (int i = 0; i < 900; ++i) EXPECT_EQ(ids[i], "model-" + std::to_string(i));
}

// The notes alone exceed the budget, so no model ever fits. Each frame still takes one, which
// keeps the split moving, and the notes are repeated in full in each.
TEST(ModelCatalog, OversizedRestGivesEveryModelItsOwnFrame) {
  auto out = chunk_model_catalog_response(
      response(Json::array({model(1), model(2), model(3)}), Json{{"notes", std::string(40000, 'n')}}));
  ASSERT_EQ(out.size(), 3u);
  for (const auto& frame : out) {
    EXPECT_EQ(frame["data"]["models"].size(), 1u);
    EXPECT_EQ(frame["data"]["notes"].get<std::string>().size(), 40000u);
  }
}

TEST(ModelCatalog, AFrameAtTheBudgetKeepsItsLastModel) {
  Json base = response(Json::array());
  // Measures a frame with an empty model array; what remains of the budget is the room for the
  // models' own bytes and the commas between them.
  const size_t empty = json::dump_compact(model_catalog_frame(base, base["data"], Json::array(), std::nullopt)).size();
  const size_t room = kCatalogFrameBudget - empty;  // two models and one comma
  const size_t first = room / 2;
  // The wrapping {"id":""} takes 9 bytes, so a total of 20 leaves 11 for the id.
  auto sized = [](size_t total) { return Json{{"id", std::string(total - 9, 'i')}}; };  // {"id":"…"}
  // The first two models and their comma take first + (room - first - 1) + 1 = room bytes, exactly
  // the budget, so only the third moves to a second frame.
  auto out = chunk_model_catalog_response(response(Json::array({sized(first), sized(room - first - 1), sized(20)})));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["data"]["models"].size(), 2u);
  EXPECT_EQ(single_frame_size(out[0]), kCatalogFrameBudget);

  // One byte more: first + (room - first) + 1 = room + 1, so the second model no longer fits.
  out = chunk_model_catalog_response(response(Json::array({sized(first), sized(room - first)})));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["data"]["models"].size(), 1u);
}

class ListModelsTest : public VundTest {
 protected:
  Result<std::string> list_with(const std::string& output, int exit_code = 0) {
    write_file(root() / "models.out", output);
    set_env("FAKE_VUND_MODELS_FILE", (root() / "models.out").string());
    set_env("FAKE_VUND_MODELS_EXIT", std::to_string(exit_code));
    return list_vund_models_blocking(fake_agent().string());
  }
};

TEST_F(ListModelsTest, AnswersTheOutputUnchanged) {
  // The odd spacing and the extra key would reveal any parsing and rewriting of the output on its
  // way through.
  const std::string output = "  {\"models\": [ {\"id\": \"a\"} ], \"other\": 1}\n";
  EXPECT_EQ(list_with(output).value_or("?"), output);
  auto answer = call("list_vund_models", Json{{"binary", fake_agent().string()}});
  ASSERT_TRUE(answer.ok) << answer.payload;
  // The command answers with the text as a JSON string, so one parse yields the output and not the
  // catalogue object.
  EXPECT_EQ(Json::parse(answer.payload), Json(output));
}

TEST_F(ListModelsTest, Failures) {
  EXPECT_EQ(list_with("[1]").error(), "o Vund não devolveu uma lista de modelos");
  EXPECT_EQ(list_with("{\"models\": {}}").error(), "o Vund não devolveu uma lista de modelos");
  EXPECT_EQ(list_with("{\"models\": [").error(), "o Vund devolveu JSON inválido para o catálogo de modelos");
  // The byte 0xff never occurs in UTF-8, and it is reported as an encoding fault, apart from
  // broken JSON.
  EXPECT_EQ(list_with("{\"models\": [\"\xff\"]}").error(), "o catálogo de modelos do Vund não está em UTF-8 válido");
  // The output is acceptable here, so the exit code alone makes the listing fail.
  EXPECT_EQ(list_with("{\"models\": []}", 4).error(), "o catálogo de modelos do Vund encerrou com código Some(4)");
}

TEST_F(ListModelsTest, AnOutputWithoutEndEndsTheListing) {
  const auto pid = root() / "pid";
  const auto agent = root() / "agent";
  // The shell writes down its pid and then becomes "yes" through exec, so the recorded pid is that
  // of the process producing the endless output.
  write_file(agent, "#!/bin/sh\n[ \"$1\" = models ] || exec '" + fake_agent().string() + "' \"$@\"\necho $$ > '" +
                        pid.string() + "'\nexec yes '{\"models\": []}'\n");
  stdfs::permissions(agent, stdfs::perms::owner_all);
  EXPECT_EQ(list_vund_models_blocking(agent.string()).error(),
            "a saída do catálogo de modelos do Vund passou de 64 MB");
  EXPECT_TRUE(tarvo::testing::gone_soon(std::stoi(read_file(pid)), std::chrono::seconds(5)));
}

TEST_F(ListModelsTest, NothingTheAgentStartedOutlivesTheListing) {
  const auto pids = root() / "pids";
  const auto agent = root() / "agent";
  // The background sleep has its output turned away from the pipe, so the listing sees the end of
  // the output while the sleep still runs.
  write_file(agent, "#!/bin/sh\n[ \"$1\" = models ] || exec '" + fake_agent().string() +
                        "' \"$@\"\nsleep 60 >/dev/null 2>&1 &\necho $! >> '" + pids.string() +
                        "'\necho '{\"models\": []}'\n");
  stdfs::permissions(agent, stdfs::perms::owner_all);
  EXPECT_EQ(list_vund_models_blocking(agent.string()).value_or("?"), "{\"models\": []}\n");
  const auto started = tarvo::testing::pids_in(pids);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(tarvo::testing::gone_soon(started.front(), std::chrono::seconds(5)));
  ::kill(started.front(), SIGKILL);
}

// An agent that never answers is ended with what it started at the
// listing's limit, which a test shortens.
TEST_F(ListModelsTest, AnAgentThatNeverAnswersIsEndedAtTheLimit) {
  const auto pids = root() / "pids";
  const auto agent = root() / "agent";
  // Both pids go out in one line, the script's own first and its child's second; the checks at the
  // end depend on that order.
  write_file(agent, "#!/bin/sh\n[ \"$1\" = models ] || exec '" + fake_agent().string() +
                        "' \"$@\"\nsleep 60 >/dev/null 2>&1 &\necho $$ $! >> '" + pids.string() + "'\nsleep 60\n");
  stdfs::permissions(agent, stdfs::perms::owner_all);
  std::string error;
  // An attempt counts only if both pids were recorded, since a very short limit can end the script
  // before it reaches the echo.
  const bool seen = tarvo::testing::with_growing_limit(std::chrono::milliseconds(500), [&](auto limit) {
    // The script appends, so pids left by an earlier attempt would spoil the count.
    stdfs::remove(pids);
    set_env("TARVO_TEST_VUND_MODELS_LIMIT_MS", std::to_string(limit.count()));
    const auto listed = list_vund_models_blocking(agent.string());
    error = listed ? "?" : listed.error();
    return tarvo::testing::pids_in(pids).size() == 2;
  });
  ASSERT_TRUE(seen);
  // The message is fixed text and names 120 seconds even when the limit has been shortened.
  EXPECT_EQ(error, "o catálogo de modelos do Vund não respondeu em 120 segundos");
  const auto started = tarvo::testing::pids_in(pids);
  // The agent itself must already be gone when the listing returns; its child is given a few
  // seconds.
  EXPECT_TRUE(tarvo::testing::process_gone(started[0]));
  EXPECT_TRUE(tarvo::testing::gone_soon(started[1], std::chrono::seconds(5)));
}

}  // namespace
}  // namespace tarvo::vund
