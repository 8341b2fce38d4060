/*
 * Runs configuration commands through a chosen agent binary and checks what comes back: trimmed
 * output on success, the trimmed error text on failure, and a fixed message when the output is too
 * long. The fake agent logs its calls, so the exact arguments can be checked too.
 */
#include "vund/config.h"

#include <gtest/gtest.h>

#include "vund/binary.h"
#include "vund_env.h"

namespace tarvo::vund {
namespace {

namespace stdfs = std::filesystem;
using testing::fixture_bin;
using testing::VundTest;

class ConfigTest : public VundTest {};

TEST_F(ConfigTest, AnswersTrimmedOutput) {
  set_env("FAKE_VUND_CONFIG_DIR", (root() / "cfg").string());
  const std::string binary = fake_agent().string();
  EXPECT_EQ(run_config(binary, {"config", "path"}).value_or("?"), (root() / "cfg").string());
  // The value set here is read back by the next call, a separate run of the agent, so the fake
  // must keep it between runs.
  ASSERT_TRUE(run_config(binary, {"config", "set", "memory.backend", "local"}));
  EXPECT_EQ(run_config(binary, {"config", "get", "memory.backend", "--json"}).value_or("?"),
            R"({"key": "memory.backend", "value": "local"})");
  // Exactly the given arguments, nothing else.
  EXPECT_EQ(agent_calls().back()["argv"], Json({"config", "get", "memory.backend", "--json"}));
}

TEST_F(ConfigTest, FailureIsTheTrimmedStderr) {
  set_env("FAKE_VUND_CONFIG_FAIL", "  chave desconhecida  ");
  EXPECT_EQ(run_config(fake_agent().string(), {"config", "get", "x"}).error(), "chave desconhecida");
  set_env("FAKE_VUND_CONFIG_FAIL", "");
  EXPECT_EQ(run_config(fake_agent().string(), {"config", "get", "x"}).error(), "");
}

TEST_F(ConfigTest, AnOutputWithoutEndIsCut) {
  const auto binary = root() / "chatty";
  // The script answers --version properly so that it passes as a working agent; only the
  // configuration call then floods its output.
  write_file(binary, "#!/bin/sh\n[ \"$1\" = --version ] && exec echo 1.0.0\nexec yes\n");
  stdfs::permissions(binary, stdfs::perms::owner_all);
  EXPECT_EQ(run_config(binary.string(), {"config", "path"}).error(),
            "não foi possível consultar a configuração do Vund: " + std::string(kShortRunTooLarge));
}

TEST_F(ConfigTest, UnresolvedBinaryPassesItsText) {
  // With no choice given and nothing to find on PATH, the search for a binary fails, and its
  // message is passed on unchanged at the front.
  set_path((root() / "empty").string());
  auto got = run_config(std::nullopt, {"config", "path"});
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with(kBinaryNotFound));
}

}  // namespace
}  // namespace tarvo::vund
