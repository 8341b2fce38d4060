/*
 * Tests the Ollama support at two levels: the text functions get literal strings, while the
 * fixture tests invoke registry commands that run whatever `ollama` the PATH finds. Those tests
 * steer the fake program through FAKE_OLLAMA_* variables, which hold for later calls in the same
 * test until overwritten, so each must be set before the call it should affect. A status call asks
 * for the version first and then for the model list, and a pull depends on that version query too.
 */
#include "provider_accounts/ollama.h"

#include <sys/resource.h>

#include <fstream>
#include <future>

#include "provider_env.h"
#include "registry/answer.h"

namespace tarvo::provider_accounts {
namespace {

// The exit status decides only when no version can be read: "ollama 0.6" gives an empty version
// after a zero exit and none otherwise. A version that was found counts even after a failure, and
// the first "version is" wins.
TEST(Ollama, TheVersionLine) {
  struct Case {
    const char* text;
    bool exited_zero;
    std::optional<std::string> version;
  } cases[] = {
      {"ollama version is 0.6.2\nWarning: no server\n", false, "0.6.2"},
      {"Warning: x\nclient version is 1.0 version is 2.0\n", true, "1.0"},
      {"ollama 0.6\n", true, ""},
      {"ollama 0.6\n", false, std::nullopt},
      {"version is \n", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(version_of(c.text, c.exited_zero), c.version) << c.text;
}

// Rows count only after the header line, so a lone model row gives an empty list.
TEST(Ollama, TheModelList) {
  const auto list = [](std::string_view text) { return list_of(kOllamaModel).encode(parse_ollama_list(text)); };
  EXPECT_EQ(list("qwen3:8b  abc  5 GB  now\n"), Json::array());
  // Columns are split at runs of spaces, not at single ones: "5.2 GB" stays whole, and "llama3 abc
  // 4 GB" becomes one long name with no size. A fifth column is dropped, and a row that stops at
  // the ID gets null for the rest.
  const Json models = list(
      "starting...\n   NAME          ID     SIZE    MODIFIED\r\n"
      "qwen3:8b      e4b5   5.2 GB     2 days ago    extra\n\n"
      "llama3 abc 4 GB\n"
      "tiny:1b  f00\n");
  EXPECT_EQ(models, Json::parse(R"([
    {"name":"qwen3:8b","size":"5.2 GB","modified":"2 days ago"},
    {"name":"llama3 abc 4 GB","size":null,"modified":null},
    {"name":"tiny:1b","size":null,"modified":null}])"));
}

// Length is bounded at 128, with 129 refused. A leading dot or dash, inner spaces and non-ASCII
// letters are refused as well.
TEST(Ollama, ModelNames) {
  for (const std::string& bad : std::vector<std::string>{"", ".x", "-bad", "a b", "modelé", std::string(129, 'm')}) {
    EXPECT_FALSE(valid_ollama_model(bad)) << bad;
  }
  for (const std::string& good : std::vector<std::string>{"qwen3:8b", "library/llama3.2:1b-q4_K_M", std::string(128, 'm')}) {
    EXPECT_TRUE(valid_ollama_model(good)) << good;
  }
}

// A carriage return ends a line just as a newline does, blank lines vanish, and the last six
// remain: "a" is the seventh from the end and goes. Control characters are removed singly, so of
// the escape sequence "[0m" stays.
TEST(Ollama, TheTailOfADownload) {
  EXPECT_EQ(tail("a\rb\rc\r\nd\te\n\n  f  \ng\nh\x1b[0m\n"), "b\nc\nde\nf\ng\nh[0m");
  EXPECT_EQ(tail(""), "");
}

class OllamaTest : public ProviderTest {};

TEST_F(OllamaTest, StatusWithoutAndWithOllama) {
  set_path((root() / "empty").string());
  EXPECT_EQ(json::dump_compact(call("get_ollama_status", Json::object()).value()),
            R"({"installed":false,"running":false,"version":null,"models":[],"error":null})");
  // The fake's directory comes first, so it wins over an `ollama` installed in the system
  // directories.
  set_path((tarvo::testing::fixtures_dir() / "provider_accounts").string() + ":/usr/bin:/bin");
  set_env("FAKE_OLLAMA_LIST", "NAME  ID  SIZE  MODIFIED\nqwen3:8b  e4  5 GB  now\n");
  EXPECT_EQ(json::dump_compact(call("get_ollama_status", Json::object()).value()),
            R"({"installed":true,"running":true,"version":"0.6.2","models":[{"name":"qwen3:8b","size":"5 GB","modified":"now"}],"error":null})");
  set_env("FAKE_OLLAMA_LIST_EXIT", "1");
  EXPECT_EQ(call("get_ollama_status", Json::object()).value()["error"], kNotServing);
  // Back to a zero exit, so that the next error can come only from the sleep.
  set_env("FAKE_OLLAMA_LIST_EXIT", "0");
  set_env("FAKE_OLLAMA_SLEEP", "30");
  // The version query before the list has the shorter limit: a loaded
  // machine may not answer it within the shortest one.
  Json error;
  // The lambda returns false when the version query was the one that ran out, told apart by the 10
  // seconds in its message.
  tarvo::testing::with_growing_limit(std::chrono::milliseconds(100), [&](auto second) {
    set_env("TARVO_TEST_PROVIDER_SECOND_MS", std::to_string(second.count()));
    error = call("get_ollama_status", Json::object()).value()["error"];
    return error != "o comando excedeu 10 segundos";
  });
  // Messages name the nominal limit: with a second lasting 100 ms, the 15 seconds are really 1.5
  // s, well under the fake's 30 s sleep.
  EXPECT_EQ(error, "o comando excedeu 15 segundos");
}

TEST_F(OllamaTest, AVersionQueryPastItsLimitIsNotAnAbsentOllama) {
  set_path((tarvo::testing::fixtures_dir() / "provider_accounts").string() + ":/usr/bin:/bin");
  set_env("FAKE_OLLAMA_VERSION_SLEEP", "30");
  short_limits();
  EXPECT_EQ(json::dump_compact(call("get_ollama_status", Json::object()).value()),
            R"({"installed":false,"running":false,"version":null,"models":[],"error":"o comando excedeu 10 segundos"})");
  // A pull needs the version answer as well, so the same timeout comes back as an error instead of
  // a download result.
  EXPECT_EQ(call("pull_ollama_model", Json{{"model", "qwen3:8b"}}).error(),
            "O Ollama não respondeu a tempo à consulta da versão (o comando excedeu 10 segundos).");
  // A failed query is not a slow one (at the full limit, so that a busy
  // machine's slow start is not taken for one).
  set_env("TARVO_TEST_PROVIDER_SECOND_MS", "1000");
  set_env("FAKE_OLLAMA_VERSION_SLEEP", "0");
  set_env("FAKE_OLLAMA_VERSION_OUT", "no version here\n");
  set_env("FAKE_OLLAMA_VERSION_EXIT", "1");
  EXPECT_EQ(call("get_ollama_status", Json::object()).value()["error"], nullptr);
}

TEST_F(OllamaTest, PullsRunOneAfterTheOther) {
  set_path((tarvo::testing::fixtures_dir() / "provider_accounts").string() + ":/usr/bin:/bin");
  // The name is trimmed before it is checked; otherwise the spaces around " qwen3:8b " below would
  // get it refused too.
  EXPECT_EQ(call("pull_ollama_model", Json{{"model", " -bad "}}).error(), kBadModel);
  set_env("FAKE_OLLAMA_PULL_EXIT", "1");
  // A download that fails is still a value, with success false and the last lines as output; an
  // error is kept for pulls that could not be tried.
  const Json failed = call("pull_ollama_model", Json{{"model", " qwen3:8b "}}).value();
  EXPECT_EQ(failed["model"], "qwen3:8b");
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(failed["output"], "pulling 3f8e... 80%\npulling 3f8e... 90%\npulling 3f8e... 100%\nverifying\nwriting manifest\nError: pull failed");
  set_env("FAKE_OLLAMA_PULL_EXIT", "0");
  // Long enough for the two pulls to overlap if nothing held the second back.
  set_env("FAKE_OLLAMA_PULL_SLEEP", "0.3");
  const auto log = root() / "pulls.log";
  set_env("FAKE_OLLAMA_LOG", log.string());
  auto a = std::async(std::launch::async, [&] { return call("pull_ollama_model", Json{{"model", "a"}}); });
  auto b = std::async(std::launch::async, [&] { return call("pull_ollama_model", Json{{"model", "b"}}); });
  EXPECT_TRUE(a.get().value()["success"]);
  EXPECT_TRUE(b.get().value()["success"]);
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(' ')));
  // Overlapping pulls would log "start" twice in a row. Which model goes first is left open, as
  // only the first word of each line is kept.
  EXPECT_EQ(lines, (std::vector<std::string>{"start", "end", "start", "end"}));
}

// A high-water mark for this process alone, in KiB on Linux: it never falls, and children's memory
// is not in it.
long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(OllamaTest, AFloodingDownloadKeepsOnlyHowItEnded) {
  set_path((tarvo::testing::fixtures_dir() / "provider_accounts").string() + ":/usr/bin:/bin");
  set_env("FAKE_OLLAMA_PULL_FLOOD", "256");
  // Taken before the pull, so the difference is what reading the flood added; the bound below is
  // 65,536 KiB, or 64 MiB.
  const long before = peak_kib();
  const Json pulled = call("pull_ollama_model", Json{{"model", "qwen3:8b"}}).value();
  EXPECT_EQ(pulled["output"], "pulling 3f8e... 50%\npulling 3f8e... 50%\npulling 3f8e... 50%\n"
                              "pulling 3f8e... 50%\npulling 3f8e... 50%\nsuccess");
  // Kept whole, the 256 MiB would raise the peak by at least as much.
  EXPECT_LT(peak_kib() - before, 64L << 10);
}

}  // namespace
}  // namespace tarvo::provider_accounts
