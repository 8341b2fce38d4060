#include "diagnostics/commands.h"

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo::diagnostics {
namespace {

CommandRow diagnostics_row() {
  CommandRow r;
  r.name = "check_project_diagnostics";
  r.params[0] = Param{"request", ParamKind::record, false, "DiagnosticsRequest"};
  r.param_count = 1;
  r.exec = ExecClass::plain;
  r.subsystem = 3;
  return r;
}

const CommandRow kRows[] = {diagnostics_row()};

class DiagnosticsCommandTest : public tarvo::testing::TempEnvTest {
 protected:
  Result<Json> call(Json request) {
    Registry registry(kRows, command_bindings());
    Body body{Json{{"request", std::move(request)}}, false};
    const Binding& binding = *registry.binding("check_project_diagnostics");
    auto decoded = registry.decode(kRows[0], binding, body, AppHandle(std::make_shared<AppContext>()));
    if (!decoded) return fail(decoded.error());
    return registry.execute(binding, *decoded);
  }
};

TEST_F(DiagnosticsCommandTest, DecodesBothForms) {
  const std::string project = root().string();
  EXPECT_EQ(call(Json::array({project, nullptr})).value()["checkers"], Json::array());
  EXPECT_EQ(call(Json{{"projectPath", project}, {"files", Json::array({"a.ts"})}}).value()["truncated"], false);
  const std::string prefix = "invalid args `request` for command `check_project_diagnostics`: ";
  EXPECT_EQ(call(Json::array({project})).error(),
            prefix + "invalid length 1, expected struct DiagnosticsRequest with 2 elements");
  EXPECT_EQ(call(Json{{"projectPath", project}, {"files", "a.ts"}}).error(),
            prefix + "invalid type: string \"a.ts\", expected a sequence");
  EXPECT_EQ(call(Json{{"projectPath", "relative"}}).error(), "A pasta do projeto não existe para verificar o código.");
}

}  // namespace
}  // namespace tarvo::diagnostics
