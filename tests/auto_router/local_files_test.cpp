// The router's files in the local-data folder are read and appended to
// without ever waiting on what stands at their names: a FIFO is refused at
// once, a device is not read without end, and the progress log is never
// written through a link. Every call answers, so none holds its family's
// lock for good.
#include <sys/stat.h>

#include "auto_router/key_store.h"
#include "auto_router/local_files.h"
#include "auto_router/vovo.h"
#include "router_env.h"
#include "testlib/no_wait.h"

namespace tarvo::auto_router {
namespace {

using tarvo::testing::fixtures_dir;

class RouterLocalFiles : public RouterTest {
 protected:
  void fake_node(const std::string& mode) {
    set_path((fixtures_dir() / "vovo" / "bin").string() + ":/usr/bin:/bin");
    set_env("FAKE_NODE_MODE", mode);
  }
  // Puts a FIFO, or a link to /dev/zero, at `path`.
  static void block_at(const stdfs::path& path, bool fifo) {
    if (fifo) {
      tarvo::testing::make_fifo(path);
    } else {
      tarvo::testing::make_link(path, "/dev/zero");
    }
  }
};

TEST_F(RouterLocalFiles, ReadsRefuseWhatIsNoRegularFile) {
  fake_node("silent");
  const Json classify{{"request", {{"prompt", "oi"}}}};
  const std::string no_cache = R"({"catalog":null,"error":null,"stale":true})";
  struct Case {
    std::string_view file;
    std::string command;
    Json args;
    std::string answer;
  } cases[] = {
      {kKeyFileName, "get_auto_router_status", Json::object(), "error: " + std::string(kUnreadableKey)},
      {kKeyFileName, "classify_auto_prompt", classify, "error: " + std::string(kUnreadableKey)},
      {kRankingsFileName, "get_auto_router_benchmarks", Json::object(), no_cache},
      {kScriptName, "get_vovo_status", Json::object(), "error: " + std::string(kVovoBadAnswer)},
  };
  for (const bool fifo : {true, false}) {
    for (const auto& c : cases) {
      const stdfs::path path = local() / c.file;
      block_at(path, fifo);
      const std::string answer = tarvo::testing::without_waiting_on(path, [&] { return dump(call(c.command, c.args)); });
      EXPECT_EQ(answer, c.answer) << c.command << (fifo ? " with a FIFO" : " with a link to /dev/zero");
      stdfs::remove(path);
    }
  }
  // The classifier script standing there was replaced, not followed.
  block_at(local() / kScriptName, false);
  (void)call("get_vovo_status");
  EXPECT_FALSE(stdfs::is_symlink(local() / kScriptName));
  EXPECT_EQ(read_file(local() / kScriptName), vovo_script());
}

TEST_F(RouterLocalFiles, TheProgressLogIsNeverWrittenThroughALinkNorWaitedOn) {
  fake_node("echo");
  set_env("FAKE_NODE_STDIN", (root() / "stdin").string());
  set_env("FAKE_NODE_OUTPUT", "__TARVO_VOVO_EVENT__{\"stage\":\"s\"}\\n{\"ready\":true}\\n");
  const stdfs::path log = local() / kWorkFolder / kProgressLog;
  write_file(root() / "elsewhere", "kept\n");
  for (const bool fifo : {true, false}) {
    if (fifo) {
      tarvo::testing::make_fifo(log);
    } else {
      tarvo::testing::make_link(log, root() / "elsewhere");
    }
    events_.clear();
    const auto answer = tarvo::testing::without_waiting_on(log, [&] { return dump(call("get_vovo_status")); });
    EXPECT_EQ(answer, R"({"ready":true})") << (fifo ? "a FIFO" : "a link");
    EXPECT_EQ(events_.named(std::string(kVovoEvent.name)).size(), 1u);
  }
  EXPECT_EQ(read_file(root() / "elsewhere"), "kept\n");
  EXPECT_TRUE(stdfs::is_symlink(log));
}

}  // namespace
}  // namespace tarvo::auto_router
