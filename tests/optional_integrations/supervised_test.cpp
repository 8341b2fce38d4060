/*
 * Runs small shell scripts as supervised child processes and checks what the caller gets back: the
 * non-blank output lines, or an error text. Each test goes through run_script or calls run_process
 * directly, then reads the Result and, where progress matters, the events recorded in events_.
 * Cancellation comes from outside the call, as a marker file that a second thread writes while the
 * run blocks the test.
 */
#include <thread>

#include "integrations_env.h"
#include "optional_integrations/supervised.h"

namespace tarvo::optional_integrations {
namespace {

class SupervisedTest : public IntegrationsTest {
 protected:
  Result<std::vector<std::string>> run_script(const std::string& body,
                                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto script = root() / "child.sh";
    write_script(script, "#!/bin/sh\n" + body);
    return run_process(AppHandle(app_), {"rtk", kRequestId, {script.string()}, limit});
  }
};

TEST_F(SupervisedTest, TheOutcomes) {
  // Two pipes carry no order between them, so each stream is shown alone.
  EXPECT_EQ(run_script("printf 'a\\n\\n  \\n'; printf 'c'").value(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(run_script("echo b >&2").value(), (std::vector<std::string>{"b"}));
  // Only blank lines were printed, so the error names the exit code; the "falhou" case below
  // prints text and gets that text instead.
  EXPECT_EQ(run_script("printf '\\n \\n\\t\\n'; exit 2").error(), "A operação terminou com código Some(2).");
  // A process ended by a signal has no exit code, hence None.
  EXPECT_EQ(run_script("kill -9 $$").error(), "A operação terminou com código None.");
  EXPECT_EQ(run_script("echo 'falhou: secret=x'; exit 1").error(), "falhou: [oculto]");
  EXPECT_EQ(run_script("exec sleep 30", std::chrono::milliseconds(300)).error(),
            "A operação excedeu o prazo e foi interrompida.");
  EXPECT_EQ(
      run_process(AppHandle(app_), {"rtk", kRequestId, {(root() / "missing").string()}, std::chrono::seconds(5)}).error(),
      "Não consegui iniciar a operação: No such file or directory (os error 2)");
  EXPECT_EQ(run_process(AppHandle(app_), {"rtk", "bad", {"true"}, std::chrono::seconds(5)}).error(),
            "Identificador de tarefa inválido.");
}

TEST_F(SupervisedTest, ProgressEventsKeepTheirKeyOrderAndTheLastEightyLines) {
  auto ran = run_script("i=0; while [ $i -lt 100 ]; do echo \"linha $i token=$i\"; i=$((i+1)); done");
  ASSERT_TRUE(ran);
  // Of 100 lines, 0 to 99, the last 80 are returned, so the first is 100 - 80 = 20; events are not
  // cut and stay one per line.
  ASSERT_EQ(ran->size(), 80u);
  EXPECT_EQ(ran->front(), "linha 20 token=20");
  const auto events = events_.named("tarvo://rtk-progress");
  ASSERT_EQ(events.size(), 100u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : events[0].payload.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "message", "requestId", "stage", "status"}));
  EXPECT_EQ(events[0].payload["message"], "linha 0 [oculto]");
  EXPECT_EQ(events[0].payload["requestId"], kRequestId);
  EXPECT_GT(events[0].payload["at"].get<int64_t>(), 0);
}

TEST_F(SupervisedTest, AMarkerStopsTheRunAtItsNextPoll) {
  const auto marker = tmp() / ("tarvo-optional-integration-rtk-" + kRequestId + ".cancel");
  const auto started = std::chrono::steady_clock::now();
  std::thread cancel([&] {
    // Written while the child is quiet; nothing here waits on a deadline.
    tarvo::testing::eventually([&] { return !events_.named("tarvo://rtk-progress").empty(); });
    write_file(marker, "1");
  });
  EXPECT_EQ(run_script("echo started; exec sleep 30").error(), "A operação foi cancelada.");
  cancel.join();
  // Ten seconds is below both the 20 s default limit and the 30 s sleep, so neither of them can
  // explain a run this short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(stdfs::exists(marker));  // the run neither makes nor removes it
}

}  // namespace
}  // namespace tarvo::optional_integrations
