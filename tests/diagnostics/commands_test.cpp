/*
 * Calls the check command through a registry, so the decoding of its request and the error texts a
 * caller gets are tested together with the check.
 */
#include "diagnostics/commands.h"

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo::diagnostics {
namespace {

class DiagnosticsCommandTest : public tarvo::testing::TempEnvTest {
 protected:
  // The request is wrapped under the argument name that the decoding errors quote.
  Result<Json> call(Json request) {
    const Registry registry = tarvo::testing::registry_of(commands());
    return registry.invoke("check_project_diagnostics", Json{{"request", std::move(request)}},
                           AppHandle(tarvo::testing::test_context()));
  }
};

TEST_F(DiagnosticsCommandTest, DecodesBothForms) {
  const std::string project = root().string();
  // The array form goes by position and needs both elements, so a missing filter is written as
  // null.
  EXPECT_EQ(call(Json::array({project, nullptr})).value()["checkers"], Json::array());
  EXPECT_EQ(call(Json{{"projectPath", project}, {"files", Json::array({"a.ts"})}}).value()["truncated"], false);
  const std::string prefix = "invalid args `request` for command `check_project_diagnostics`: ";
  EXPECT_EQ(call(Json::array({project})).error(),
            prefix + "invalid length 1, expected struct DiagnosticsRequest with 2 elements");
  EXPECT_EQ(call(Json{{"projectPath", project}, {"files", "a.ts"}}).error(),
            prefix + "invalid type: string \"a.ts\", expected a sequence");
  // The object form may leave out the files: decoding passes, and the error is the check's own.
  EXPECT_EQ(call(Json{{"projectPath", "relative"}}).error(), "A pasta do projeto não existe para verificar o código.");
}

}  // namespace
}  // namespace tarvo::diagnostics
