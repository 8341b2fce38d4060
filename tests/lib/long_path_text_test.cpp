// A path or binary text of megabytes names nothing: the commands that take
// one answer before they trim it or build a path from it. The quick ones run
// on the window's thread, so a slow answer would hold every later call.
#include <gtest/gtest.h>

#include <chrono>

#include "lib/assembly.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

class LongPathTextTest : public testing::TempEnvTest {};

struct LongTextCase {
  const char* command;
  Json args;
  bool ok;
  std::string answer;  // the error text, or a part of the answer when ok
};

TEST_F(LongPathTextTest, AnsweredAtOnceAndTheNextCallToo) {
  // A long search path: work done per folder with the text shows at once.
  std::string path = (root() / "empty").string();
  for (int i = 0; i < 200; ++i) path += ":" + (root() / "none" / std::to_string(i)).string();
  set_path(path);
  ::unsetenv("VUND_BINARY");
  auto core = assemble_core({});
  ASSERT_TRUE(core) << core.error();
  const Registry& registry = *(*core)->registry;
  const AppHandle& app = (*core)->handle;

  const std::string huge(10u << 20, 'a');
  const std::string huge_path = "/" + huge;
  const LongTextCase cases[] = {
      {"list_direct_tools", {{"binary", huge}}, true, R"({"id":"vund","name":"Vund","kind":"cli","available":false})"},
      {"list_direct_tools", {{"binary", huge_path}}, true, R"("available":false)"},
      {"open_direct_tool", {{"id", "vund"}, {"binary", huge}}, false, "vund não está instalado ou não é executável."},
      {"open_direct_tool",
       {{"id", "vund"}, {"cwd", huge_path}},
       false,
       "A pasta do projeto não existe ou não é um caminho absoluto."},
      {"get_graphify_mcp_preset",
       {{"projectPath", huge_path}},
       false,
       "A pasta do projeto não existe ou não está acessível."},
      {"terminal_open", {{"request", {{"cwd", huge_path}}}}, false, "A pasta do terminal não existe."},
      {"get_vund_memory_settings",
       {{"binary", huge}, {"legacyExplicitChoice", false}},
       false,
       "não foi possível executar o binário informado: File name too long"},
      {"get_memory_explorer_status", {{"binary", huge}}, true, R"("vundAvailable":false)"},
  };
  // Generous for a sanitizer build on a busy machine (copying the text
  // around takes a while there too, past 5 s under a parallel ctest on a
  // loaded machine); a path built per folder would take far longer.
  constexpr auto kPrompt = std::chrono::seconds(15);
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto answer = testing::dispatch_and_wait(registry, c.command, c.args, app);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(answer) << c.command;
    EXPECT_EQ(answer->ok, c.ok) << c.command << ": " << answer->payload.substr(0, 300);
    EXPECT_NE(answer->payload.find(c.answer), std::string::npos) << c.command << ": " << answer->payload.substr(0, 300);
    EXPECT_LT(answer->payload.size(), 4096u) << c.command;  // the text is not echoed back
    EXPECT_LT(took, kPrompt) << c.command << ": "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    const auto next_started = std::chrono::steady_clock::now();
    const auto next = testing::dispatch_and_wait(registry, "list_direct_tools", Json::object(), app);
    ASSERT_TRUE(next && next->ok) << c.command;
    EXPECT_LT(std::chrono::steady_clock::now() - next_started, kPrompt) << c.command;
  }
}

}  // namespace
}  // namespace tarvo
