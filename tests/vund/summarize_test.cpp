/*
 * Runs the history summary end to end against the fake agent and compares the answers with exact
 * texts. Most tests go through summarize_call, which dispatches the registered command with a JSON
 * request; a few use direct to call validate_request or summarize with their own limits.
 * Environment variables and an output file steer the fake agent before the call, and its log
 * folder shows afterwards what it was started with. Settings of the fake agent last until changed,
 * so their order within a test matters.
 */
#include "vund/conversation_history/summarize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vund/conversation_history/parse_summary.h"
#include "vund_env.h"

namespace tarvo::vund::conversation_history {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using testing::VundTest;

constexpr size_t kMiB = 1024 * 1024;

// The smallest stream these tests expect to succeed: one assistant message, then a terminal
// agent_end. Its text comes back as a JSON string, quotes included.
const char* kGoodStream =
    R"({"type":"message_end","message":{"role":"assistant","content":[{"type":"text","text":"Resumo."}]}})"
    "\n"
    R"({"type":"agent_end","isTerminal":true,"messages":[]})"
    "\n";

class SummarizeTest : public VundTest {
 protected:
  // Keys in extra replace the defaults or add to them, so a test names just the field it is about.
  Json request(Json extra = Json::object()) const {
    Json r = {{"cwd", project().string()},
              {"binary", fake_agent().string()},
              {"model", "fake/model-1"},
              {"prompt", "usuário: oi\nassistente: olá"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return r;
  }
  Answer summarize_call(Json extra = Json::object()) {
    return call("summarize_conversation_history", Json{{"request", request(std::move(extra))}});
  }
  // Builds the request without the command's JSON decoding, for tests that need to pass their own
  // SummaryLimits.
  HistorySummaryRequest direct(std::string prompt = "oi") const {
    return HistorySummaryRequest{project().string(), fake_agent().string(), "fake/model-1", std::move(prompt)};
  }
  void agent_prints(const std::string& output) {
    write_file(root() / "print-output", output);
    set_env("FAKE_VUND_PRINT_OUTPUT_FILE", (root() / "print-output").string());
  }
  // Finds the first recorded run whose arguments start with -p, so other runs of the agent are
  // skipped. With no such run the result is a null Json, which callers check before indexing it.
  Json print_call() {
    for (const auto& c : agent_calls()) {
      if (c["argv"].size() > 1 && c["argv"][0] == "-p") return c;
    }
    return nullptr;
  }
};

TEST_F(SummarizeTest, RunsPrintModeWithTheExactArguments) {
  // The request names the project through a symlink, while the recorded working directory must be
  // the resolved path.
  stdfs::create_directory_symlink(project(), root() / "project-link");
  auto answer = summarize_call({{"cwd", (root() / "project-link").string()}});
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(answer.payload, R"("Resumo falso.")");
  const Json run = print_call();
  ASSERT_FALSE(run.is_null());
  EXPECT_EQ(run["argv"],
            Json({"-p", "--mode=json", "--no-session", "--no-tools", "--no-extensions", "--no-skills", "--no-rules",
                  "--no-lsp", "--no-title", "--no-pty", "--no-prewalk", "--max-time=110", "--model", "fake/model-1",
                  "--system-prompt", std::string(system_prompt(HistoryPurpose::summary))}));
  EXPECT_EQ(run["cwd"], stdfs::canonical(project()).string());
  // The prompt in request() has no final newline, but the recorded input ends with one.
  EXPECT_EQ(read_file(log_dir() / "print_stdin.txt"), "usuário: oi\nassistente: olá\n");

  ASSERT_TRUE(summarize_call({{"purpose", "suggestions"}}).ok);
  // back() takes the latest run and then its last argument, which is the system prompt. print_call
  // would return the earlier summary run here.
  EXPECT_EQ(agent_calls().back()["argv"].back(), system_prompt(HistoryPurpose::suggestions));
  // The prompts are compared with themselves above, so these byte counts are what notices an
  // accidental edit of their text. A deliberate change has to update them.
  EXPECT_EQ(system_prompt(HistoryPurpose::summary).size(), 243u);
  EXPECT_EQ(system_prompt(HistoryPurpose::suggestions).size(), 518u);
}

// The summary run starts in the project: a relative search path entry must
// not find the project's own interpreter there.
TEST_F(SummarizeTest, ARelativeSearchPathEntryNeverReachesTheProject) {
  const stdfs::path agent = agent_behind_env_launcher();
  const auto before = stdfs::current_path();
  // The relative entry finds no interpreter from this folder but does find one from the project.
  // The old folder is restored before the first assertion, since ASSERT_TRUE returns from the test
  // on failure.
  stdfs::current_path(ours_dir());
  auto answer = summarize_call({{"binary", agent.string()}});
  stdfs::current_path(before);
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_FALSE(stdfs::exists(project_interpreter_ran()));
}

// Nor may a version manager's shim, found as the agent's interpreter, pick
// the program the project's version file names.
TEST_F(SummarizeTest, AShimFoundAsTheInterpreterRunsNoProgramTheProjectNames) {
  // With false, the shims folder holds node but no vund, and the returned agent is a script that
  // asks env for node.
  const std::string agent = agent_behind_shims(home() / ".asdf" / "shims", false);
  const auto before = stdfs::current_path();
  stdfs::current_path(ours_dir());
  auto answer = summarize_call({{"binary", agent}});
  stdfs::current_path(before);
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_FALSE(stdfs::exists(project_interpreter_ran()));
  // Avoiding the project's interpreter must not be achieved by starting the run somewhere else.
  EXPECT_EQ(print_call()["cwd"], stdfs::canonical(project()).string());
}

TEST_F(SummarizeTest, RequestDecoding) {
  EXPECT_THAT(summarize_call({{"purpose", "other"}}).payload,
              HasSubstr("unknown variant `other`, expected `summary` or `suggestions`"));
  EXPECT_THAT(summarize_call({{"purpose", nullptr}}).payload, HasSubstr("invalid type: null"));
  // A null binary leaves the choice to the search, which finds no agent here.
  EXPECT_EQ(summarize_call({{"binary", nullptr}, {"purpose", "summary"}}).payload, kAgentUnavailable);
}

TEST_F(SummarizeTest, ValidationTexts) {
  write_file(root() / "a-file", "");
  // Each case changes one field of an otherwise valid request. The prompt with a NUL is built with
  // an explicit length of 3, as a plain literal would stop after the a. The overlong model has 5 +
  // 508 = 513 bytes, one more than the longest accepted below.
  const struct {
    Json extra;
    std::string_view error;
  } cases[] = {
      {{{"prompt", ""}}, kPromptInvalid},
      {{{"prompt", " \n\t\u00a0"}}, kPromptInvalid},
      {{{"prompt", std::string("a\0b", 3)}}, kPromptInvalid},
      {{{"model", "fake"}}, kModelInvalid},
      {{{"model", "/model"}}, kModelInvalid},
      {{{"model", "fake/"}}, kModelInvalid},
      {{{"model", "fa:ke/model"}}, kModelInvalid},
      {{{"model", "fa ke/model"}}, kModelInvalid},
      {{{"model", "fake/" + std::string(508, 'm')}}, kModelInvalid},
      // It follows --model in the agent's arguments, where a leading hyphen
      // would be read as an option of the agent's own (an extension to load).
      {{{"model", "-e/tmp/extension.mjs"}}, kModelInvalid},
      {{{"model", "--no-tools/x"}}, kModelInvalid},
      {{{"cwd", "relative/folder"}}, kCwdInvalid},
      {{{"cwd", "/" + std::string(4096, 'd')}}, kCwdInvalid},
      {{{"cwd", "/tmp/a\nb"}}, kCwdInvalid},
      {{{"cwd", (root() / "missing").string()}}, kCwdMissing},
      {{{"cwd", (root() / "a-file").string()}}, kCwdMissing},
      {{{"binary", ""}}, kBinaryInvalid},
      {{{"binary", "   "}}, kBinaryInvalid},
      {{{"binary", "  --version"}}, kBinaryInvalid},
      {{{"binary", "vund\u0085"}}, kBinaryInvalid},
      {{{"binary", (root() / "no-such-agent").string()}}, kAgentUnavailable},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize_call(c.extra).payload, c.error) << c.extra.dump();
  EXPECT_EQ(print_call(), nullptr);  // none of them ran the agent

  for (const char* model : {"fake/model-1", "open-router/org/model:free@v2", "a.b_c+d/x"}) {
    auto r = direct();
    r.model = model;
    EXPECT_TRUE(validate_request(r).has_value()) << model;
  }
  auto longest = direct();
  // 5 + 507 = 512 bytes, the longest model accepted.
  longest.model = "fake/" + std::string(507, 'm');
  EXPECT_TRUE(validate_request(longest).has_value());
}

TEST_F(SummarizeTest, PromptLimit) {
  SummaryLimits limits;
  // Checks both sides of the limit: exactly max_prompt bytes pass and one more is refused.
  EXPECT_TRUE(validate_request(direct(std::string(limits.max_prompt, 'p')), limits).has_value());
  EXPECT_EQ(validate_request(direct(std::string(limits.max_prompt + 1, 'p')), limits).error(), kPromptInvalid);
}

TEST_F(SummarizeTest, AnswersThatAreRefused) {
  const struct {
    std::string output;
    std::string_view error;
  } cases[] = {
      {R"({"type":"message_end","message":{"role":"assistant","content":"a password = hunter2"}})"
       "\n"
       R"({"type":"agent_end","isTerminal":true,"messages":[]})",
       kCredentialBlocked},
      {R"({"type":"message_end","message":{"role":"assistant","content":"ok"}})"
       "\n"
       R"({"type":"agent_end","isTerminal":false,"messages":[]})",
       kNotConfirmed},
      {"", kNotConfirmed},
      {"\xff\xfe\n", kInvalidText},
  };
  // The cases cover a credential in the text, an agent_end that isn't terminal, no output at all,
  // and bytes that aren't UTF-8.
  for (const auto& c : cases) {
    agent_prints(c.output);
    EXPECT_EQ(summarize_call().payload, c.error) << c.output;
  }
}

TEST_F(SummarizeTest, OutputLimitIsExact) {
  std::string output = kGoodStream;
  // Blanks fill the stream up to one byte short of 8 MiB and the newline takes the last one, so
  // the padding adds no event. The extra blank further down is then the single byte over the
  // limit.
  output += std::string(8 * kMiB - output.size() - 1, ' ') + "\n";
  ASSERT_EQ(output.size(), 8 * kMiB);
  agent_prints(output);
  EXPECT_EQ(summarize_call().payload, R"("Resumo.")");
  agent_prints(output + " ");
  EXPECT_EQ(summarize_call().payload, kOverflow);
}

TEST_F(SummarizeTest, FailedRunsGiveTheirTexts) {
  set_env("FAKE_VUND_PRINT_EXIT", "3");
  EXPECT_EQ(summarize_call().payload, kRunFailed);
  // Clears the failing exit code first, so that the next error can come from the unread prompt
  // alone.
  set_env("FAKE_VUND_PRINT_EXIT", "0");
  // The agent ends at once without reading a prompt larger than the pipe holds.
  set_env("FAKE_VUND_PRINT_SKIP_STDIN", "1");
  EXPECT_EQ(summarize_call({{"prompt", std::string(2 * kMiB, 'p')}}).payload, kTransferFailed);
}

TEST_F(SummarizeTest, AHangIsKilledWithItsGroupAtTheDeadline) {
  set_env("FAKE_VUND_PRINT_HANG", "1");
  const stdfs::path pids_file = log_dir() / "print_pids.json";
  // A loaded machine may kill the agent before it has even recorded its
  // helper; the deadline then grows until the record is there.
  for (auto deadline : {std::chrono::milliseconds(700), std::chrono::milliseconds(4000),
                        std::chrono::milliseconds(16000)}) {
    SummaryLimits limits;
    limits.deadline = deadline;
    // Each try must time out, whichever deadline it uses; a longer one just gives the agent more
    // time to write its pids.
    EXPECT_EQ(summarize(direct(), limits).error(), kTimedOut);
    if (stdfs::exists(pids_file) && !read_file(pids_file).empty()) break;
  }
  const Json pids = Json::parse(read_file(pids_file));
  // The agent was reaped before the answer; its helper got the group's SIGKILL.
  EXPECT_TRUE(tarvo::testing::process_gone(pids["agent"].get<pid_t>()));
  EXPECT_TRUE(tarvo::testing::eventually([&] { return tarvo::testing::process_gone(pids["helper"].get<pid_t>()); }));
}

}  // namespace
}  // namespace tarvo::vund::conversation_history
